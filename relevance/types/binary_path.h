#pragma once
// UnixPlatform::BinaryPath: the path of a file location as a relevance binary_string, so
// that the file inspectors can show any path as bytes, including the paths of files whose
// names are not text in the local encoding.
//
// The file model lies below the relevance engine and knows nothing of its types: a location
// offers its bytes (FileLocation::BinaryPathRef) and this layer, which owns binary_string,
// makes the value of them.
//
// Contract: the value holds a copy of BinaryPathRef(): the raw bytes of a byte location, the
// UTF-8 bytes of a text location's path ("" for the empty location). It owns its bytes and
// stays valid after the location is gone. Never fails beyond running out of memory; any
// thread.
//
// Example:
//   FileLocation odd(EncodingCast<UStringRef<Binary8Bit>>(ConstData("/tmp/x\xff")));
//   UnixPlatform::BinaryPath(odd);                      // the 7 bytes 2f746d702f78ff
//   UnixPlatform::BinaryPath(FileLocation(U8("/a/")));  // the 2 bytes of "/a"

#include "foundation/files/file_location.h"
#include "relevance/types/binary_string.h"

namespace orv::types {

namespace UnixPlatform {

binary_string BinaryPath(const files::FileLocation& location);

}  // namespace UnixPlatform

}  // namespace orv::types
