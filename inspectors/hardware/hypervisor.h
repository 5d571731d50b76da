#pragma once
// Hypervisor detection: which hypervisor or cloud platform runs this machine, from the
// firmware identity texts (machine_sources.h), tested in a fixed order:
//   1. an OEM string holding one of three known digests (Hyper-V, VMware, Xen, in that order);
//   2. the string rules over the lower-cased board product, BIOS version, system
//      manufacturer and product (VirtualBox, Hyper-V, Xen, QEMU, VMware, Nutanix, Google, KVM,
//      then Amazon refined by the on-board device, OEM strings and chassis manufacturer);
//   3. on a manufacturer that names QEMU, the processor's hypervisor signature or the kvm
//      clock source: a KVM guest is reported as KVM, a QEMU emulation as QEMU;
//   4. without a firmware answer (no DMI identity, as in paravirtualised guests): the kernel's
//      "sys/hypervisor/type" (xen), then the processor's hypervisor signature, then the
//      "hypervisor" flag of /proc/cpuinfo (an unknown hypervisor).
//
//   HypervisorCode          the codes; kNoHypervisor means a physical machine
//   GetHypervisor           the detection; ignores the override
//   HypervisorOverride      the text of the client setting "_ORVClient_HypervisorOverride",
//                           read at every use from the evaluation's settings area (a context
//                           without one, or any failure, is no override; tests install a
//                           source of their own, null restores the setting); when not empty
//                           it names the hypervisor and makes the machine count as virtual
//   Hypervisor_of / VirtualMachine_of  "hypervisor" and "virtual machine" of the operating
//                           system (NoSuchObject for a physical machine's "hypervisor")
//   hypervisorDependency    "HypervisorProperties": the override text and a count of cache
//                           clearings, so a changed setting or a refresh makes earlier results
//                           of both properties (and of "virtual" of hardware) stale
//
// Threads: the evaluating thread; the override source is installed during start-up.

#include <string>

#include "inspectors/hardware/machine_sources.h"
#include "inspectors/network/operating_system.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/global_dependencies.h"
#include "relevance/engine/inspector_string.h"

namespace orv::hardware {

enum HypervisorCode : int {
  kVMware = 0,
  kHyperV = 1,
  kKVM = 2,
  kGoogleCloudEngine = 3,
  kVirtualBox = 4,
  kXen = 5,
  kQEMU = 6,
  kVIOS = 7,
  kNutanix = 8,
  kAmazonNitro = 9,
  kUnknownHypervisor = 10,
  kNoHypervisor = 11,
};

struct hypervisor {
  int code = kNoHypervisor;
};

hypervisor GetHypervisor();
// The detection over given texts (pure but for the processor signals of steps 3 and 4).
hypervisor DetectHypervisor(const FirmwareIdentity& identity);
const char* HypervisorName(int code);

using HypervisorOverrideSource = std::string (*)();
void SetHypervisorOverrideSource(HypervisorOverrideSource source);
std::string HypervisorOverride();

relevance_engine::inspector_string Hypervisor_of(const network::operating_system& os);
relevance_engine::boolean VirtualMachine_of(const network::operating_system& os);

extern relevance_engine::DependencyNode hypervisorDependency;

}  // namespace orv::hardware
