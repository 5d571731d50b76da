#pragma once

// The last step of fetching one site file: undoing its agent transform in the staging area.
//
//   AgentTransformSiteFile(staged, item, hashes)
//       A plain item passes at once, without reading the file. Otherwise the staged file
//       (already checked against the item's own size and digest) is pushed through the
//       item's decoder (exchange/filelist/file_transform.h) into "___{name}" beside it, counted
//       and digested on the way; when the count is the item's agent size and the digest its
//       chosen agent digest, the decoded file replaces the staged one by a rename.
//       The digest: the first agent digest when the item's metadata record was opened,
//       else the best allowed one (AllowableHashAlgorithms::ChooseBestHash).
//
// Results: success, or ContentChecksumError (17) with one of
//   "No valid hash algorithm configured"
//   "Not a valid hash algorithm"
//   "Length of transformed file doesn't match mailbox directory listing"
//   "Hash of transformed file doesn't match mailbox directory listing"
// On a failure the staged file keeps its downloaded bytes and the decoded file stays
// beside it (the staging cleanup removes it: no item names it).
//
// Bounds: a compressed file inflates to at most its agent size; more is the length failure
// above, never a larger file on disk. Other failures of the decoder (a damaged stream, a
// wrong key) are raised to the caller.
//
// Main thread; the file system is the only shared state.
//
// Example:
//   TransportStatus s = AgentTransformSiteFile(gather.gatherFolder.Child(U8("b.txt")), item,
//                                              gather.allowedHashes);

#include "trust/crypto/digest_table.h"
#include "foundation/files/file_location.h"
#include "net/http/transport_status.h"
#include "exchange/filelist/file_item.h"

namespace orv::gather {

http::TransportStatus AgentTransformSiteFile(const files::FileLocation& staged,
                                             const filelist::STDFileItem& item,
                                             const crypto::HashAlgorithms& hashes);

// The decoded file's name for a staged file: "___" and its name, in the same folder.
files::FileLocation DecodedSiblingOf(const files::FileLocation& staged);

}  // namespace orv::gather
