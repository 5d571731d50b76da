// The root, system and download storage folders (storage_folders.h): one line per
// registration, in registration order; none has a fingerprint function.
#include "inspectors/files/storage_folders.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;

namespace {

constexpr FingerprintFunction machine = UnknownDependency;

GlobalProperty<folder> rootFolder("root folder", "root folders", &rootfolder_of_world, machine);
GlobalProperty<folder> systemFolder("system folder", "system folders", &rootfolder_of_world,
                                    machine);
Property<download_storage_folder, integer> totalSize("total size", "total sizes", &totalSize_of,
                                                     machine);
GlobalProperty<download_storage_folder> downloadStorageFolder("download storage folder",
                                                              "download storage folders",
                                                              &DownloadStorageFolderOfWorld,
                                                              machine);

}  // namespace

}  // namespace orv::file_inspectors
