#pragma once

// GetEncodingNamesFromMasthead: the character-set names a deployment states in its
// action-site masthead, "x-orv-zqf-charset" (content) and "x-orv-report-charset" (reports),
// read early at start-up by the transcoding set-up (trust/transcoding/client_transcode.h) and
// by the query tools.
//
// This is a light reader: it checks that the file is a multipart/signed message whose
// signed content is a masthead, fills a header set from the content's header fields and
// drops the signature part unexamined. No signature is verified and the crypto library is
// not touched, so the names are only hints for the character sets: nothing that grants
// trust may be taken from them. The verified reading is ReadMasthead
// (trust/masthead/masthead_reading.h).
//
// Both outputs are assigned, the content name first; a missing header gives an empty name.
// A header given more than once counts with its last value; values are cut to 256 bytes.
//
// Failures propagate and leave both outputs untouched: file errors, NotASignedMessage
// (trust/signatures/signed_message.h), NotAMasthead (trust/masthead/masthead_maker.h), the MIME
// parsers' errors.
//
// Threads: each call builds its own parsers.
//
// Example:
//   std::string report, zqf;
//   GetEncodingNamesFromMasthead(UnixPlatform::ActionMasthead(), report, zqf);

#include <string>

#include "foundation/files/file_location.h"

namespace orv::transcoding {

void GetEncodingNamesFromMasthead(const files::FileLocation& masthead, std::string& reportName,
                                  std::string& zqfName);

}  // namespace orv::transcoding
