// The vocabulary of the machine's identity (hardware.h, hypervisor.h): one line per
// registration, in registration order. The hypervisor answers depend on the override
// setting and on the engine's cache refreshes; hardware's texts are read again each time.
#include "inspectors/hardware/hardware.h"
#include "inspectors/hardware/hypervisor.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

using namespace orv::network;
using namespace orv::relevance_engine;

namespace orv::hardware {

namespace {

using OS = operating_system;
using H = hardware;
using S = inspector_string;
using B = boolean;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction unknown = nullptr;
constexpr FingerprintFunction virtualization = &DependsOn<hypervisorDependency>;

Property<OS, S> hypervisorOf("hypervisor", "hypervisors", &Hypervisor_of, virtualization);
Property<OS, B> virtualMachine("virtual machine", "virtual machines", &VirtualMachine_of,
                               virtualization);
Property<OS, uuid> osUuid("uuid", "uuids", &Uuid_of, depends);
Type<H, FingerprintingChoice::None> hardwareType;
GlobalProperty<H> hardwareOf("hardware", "hardwares", &hardware_of_world, unknown);
Property<H, B> virtualOf("virtual", "virtuals", &hardware_is_virtual, virtualization);
Property<H, S> serialOf("serial", "serials", &hardware_serial, unknown);
Property<H, B> proxiedOf("proxied", "proxieds", &hardware_is_proxied, unknown);
Property<H, uuid> uuidOf("uuid", "uuids", &hardware_uuid, unknown);

}  // namespace

}  // namespace orv::hardware
