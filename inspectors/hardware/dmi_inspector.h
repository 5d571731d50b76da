#pragma once

// dmi: the relevance object of the machine's DMI data, the SMBIOS structure table. Every DMI
// and SMBIOS property starts from it. Making one (Dmi_of_world) captures the machine's tables
// into the snapshot file "info.dmi" (dmi_capture.h) and loads it (dmi_reader.h) the first time
// it is asked for; later values point at the same loaded snapshot.
//
//   dmi_inspector_enabled   false only while the client setting
//                           "_ORVClient_Inspector_DisableDMI" is exactly "1"; read anew on
//                           every call, and any failure to read it leaves inspection on
//   DmiInfo_of_world        the loaded snapshot, captured and loaded at the first call that
//                           finds inspection on and a folder for the snapshot
//   Dmi_of_world            the getter of "dmi": DmiInfo_of_world with no location of its own
//   dmi_oem_string_of       the n-th OEM string (type 11) counted across all such structures;
//   dmi_system_configuration_option_of   the same for the configuration options (type 12)
//   func_device_type_of     the type byte (enabled flag in its top bit, kept) of the n-th
//                           device (from 1) that an on-board devices structure lists
//   func_device_description_of   that device's description string
// An on-board devices structure lists (formatted length - 4) / 2 devices after its header,
// two bytes each: the type byte and the number of the description string; a snapshot that
// holds fewer bytes than the formatted length lists only the devices within them. Device 0,
// one beyond the count and a description number the string set lacks throw NoSuchObject.
//
// The snapshot's folder: the one an installed folder source gives (the query tools give a
// folder of their own, never the agent's), else the agent's global data folder when it exists, else
// the folder of the running program, else the caller's location.
//
// Failures of "dmi":
//   inspection off                    DmiInspectorDefinedError "dmi inspector is disabled"
//   no folder known at all            NoInspectorContext; a later call tries again
//   the capture failed                its DmiInspectorFailedError; any other failure becomes
//                                     one with the detail "unclassified error". A failed
//                                     capture is tried again at the next call, so tables
//                                     that appear later (or a setting that changes the
//                                     source) are read without a restart
//   the file was written but is not   NoSuchObject, every time (the capture is not repeated)
//   a snapshot the reader accepts
//
// Threads: none of this locks; DMI inspection is used by one thread at a time.
//
// Example:
//   dmi d = Dmi_of_world();
//   inspector_string first = dmi_oem_string_of(1, d);

#include <cstdint>

#include "foundation/files/file_location.h"
#include "inspectors/hardware/dmi_capture.h"
#include "inspectors/hardware/dmi_reader.h"
#include "inspectors/hardware/dmi_structure_types.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/types/inspector_defined_error.h"

namespace orv::hardware {

struct dmi {
  const dmi_info* info = nullptr;

  static const char* TypeName() { return "dmi"; }
};

// Registered types that no property yields.
struct dmi_oem_string {
  uint64_t unused[2] = {};
  static const char* TypeName() { return "dmi oem_strings"; }
};
struct dmi_system_configuration_option {
  uint64_t unused[2] = {};
  static const char* TypeName() { return "dmi system_configuration_option"; }
};

class DmiInspectorDefinedError : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override;
};

bool dmi_inspector_enabled();
const dmi_info& DmiInfo_of_world(const files::FileLocation& location);
dmi Dmi_of_world();

relevance_engine::inspector_string dmi_oem_string_of(unsigned long long n, const dmi& d);
relevance_engine::inspector_string dmi_system_configuration_option_of(unsigned long long n,
                                                                      const dmi& d);

using dmi_on_board_devices_information = dmi_structure<10>;
relevance_engine::integer func_device_type_of(unsigned long long n,
                                              const dmi_on_board_devices_information& s);
relevance_engine::inspector_string func_device_description_of(
    unsigned long long n, const dmi_on_board_devices_information& s);

// The folder to capture into instead of the agent's, asked at each capture; an empty answer
// falls back to the agent's folders. Null removes the source.
using DmiSnapshotFolderSource = files::FileLocation (*)();
void SetDmiSnapshotFolderSource(DmiSnapshotFolderSource source);

// Unloads the snapshot and forgets every capture attempt, so that the next "dmi" captures
// again (for tests, which capture a table of their own each).
void ForgetDmiSnapshot();

}  // namespace orv::hardware
