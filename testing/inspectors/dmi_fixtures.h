#pragma once
// Hand-made SMBIOS data for the tests: structures, a structure table and the three kinds of
// entry point, laid out as the SMBIOS reference specification describes them.

#include <cstdint>
#include <initializer_list>
#include <string>

namespace dmi_fixture {

// One structure: type, handle, `formatted` bytes of formatted area in all (header included,
// the rest filled with `fill`), then the strings (each NUL-ended) and the closing NUL; a
// structure without strings ends with two NULs.
inline std::string Structure(uint8_t type, uint16_t handle, uint8_t formatted,
                             std::initializer_list<std::string> strings, char fill = '\x01') {
  std::string s;
  s += char(type);
  s += char(formatted);
  s += char(handle & 0xFF);
  s += char(handle >> 8);
  while (s.size() < formatted)
    s += fill;
  for (const std::string& text : strings)
    s += text + '\0';
  if (strings.size() == 0)
    s += '\0';
  s += '\0';
  return s;
}

inline void PutLE(std::string& s, size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    s[at + i] = char((value >> (8 * i)) & 0xFF);
}

inline void SetChecksum(std::string& ep, size_t length, size_t checksumAt) {
  ep[checksumAt] = 0;
  unsigned sum = 0;
  for (size_t i = 0; i < length; ++i)
    sum += uint8_t(ep[i]);
  ep[checksumAt] = char((256 - (sum & 0xFF)) & 0xFF);
}

// A 24-byte SMBIOS 3 entry point.
inline std::string EntryPoint3(uint8_t major, uint8_t minor, uint32_t maxSize, uint64_t address) {
  std::string ep(24, '\0');
  ep.replace(0, 5, "_SM3_");
  ep[6] = 24;
  ep[7] = char(major);
  ep[8] = char(minor);
  ep[10] = 1;
  PutLE(ep, 0x0C, maxSize, 4);
  PutLE(ep, 0x10, address, 8);
  SetChecksum(ep, 24, 5);
  return ep;
}

// A 31-byte SMBIOS 2 entry point with its intermediate "_DMI_" part.
inline std::string EntryPoint2(uint8_t major, uint8_t minor, uint16_t length, uint32_t address,
                               uint16_t count, uint8_t bcdRevision) {
  std::string ep(31, '\0');
  ep.replace(0, 4, "_SM_");
  ep[5] = 31;
  ep[6] = char(major);
  ep[7] = char(minor);
  ep.replace(0x10, 5, "_DMI_");
  PutLE(ep, 0x16, length, 2);
  PutLE(ep, 0x18, address, 4);
  PutLE(ep, 0x1C, count, 2);
  ep[0x1E] = char(bcdRevision);
  std::string intermediate = ep.substr(0x10, 15);
  SetChecksum(intermediate, 15, 5);
  ep.replace(0x10, 15, intermediate);
  SetChecksum(ep, 31, 4);
  return ep;
}

// A 15-byte legacy entry point; `good` false spoils its checksum.
inline std::string LegacyEntryPoint(uint16_t length, uint32_t address, uint8_t bcdRevision,
                                    bool good = true) {
  std::string ep(15, '\0');
  ep.replace(0, 5, "_DMI_");
  PutLE(ep, 6, length, 2);
  PutLE(ep, 8, address, 4);
  ep[0x0E] = char(bcdRevision);
  SetChecksum(ep, 15, 5);
  if (!good)
    ep[5] = char(ep[5] + 1);
  return ep;
}

// A small table: BIOS (type 0), system (1), a memory array without strings (16), two memory
// devices (17) and the end of the table (127).
inline std::string SampleTable() {
  return Structure(0, 0x0000, 0x18, {"Example Firmware", "1.2.3", "01/02/2025"}) +
         Structure(1, 0x0001, 0x1B, {"Example Maker", "Model Nine", "SN-42"}) +
         Structure(16, 0x1000, 0x17, {}) + Structure(17, 0x1100, 0x28, {"DIMM 0", "Bank 0"}) +
         Structure(17, 0x1101, 0x28, {"DIMM 1", "Bank 1"}) + Structure(127, 0xFEFF, 4, {});
}

}  // namespace dmi_fixture
