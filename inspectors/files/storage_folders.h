#pragma once

// The fixed folders: "root folder" and "system folder" (both "/"), and the agent's
// "download storage folder" with its "total size".
//
// The download storage folder is "__Download" (cRESERVED_DIRECTORY_DOWNLOAD) in the
// agent's global data folder. That folder belongs to the agent's storage, above this
// family: its owner installs, at start-up, the source that finds it for the evaluation at
// hand (SetGlobalDataLocationSource). Until then, and when the source says the evaluation's
// context has no storage area, the property raises NoInspectorContext; a storage area
// without a global folder (the source answers null) raises InspectorStorageContextError.
//
// "total size": the bytes of the regular files anywhere below the folder, links followed
// (DiskUsageRecursive, foundation/files/filesystem_info.h); any failure of the walk, a cycle of
// links among them, leaves it without a value.
//
// Threads: the source is installed before evaluations start and only read afterwards.
//
// Example:
//   SetGlobalDataLocationSource(&GlobalOfCurrentContext);   // by the owner, once
//   totalSize_of(DownloadStorageFolderOfWorld());          // integer: bytes downloaded

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "inspectors/files/filesystem_object.h"
#include "relevance/engine/integer.h"

namespace orv::file_inspectors {

// The storage area offers no global data folder.
class InspectorStorageContextError : public base::DebuggableException {};

// The global data folder of the evaluation at hand; null when its storage area has none.
// Raises NoInspectorContext when the evaluation's context has no storage area.
using GlobalDataLocationSource = const files::FileLocation* (*)();
void SetGlobalDataLocationSource(GlobalDataLocationSource source);
// The global data folder the installed source gives, with the errors above.
files::FileLocation GlobalDataLocationOfEvaluation();

folder rootfolder_of_world();
download_storage_folder DownloadStorageFolderOfWorld();
relevance_engine::integer totalSize_of(const download_storage_folder& downloads);

// The folder of that name in the folder (FolderOfFolder).
folder folder_of(const relevance_engine::inspector_string& name, const folder& parent);
// A new location (the caller deletes it): the child of the location and the name, formed
// as the child of a folder and a name; nothing is checked or read.
files::FileLocation* InspectorFileLocation(const files::FileLocation& parent,
                                           const base::UStringRef<base::UTF8>& name);

}  // namespace orv::file_inspectors
