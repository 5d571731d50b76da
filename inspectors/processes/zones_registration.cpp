// The vocabulary of zones (zones.h), in registration order. Every answer reads the kernel
// layer or the zone files anew, so only the casts depend on their value alone.
#include "inspectors/processes/zones.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::processes {

using namespace orv::hardware;
using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using Z = solaris_zone;
using N = solaris_zone_network_interface;
using S = inspector_string;
constexpr FingerprintFunction UnknownDependency = nullptr;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Type<Z, FingerprintingChoice::None> zoneType;
Type<N, FingerprintingChoice::None> zoneNetworkInterfaceType;
NamedGlobalProperty<Z, S> namedZoneOfWorld("zone", "zones", &NamedZoneOfWorld, UnknownDependency);
NamedGlobalProperty<Z, uuid> zoneNamedByUUID("zone", "zones", &ZoneNamedByUUID, UnknownDependency);
NamedGlobalProperty<Z, integer> numberedZoneOfWorld("zone", "zones", &NumberedZoneOfWorld,
                                                    UnknownDependency);
IteratedPropertyOfWorld<solaris_zone_iterator, Z> zoneIterator("zone", "zones",
                                                               &solaris_zone_iterator::First,
                                                               &solaris_zone_iterator::Next,
                                                               UnknownDependency);
Cast<Z, S> zoneAsString("string", &ZoneAsString, depends);
Property<Z, integer> idOfZone("id", "ids", &IDOfZone, UnknownDependency);
Property<Z, uuid> uuidOfZone("uuid", "uuids", &UUIDOfZone, UnknownDependency);
Property<Z, S> pathOfZone("path", "paths", &PathOfZone, UnknownDependency);
Property<Z, S> nameOfZone("name", "names", &NameOfZone, UnknownDependency);
Property<Z, S> executionStateOfZone("execution state", "execution states", &ExecutionStateOfZone,
                                    UnknownDependency);
Property<Z, boolean> exclusiveIPOfZone("exclusive ip", "exclusive ips", &ExclusiveIPOfZone,
                                       UnknownDependency);
Property<Z, S> brandOfZone("brand", "brands", &BrandOfZone, UnknownDependency);
Property<Z, integer> physicalMemoryCapOfZone("physical memory cap", "physical memory caps",
                                             &PhysicalMemoryCapOfZone, UnknownDependency);
Property<Z, S> schedulingClassOfZone("scheduling class", "scheduling classes",
                                     &SchedulingClassOfZone, UnknownDependency);
IteratedPropertyOf<solaris_zone_boot_arg_iterator, Z, S> bootArgsOfZone(
    "boot argument", "boot arguments", &solaris_zone_boot_arg_iterator::First,
    &solaris_zone_boot_arg_iterator::Next, UnknownDependency);
NumberedProperty<Z, S> numberedBootArgOfZone("boot argument", "boot arguments", &BootArgOfZone,
                                             UnknownDependency);
Property<Z, boolean> autobootOfZone("autoboot value", "autoboot values", &AutobootOfZone,
                                    UnknownDependency);
IteratedPropertyOf<solaris_zone_inherited_pkg_dir_iterator, Z, S> inheritedPkgDirs(
    "inherited package directory", "inherited package directories",
    &solaris_zone_inherited_pkg_dir_iterator::First, &solaris_zone_inherited_pkg_dir_iterator::Next,
    UnknownDependency);
NamedProperty<Z, N, S> networkInterfaceOfZone("network interface", "network interfaces",
                                              &NetworkInterfaceOfZone, UnknownDependency);
IteratedPropertyOf<solaris_zone_network_interface_iterator, Z, N> zoneNetworkInterfaces(
    "network interface", "network interfaces", &solaris_zone_network_interface_iterator::First,
    &solaris_zone_network_interface_iterator::Next, UnknownDependency);
Property<Z, S> commentOfZone("comment", "comments", &CommentOfZone, UnknownDependency);
Property<Z, S> configurationStateOfZone("configuration state", "configuration states",
                                        &ConfigurationStateOfZone, UnknownDependency);
Property<N, S> nameOfZoneNetworkInterface("name", "names", &NameOfZoneNetworkInterface,
                                          UnknownDependency);
Property<N, S> addressOfZoneNetworkInterface("address", "addresses", &AddressOfZoneNetworkInterface,
                                             UnknownDependency);
Cast<N, S> zoneNetworkInterfaceAsString("string", &ZoneNetworkInterfaceAsString, depends);

// The zone of a process, and a zone's init process.
Property<process, Z> zoneOfProcess("zone", "zones", &ZoneOfProcess, UnknownDependency);
Property<Z, process> initProcessOfZone("init process", "init processes", &InitProcessOfZone,
                                       UnknownDependency);

}  // namespace

}  // namespace orv::processes
