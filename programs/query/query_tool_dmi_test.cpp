#include "programs/query/query_tool_dmi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/files/file_location.h"
#include "inspectors/hardware/dmi_capture.h"
#include "inspectors/hardware/dmi_inspector.h"
#include "inspectors/hardware/dmi_snapshot.h"
#include "testing/foundation/run_alone.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/dmi_fixtures.h"

using namespace orv::hardware;

namespace orv::vantel {

namespace {

using dmi_fixture::EntryPoint3;
using dmi_fixture::SampleTable;

// A dump laid out as the tools read one: the entry point at 0, the table at 32.
std::string Dump(const std::string& table, uint32_t length, uint8_t minor = 2) {
  std::string dump = EntryPoint3(3, minor, length, 32);
  dump.resize(32, '\0');
  return dump + table;
}

// What f writes to standard error (descriptor 2), read back from a file.
template <class F>
std::string StandardErrorOf(F f) {
  TempFolder dir;
  std::string path = dir.File("stderr");
  std::fflush(stderr);
  int saved = dup(2);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(fd, 2);
  close(fd);
  f();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return ReadFile(path);
}

struct Case {
  const char* name;
  bool setVariable;
  std::string dump;  // written to the dump file unless `missing`
  bool missing;
  std::string message;  // expected on standard error ("" = nothing at all)
  int version;          // of the snapshot: 0x32 from the dump, 0x27 from the machine
};

// Runs the capture in a fresh process (the environment and the switch are process-wide)
// with a machine whose firmware files describe version 2.7, and checks the outcome.
void RunCase(const Case& c) {
  RunAlone([&c] {
    TempFolder root, out;
    std::string table = SampleTable();
    std::string tables = root.File("sys/firmware/dmi/tables");
    ORV_CHILD_REQUIRE(RunCommand("mkdir -p " + ShellQuote(tables)) == 0);
    WriteFile(tables + "/smbios_entry_point", EntryPoint3(2, 7, uint32_t(table.size()), 0));
    WriteFile(tables + "/DMI", table);
    hardware::UnixPlatform::SetDmiSourceRoot(LocationAt(root.Path()));

    std::string dumpPath = out.File("dump.bin");
    if (!c.missing)
      WriteFile(dumpPath, c.dump);
    if (c.setVariable)
      setenv("VANTELDmiDumpBinPath", dumpPath.c_str(), 1);
    std::string snapshot = out.File(cDMI_INFO_FILE);
    std::string written = StandardErrorOf([&] {
      UnixPlatform::SetVantelDmiDumpBinPath();
      InstallQueryToolDmiSources();
      hardware::UnixPlatform::CreateDmiInfo(LocationAt(snapshot));
    });
    std::string file = ReadFile(snapshot);
    if (c.message.empty() ? !written.empty() : written.find(c.message) == std::string::npos)
      return std::string(c.name) + ": standard error was: " + written;
    ORV_CHILD_REQUIRE(file.size() > 30 && uint8_t(file[20]) == c.version);
    return std::string();
  });
}

TEST(QueryToolDmi, DumpFileOrTheMachine) {
  std::string table = SampleTable();
  std::string big = dmi_fixture::Structure(127, 0, 4, {});
  big.resize(65536, '\0');
  const std::vector<Case> cases = {
      {"no variable", false, "", false, "", 0x27},
      {"a good dump", true, Dump(table, uint32_t(table.size())), false, "Using DumpBin file '",
       0x32},
      {"a table of exactly 65536 bytes", true, Dump(big, 65536), false, "Using DumpBin file", 0x32},
      {"missing file", true, "", true, "DumpBin file '", 0x27},
      {"empty file", true, "", false, "error reading dumpbin file", 0x27},
      {"shorter than the entry-point area", true, EntryPoint3(3, 2, 10, 32), false,
       "is too short: 24", 0x27},
      {"no entry point", true, std::string(64, 'x'), false,
       "CreateDmiInfoFromDumpBin: FindDmiInfo failed", 0x27},
      {"table too long", true, Dump(table, 65537), false, "dmi structure table is too long: 65537",
       0x27},
      {"table cut short", true, Dump(table, uint32_t(table.size()) + 1), false,
       "read of table data failed", 0x27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunCase(c);
  }
}

TEST(QueryToolDmi, MissingDumpIsReportedWithTheVariablesValue) {
  RunAlone([] {
    setenv("VANTELDmiDumpBinPath", "/nonexistent/dump.bin", 1);
    std::string written = StandardErrorOf([] { UnixPlatform::SetVantelDmiDumpBinPath(); });
    ORV_CHILD_REQUIRE(written == "DumpBin file '/nonexistent/dump.bin' not found\n");
    ORV_CHILD_REQUIRE(UnixPlatform::VantelDmiDumpBinPath().IsEmpty());
    ORV_CHILD_REQUIRE(!UnixPlatform::CreateVANTELDmiInfoFromDumpBin(
        LocationAt(std::string("/nonexistent/info.dmi"))));
    return std::string();
  });
}

TEST(QueryToolDmi, DisableSwitchIsExactlyOne) {
  // value of the variable, whether it disables
  for (auto [value, disables] : {std::pair{"1", true}, std::pair{"1 ", false},
                                 std::pair{"10", false}, std::pair{"0", false}}) {
    SCOPED_TRACE(value);
    RunAlone([value = std::string(value), disables = disables] {
      setenv("VANTELDisableSysFirmware", value.c_str(), 1);
      bool first = false, second = false;
      std::string written = StandardErrorOf([&] {
        first = UnixPlatform::IsVantelSysFirmwareDisabled();
        second = UnixPlatform::IsVantelSysFirmwareDisabled();
      });
      ORV_CHILD_REQUIRE(first == disables && second == disables);
      ORV_CHILD_REQUIRE(written ==
                        (disables ? "Uses of DMI Firmware Table file is disabled\n" : ""));
      return std::string();
    });
  }
}

}  // namespace

namespace {

// The tools capture into a folder of their own below $TMPDIR, never the agent's, and remove
// it when they end.
TEST(QueryToolDmi, SnapshotInAFolderOfTheToolsOwn) {
  TempFolder tmp;
  RunAlone([&tmp] {
    TempFolder root;
    std::string table = SampleTable();
    std::string tables = root.File("sys/firmware/dmi/tables");
    ORV_CHILD_REQUIRE(RunCommand("mkdir -p " + ShellQuote(tables)) == 0);
    WriteFile(tables + "/smbios_entry_point", EntryPoint3(3, 2, uint32_t(table.size()), 0));
    WriteFile(tables + "/DMI", table);
    hardware::UnixPlatform::SetDmiSourceRoot(LocationAt(root.Path()));
    setenv("TMPDIR", tmp.Path().c_str(), 1);
    unsetenv("VANTELDmiDumpBinPath");
    InstallQueryToolDmiSources();
    Dmi_of_world();  // no agent storage here: only the tool's folder can hold the snapshot
    std::string listing = CommandOutput("cd " + ShellQuote(tmp.Path()) + " && ls -A */");
    ORV_CHILD_REQUIRE(listing == "info.dmi\n");
    return std::string();
  });
  EXPECT_EQ(CommandOutput("ls -A " + ShellQuote(tmp.Path())), "");
}

}  // namespace

}  // namespace orv::vantel
