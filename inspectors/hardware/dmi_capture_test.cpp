/*
 * Runs the capture against a temporary root that holds made-up firmware files and a regular file
 * in place of the device, then reads the snapshot back. The fixture redirects the process-wide
 * source root, and tests tell the sources apart by the version byte at offset 20 of the snapshot.
 * Error cases compare the collected detail text, which shows what was tried and in what order. The
 * entry-point search is tested separately on plain buffers, without files.
 */
#include "inspectors/hardware/dmi_capture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/files/file_location.h"
#include "testing/inspectors/dmi_fixtures.h"
#include "inspectors/hardware/dmi_snapshot.h"
#include "testing/foundation/test_support.h"

namespace orv::hardware {

namespace {

using dmi_fixture::EntryPoint2;
using dmi_fixture::EntryPoint3;
using dmi_fixture::LegacyEntryPoint;
using dmi_fixture::SampleTable;

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// (type, handle) of every structure of a snapshot, in table order.
std::vector<std::pair<int, int>> StructuresOf(const std::string& file) {
  // The uint8_t casts keep bytes of 0x80 and above from being sign-extended where char is signed.
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8 |
           uint32_t(uint8_t(file[at + 2])) << 16 | uint32_t(uint8_t(file[at + 3])) << 24;
  };
  std::vector<std::pair<int, int>> out;
  uint32_t toc = u32(22), count = u32(26);
  // The 8-byte entries are walked from last to first, because they stand in the reverse of table
  // order; each holds its structure's offset 2 bytes in.
  for (uint32_t i = count; i-- > 0;) {
    uint32_t offset = u32(toc + 8 * i + 2);
    out.emplace_back(uint8_t(file[offset]), uint8_t(file[offset + 2]) | uint8_t(file[offset + 3])
                                                                            << 8);
  }
  return out;
}

// A temporary machine root with its firmware files and device, and a snapshot place.
class DmiCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { UnixPlatform::SetDmiSourceRoot(LocationAt(root.Path())); }
  // The root and both hooks outlive a test, so a leftover would change the next one; all three are
  // put back.
  void TearDown() override {
    UnixPlatform::ResetDmiSourceRoot();
    UnixPlatform::SetDmiSysFirmwareDisabledSource(nullptr);
    UnixPlatform::SetDmiPreferredSource(nullptr);
  }

  void Firmware(const std::string& entry, const std::string& table) {
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(root.File("sys/firmware/dmi/tables"))), 0);
    WriteFile(root.File("sys/firmware/dmi/tables/smbios_entry_point"), entry);
    WriteFile(root.File("sys/firmware/dmi/tables/DMI"), table);
  }
  // A regular file standing in for the SMBIOS device: entry point at 0, table at 0x100.
  void Device(const std::string& entry, const std::string& table) {
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(root.File("dev"))), 0);
    std::string image = entry;
    // Padding puts the table at file offset 0x100, which must equal the address given in the entry
    // point.
    image.resize(0x100, '\0');
    WriteFile(root.File("dev/smbios"), image + table);
  }
  std::string Capture() {
    UnixPlatform::CreateDmiInfo(LocationAt(snapshotPath()));
    return ReadFile(snapshotPath());
  }
  std::string CaptureError() {
    try {
      UnixPlatform::CreateDmiInfo(LocationAt(snapshotPath()));
    } catch (const DmiInspectorFailedError& e) {
      return e.MessageText();
    }
    // Returned as text, so a capture that unexpectedly succeeds shows up as a mismatch in the
    // caller's comparison.
    return "(no error)";
  }
  std::string snapshotPath() const { return out.File(cDMI_INFO_FILE); }
  bool SnapshotExists() const { return RunCommand("test -e " + ShellQuote(snapshotPath())) == 0; }

  TempFolder root;
  TempFolder out;
};

TEST_F(DmiCaptureTest, FirmwareFilesGiveTheTableDmidecodeReads) {
  // Debian installs dmidecode in /usr/sbin, which a plain user's PATH leaves out.
  const std::string dmidecode = ToolPath("dmidecode");
  ORV_REQUIRE_PEER(!dmidecode.empty(), "the program dmidecode");
  std::string table = SampleTable();
  // The address 0x7F000000 lies far beyond the file; the firmware source reads the table from
  // offset 0 and must not use it.
  Firmware(EntryPoint3(3, 2, uint32_t(table.size()), 0x7F000000), table);
  std::string file = Capture();
  // 3 * 16 + 2 = 0x32; the table itself begins at offset 30 of the snapshot.
  EXPECT_EQ(uint8_t(file[20]), 0x32);
  EXPECT_EQ(file.substr(30, table.size()), table);

  // dmidecode reads a dump with the entry point at 0 and the table at 32.
  std::string dump = EntryPoint3(3, 2, uint32_t(table.size()), 32);
  dump.resize(32, '\0');
  dump += table;
  WriteFile(out.File("dump.bin"), dump);
  std::string listing =
      CheckedOutput(ShellQuote(dmidecode) + " --from-dump " + ShellQuote(out.File("dump.bin")));
  std::vector<std::pair<int, int>> peer;
  std::regex handle("Handle 0x([0-9A-F]{4}), DMI type ([0-9]+)");
  // dmidecode prints the hexadecimal handle before the decimal type; the pair is turned round to
  // match StructuresOf.
  for (std::sregex_iterator it(listing.begin(), listing.end(), handle), end; it != end; ++it)
    peer.emplace_back(std::stoi((*it)[2]), std::stoi((*it)[1], nullptr, 16));
  EXPECT_EQ(StructuresOf(file), peer);
  // Keeps two empty lists from passing as equal.
  EXPECT_EQ(peer.size(), 6u);
}

TEST_F(DmiCaptureTest, EveryFailedSourceIsNamedInOrder) {
  std::string entry = root.File("sys/firmware/dmi/tables/smbios_entry_point");
  // 2 is ENOENT: the temporary root is empty, so each of the three opens fails.
  EXPECT_EQ(CaptureError(),
            "dmi inspector error creating dmi.info ([CreateDmiInfoSysF error opening " + entry +
                " (2)][CreateDmiInfoDevMem cannot open /dev/smbios (2)]"
                "[CreateDmiInfoMMap cannot open /dev/smbios (2)])");
  EXPECT_FALSE(SnapshotExists());
}

TEST_F(DmiCaptureTest, DisabledFirmwareTablesAreNotOpened) {
  std::string table = SampleTable();
  // The files are valid, so opening them would make the capture succeed and the error comparison
  // below fail.
  Firmware(EntryPoint3(3, 2, uint32_t(table.size()), 0), table);
  UnixPlatform::SetDmiSysFirmwareDisabledSource([] { return true; });
  EXPECT_EQ(CaptureError(),
            "dmi inspector error creating dmi.info ([CreateDmiInfoDevMem cannot open "
            "/dev/smbios (2)][CreateDmiInfoMMap cannot open /dev/smbios (2)])");
  Device(EntryPoint2(2, 7, uint16_t(table.size()), 0x100, 6, 0), table);
  std::string file = Capture();
  // With 0 as the revision byte the version is built from 2.7: 2 * 16 + 7 = 0x27.
  EXPECT_EQ(uint8_t(file[20]), 0x27);
  EXPECT_EQ(file.substr(30, table.size()), table);
}

// 65536 bytes fill the firmware buffer exactly and pass; one more is refused before the table is
// read. The refusal is searched for inside the text because the messages of the failed device
// sources follow it.
TEST_F(DmiCaptureTest, TableLengthBounds) {
  // table length, whether the firmware files take it
  for (auto [length, accepted] : {std::pair{65536u, true}, std::pair{65537u, false}}) {
    std::string table = dmi_fixture::Structure(127, 0, 4, {});
    table.resize(length, '\0');
    Firmware(EntryPoint3(3, 0, length, 0), table);
    if (accepted) {
      std::string file = Capture();
      EXPECT_EQ(file.substr(30, 6), table.substr(0, 6));
    } else {
      EXPECT_NE(CaptureError().find("[CreateDmiInfoSysF dmi structure table is too long (65537)]"),
                std::string::npos);
    }
  }
}

TEST_F(DmiCaptureTest, ShortTableFileFallsBackToTheDevice) {
  std::string table = SampleTable();
  // Promising 10 bytes more than the file holds makes ReadData come back short. The versions 3.2
  // and 3.1 then show which source delivered.
  Firmware(EntryPoint3(3, 2, uint32_t(table.size()) + 10, 0), table);
  Device(EntryPoint3(3, 1, uint32_t(table.size()), 0x100), table);
  std::string file = Capture();
  EXPECT_EQ(uint8_t(file[20]), 0x31);  // the device's entry point
}

TEST_F(DmiCaptureTest, MappedDeviceReadsARegularFileWithinItsEnd) {
  std::string table = SampleTable();
  Device(EntryPoint3(3, 3, uint32_t(table.size()), 0x100), table);
  // Called directly, since CreateDmiInfo would be served by the read(2) source before reaching the
  // mapping.
  UnixPlatform::CreateDmiInfoMMap(LocationAt(snapshotPath()), nullptr);
  std::string file = ReadFile(snapshotPath());
  EXPECT_EQ(uint8_t(file[20]), 0x33);
  EXPECT_EQ(file.substr(30, table.size()), table);

  // An entry point that promises more than the file holds is refused, not read past.
  Device(EntryPoint3(3, 3, uint32_t(table.size()) + 5000, 0x100), table);
  try {
    UnixPlatform::CreateDmiInfoMMap(LocationAt(snapshotPath()), "[before]");
    ADD_FAILURE() << "no error";
  } catch (const DmiInspectorFailedError& e) {
    // The file has 0x100 + table size bytes, 5000 fewer than offset plus length ask for. The text
    // given as `earlier` must stand in front of the new message.
    EXPECT_EQ(e.Detail().rfind("[before][fstat on mem returned size (", 0), 0u) << e.Detail();
  }
  // The snapshot written by the first call is gone, removed before the second attempt began.
  EXPECT_FALSE(SnapshotExists());
}

TEST_F(DmiCaptureTest, PreferredSourceComesFirst) {
  // The root holds neither firmware files nor a device, so a snapshot can come only from the hook,
  // which the version 0x11 confirms.
  hardware::UnixPlatform::SetDmiPreferredSource(
      [](const files::UnixPlatform::FileLocation& snapshot) {
        std::string table = dmi_fixture::Structure(127, 0, 4, {});
        return WriteDmiInfoFile(snapshot, 0x11, Bytes(table), unsigned(table.size()));
      });
  std::string file = Capture();
  EXPECT_EQ(uint8_t(file[20]), 0x11);
}

TEST(DmiEntryPoint, Search) {
  // What the search finds in a buffer: version, address, length, or not found (-1).
  struct Case {
    const char* name;
    std::string buffer;
    long limit;
    int version;
    unsigned address, length;
  };
  // Calls nest: the inner result is the buffer for the outer one, which puts two entry points into
  // one 512-byte image.
  auto at = [](size_t offset, const std::string& ep, std::string into = std::string(512, '\0')) {
    into.replace(offset, ep.size(), ep);
    return into;
  };
  std::string sm3 = EntryPoint3(3, 4, 0x1234, 0x0000000100000000ull);  // low 0, high 1
  // Low half 0x10 and high half 1 are both set, so the search drops it and must fall back to the
  // other kind.
  std::string sm3Bad = EntryPoint3(3, 4, 0x1234, 0x0000000100000010ull);
  std::string sm2 = EntryPoint2(2, 8, 0x0456, 0x000F0000, 40, 0x28);
  std::string sm2NoBcd = EntryPoint2(2, 6, 0x0456, 0x000F0000, 40, 0);
  std::string legacy = LegacyEntryPoint(0x0789, 0x000E0000, 0x21);
  std::string legacyBad = LegacyEntryPoint(0x0789, 0x000E0000, 0x21, false);
  // Position 0x100 is passed over with limit 0xF0 but taken with 0x100. In the last case the
  // 15-byte entry point at 496 would end at 511, yet the data stops at 500.
  const std::vector<Case> cases = {
      {"SMBIOS 3, address halves OR-ed", at(0x40, sm3), 0, 0x34, 1, 0x1234},
      {"SMBIOS 3 over a lower SMBIOS 2", at(0x20, sm2, at(0x80, sm3)), 0, 0x34, 1, 0x1234},
      {"SMBIOS 3 with both halves set gives way", at(0x20, sm2, at(0x80, sm3Bad)), 0, 0x28,
       0x000F0000, 0x0456},
      {"SMBIOS 2 version without BCD revision", at(0x10, sm2NoBcd), 0, 0x26, 0x000F0000, 0x0456},
      {"bad legacy checksum passed over", at(0x30, legacy, at(0x10, legacyBad)), 0, 0x21,
       0x000E0000, 0x0789},
      {"only a bad legacy one", at(0x10, legacyBad), 0, -1, 0, 0},
      {"beyond the limit", at(0x100, legacy), 0xF0, -1, 0, 0},
      {"at the limit", at(0x100, legacy), 0x100, 0x21, 0x000E0000, 0x0789},
      {"entry point cut by the end of the data",
       at(512 - 16, legacy, std::string(512, '\0')).substr(0, 500), 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    unsigned char version = 0;
    unsigned address = 0, length = 0;
    bool found =
        FindDmiInfo(Bytes(c.buffer), c.buffer.size(), 4096, version, address, length, c.limit);
    // Version -1 marks the cases in which nothing may be found.
    EXPECT_EQ(found, c.version >= 0) << c.name;
    if (found && c.version >= 0) {
      EXPECT_EQ(version, c.version) << c.name;
      EXPECT_EQ(address, c.address) << c.name;
      EXPECT_EQ(length, c.length) << c.name;
    }
  }
}

}  // namespace

}  // namespace orv::hardware
