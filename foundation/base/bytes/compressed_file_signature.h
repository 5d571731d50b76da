#pragma once

// The signature that begins the system's compressed files: the 7 characters "##SC001" and
// one zero byte, followed by zlib data. Site files and file lists from the relay may arrive
// in this form, and secure action parameters are stored in it; CompressionRemover
// (foundation/base/bytes/zlib_filters.h) recognises it.
//
// The bytes are constant static data, valid for the whole program and readable from any
// thread.
//
// Example:
//   bool compressed = fileBytes.StartsWith(CompressedFileSignature());

#include "foundation/base/bytes/data.h"

namespace orv::base {

// The 8 signature bytes 0x23 0x23 0x53 0x43 0x30 0x30 0x31 0x00.
ConstData CompressedFileSignature();

}  // namespace orv::base
