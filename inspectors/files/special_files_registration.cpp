// The vocabulary of "device file", "fifo file" and "socket file" (special_files.h): one line
// per registration, in registration order, each cast after the property that shares its
// getter. The lookups from a "symlink" are registered once, with the link's casts.
#include "inspectors/files/folder_item_iterator.h"
#include "inspectors/files/special_files.h"
#include "relevance/types/reflection_support.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::files;

namespace {

using D = device_file;
using P = fifo_file;
using K = socket_file;
using O = filesystem_object;
using S = inspector_string;

// The entries of one kind among a folder's items, links to them included (under the link's
// own name); the value is checked again as it is made.
template <class T, bool (files::UnixPlatform::FileItem::*kind)() const>
struct special_file_visitor {
  using Value = T;
  static bool Accepts(const files::UnixPlatform::FileItem& item) { return (item.*kind)(); }
  static T Make(const FileLocation& location) { return T(filesystem_object(location)); }
};
using device_file_visitor = special_file_visitor<D, &files::UnixPlatform::FileItem::IsDev>;
using fifo_file_visitor = special_file_visitor<P, &files::UnixPlatform::FileItem::IsFifo>;
using socket_file_visitor = special_file_visitor<K, &files::UnixPlatform::FileItem::IsSocket>;
using Devices = folder_item_iterator<device_file_visitor>;
using Fifos = folder_item_iterator<fifo_file_visitor>;
using Sockets = folder_item_iterator<socket_file_visitor>;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction machine = UnknownDependency;  // reads the machine's state

DerivedType<D, O, FingerprintingChoice::None> deviceType;
Property<D, S> deviceTypeName("device type", "device types", &DeviceType, machine);
Property<D, integer> major("major", "majors", &Major, machine);
Property<D, integer> minor("minor", "minors", &Minor, machine);
NamedGlobalProperty<D, O> deviceFromObject("device file", "device files",
                                           &DeviceFileFromFilesystemObj, machine);
Cast<O, D> objectAsDevice("device file", &DeviceFileFromFilesystemObj, depends);
NamedGlobalProperty<D, S> deviceOfWorld("device file", "device files", &DeviceFileOfWorld, machine);
NamedProperty<folder, D, S> deviceOfFolder("device file", "device files", &DeviceFileOfFolder,
                                           machine);
IteratedPropertyOf<Devices, folder, D> devices("device file", "device files", &Devices::Start,
                                               &Devices::Next, machine);

DerivedType<P, O, FingerprintingChoice::None> fifoType;
NamedGlobalProperty<P, O> fifoFromObject("fifo file", "fifo files", &FifoFileFromFilesystemObj,
                                         machine);
Cast<O, P> objectAsFifo("fifo file", &FifoFileFromFilesystemObj, depends);
NamedGlobalProperty<P, S> fifoOfWorld("fifo file", "fifo files", &FifoFileOfWorld, machine);
NamedProperty<folder, P, S> fifoOfFolder("fifo file", "fifo files", &FifoFileOfFolder, machine);
IteratedPropertyOf<Fifos, folder, P> fifos("fifo file", "fifo files", &Fifos::Start, &Fifos::Next,
                                           machine);

DerivedType<K, O, FingerprintingChoice::None> socketType;
NamedGlobalProperty<K, O> socketFromObject("socket file", "socket files",
                                           &SocketFileFromFilesystemObj, machine);
Cast<O, K> objectAsSocket("socket file", &SocketFileFromFilesystemObj, depends);
NamedGlobalProperty<K, S> socketOfWorld("socket file", "socket files", &SocketFileOfWorld, machine);
NamedProperty<folder, K, S> socketOfFolder("socket file", "socket files", &SocketFileOfFolder,
                                           machine);
IteratedPropertyOf<Sockets, folder, K> sockets("socket file", "socket files", &Sockets::Start,
                                               &Sockets::Next, machine);

}  // namespace

}  // namespace orv::file_inspectors
