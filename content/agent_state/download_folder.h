#pragma once
// The download folder of the current action ("action", action.h) and the downloaded items in
// it. For a running action (its "active" flag) it is "__Download" in the current site's
// client folder; otherwise "__Global/__Download/<site name>/<action id>/named", with
// "__Global" beside the site's client folder and the site's internal name (not a custom
// site's display name). Nothing here creates, changes or deletes anything; every call reads
// the file system afresh.
//
//   DownloadFolder       "download folder": NoSuchObject unless that folder is an existing
//                        directory
//   DownloadPath         "download path <name>": the path of the name inside the download
//                        folder, whether or not the item exists; no value for an empty name
//   DownloadFile         "download file <name>": the regular file of that name in it
//   ...OfEncoding        the same, the location carrying the given text encoding
//
// Names are checked before they are joined to the folder: a name holding a NUL byte or a
// ".." component (as in "../x" or "a/../../x") names nothing, so no name leaves the folder.
// Leading and trailing "/" are dropped; a name of "/" alone is the folder itself. A site
// name that could not be one folder's name has no download folder.
//
// Failures: those of the current action (no action area: NoInspectorContext), of the current
// site and its client folder, in that order; NoSuchObject as above.
//
// Threads: the evaluating thread; nothing is cached.
//
// Example:
//   file f = DownloadFile(AsInspectorString(U8("patch.bin")));

#include "inspectors/encoding/encoding_inspector.h"
#include "inspectors/files/filesystem_object.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"

namespace orv::agent_state {

// Whether a name given by an expression stays inside the folder it is joined to.
bool StaysInside(const base::UStringRef<base::UTF8>& name);

file_inspectors::folder DownloadFolder();
bool DownloadPath(relevance_engine::InspectorResult<relevance_engine::inspector_string> result,
                  const relevance_engine::inspector_string& name);
file_inspectors::file DownloadFile(const relevance_engine::inspector_string& name);
file_inspectors::folder DownloadFolderOfEncoding(const encoding::encoding& e);
file_inspectors::file DownloadFileOfEncoding(const relevance_engine::inspector_string& name,
                                             const encoding::encoding& e);

}  // namespace orv::agent_state
