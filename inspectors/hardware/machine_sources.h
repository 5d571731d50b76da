#pragma once
// Where the machine inspectors read this machine: files below one root ("/" unless set;
// tests point it at fixture trees).
//
//   SetMachineRoot / MachineRoot   the root folder ("proc/cpuinfo", "proc/meminfo",
//                                  "sys/class/dmi/id/...", "sys/firmware/dmi/entries/...",
//                                  "sys/hypervisor/type", "sys/devices/system/cpu/...")
//   ReadMachineFile                a file below the root, without its final line feed; empty
//                                  when it is missing or unreadable (at most 1 MiB is read)
//   MachinePathExists              whether anything exists at a path below the root
//   FirmwareIdentity               the SMBIOS texts the identity inspectors use: from the
//                                  DMI snapshot (dmi_inspector.h) when "dmi" exists, else
//                                  from the kernel's DMI identity files, the OEM strings and
//                                  the first on-board device description from the first
//                                  structure of types 11 and 10 as the kernel exposes it raw;
//                                  each text empty when absent
//   SetHypervisorVendorSource      the source of the processor's hypervisor vendor signature
//                                  (CPUID leaf 0x40000000 on x86, empty elsewhere); tests
//                                  install a fixed one
//
// Threads: the root and the vendor source are set during start-up or by a test before it
// evaluates; everything else reads on the calling thread.

#include <string>
#include <vector>

namespace orv::hardware {

void SetMachineRoot(const std::string& root);
const std::string& MachineRoot();
std::string ReadMachineFile(const std::string& relative);
bool MachinePathExists(const std::string& relative);

struct FirmwareIdentity {
  bool present = false;             // the kernel shows a DMI identity at all
  std::string boardProduct;         // base board "product"
  std::string biosVersion;          // BIOS "bios_version"
  std::string systemManufacturer;   // system "manufacturer"
  std::string systemProduct;        // system "product_name"
  std::string systemSerial;         // system "serial_number"
  std::string systemUuid;           // the kernel's text of the system uuid
  std::string chassisManufacturer;  // chassis "manufacturer"
  std::string deviceDescription;    // first on-board device "description_string"
  std::vector<std::string> oemStrings;
};
FirmwareIdentity ReadFirmwareIdentity();

// The strings of a raw SMBIOS structure (formatted area, then its string set), in order.
std::vector<std::string> StructureStrings(const std::string& raw);

using HypervisorVendorSource = std::string (*)();
void SetHypervisorVendorSource(HypervisorVendorSource source);
std::string HypervisorVendor();

}  // namespace orv::hardware
