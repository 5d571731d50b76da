#pragma once
// A machine of the tests' own for the DMI and SMBIOS inspectors (test code only): a root
// holding the firmware table files and an agent global data folder that the snapshot is
// captured into. Installing a table puts it in place of the machine's and forgets the
// snapshot of any earlier one, so the next "dmi" or "smbios" captures it anew. The folders
// live until the test program ends.
//
//   dmi_machine::Install(dmi_fixture::SampleTable());
//   dmi_machine::Dump();      // the same table as a file `dmidecode --from-dump` reads
//   dmi_machine::Break();     // firmware files that no capture accepts

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/files/file_location.h"
#include "inspectors/files/storage_folders.h"
#include "inspectors/hardware/dmi_capture.h"
#include "inspectors/hardware/dmi_inspector.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/dmi_fixtures.h"

namespace dmi_machine {

struct Machine {
  TempFolder root;
  TempFolder data;
  std::string installed;
};

inline Machine& TheMachine() {
  static Machine machine;
  return machine;
}

inline const orv::files::FileLocation* GlobalFolder() {
  static orv::files::FileLocation global;
  global = LocationAt(TheMachine().data.Path());
  return &global;
}

// The table with an SMBIOS 3 entry point, as the kernel's firmware files show it.
inline void Install(const std::string& table) {
  Machine& m = TheMachine();
  if (m.installed == table)
    return;
  const std::string tables = m.root.File("sys/firmware/dmi/tables");
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(tables)), 0);
  WriteFile(tables + "/smbios_entry_point",
            dmi_fixture::EntryPoint3(3, 2, uint32_t(table.size()), 0));
  WriteFile(tables + "/DMI", table);
  orv::hardware::UnixPlatform::SetDmiSourceRoot(LocationAt(m.root.Path()));
  orv::file_inspectors::SetGlobalDataLocationSource(&GlobalFolder);
  orv::hardware::SetDmiSnapshotFolderSource(nullptr);
  orv::hardware::ForgetDmiSnapshot();
  m.installed = table;
}

// Firmware files that no capture accepts: the next "dmi" fails.
inline void Break() {
  Machine& m = TheMachine();
  Install(std::string());
  WriteFile(m.root.File("sys/firmware/dmi/tables/smbios_entry_point"), "not an entry point");
  orv::hardware::ForgetDmiSnapshot();
  m.installed = "(broken)";
}

// The installed table as a dump file: the entry point at 0 and the table at 32.
inline std::string Dump() {
  Machine& m = TheMachine();
  std::string dump = dmi_fixture::EntryPoint3(3, 2, uint32_t(m.installed.size()), 32);
  dump.resize(32, '\0');
  const std::string path = m.root.File("dump");
  WriteFile(path, dump + m.installed);
  return path;
}

}  // namespace dmi_machine
