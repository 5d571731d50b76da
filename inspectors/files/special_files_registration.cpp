// The vocabulary of "device file", "fifo file" and "socket file" (special_files.h): one line
// per registration, in registration order, each cast after the property that shares its
// getter. The lookups from a "symlink" are registered once, with the link's casts; the
// listings of a folder's special files with the folder listings.
#include "inspectors/files/special_files.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

namespace {

using D = device_file;
using P = fifo_file;
using K = socket_file;
using O = filesystem_object;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

DerivedType<D, O, FingerprintingChoice::None> deviceType;
Property<D, S> deviceTypeName("device type", "device types", &DeviceType, nullptr);
Property<D, integer> major("major", "majors", &Major, nullptr);
Property<D, integer> minor("minor", "minors", &Minor, nullptr);
NamedGlobalProperty<D, O> deviceFromObject("device file", "device files", &DeviceFileFromFilesystemObj, nullptr);
Cast<O, D> objectAsDevice("device file", &DeviceFileFromFilesystemObj, depends);
NamedGlobalProperty<D, S> deviceOfWorld("device file", "device files", &DeviceFileOfWorld, nullptr);
NamedProperty<folder, D, S> deviceOfFolder("device file", "device files", &DeviceFileOfFolder, nullptr);

DerivedType<P, O, FingerprintingChoice::None> fifoType;
NamedGlobalProperty<P, O> fifoFromObject("fifo file", "fifo files", &FifoFileFromFilesystemObj, nullptr);
Cast<O, P> objectAsFifo("fifo file", &FifoFileFromFilesystemObj, depends);
NamedGlobalProperty<P, S> fifoOfWorld("fifo file", "fifo files", &FifoFileOfWorld, nullptr);
NamedProperty<folder, P, S> fifoOfFolder("fifo file", "fifo files", &FifoFileOfFolder, nullptr);

DerivedType<K, O, FingerprintingChoice::None> socketType;
NamedGlobalProperty<K, O> socketFromObject("socket file", "socket files", &SocketFileFromFilesystemObj, nullptr);
Cast<O, K> objectAsSocket("socket file", &SocketFileFromFilesystemObj, depends);
NamedGlobalProperty<K, S> socketOfWorld("socket file", "socket files", &SocketFileOfWorld, nullptr);
NamedProperty<folder, K, S> socketOfFolder("socket file", "socket files", &SocketFileOfFolder, nullptr);

}  // namespace
