#include "inspectors/hardware/machine_sources.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

std::string& Root() {
  static std::string root = "/";
  return root;
}

std::string CpuidVendor() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(1, a, b, c, d);
  if ((c & (1u << 31)) == 0)  // no hypervisor present
    return std::string();
  __cpuid(0x40000000u, a, b, c, d);
  char vendor[13] = {};
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &c, 4);
  std::memcpy(vendor + 8, &d, 4);
  return std::string(vendor);
#else
  return std::string();
#endif
}

HypervisorVendorSource& VendorSource() {
  static HypervisorVendorSource source = &CpuidVendor;
  return source;
}

// The first string that byte `at` of the formatted area names (1-based), or empty.
std::string StringAt(const std::string& raw, std::size_t at) {
  if (raw.size() < 2 || at >= static_cast<unsigned char>(raw[1]) || at >= raw.size())
    return std::string();
  unsigned index = static_cast<unsigned char>(raw[at]);
  std::vector<std::string> strings = StructureStrings(raw);
  return index == 0 || index > strings.size() ? std::string() : strings[index - 1];
}

}  // namespace

void SetMachineRoot(const std::string& root) { Root() = root.empty() ? "/" : root; }

const std::string& MachineRoot() { return Root(); }

std::string MachinePath(const std::string& relative) {
  std::string path = Root();
  if (path.back() != '/')
    path += '/';
  return path + relative;
}

bool MachinePathExists(const std::string& relative) {
  struct stat info;
  return ::stat(MachinePath(relative).c_str(), &info) == 0;
}

std::string ReadMachineFile(const std::string& relative) {
  const std::string path = MachinePath(relative);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    return std::string();
  std::string text;
  char buffer[4096];
  std::size_t n;
  while (text.size() < (1u << 20) && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    text.append(buffer, n);
  std::fclose(f);
  if (!text.empty() && text.back() == '\n')
    text.pop_back();
  return text;
}

std::vector<std::string> StructureStrings(const std::string& raw) {
  std::vector<std::string> strings;
  if (raw.size() < 2)
    return strings;
  std::size_t p = static_cast<unsigned char>(raw[1]);
  while (p < raw.size() && raw[p] != '\0') {
    std::size_t end = raw.find('\0', p);
    if (end == std::string::npos)
      end = raw.size();
    strings.push_back(raw.substr(p, end - p));
    p = end + 1;
  }
  return strings;
}

FirmwareIdentity ReadFirmwareIdentity() {
  FirmwareIdentity id;
  const std::string dmi = "sys/class/dmi/id/";
  id.present = MachinePathExists(dmi);
  id.boardProduct = ReadMachineFile(dmi + "board_name");
  id.biosVersion = ReadMachineFile(dmi + "bios_version");
  id.systemManufacturer = ReadMachineFile(dmi + "sys_vendor");
  id.systemProduct = ReadMachineFile(dmi + "product_name");
  id.systemSerial = ReadMachineFile(dmi + "product_serial");
  id.systemUuid = ReadMachineFile(dmi + "product_uuid");
  id.chassisManufacturer = ReadMachineFile(dmi + "chassis_vendor");
  // ReadMachineFile drops one final line feed; a raw structure ends in two zero bytes.
  const std::string entries = "sys/firmware/dmi/entries/";
  id.deviceDescription = StringAt(ReadMachineFile(entries + "10-0/raw"), 5);
  std::string oem = ReadMachineFile(entries + "11-0/raw");
  if (oem.size() >= 5 && oem[0] == 11)
    id.oemStrings = StructureStrings(oem);
  return id;
}

void SetHypervisorVendorSource(HypervisorVendorSource source) {
  VendorSource() = source != nullptr ? source : &CpuidVendor;
}

std::string HypervisorVendor() { return VendorSource()(); }
