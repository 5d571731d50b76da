#pragma once

// The archive's directory document, "Index.txt": a MIME multipart document of type
// "multipart/x-directory2" with the boundary "===", which lists every file of the archived
// file sets, sent or not, for the relay, and which the archive manager reads back as the
// previous list at its next build (through the site file-list reader).
//
// Byte for byte, every line ending in CR LF, numbers in decimal:
//   MIME-Version: 1.0
//   Content-Type: multipart/x-directory2; boundary="==="
//   Unique-ID: <computer id>
//   Archive-Size: <total size of every listed file>
//   MaxArchiveSize: Exceeded                      (only when the total was too large)
//   SendAll: <the setting's value as stored>
//   Date: <now, GMT, as "Wed, 04 Mar 2009 07:05:09 +0000">
//   FileSet-<name>: <value>                       (per file set; see below)
//   <empty line>
//   --===
// then per item (OutputEntry): CR LF, an empty line, the fields, an empty line and "--===":
//   URL: <URL percent-encoded in the content encoding; empty when it cannot be>
//   UTF8URL: <URL percent-encoded as UTF-8>
//   NAME: <name in the content encoding; empty when it cannot be>
//   UTF8NAME: <name as UTF-8, every byte outside letters, digits and "-._~" escaped>
//   SIZE: <size>
//   TYPE: FILE
//   HASH: <hex>                                   (a SHA-1 digest)
//   HASHINFO: <algorithm name>,<hex>              (any other known algorithm)
//   MODIFIED: <modification time, same form as Date>
// and at the end "--" CR LF, which makes the last delimiter the closing one.
//
// A file set is written when its name is not empty and both its name and its value convert
// to the content encoding (ClientTranscode, trust/transcoding/client_transcode.h); the
// bytes written are the converted ones. Conversion failures are logged there, never raised.
//
// Everything goes to a receiver that the caller started and will end; nothing is buffered
// here (the caller puts a buffer in front of its file). One thread at a time.
//
// Read back (ReadArchiveIndex) the document gives the items' URL, name, size, time and
// digests; the head's other lines are for the relay.
//
// Example:
//   ArchiveIndexHead head{computerId, total, false, U8("0"), Instant::Now(), fileSets};
//   WriteArchiveIndexHead(out, head);
//   for (const STDFileItem& item : items) OutputEntry(out, item);
//   WriteArchiveIndexEnd(out);

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "exchange/filelist/file_item.h"
#include "exchange/filelist/site_file_list.h"

namespace orv::reports {

struct ArchiveIndexHead {
  std::uint64_t computerId = 0;
  std::uint64_t totalSize = 0;
  bool sizeExceeded = false;
  base::CopiedUString<base::UTF8> sendAll;
  base::Instant date;
  // Conditioned set names and their values, in the settings' order.
  std::vector<std::pair<base::CopiedUString<base::UTF8>, base::CopiedUString<base::UTF8>>> fileSets;
};

// The head, up to and including the first delimiter "--===" (without its line end).
void WriteArchiveIndexHead(base::DataReceiver& out, const ArchiveIndexHead& head);
// One item: the line end of the delimiter before it, its part and the next delimiter.
void OutputEntry(base::DataReceiver& out, const filelist::STDFileItem& item);
// "--" and CR LF after the last delimiter.
void WriteArchiveIndexEnd(base::DataReceiver& out);

// A document of the file read back into the list by the site file-list reading without a
// signature policy (exchange/filelist/site_file_list_reading.h); its failures pass on and leave
// the list as it was.
void ReadArchiveIndex(const files::FileLocation& index, filelist::STDFileList& list);

}  // namespace orv::reports
