// Hypervisor detection and the hardware identity over fixture machine trees: the kernel's DMI
// identity files, raw OEM-strings and on-board-device structures, /proc/cpuinfo,
// /sys/hypervisor and the clock sources, each row a machine, answered end to end.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "inspectors/hardware/hypervisor.h"
#include "inspectors/hardware/machine_sources.h"
#include "testing/inspectors/machine_test_support.h"
#include "relevance/engine/cache_registration.h"
#include "relevance/engine/global_dependencies.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

using namespace orv::network;
using namespace orv::relevance_engine;

namespace orv::hardware {

namespace {

using expression_table::Evaluate;
using expression_table::kNone;

// The vmware-digest row wraps its digest in other text, so detection has to find a digest inside a
// longer OEM string and not only compare whole strings.
const std::string kVMwareDigest = "27D66596A61C48DD3DC7216FD715126E33F59AE7";
const std::string kHyperVDigest = "9b80ca0d5dd061ec9da4e494f4c3fd1196270c22";
const std::string kXenDigest = "bdbeb6e0a816d43fa6d3fe8aaef04c2bad9d3e3d";

// A raw SMBIOS structure: formatted area, strings, the final zero.
std::string Structure(std::string formatted, std::initializer_list<std::string> strings) {
  // StructureStrings takes byte 1 as the offset where the strings begin, so it is set from the
  // real length here, whatever the caller's literal holds. The formatted area therefore needs at
  // least two bytes.
  formatted[1] = char(formatted.size());
  std::string raw = formatted;
  for (const std::string& s : strings)
    raw += s + '\0';
  // A structure without strings still ends in two zero bytes, one from here and one from the
  // return.
  if (strings.size() == 0)
    raw += '\0';
  return raw + '\0';
}

std::string Oem(std::initializer_list<std::string> strings) {
  // The length 4 is given because the literal contains a zero byte, which would otherwise end it.
  // The string count becomes the fifth byte, so the area has the 5 bytes and the leading type 11
  // that ReadFirmwareIdentity asks for.
  return Structure(std::string("\x0b\x05\x00\x0b", 4) + char(strings.size()), strings);
}

std::string Device(const std::string& description) {
  // The last byte, at offset 5, is the 1-based number of the description. ReadFirmwareIdentity
  // looks it up there through StringAt, so 1 selects the only string.
  return Structure(std::string("\x0a\x06\x00\x0a\x83\x01", 6), {description});
}

const char kGuestCpuinfo[] = "processor\t: 0\nflags\t\t: fpu sse hypervisor lahf_lm\n\n";
const char kHostCpuinfo[] = "processor\t: 0\nflags\t\t: fpu sse vmx lahf_lm\n\n";

struct Machine {
  const char* id;
  std::map<std::string, std::string> files;  // below the root
  const char* vendor;                        // the processor's hypervisor signature
  // kNone where the property has no value, as for a physical machine.
  const char* hypervisorAnswer;
  // Expected both from the operating system's "virtual machine" and from the hardware's "virtual".
  const char* virtualAnswer;
};

std::string dmi(const char* name) {
  return std::string("sys/class/dmi/id/") + name;
}
// Entry names are type and instance, so these are the first structures of types 11 and 10, the
// ones ReadFirmwareIdentity opens.
const std::string oem = "sys/firmware/dmi/entries/11-0/raw";
const std::string device = "sys/firmware/dmi/entries/10-0/raw";
const std::string clocks = "sys/devices/system/clocksource/clocksource0/available_clocksource";

// The sources are plain function pointers and cannot capture a row, so tests hand them their
// values through these variables.
const char* vendorNow = "";
std::string FixtureVendor() {
  return vendorNow;
}
std::string overrideNow;
std::string FixtureOverride() {
  return overrideNow;
}

#define NO "boolean: False"
#define YES "boolean: True"
// Rows with conflicting clues pin the order of the rules. In xen-first the first OEM string holds
// the Xen digest and the second the Hyper-V one, and Xen wins: strings are taken in turn. In
// one-string-two-digests the VMware digest comes first in the text, yet Hyper-V wins: within one
// string the fixed digest order decides. The rows virtual-machine-not-microsoft and xen-contained
// guard against matching too loosely. The amazon rows vary the device, OEM and chassis texts,
// which decide between KVM, Xen, Nitro and unknown.
const Machine kMachines[] = {
    {"physical", {{dmi("sys_vendor"), "Dell Inc."}, {"proc/cpuinfo", kHostCpuinfo}}, "", kNone, NO},
    {"kvm-guest",
     {{dmi("sys_vendor"), "QEMU"},
      {dmi("product_name"), "Standard PC (Q35 + ICH9, 2009)"},
      {"proc/cpuinfo", kGuestCpuinfo}},
     "KVMKVMKVM",
     "string: KVM",
     YES},
    {"kvm-clock",
     {{dmi("sys_vendor"), "QEMU"}, {clocks, "kvm-clock tsc acpi_pm"}},
     "",
     "string: KVM",
     YES},
    {"qemu-emulated",
     {{dmi("sys_vendor"), "QEMU"}, {clocks, "tsc acpi_pm"}},
     "TCGTCGTCGTCG",
     "string: QEMU",
     YES},
    {"vmware-digest",
     {{oem, Oem({"[MS_VM_CERT/SHA1/" + kVMwareDigest + "]"})}, {dmi("board_name"), "VirtualBox"}},
     "",
     "string: VMware",
     YES},
    {"xen-first", {{oem, Oem({kXenDigest, kHyperVDigest})}}, "", "string: Xen", YES},
    {"one-string-two-digests",
     {{oem, Oem({kVMwareDigest + kHyperVDigest})}},
     "",
     "string: Hyper-V",
     YES},
    {"virtualbox-first",
     {{dmi("board_name"), "VIRTUALBOX"}, {dmi("sys_vendor"), "VMware, Inc."}},
     "",
     "string: VirtualBox",
     YES},
    {"hyper-v",
     {{dmi("board_name"), "Virtual Machine"}, {dmi("sys_vendor"), "Microsoft Corporation"}},
     "",
     "string: Hyper-V",
     YES},
    {"virtual-machine-not-microsoft",
     {{dmi("board_name"), "Virtual Machine"}, {dmi("sys_vendor"), "Acme"}},
     "",
     kNone,
     NO},
    {"xen-exact", {{dmi("sys_vendor"), "Xen"}}, "", "string: Xen", YES},
    {"xen-contained", {{dmi("sys_vendor"), "Xenon Systems"}}, "", kNone, NO},
    {"hvm-domu", {{dmi("product_name"), "HVM domU"}}, "", "string: Xen", YES},
    {"qemu-before-google",
     {{dmi("bios_version"), "Google"}, {dmi("sys_vendor"), "QEMU"}},
     "",
     "string: QEMU",
     YES},
    {"google", {{dmi("sys_vendor"), "Google"}}, "", "string: Google Cloud Engine", YES},
    {"nutanix", {{dmi("sys_vendor"), "Nutanix"}}, "", "string: Nutanix", YES},
    {"kvm-product", {{dmi("product_name"), "KVM"}}, "", "string: KVM", YES},
    {"amazon-nvme",
     {{dmi("sys_vendor"), "Amazon EC2"}, {device, Device("NVMe controller")}},
     "",
     "string: KVM",
     YES},
    {"amazon-xen",
     {{dmi("sys_vendor"), "Amazon EC2"},
      {device, Device("ENA")},
      {oem, Oem({"Xen 4.11"})},
      {dmi("chassis_vendor"), "Xen"}},
     "",
     "string: Xen",
     YES},
    {"amazon-nitro",
     {{dmi("sys_vendor"), "Amazon EC2"},
      {oem, Oem({"Xen 4.11"})},
      {dmi("chassis_vendor"), "Amazon EC2"}},
     "",
     "string: Amazon EC2 Nitro",
     YES},
    {"amazon-unknown", {{dmi("bios_version"), "Amazon"}}, "", "string: Unknown Hypervisor", YES},
    {"no-dmi-xen",
     {{"sys/hypervisor/type", "xen"}, {"proc/cpuinfo", kGuestCpuinfo}},
     "",
     "string: Xen",
     YES},
    {"no-dmi-kvm", {{"proc/cpuinfo", kGuestCpuinfo}}, "KVMKVMKVM", "string: KVM", YES},
    {"no-dmi-guest", {{"proc/cpuinfo", kGuestCpuinfo}}, "", "string: Unknown Hypervisor", YES},
    {"nothing", {}, "", kNone, NO},
};

// Found by gtest through the argument's namespace, so it must stay beside Machine; a failure then
// shows the row's id.
void PrintTo(const Machine& m, std::ostream* os) {
  *os << m.id;
}

class Machines : public ::testing::TestWithParam<Machine> {
 protected:
  // Replaces the root, the processor signature and the override together, so that answers come
  // from the row and not from the computer running the tests.
  void SetUp() override {
    machine_test::WriteTree(root_.Path(), GetParam().files);
    SetMachineRoot(root_.Path());
    vendorNow = GetParam().vendor;
    SetHypervisorVendorSource(&FixtureVendor);
    SetHypervisorOverrideSource(&FixtureOverride);
  }
  // These settings are process-wide and would leak into later tests. Null restores the CPUID
  // signature and the client setting, and the root is reset while root_ still exists.
  void TearDown() override {
    SetMachineRoot("/");
    SetHypervisorVendorSource(nullptr);
    SetHypervisorOverrideSource(nullptr);
    overrideNow.clear();
  }
  TempFolder root_;
};

// Runs with an empty override, which TearDown guarantees between rows, so the answers come from
// detection.
TEST_P(Machines, HypervisorAndVirtualAgree) {
  const Machine& m = GetParam();
  EXPECT_EQ(Evaluate("hypervisor of operating system", {}), m.hypervisorAnswer);
  EXPECT_EQ(Evaluate("virtual machine of operating system", {}), m.virtualAnswer);
  EXPECT_EQ(Evaluate("virtual of hardware", {}), m.virtualAnswer);
}

TEST_P(Machines, AnOverrideNamesTheHypervisorWithoutDetection) {
  // A single blank is not empty, so it counts as an override and is given back untrimmed, after
  // the blank that follows "string:". On the physical row this also turns both virtual answers
  // from False to True.
  overrideNow = " ";
  EXPECT_EQ(Evaluate("hypervisor of operating system", {}), "string:  ");
  EXPECT_EQ(Evaluate("virtual machine of operating system", {}), YES);
  EXPECT_EQ(Evaluate("virtual of hardware", {}), YES);
}

INSTANTIATE_TEST_SUITE_P(Table, Machines, ::testing::ValuesIn(kMachines), machine_test::RowName());

// Walks the numbers from 0 until the lookup gives null, so an unknown name ends in null too. The
// numbers are fixed first because the lookup goes by number.
const GlobalDependency* Named(const char* name) {
  GlobalDependency::FixDependencyNumbers();
  for (std::uint32_t n = 0;; ++n) {
    const GlobalDependency* d = LookupGlobalDependency(n);
    if (d == nullptr)
      return nullptr;
    // Lengths are compared first, so memcmp stays within both texts and a mere prefix does not
    // match.
    if (d->name.Length() == std::strlen(name) &&
        std::memcmp(d->name.begin(), name, d->name.Length()) == 0)
      return d;
  }
}

// A new Fingerprinter each time makes two sums comparable: they differ only through what the
// dependency adds.
std::uint32_t State(const GlobalDependency* d) {
  Fingerprinter f;
  d->fingerprint(f);
  return f.sum;
}

// The answers may only be reused while the override and the caches stay as they were.
TEST(HypervisorDependency, SeesTheOverrideAndCacheRefreshes) {
  const GlobalDependency* d = Named("HypervisorProperties");
  ASSERT_NE(d, nullptr);
  SetHypervisorOverrideSource(&FixtureOverride);
  overrideNow.clear();
  std::uint32_t before = State(d);
  // Reading the state must not change it, or the inequalities below would hold without any cause.
  EXPECT_EQ(State(d), before);
  overrideNow = "KVM";
  std::uint32_t overridden = State(d);
  EXPECT_NE(overridden, before);
  // The override is still "KVM", so only the cache clearing can account for a different sum.
  ClearInspectorCaches(false);
  EXPECT_NE(State(d), overridden);
  overrideNow.clear();
  SetHypervisorOverrideSource(nullptr);
}

struct Identity {
  const char* id;
  std::map<std::string, std::string> files;
  const char* expression;
  const char* answer;
};

// The no-dmi rows have no DMI folder and give an error, while the absent rows write another DMI
// file, so the folder exists and the answer is merely none. In serial-blanks only the line feed
// goes and both blanks stay. The uuid row undoes the kernel's byte order, 03020100 becoming
// 00010203, whereas os-uuid only gains hyphens.
const Identity kIdentities[] = {
    {"serial-one-byte", {{dmi("product_serial"), "X"}}, "serial of hardware", kNone},
    {"serial-two-bytes", {{dmi("product_serial"), "XY"}}, "serial of hardware", "string: XY"},
    {"serial-blanks", {{dmi("product_serial"), "S1  \n"}}, "serial of hardware", "string: S1  "},
    {"serial-absent", {{dmi("sys_vendor"), "Acme"}}, "serial of hardware", kNone},
    {"serial-no-dmi", {}, "serial of hardware", "error: dmi inspector error creating dmi.info"},
    {"uuid-no-dmi", {}, "uuid of hardware", "error: dmi inspector error creating dmi.info"},
    {"proxied", {}, "proxied of hardware", NO},
    // Stored bytes 00 01 .. 0f, which the kernel shows with the first three groups as numbers.
    {"uuid",
     {{dmi("product_uuid"), "03020100-0504-0706-0809-0a0b0c0d0e0f"}},
     "uuid of hardware = uuid \"00010203-0405-0607-0809-0a0b0c0d0e0f\"",
     YES},
    {"uuid-absent", {{dmi("sys_vendor"), "Acme"}}, "uuid of hardware", kNone},
    {"uuid-malformed", {{dmi("product_uuid"), "not a uuid"}}, "uuid of hardware", kNone},
    {"os-uuid",
     {{"etc/machine-id", "00112233445566778899aabbccddeeff\n"}},
     "uuid of operating system as string",
     "string: 00112233-4455-6677-8899-aabbccddeeff"},
    {"os-uuid-malformed", {{"etc/machine-id", "not an id"}}, "uuid of operating system", kNone},
    {"os-uuid-absent", {}, "uuid of operating system", kNone},
};

void PrintTo(const Identity& i, std::ostream* os) {
  *os << i.id;
}

class Identities : public ::testing::TestWithParam<Identity> {};

// EXPECT_EQ lets the body go on after a mismatch, so the root is always put back before the
// temporary folder goes out of scope.
TEST_P(Identities, Answer) {
  TempFolder root;
  machine_test::WriteTree(root.Path(), GetParam().files);
  SetMachineRoot(root.Path());
  EXPECT_EQ(Evaluate(GetParam().expression, {}), GetParam().answer);
  SetMachineRoot("/");
}

INSTANTIATE_TEST_SUITE_P(Table, Identities, ::testing::ValuesIn(kIdentities),
                         machine_test::RowName());

}  // namespace

}  // namespace orv::hardware
