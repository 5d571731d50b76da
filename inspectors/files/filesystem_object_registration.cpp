// The vocabulary of filesystem objects, files and folders (filesystem_object.h): one line
// per registration, in registration order. Lookups and names depend on the machine, so they
// carry no fingerprint function; only the cast to "string" depends on its operand alone.
#include "inspectors/encoding/encoding_inspector.h"
#include "inspectors/files/filesystem_object.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using FO = filesystem_object;
using S = inspector_string;
using B = binary_string;
using E = encoding::encoding;
constexpr FingerprintFunction machine = UnknownDependency;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Type<FO, FingerprintingChoice::None> filesystemObjectType;
Cast<FO, S> asString("string", &AsString, depends);
DerivedType<file, FO, FingerprintingChoice::ByBytes> fileType;
DerivedType<download_storage_folder, folder, FingerprintingChoice::None> downloadFolderType;
DerivedType<folder, FO, FingerprintingChoice::None> folderType;
DerivedType<application, file, FingerprintingChoice::ByBytes> applicationType;

Property<FO, S> name("name", "names", &Name, machine);
Property<FO, S> pathname("pathname", "pathnames", &Path, machine);
Property<FO, S> location("location", "locations", &Location, machine);
Property<FO, B> binaryName("binary name", "binary names", &BinaryName, machine);
Property<FO, folder> parentFolder("parent folder", "parent folders", &ParentFolder, machine);
NamedGlobalProperty<file, S> fileOfWorld("file", "files", &FileOfWorld, machine);
NamedProperty<E, file, S> fileOfEncoding("file", "files", &FileOfEncoding, machine);
NamedProperty<folder, file, S> fileOfFolder("file", "files", &FileOfFolder, machine);
NamedProperty<folder, file, B> fileOfFolderBytes("file", "files", &FileOfFolderBinaryName, machine);
NamedGlobalProperty<folder, S> folderOfWorld("folder", "folders", &FolderOfWorld, machine);
NamedGlobalProperty<folder, B> folderOfWorldBytes("folder", "folders", &FolderOfWorldBinaryName,
                                                  machine);
NamedProperty<E, folder, S> folderOfEncoding("folder", "folders", &FolderOfEncoding, machine);
NamedProperty<folder, folder, S> folderOfFolder("folder", "folders", &FolderOfFolder, machine);
NamedProperty<folder, folder, B> folderOfFolderBytes("folder", "folders", &FolderOfFolderBinaryName,
                                                     machine);
NamedGlobalProperty<file, B> fileOfWorldBytes("file", "files", &FileOfWorldBinaryName, machine);
Property<FO, B> binaryPathname("binary pathname", "binary pathnames", &BinaryPath, machine);
Property<FO, B> binaryLocation("binary location", "binary locations", &BinaryLocation, machine);
NamedProperty<E, folder, B> folderOfEncodingBytes("folder", "folders", &FolderOfEncodingBinaryName,
                                                  machine);
NamedProperty<E, file, B> fileOfEncodingBytes("file", "files", &FileOfEncodingBinaryName, machine);
NamedProperty<folder, application, S> applicationOfFolder("application", "applications",
                                                          &ApplicationOfFolder, machine);
NamedProperty<folder, application, B> applicationOfFolderBytes("application", "applications",
                                                               &ApplicationOfFolderBinaryName,
                                                               machine);
NamedGlobalProperty<application, S> applicationOfWorld("application", "applications",
                                                       &ApplicationOfWorld, machine);
NamedGlobalProperty<application, B> applicationOfWorldBytes("application", "applications",
                                                            &ApplicationOfWorldBinaryName, machine);

}  // namespace

}  // namespace orv::file_inspectors
