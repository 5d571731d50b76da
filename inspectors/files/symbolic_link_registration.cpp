// The vocabulary of "symlink" (symbolic_link.h): one line per registration, in registration
// order, each cast after the property that shares its getter. The "filesystem" of a link is
// registered with the filesystems, the listing of a folder's links with the folder listings.
#include "inspectors/encoding/encoding_inspector.h"
#include "inspectors/files/special_files.h"
#include "inspectors/files/symbolic_link.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace {

using L = symbolic_link;
using S = inspector_string;
using B = binary_string;
using O = filesystem_object;
using A = symlink_ancestor_iterator;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Type<L, FingerprintingChoice::None> symlinkType;
Property<L, S> name("name", "names", &NameOfSymlink, nullptr);
Property<L, S> pathname("pathname", "pathnames", &PathOfSymlink, nullptr);
Property<L, S> location("location", "locations", &LocationOfSymlink, nullptr);
Property<L, S> value("value", "values", &ValueOfSymlink, nullptr);
Property<L, boolean> valueAccessible("value accessible", "values accessible", &ValueAccessibleOfSymlink, nullptr);
Property<L, folder> parentFolder("parent folder", "parent folders", &ParentFolderOfSymlink, nullptr);
NamedGlobalProperty<L, S> ofWorld("symlink", "symlinks", &SymlinkOfWorld, nullptr);
NamedGlobalProperty<L, B> ofWorldBinary("symlink", "symlinks", &SymlinkOfWorldBinary, nullptr);
NamedProperty<folder, L, S> ofFolder("symlink", "symlinks", &SymlinkOfFolder, nullptr);
NamedProperty<folder, L, B> ofFolderBinary("symlink", "symlinks", &SymlinkOfFolderBinary, nullptr);
NamedProperty<encoding, L, S> ofEncoding("symlink", "symlinks", &SymlinkOfEncoding, nullptr);
NamedProperty<encoding, L, B> ofEncodingBinary("symlink", "symlinks", &SymlinkOfEncodingBinary, nullptr);
NamedGlobalProperty<L, O> fromObject("symlink", "symlinks", &SymlinkFromFilesystemObj, nullptr);
Cast<O, L> objectAsSymlink("symlink", &SymlinkFromFilesystemObj, depends);
NamedGlobalProperty<file, L> fileOfLink("file", "files", &FileFromSymbolicLink, nullptr);
Cast<L, file> linkAsFile("file", &FileFromSymbolicLink, depends);
NamedGlobalProperty<folder, L> folderOfLink("folder", "folders", &FolderFromSymbolicLink, nullptr);
Cast<L, folder> linkAsFolder("folder", &FolderFromSymbolicLink, depends);
NamedGlobalProperty<device_file, L> deviceOfLink("device file", "device files", &DeviceFileFromSymbolicLink, nullptr);
Cast<L, device_file> linkAsDevice("device file", &DeviceFileFromSymbolicLink, depends);
NamedGlobalProperty<fifo_file, L> fifoOfLink("fifo file", "fifo files", &FifoFileFromSymbolicLink, nullptr);
Cast<L, fifo_file> linkAsFifo("fifo file", &FifoFileFromSymbolicLink, depends);
NamedGlobalProperty<socket_file, L> socketOfLink("socket file", "socket files", &SocketFileFromSymbolicLink, nullptr);
Cast<L, socket_file> linkAsSocket("socket file", &SocketFileFromSymbolicLink, depends);
NamedGlobalProperty<L, L> fromSymlink("symlink", "symlinks", &SymlinkFromSymlink, nullptr);
Cast<L, L> symlinkAsSymlink("symlink", &SymlinkFromSymlink, depends);
Cast<L, S> asString("string", &PathOfSymlink, depends);
Cast<L, B> asBinaryString("binary_string", &BinaryPathOfSymlink, depends);
Property<L, moment> modificationTime("modification time", "modification times", &ModificationTimeOfSymlink, nullptr);
Property<L, moment> accessedTime("accessed time", "accessed times", &AccessedTimeOfSymlink, nullptr);
Property<L, moment> changeTime("change time", "change times", &ChangeTimeOfSymlink, nullptr);
Property<L, S> userName("user name", "user names", &UserNameOfSymlink, nullptr);
Property<L, S> groupName("group name", "group names", &GroupNameOfSymlink, nullptr);
Property<L, integer> uid("uid", "uids", &UIDOfSymlink, nullptr);
Property<L, integer> gid("gid", "gids", &GIDOfSymlink, nullptr);
Property<L, integer> linkCount("link count", "link counts", &LinkCountOfSymlink, depends);
IteratedPropertyOf<A, L, folder> ancestors("ancestor", "ancestors", &A::First, &A::Next, nullptr);

}  // namespace
