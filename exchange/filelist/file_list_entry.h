#pragma once

// How the collected fields of one file-list entry block become an STDFileItem, in order:
//
// 1. Modification versions that are all zero become a copy of the creation versions.
// 2. The URL is "utf8url" unchanged when not empty; otherwise "url": unchanged when the
//    content encoding is UTF-8, else its escapes decoded in the content encoding, the text
//    made UTF-8, and its path escaped again (PercentEncodeURL).
// 3. An entry without a URL, "type", "name" (needed even beside "utf8name") or "modified"
//    is dropped: no item, no failure.
// 4. The name is "utf8name" with its escapes decoded as UTF-8 when not empty; otherwise
//    "name", decoded as UTF-8 or in the content encoding as for the URL. An entry whose
//    name would leave the site folder or names no file is dropped like an incomplete one:
//    a NUL byte, a last segment that is empty, "." or "..", a ".." segment anywhere, or
//    (for "NONCLIENTFILEPATH" entries, whose paths are relative) a leading "/" or "\".
//    Each such entry is logged: "Site list file name refused: {name}".
// 5. Digests: the "hashinfo" ones (first of each algorithm), then the "sha1" digest when
//    one was given and no SHA-1 digest came from "hashinfo".
// 6. "modified" is read with TextToTime.
// 7. Agent fields: without "agent-transform" the item takes "encrypted-data" (and none of
//    the other agent fields); with it, the transform record, "agent-size" and the agent
//    digests ("agent-hashinfo", then "agent-sha1" as in step 5), and no encrypted data.
//
// The content encoding is UTF-8 when a transcode context is given and says no transcoding
// is needed between content and UTF-8; in every other case "url" and "name" are in the
// encoding GetZQFNamedTextEncoding names, and a byte sequence that does not convert raises
// its CharacterSetResult. A bad time raises the time reader's failure, a malformed
// transform record InvalidSTDFileTransform.

#include <optional>

#include "exchange/filelist/file_item.h"
#include "exchange/filelist/file_list_reader.h"

namespace orv::filelist {

std::optional<STDFileItem> MakeFileListItem(const FileListEntryFields& fields,
                                            const transcoding::InspectorTranscodeContext* context);

// A client-log entry "{what}: {name}" for a name from outside that was refused or changed
// to stay inside the site folder; control bytes of the name are shown as "%" and two hex
// digits so that the name cannot forge log lines. Written on the main thread only (the
// client log's rule); elsewhere nothing is written.
void LogOutsideName(const char* what, const base::UStringRef<base::UTF8>& name);

}  // namespace orv::filelist
