#include "inspectors/hardware/machine_sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/hardware/dmi_inspector.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace orv::hardware {

using namespace orv::base;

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

std::string Text(const SharedUString<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.Ref().begin()), text.Ref().SizeInUnits());
}

// String field `offset` of the first structure of the type; empty when it is absent.
std::string DmiText(uint8_t type, uint32_t offset) {
  try {
    const unsigned char* s;
    uint32_t n;
    GetDMIStructure(type, 1, s, n);
    return Text(GetString(s, n, offset));
  } catch (const NoSuchObject&) {
    return std::string();
  }
}

// The system uuid as the kernel writes it for current SMBIOS tables: the first three
// groups as numbers stored least significant byte first. Empty when absent.
std::string DmiUuidText() {
  try {
    const unsigned char* s;
    uint32_t n;
    GetDMIStructure(1, 1, s, n);
    CopiedUString<Binary8Bit> b = GetBinary(s, n, 8, 16);
    const unsigned char* u = b.begin();
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string text;
    for (int i = 0; i < 16; ++i) {
      if (i == 4 || i == 6 || i == 8 || i == 10)
        text += '-';
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", u[order[i]]);
      text += digits;
    }
    return text;
  } catch (const NoSuchObject&) {
    return std::string();
  }
}

// The identity from the DMI snapshot; false when there is none (inspection switched off,
// no evaluation context, no tables), and the kernel's files are read instead.
bool ReadDmiIdentity(FirmwareIdentity& id) {
  try {
    Dmi_of_world();
  } catch (const std::exception&) {
    return false;
  }
  id.present = true;
  id.biosVersion = DmiText(0, 0x05);
  id.systemManufacturer = DmiText(1, 0x04);
  id.systemProduct = DmiText(1, 0x05);
  id.systemSerial = DmiText(1, 0x07);
  id.systemUuid = DmiUuidText();
  id.boardProduct = DmiText(2, 0x05);
  id.chassisManufacturer = DmiText(3, 0x04);
  id.deviceDescription = DmiText(10, 0x05);
  try {
    const unsigned char* s;
    uint32_t n;
    GetDMIStructure(11, 1, s, n);
    uint64_t count = GetBYTE(s, n, 4);
    for (uint64_t i = 1; i <= count; ++i)
      id.oemStrings.push_back(Text(GetStringBlockString(s, n, i)));
  } catch (const NoSuchObject&) {
  }
  return true;
}

}  // namespace

void SetMachineRoot(const std::string& root) {
  Root() = root.empty() ? "/" : root;
}

const std::string& MachineRoot() {
  return Root();
}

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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::string();
  std::string text;
  char buffer[4096];
  while (text.size() < (1u << 20)) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0)
      break;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      // A read that fails part way leaves the file unreadable, never shorter: a cut
      // /proc/cpuinfo would count fewer processors.
      ::close(fd);
      return std::string();
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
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
  if (ReadDmiIdentity(id))
    return id;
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

std::string HypervisorVendor() {
  return VendorSource()();
}

}  // namespace orv::hardware
