/*
 * Works out which hypervisor the machine runs under, and answers the operating system's hypervisor
 * name and virtual machine question. Both answers ask for the override first, and any non-empty
 * text there settles them without reading the firmware. Otherwise the firmware identity is matched
 * against digests, then against vendor names, and only when no rule fits are the kernel's and
 * processor's own signs consulted. The dependency's fingerprint covers the override text and a
 * count of cache clearings, so it changes with either.
 */
#include "inspectors/hardware/hypervisor.h"

#include <cstdint>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/time/instant.h"
#include "relevance/engine/cache_registration.h"
#include "relevance/engine/inspector_context.h"
#include "foundation/settings/subsection_store.h"

using namespace orv::network;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::settings;

namespace orv::hardware {

namespace {

// Indexed directly by hypervisor code, so the order must follow the codes, and kNoHypervisor must
// not exceed the 11 names here.
const char* const kNames[] = {
    "VMware", "Hyper-V", "KVM",     "Google Cloud Engine", "VirtualBox",        "Xen",
    "QEMU",   "VIOS",    "Nutanix", "Amazon EC2 Nitro",    "Unknown Hypervisor"};

struct Digest {
  const char* text;
  int code;
};
// Kept in lower case because they are searched for in OEM strings that have been lowered first.
const Digest kDigests[] = {{"9b80ca0d5dd061ec9da4e494f4c3fd1196270c22", kHyperV},
                           {"27d66596a61c48dd3dc7216fd715126e33f59ae7", kVMware},
                           {"bdbeb6e0a816d43fa6d3fe8aaef04c2bad9d3e3d", kXen}};

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  return s;
}

bool Has(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The client setting through the evaluation's settings area; no area, no override.
std::string ClientSettingOverride() {
  const InspectorSettingsContext& settings = CurrentContextArea<InspectorSettingsContext>();
  UnixSettingIterator it = settings.GetInspectorSettingStore().IteratorForSingleItem(
      U8("Client"), U8("_ORVClient_HypervisorOverride"));
  // An absent, non-existing or deleted setting gives the empty text that callers take as no
  // override.
  if (it.AtEnd() || !it.Current().Exists() || it.Current().Deleted())
    return std::string();
  UStringRef<UTF8> value = it.Current().Value();
  return std::string(value.begin(), value.end());
}

HypervisorOverrideSource overrideSource = &ClientSettingOverride;
std::uint32_t cacheClearings = 0;

void CountClearing(Instant&, void*) {
  ++cacheClearings;
}

// Keeps the callback registered for the life of the program. The block is registered by address,
// so it must stay in place until the destructor removes it.
struct ClearingCounter {
  ClearingCounter() { Register_Cache(&block, sizeof block, &CountClearing, nullptr); }
  ~ClearingCounter() { Unregister_Cache(&block); }
  CacheRegistrationBlock block;
} clearingCounter;

void FingerprintHypervisor(Fingerprinter& f) {
  std::string text = HypervisorOverride();
  f.Accumulate(ConstData(reinterpret_cast<const unsigned char*>(text.data()),
                         reinterpret_cast<const unsigned char*>(text.data()) + text.size()));
  // The zero ends the text, so its last bytes cannot run into the counter. The counter follows low
  // byte first: 258 gives 2, 1, 0, 0.
  f.AccumulateConstant(0);
  for (int shift = 0; shift < 32; shift += 8)
    f.AccumulateConstant(static_cast<unsigned char>(cacheClearings >> shift));
}

// Either sign is enough. DetectHypervisor uses this to tell KVM from plain QEMU, as both can name
// QEMU as the maker.
bool KvmSigns() {
  return HypervisorVendor() == "KVMKVMKVM" ||
         Has(ReadMachineFile("sys/devices/system/clocksource/clocksource0/available_clocksource"),
             "kvm-clock");
}

bool CpuinfoSaysGuest() {
  const std::string cpuinfo = ReadMachineFile("proc/cpuinfo");
  std::size_t p = 0;
  while (p < cpuinfo.size()) {
    std::size_t end = cpuinfo.find('\n', p);
    if (end == std::string::npos)
      end = cpuinfo.size();
    std::string line = cpuinfo.substr(p, end - p);
    // The added spaces make the flag match as a whole word, even at the end of the line.
    if (line.compare(0, 5, "flags") == 0 &&
        (" " + line + " ").find(" hypervisor ") != std::string::npos)
      return true;
    p = end + 1;
  }
  return false;
}

int FromPlatform() {
  if (Lower(ReadMachineFile("sys/hypervisor/type")) == "xen")
    return kXen;
  std::string vendor = HypervisorVendor();
  if (vendor == "KVMKVMKVM")
    return kKVM;
  if (vendor == "XenVMMXenVMM")
    return kXen;
  if (vendor == "Microsoft Hv")
    return kHyperV;
  if (vendor == "VMwareVMware")
    return kVMware;
  // The flag says only that this is a guest, so it comes after the vendors that name a product.
  return CpuinfoSaysGuest() ? kUnknownHypervisor : kNoHypervisor;
}

}  // namespace

DependencyNode hypervisorDependency("HypervisorProperties", &FingerprintHypervisor);

const char* HypervisorName(int code) {
  return code >= 0 && code < kNoHypervisor ? kNames[code] : "";
}

// A digest in any OEM string wins over every name below it.
hypervisor DetectHypervisor(const FirmwareIdentity& id) {
  hypervisor h;
  for (const std::string& s : id.oemStrings) {
    std::string oem = Lower(s);
    for (const Digest& d : kDigests)
      if (Has(oem, d.text)) {
        h.code = d.code;
        return h;
      }
  }
  const std::string board = Lower(id.boardProduct), bios = Lower(id.biosVersion),
                    maker = Lower(id.systemManufacturer), product = Lower(id.systemProduct);
  // The first match wins, so order matters: maker "QEMU" with product "KVM" is decided by KvmSigns
  // and never reaches the product rule.
  if (Has(board, "virtualbox") || Has(bios, "virtualbox"))
    h.code = kVirtualBox;
  else if (Has(board, "virtual machine") && Has(maker, "microsoft"))
    h.code = kHyperV;
  else if (maker == "xen" || Has(product, "hvm domu"))
    h.code = kXen;
  else if (Has(maker, "qemu"))
    h.code = KvmSigns() ? kKVM : kQEMU;
  else if (Has(maker, "vmware"))
    h.code = kVMware;
  else if (Has(maker, "nutanix"))
    h.code = kNutanix;
  else if (Has(board, "google") || Has(maker, "google") || Has(bios, "google"))
    h.code = kGoogleCloudEngine;
  else if (Has(product, "kvm"))
    h.code = kKVM;
  else if (Has(board, "amazon") || Has(maker, "amazon") || Has(bios, "amazon")) {
    // Stays unknown unless a sign below refines it. An nvme device outranks the Xen signs, which
    // must appear in both the OEM strings and the chassis.
    h.code = kUnknownHypervisor;
    const std::string device = Lower(id.deviceDescription);
    const std::string chassis = Lower(id.chassisManufacturer);
    bool oemXen = false;
    for (const std::string& s : id.oemStrings)
      if (Has(Lower(s), "xen")) {
        oemXen = true;
        break;
      }
    if (Has(device, "nvme"))
      h.code = kKVM;
    else if (oemXen && Has(chassis, "xen"))
      h.code = kXen;
    else if (Has(maker, "amazon ec2") || Has(chassis, "amazon ec2"))
      h.code = kAmazonNitro;
  } else
    h.code = FromPlatform();
  return h;
}

hypervisor GetHypervisor() {
  return DetectHypervisor(ReadFirmwareIdentity());
}

void SetHypervisorOverrideSource(HypervisorOverrideSource source) {
  // A null source restores the client setting.
  overrideSource = source != nullptr ? source : &ClientSettingOverride;
}

std::string HypervisorOverride() {
  try {
    return overrideSource();
  } catch (...) {
    return std::string();  // an unreadable setting is no override
  }
}

inspector_string Hypervisor_of(const operating_system&) {
  std::string text = HypervisorOverride();
  if (!text.empty())
    return SystemText(text);
  hypervisor h = GetHypervisor();
  // An unknown hypervisor still has a name; only the lack of one gives no value.
  if (h.code == kNoHypervisor)
    throw NoSuchObject();
  return SystemText(HypervisorName(h.code));
}

boolean VirtualMachine_of(const operating_system&) {
  // Any override text counts as virtual, even one that names no known hypervisor.
  if (!HypervisorOverride().empty())
    return boolean(true);
  return boolean(GetHypervisor().code != kNoHypervisor);
}

}  // namespace orv::hardware
