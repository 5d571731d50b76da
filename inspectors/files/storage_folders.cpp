/*
 * Finds folders whose places are fixed: the root by its path, the download folder through one
 * function pointer shared by the whole process. Each download lookup calls that pointer again, so
 * its answer follows the evaluation at hand. The size is then walked from the location held in the
 * resulting folder value.
 */
#include "inspectors/files/storage_folders.h"

#include <atomic>
#include <exception>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/seams/seams.h"
#include "foundation/files/filesystem_info.h"
#include "foundation/files/storage_path.h"
#include "relevance/engine/inspector_context.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

std::atomic<GlobalDataLocationSource> globalDataLocationSource{nullptr};

}  // namespace

void SetGlobalDataLocationSource(GlobalDataLocationSource source) {
  globalDataLocationSource.store(source);
  seams::MarkInstalled(seams::Seam::GlobalDataLocationSource, source != nullptr);
}

folder rootfolder_of_world() {
  // Built on the first call and kept, since "/" is the same for every evaluation.
  static const inspector_string root = ExactInspectorString(U8("/"));
  return FolderOfWorld(root);
}

FileLocation GlobalDataLocationOfEvaluation() {
  // Loaded once, so that the null test and the call below use the same pointer.
  GlobalDataLocationSource source = globalDataLocationSource.load();
  if (source == nullptr)
    throw NoInspectorContext();
  const FileLocation* global = source();
  if (global == nullptr)
    throw InspectorStorageContextError();
  // Handed out as a copy, so callers build child paths without touching the owner's location.
  return *global;
}

download_storage_folder DownloadStorageFolderOfWorld() {
  FileLocation downloads = GlobalDataLocationOfEvaluation().Child(U8(cRESERVED_DIRECTORY_DOWNLOAD));
  return download_storage_folder(filesystem_object(downloads));
}

integer totalSize_of(const download_storage_folder& downloads) {
  try {
    return integer(static_cast<long long>(DiskUsageRecursive(downloads.Location())));
  } catch (const std::exception&) {
    throw NoSuchObject();
  }
}

folder folder_of(const inspector_string& name, const folder& parent) {
  return FolderOfFolder(name, parent);
}

FileLocation* InspectorFileLocation(const FileLocation& parent, const UStringRef<UTF8>& name) {
  return new FileLocation(parent.Child(name));
}

}  // namespace orv::file_inspectors
