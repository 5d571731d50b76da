// The mounted filesystem table: the tokenizer on table texts fed whole and cut at every
// position, the drive kinds, reading a table file, and finding the entry of a path, in
// fixture tables over a temporary tree and in the machine's own table against Python's
// reading of it and `df`.
#include "inspectors/files/mount_table.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::file_inspectors {

using namespace orv::files;

namespace {

using namespace std::string_literals;

// "device|mount point|type|options|kind" for each entry, one per line.
std::string Show(const std::vector<MountPointEntry>& entries) {
  std::string out;
  for (const MountPointEntry& e : entries)
    out += e.device + "|" + e.mountPoint + "|" + e.fsType + "|" + e.options + "|" +
           std::to_string(int(e.type)) + (e.valid ? "" : "|invalid") + "\n";
  return out;
}

std::string Parse(const std::string& text, const std::vector<std::size_t>& cuts) {
  std::vector<MountPointEntry> entries;
  MountTableReader reader(entries);
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    reader.Feed(std::string_view(text).substr(from, cut - from));
    from = cut;
  }
  reader.Feed(std::string_view(text).substr(from));
  return Show(entries);
}

struct TableCase {
  const char* id;
  std::string text;
  std::string entries;
};

const TableCase kTables[] = {
    {"mt-1", "/dev/dsk/c0d0s0\t/\tufs\trw,intr,largefiles\t1700000000\n",
     "/dev/dsk/c0d0s0|/|ufs|rw,intr,largefiles|1\n"},
    {"mt-2", "proc /proc proc rw,relatime 0 0\n", "proc|/proc|proc|rw,relatime|1\n"},
    {"mt-3", "\n\nonlyone\n", ""},
    {"mt-4", "dev /mnt\n", "dev|/mnt|||1\n"},
    {"mt-5", "a /a ext4 rw 0 0\r\nb /b nfs4 ro 0 0\r\n", "a|/a|ext4|rw|1\nb|/b|nfs4|ro|2\n"},
    {"mt-6", "a  /a ext4 rw\n", ""},
    {"mt-7", " a /a ext4 rw\n", ""},
    {"mt-8", "a /a ext4 rw\nb /b ext4 rw", "a|/a|ext4|rw|1\n"},
    {"mt-9", "a /a ext4 rw 0 0 and more words\nb /b autofs rw\n",
     "a|/a|ext4|rw|1\nb|/b|autofs|rw|4\n"},
    {"mt-10", "a /a\\040b ext4 rw\n", "a|/a b|ext4|rw|1\n"},
    {"mt-11", "a /x\\011y\\012z\\134w ext4 rw\n", "a|/x\ty\nz\\w|ext4|rw|1\n"},
    {"mt-12", "a /x\\04 ext4 rw\n", "a|/x\\04|ext4|rw|1\n"},
    {"mt-13", "a /x\\08 ext4 \\\n", "a|/x\\08|ext4|\\|1\n"},
    {"mt-14", "a /a ext4\rb /b ext4\n", "a|/a|ext4||1\nb|/b|ext4||1\n"},
    {"mt-15", "a /a\n\n", "a|/a|||1\n"},
    {"mt-16", "a /a ext4 rw\tx\ty\rb /b hsfs ro\n", "a|/a|ext4|rw|1\nb|/b|hsfs|ro|3\n"},
    {"mt-17", "a /a\\000b ext4 rw\n", "a|/a\0b|ext4|rw|1\n"s},
    {"mt-18", "", ""},
};

void PrintTo(const TableCase& c, std::ostream* os) {
  *os << c.id;
}

class MountTableText : public ::testing::TestWithParam<TableCase> {};

TEST_P(MountTableText, EntriesWholeAndCutAnywhere) {
  const TableCase& c = GetParam();
  const std::string& expected = c.entries;
  EXPECT_EQ(Parse(c.text, {}), expected);
  for (std::size_t cut = 0; cut <= c.text.size(); ++cut)
    EXPECT_EQ(Parse(c.text, {cut}), expected) << "cut at " << cut;
  std::vector<std::size_t> everyByte;
  for (std::size_t i = 1; i < c.text.size(); ++i)
    everyByte.push_back(i);
  EXPECT_EQ(Parse(c.text, everyByte), expected);
}

INSTANTIATE_TEST_SUITE_P(Tables, MountTableText, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                           std::string id = info.param.id;
                           for (char& ch : id)
                             if (ch == '-')
                               ch = '_';
                           return id;
                         });

TEST(MountTable, DriveKindsByTypeName) {
  const struct {
    const char* name;
    MountPointEntry::Type kind;
  } kinds[] = {
      {"autofs", MountPointEntry::AutoFs},
      {"nfs", MountPointEntry::Remote},
      {"nfs4", MountPointEntry::Remote},
      {"nfsd", MountPointEntry::Remote},
      {"NFS", MountPointEntry::Fixed},
      {"nf", MountPointEntry::Fixed},
      {"hsfs", MountPointEntry::CdRom},
      {"cdfs", MountPointEntry::CdRom},
      {"cdrfs", MountPointEntry::CdRom},
      {"subfs", MountPointEntry::CdRom},
      {"pcfs", MountPointEntry::Removable},
      {"fd", MountPointEntry::Removable},
      {"msdos", MountPointEntry::Removable},
      {"usbfs", MountPointEntry::Removable},
      {"usbdevfs", MountPointEntry::Removable},
      {"pcsf", MountPointEntry::Fixed},
      {"autofs4", MountPointEntry::Fixed},
      {"ext4", MountPointEntry::Fixed},
      {"", MountPointEntry::Fixed},
      {"xnfs", MountPointEntry::Fixed},
  };
  for (const auto& k : kinds)
    EXPECT_EQ(DetermineMountPointType(k.name), k.kind) << k.name;
}

TEST(MountTable, EmptyEntryIsNoEntry) {
  MountPointEntry none;
  EXPECT_FALSE(none.valid);
  EXPECT_TRUE(none.device.empty() && none.mountPoint.empty() && none.fsType.empty() &&
              none.options.empty());
}

TEST(MountTable, UnreadableTableGivesEmptyList) {
  TempFolder dir;
  std::vector<MountPointEntry> entries(1);
  MountedFilesystems(LocationAt<FileLocation>(dir.File("missing")), entries);
  EXPECT_TRUE(entries.empty());
  // A folder opens but its read fails: what came before is dropped too.
  entries.resize(2);
  MountedFilesystems(LocationAt<FileLocation>(dir.Path()), entries);
  EXPECT_TRUE(entries.empty());
}

TEST(MountTable, ReadsTableFileInBlocks) {
  TempFolder dir;
  // Long enough that lines straddle the reader's blocks.
  std::string text, expected;
  for (int i = 0; i < 200; ++i) {
    std::string mp = "/mnt/some/long/mount/point/number/" + std::to_string(i);
    text += "dev" + std::to_string(i) + " " + mp + " ext4 rw,relatime 0 0\n";
    expected += "dev" + std::to_string(i) + "|" + mp + "|ext4|rw,relatime|1\n";
  }
  WriteFile(dir.File("table"), text + "dropped /x ext4 rw");
  std::vector<MountPointEntry> entries;
  MountedFilesystems(LocationAt<FileLocation>(dir.File("table")), entries);
  EXPECT_EQ(Show(entries), expected);
}

// A tree of folders on one device and fixture tables naming them.
class FindEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ab", "abc", "abc/deep", "other"})
      ASSERT_EQ(::mkdir(dir_.File(name).c_str(), 0755), 0);
    WriteFile(dir_.File("abc/deep/f"), "x");
  }
  MountPointEntry Find(const std::string& path, const std::string& table) {
    WriteFile(dir_.File("table"), table);
    return FindMountPointEntry(LocationAt<FileLocation>(path),
                               LocationAt<FileLocation>(dir_.File("table")));
  }
  std::string D(const char* name) const { return dir_.File(name); }
  TempFolder dir_;
};

TEST_F(FindEntry, LastEntryOnTheSameDeviceWins) {
  std::string table = "first " + D("ab") + " ext4 rw\nsecond " + D("other") + " xfs ro\n";
  MountPointEntry e = Find(D("abc/deep/f"), table);
  ASSERT_TRUE(e.valid);
  EXPECT_EQ(e.device, "second");
  EXPECT_EQ(e.mountPoint, D("other"));
  EXPECT_EQ(e.fsType, "xfs");
  EXPECT_EQ(e.options, "ro");
}

// The same filesystem mounted again elsewhere afterwards (a bind mount) does not hold the
// path: the entry whose mount point holds it does.
TEST_F(FindEntry, TheMountAboveThePathWinsOverTheSameDeviceMountedElsewhere) {
  std::string table = "dev " + D("abc") + " ext4 rw\ndev " + D("other") + " ext4 rw,bind\n";
  MountPointEntry e = Find(D("abc/deep/f"), table);
  ASSERT_TRUE(e.valid);
  EXPECT_EQ(e.mountPoint, D("abc"));
  // Of two that hold it, the deeper one.
  e = Find(D("abc/deep/f"), "dev " + D("abc/deep") + " ext4 rw\ndev " + D("abc") + " ext4 rw\n");
  EXPECT_EQ(e.mountPoint, D("abc/deep"));
}

TEST_F(FindEntry, RemoteEntryOnlyWhenItHoldsThePath) {
  // "ab" is a leading part of "abc" without a following "/".
  EXPECT_FALSE(Find(D("abc/deep/f"), "srv:/x " + D("ab") + " nfs4 rw\n").valid);
  MountPointEntry holds = Find(D("abc/deep/f"), "srv:/x " + D("abc") + " nfs4 rw\n");
  EXPECT_TRUE(holds.valid);
  EXPECT_EQ(holds.type, MountPointEntry::Remote);
  EXPECT_TRUE(Find(D("abc"), "srv:/x " + D("abc") + " nfs rw\n").valid);
}

TEST_F(FindEntry, RemovableOpticalAndAutomountedAreNeverExamined) {
  for (const char* type : {"msdos", "pcfs", "hsfs", "autofs"})
    EXPECT_FALSE(Find(D("abc"), std::string("d ") + D("ab") + " " + type + " rw\n").valid) << type;
  MountPointEntry e = Find(D("abc"), "f " + D("ab") + " ext4 rw\nd " + D("other") + " msdos rw\n");
  EXPECT_EQ(e.device, "f");
}

TEST_F(FindEntry, NothingForAMissingPathOrTable) {
  EXPECT_FALSE(Find(D("missing"), "f " + D("ab") + " ext4 rw\n").valid);
  EXPECT_FALSE(FindMountPointEntry(LocationAt<FileLocation>(D("ab")),
                                   LocationAt<FileLocation>(D("no-table")))
                   .valid);
  // A mount point that is gone is passed over.
  MountPointEntry e = Find(D("abc"), "f " + D("ab") + " ext4 rw\ng " + D("gone") + " ext4 rw\n");
  EXPECT_EQ(e.device, "f");
}

// The machine's own table, as Python reads /proc/self/mounts: fields split at single
// spaces, octal escapes decoded.
TEST(MountTable, SystemTableAsPythonReadsIt) {
  ORV_REQUIRE_TOOL("python3");
  const std::string python =
      "python3 -c \"import re,sys\n"
      "d=lambda s: re.sub(rb'\\\\\\\\([0-7]{3})', lambda m: bytes([int(m.group(1),8)&255]), s)\n"
      "for line in open('/proc/self/mounts','rb').read().split(b'\\n'):\n"
      "  f=line.split(b' ')\n"
      "  if len(f)>=4 and f[0] and f[1]:\n"
      "    sys.stdout.buffer.write(b'|'.join(d(x) for x in f[:4])+b'\\n')\"";
  // Tests beside this one mount and unmount: the table read counts only when Python saw the
  // same table before it and after it.
  std::string before, after, got;
  bool empty = true;
  for (int attempt = 0; attempt < 50; ++attempt) {
    before = CheckedOutput(python);
    std::vector<MountPointEntry> entries;
    BuildMountPoints(entries);
    empty = entries.empty();
    got.clear();
    for (const MountPointEntry& e : entries)
      got += e.device + "|" + e.mountPoint + "|" + e.fsType + "|" + e.options + "\n";
    after = CheckedOutput(python);
    if (before == after)
      break;
  }
  ASSERT_EQ(before, after) << "the mount table never held still";
  ASSERT_FALSE(empty);
  EXPECT_EQ(got, before);
}

// The entry of a path is the filesystem `df` names for it.
TEST(MountTable, EntryOfPathAsDfNamesIt) {
  ORV_REQUIRE_TOOL("df");
  TempFolder dir;
  for (const std::string& path : {std::string("/"), std::string("/proc/self"), dir.Path()}) {
    std::string df = CheckedOutput("df --output=source,target,fstype " + ShellQuote(path) +
                                   " | tail -n 1 | tr -s ' '");
    MountPointEntry e = FindMountPointEntry(LocationAt<FileLocation>(path));
    ASSERT_TRUE(e.valid) << path;
    EXPECT_EQ(e.device + " " + e.mountPoint + " " + e.fsType + "\n", df) << path;
  }
}

TEST(MountTable, UuidLookup) {
  // The block id library keeps its cache in the test's folder, not the machine's /run/blkid.
  TempFolder dir;
  struct Cache {
    explicit Cache(const std::string& path) { ::setenv("BLKID_FILE", path.c_str(), 1); }
    ~Cache() { ::unsetenv("BLKID_FILE"); }
  } cache(dir.File("blkid.tab"));
  MountPointEntry e("/dev/no-such-device-here", "/", "ext4", "rw");
  std::string saved = BlockIdLibraryPath();
  SetBlockIdLibraryPath("/nonexistent/libblkid.so.1");
  EXPECT_THROW(e.UUID(), FailedLoadLibblkid);
  // A library without the lookup function.
  // A library without the lookup function: the C library itself.
  Dl_info libc;
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::getpid), &libc), 0);
  SetBlockIdLibraryPath(libc.dli_fname);
  EXPECT_THROW(e.UUID(), BlkIdDlsymFailure);
  SetBlockIdLibraryPath(saved);
  if (::access(saved.c_str(), R_OK) != 0) {
    ASSERT_FALSE(UnderCI()) << "missing " << saved;
    GTEST_SKIP() << "no " << saved;
  }
  EXPECT_EQ(e.UUID(), "");
}

}  // namespace

}  // namespace orv::file_inspectors
