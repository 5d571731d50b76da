// The vocabulary of "symlink" (symbolic_link.h): one line per registration, in registration
// order, each cast after the property that shares its getter. The "filesystem" of a link is
// registered with the filesystems.
#include "inspectors/encoding/encoding_inspector.h"
#include "inspectors/files/folder_item_iterator.h"
#include "inspectors/files/special_files.h"
#include "inspectors/files/symbolic_link.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::files;

namespace orv::file_inspectors {

namespace {

using L = symbolic_link;
using S = inspector_string;
using B = binary_string;
using O = filesystem_object;
using A = symlink_ancestor_iterator;

// The links among a folder's entries whose final target could be examined when the listing
// reached them (a dangling link is no listed entry, though "symlink" of its path has a value).
struct symlink_visitor {
  using Value = symbolic_link;
  static bool Accepts(const files::UnixPlatform::FileItem& item) {
    return item.Info().Kind() == files::UnixPlatform::kStatusThroughLink;
  }
  // Reads the path anew instead of reusing the listed item, so a link removed or replaced since
  // the listing reached it makes the constructor throw NoSuchObject.
  static symbolic_link Make(const FileLocation& location) { return symbolic_link(location); }
};
using Links = folder_item_iterator<symlink_visitor>;
// Given to each cast below, whose result is worked out from the value it is applied to.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction machine = UnknownDependency;  // reads the machine's state

// Objects at namespace scope in one file are constructed from top to bottom, so moving a line here
// changes the registration order.
Type<L, FingerprintingChoice::None> symlinkType;
// The template arguments are the type the property belongs to, then the type of its result.
Property<L, S> name("name", "names", &NameOfSymlink, machine);
Property<L, S> pathname("pathname", "pathnames", &PathOfSymlink, machine);
Property<L, S> location("location", "locations", &LocationOfSymlink, machine);
// The text stored in the link, such as "f", while "pathname" gives the path of the link itself,
// such as /tmp/l.
Property<L, S> value("value", "values", &ValueOfSymlink, machine);
Property<L, boolean> valueAccessible("value accessible", "values accessible",
                                     &ValueAccessibleOfSymlink, machine);
Property<L, folder> parentFolder("parent folder", "parent folders", &ParentFolderOfSymlink,
                                 machine);
// Here the result type comes first and the type of the argument second, the reverse of Property.
NamedGlobalProperty<L, S> ofWorld("symlink", "symlinks", &SymlinkOfWorld, machine);
// Shares its phrase with the line above; the type of the argument, text or bytes, separates the
// two.
NamedGlobalProperty<L, B> ofWorldBinary("symlink", "symlinks", &SymlinkOfWorldBinary, machine);
// Three types: the object asked, the result, and the name given. The getter takes the last one
// first, then the object.
NamedProperty<folder, L, S> ofFolder("symlink", "symlinks", &SymlinkOfFolder, machine);
NamedProperty<folder, L, B> ofFolderBinary("symlink", "symlinks", &SymlinkOfFolderBinary, machine);
NamedProperty<encoding::encoding, L, S> ofEncoding("symlink", "symlinks", &SymlinkOfEncoding,
                                                   machine);
NamedProperty<encoding::encoding, L, B> ofEncodingBinary("symlink", "symlinks",
                                                         &SymlinkOfEncodingBinary, machine);
// The same getter serves as a property and, on the next line, as a cast; the two differ in their
// dependency function.
NamedGlobalProperty<L, O> fromObject("symlink", "symlinks", &SymlinkFromFilesystemObj, machine);
// A cast names the source type first and the target type second.
Cast<O, L> objectAsSymlink("symlink", &SymlinkFromFilesystemObj, depends);
// The property form takes the link as its argument, so the result type leads again. A link to a
// target of another kind gives NoSuchObject, as in the cast.
NamedGlobalProperty<file, L> fileOfLink("file", "files", &FileFromSymbolicLink, machine);
Cast<L, file> linkAsFile("file", &FileFromSymbolicLink, depends);
NamedGlobalProperty<folder, L> folderOfLink("folder", "folders", &FolderFromSymbolicLink, machine);
Cast<L, folder> linkAsFolder("folder", &FolderFromSymbolicLink, depends);
NamedGlobalProperty<device_file, L> deviceOfLink("device file", "device files",
                                                 &DeviceFileFromSymbolicLink, machine);
Cast<L, device_file> linkAsDevice("device file", &DeviceFileFromSymbolicLink, depends);
// The kind is decided when the cast runs: if the link has been replaced by one to a fifo, an older
// link value still casts to "fifo file", named as the link is.
NamedGlobalProperty<fifo_file, L> fifoOfLink("fifo file", "fifo files", &FifoFileFromSymbolicLink,
                                             machine);
Cast<L, fifo_file> linkAsFifo("fifo file", &FifoFileFromSymbolicLink, depends);
NamedGlobalProperty<socket_file, L> socketOfLink("socket file", "socket files",
                                                 &SocketFileFromSymbolicLink, machine);
Cast<L, socket_file> linkAsSocket("socket file", &SocketFileFromSymbolicLink, depends);
// Not a plain copy: the getter reads the path again, so it refreshes the snapshot, or gives
// NoSuchObject once the link is gone.
NamedGlobalProperty<L, L> fromSymlink("symlink", "symlinks", &SymlinkFromSymlink, machine);
Cast<L, L> symlinkAsSymlink("symlink", &SymlinkFromSymlink, depends);
// Shares its getter with "pathname", so a link turned into a string shows its own path and not the
// text it stores.
Cast<L, S> asString("string", &PathOfSymlink, depends);
// Works for a path that is not UTF-8 too, where "string" raises an error.
Cast<L, B> asBinaryString("binary_string", &BinaryPathOfSymlink, depends);
Property<L, moment> modificationTime("modification time", "modification times",
                                     &ModificationTimeOfSymlink, machine);
Property<L, moment> accessedTime("accessed time", "accessed times", &AccessedTimeOfSymlink,
                                 machine);
Property<L, moment> changeTime("change time", "change times", &ChangeTimeOfSymlink, machine);
Property<L, S> userName("user name", "user names", &UserNameOfSymlink, machine);
Property<L, S> groupName("group name", "group names", &GroupNameOfSymlink, machine);
// Needs no entry in the user database, so it still has a value where "user name" has none.
Property<L, integer> uid("uid", "uids", &UIDOfSymlink, machine);
Property<L, integer> gid("gid", "gids", &GIDOfSymlink, machine);
Property<L, integer> linkCount("link count", "link counts", &LinkCountOfSymlink, depends);
// Shares its phrase with the named lookups above but takes no name: it lists the links of the
// folder, holding its place in a Links object between Start and Next.
IteratedPropertyOf<Links, folder, L> symlinks("symlink", "symlinks", &Links::Start, &Links::Next,
                                              machine);
// The A object carries the walk, nearest folder first and "/" last.
IteratedPropertyOf<A, L, folder> ancestors("ancestor", "ancestors", &A::First, &A::Next, machine);

}  // namespace

}  // namespace orv::file_inspectors
