#pragma once

// Capture of the machine's SMBIOS structure table into the snapshot file "info.dmi"
// (inspectors/hardware/dmi_snapshot.h), done once per process before the first DMI or SMBIOS
// inspector reads it. Three sources, each falling back to the next:
//   1. the firmware table files "/sys/firmware/dmi/tables/smbios_entry_point" and
//      "/sys/firmware/dmi/tables/DMI" (skipped when the firmware tables are disabled),
//   2. the SMBIOS device "/dev/smbios" read with read(2),
//   3. the same device mapped with mmap(2).
// The three paths lie below a settable root ("/" unless a test sets one). Linux has no SMBIOS
// device, so there the firmware files are the source and the device sources report that
// they cannot open it.
//
// Every failure is a DmiInspectorFailedError. Its detail text collects one bracketed message
// per failed source, in the order tried, so the error that reaches the inspectors names
// every attempt: "dmi inspector error creating dmi.info ([...][...][...])".
//
// Hooks, installed at start-up by the program: whether the firmware tables are disabled
// (the agent asks its settings, the query tools their environment; false when none is
// installed), and a source tried before the machine's (the query tools' dump file; none
// when not installed).
//
// Threads: capture keeps no state; the hooks are set before any evaluation starts.
//
// Example:
//   try {
//     UnixPlatform::CreateDmiInfo(FileLocation(dataFolder, U8(cDMI_INFO_FILE)));
//   } catch (const DmiInspectorFailedError& e) { Log(e.Message()); }

#include <cstdint>
#include <string>

#include "foundation/files/file_location.h"
#include "relevance/types/inspector_defined_error.h"

namespace orv::hardware {

class DmiInspectorFailedError : public types::InspectorDefinedError {
 public:
  // Either may be null. Detail: `earlier`, then "[" + message + "]" when there is a message.
  DmiInspectorFailedError(const char* message, const char* earlier);

  // "dmi inspector error creating dmi.info", then " (" + detail + ")" unless it is empty.
  base::ConstData Message() const override;
  const std::string& MessageText() const { return messageText; }
  const std::string& Detail() const { return detailText; }

 private:
  std::string messageText;
  std::string detailText;
};

// The SMBIOS entry-point search over `positions` 16-byte boundaries of the `available`
// bytes at `buffer` (an entry point must lie wholly inside them): first an SMBIOS 3 anchor
// "_SM3", then "_SM_", then a legacy "_DMI" whose 15 bytes sum to 0 modulo 256. A limit
// above 0 stops the search before the first position beyond it. Fills version, table
// address and table length when it finds one.
bool FindDmiInfo(const unsigned char* buffer, size_t available, int positions,
                 unsigned char& version, unsigned& tableAddress, unsigned& tableLength,
                 const long& limit);
bool FindDmiInfoFromSmBiosV3(const unsigned char* buffer, size_t available, int positions,
                             unsigned char& version, unsigned& tableAddress, unsigned& tableLength,
                             const long& limit);
bool FindDmiInfoFromSmBios(const unsigned char* buffer, size_t available, int positions,
                           unsigned char& version, unsigned& tableAddress, unsigned& tableLength,
                           const long& limit);

namespace UnixPlatform {

inline constexpr char sysFirmwareEntry[] = "/sys/firmware/dmi/tables/smbios_entry_point";
inline constexpr char sysFirmwareTable[] = "/sys/firmware/dmi/tables/DMI";
inline constexpr char devsmbios[] = "/dev/smbios";

// Removes any old snapshot at the location and captures a new one; throws
// DmiInspectorFailedError when every source fails.
void CreateDmiInfo(const files::UnixPlatform::FileLocation& snapshot);

void CreateDmiInfoSysF(const files::UnixPlatform::FileLocation& snapshot, const char* earlier);
// Falls back to CreateDmiInfoMMap itself.
void CreateDmiInfoDevMem(const files::UnixPlatform::FileLocation& snapshot, const char* earlier);
void CreateDmiInfoMMap(const files::UnixPlatform::FileLocation& snapshot, const char* earlier);

// Copies count bytes at `address` of the open device through a temporary read-only
// mapping; a regular file is never read past its end.
void CopyMappedMem(const char* earlier, int descriptor, long address, unsigned long count,
                   unsigned char* destination);

// Reads until count bytes, the end of the file or an error (-1); EINTR is retried.
long ReadData(int descriptor, unsigned char* buffer, unsigned long count);

[[noreturn]] void ThrowDmiError(const char* earlier, const char* text, int64_t n);
[[noreturn]] void ThrowDmiError(const char* earlier, const char* text, const char* text2,
                                int64_t n);
[[noreturn]] void ThrowDmiError(const char* earlier, const char* text, uint64_t a,
                                const char* text2, uint64_t b, const char* text3);
[[noreturn]] void ThrowDmiError(const char* earlier, const char* text, int a, const char* text2,
                                uint64_t b, const char* text3, int64_t c);

bool IsDMISysFirmwareDisabled();
using DmiSysFirmwareDisabledSource = bool (*)();
void SetDmiSysFirmwareDisabledSource(DmiSysFirmwareDisabledSource source);
// A source tried after the old snapshot is removed and before the machine's; true when it
// wrote the snapshot. Must not throw.
using DmiPreferredSource = bool (*)(const files::UnixPlatform::FileLocation& snapshot);
void SetDmiPreferredSource(DmiPreferredSource source);

// The root below which the three source paths lie; "/" by default.
void SetDmiSourceRoot(const files::UnixPlatform::FileLocation& root);
void ResetDmiSourceRoot();

}  // namespace UnixPlatform

}  // namespace orv::hardware
