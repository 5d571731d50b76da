// Filesystems, links and special files end to end through the engine, over a temporary tree
// the test makes: each answer is worked out by an outside tool (`df`, `stat`, Python's
// os.statvfs, os.lstat and /proc/self/mounts) and compared with what the expression gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "inspectors/files/mount_table.h"
#include "testing/base/test_support.h"
#include "testing/relevance/expression_table.h"

namespace {

using expression_table::Evaluate;
using expression_table::kNone;

std::string Eval(const std::string& text) {
  return Evaluate(text, {});
}

// What Python prints for the program (one line, no trailing newline).
std::string Python(const std::string& program) {
  std::string out = CheckedOutput("python3 -c " + ShellQuote(program));
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

// An integer answer within tolerance of the reference (for counts a busy machine changes
// between the two readings).
void ExpectNear(const std::string& expression, long long reference, long long tolerance) {
  std::string answer = Eval(expression);
  ASSERT_EQ(answer.rfind("integer: ", 0), 0u) << expression << " -> " << answer;
  long long value = std::atoll(answer.c_str() + 9);
  EXPECT_LE(std::llabs(value - reference), tolerance) << expression << " -> " << answer;
}

struct Check {
  std::string id;
  std::string expression;
  std::string answer;
};

void ExpectAll(const std::vector<Check>& checks) {
  for (const Check& c : checks)
    EXPECT_EQ(Eval(c.expression), c.answer) << c.id << ": " << c.expression;
}

// ---------------------------------------------------------------------------------------
// Filesystems.

class Filesystems : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3", "df");
    ASSERT_EQ(::symlink(dir_.File("nowhere").c_str(), dir_.File("dangling").c_str()), 0);
  }
  // One column of `df` for the path.
  static std::string Df(const std::string& column, const std::string& path) {
    std::string out =
        CheckedOutput("df --output=" + column + " " + ShellQuote(path) + " | tail -n 1");
    std::size_t b = out.find_first_not_of(' ');
    std::size_t e = out.find_last_not_of(" \n");
    return out.substr(b, e - b + 1);
  }
  static std::string Statvfs(const std::string& expression, const std::string& path) {
    return Python("import os; s=os.statvfs(" + Quoted(path) + "); print(" + expression + ")");
  }
  TempFolder dir_;
};

TEST_F(Filesystems, OfAPathAsDfAndStatvfsSeeIt) {
  for (const std::string& path : {std::string("/"), dir_.Path(), std::string("/proc/self")}) {
    std::string fs = "filesystem " + Quoted(path);
    std::string mounts = Python(
        "import os\n"
        "d=os.stat(" + Quoted(path) + ").st_dev\n"
        "o=''\n"
        "for l in open('/proc/self/mounts'):\n"
        "  f=l.split(' ')\n"
        "  if f[1]==" + Quoted(Df("target", path)) + ": o=f[3]\n"
        "print(o)");
    ExpectAll({
        {"fs-name", "name of " + fs, "string: " + Df("target", path)},
        {"fs-volume", "volume of " + fs, "string: " + Df("target", path)},
        {"fs-mount-point", "mount point of " + fs, "string: " + Df("target", path)},
        {"fs-drive", "name of drive " + Quoted(path), "string: " + Df("target", path)},
        {"fs-device", "device name of " + fs, "string: " + Df("source", path)},
        {"fs-fstype", "fstype of " + fs, "string: " + Df("fstype", path)},
        {"fs-fstype-2", "filesystem type of " + fs, "string: " + Df("fstype", path)},
        {"fs-options", "mount option of " + fs, "string: " + mounts},
        {"fs-type", "type of " + fs, "string: DRIVE_FIXED"},
        {"fs-size", "size of " + fs, "integer: " + Statvfs("s.f_frsize*s.f_blocks", path)},
        {"fs-total", "total space of " + fs, "integer: " + Statvfs("s.f_frsize*s.f_blocks", path)},
        {"fs-block", "block size of " + fs, "integer: " + Statvfs("s.f_frsize", path)},
        {"fs-files", "file count of " + fs, "integer: " + Statvfs("s.f_files", path)},
    });
    // Free counts move while the machine works: near enough.
    ExpectNear("free space of " + fs, std::atoll(Statvfs("s.f_frsize*s.f_bfree", path).c_str()),
               1LL << 28);
    ExpectNear("used space of " + fs,
               std::atoll(Statvfs("s.f_frsize*(s.f_blocks-s.f_bfree)", path).c_str()), 1LL << 28);
    ExpectNear("free percent of " + fs,
               std::atoll(Statvfs("s.f_blocks and s.f_bfree*100//s.f_blocks", path).c_str()), 1);
    ExpectNear("used percent of " + fs,
               std::atoll(Statvfs("s.f_blocks and (s.f_blocks-s.f_bfree)*100//s.f_blocks", path)
                              .c_str()),
               1);
    ExpectNear("free file count of " + fs, std::atoll(Statvfs("s.f_ffree", path).c_str()), 10000);
    ExpectNear("used file count of " + fs, std::atoll(Statvfs("s.f_files-s.f_ffree", path).c_str()),
               10000);
  }
}

TEST_F(Filesystems, NoValueWhereNothingCanBeExamined) {
  ExpectAll({
      {"fs-missing", "exists filesystem " + Quoted(dir_.File("missing")), "boolean: False"},
      {"fs-missing-size", "size of filesystem " + Quoted(dir_.File("missing")), kNone},
      {"fs-dangling", "exists filesystem " + Quoted(dir_.File("dangling")), "boolean: False"},
      {"fs-nul", "exists filesystem " + Quoted(dir_.Path() + "%00x"), "boolean: False"},
      {"fs-there", "exists filesystem " + Quoted(dir_.Path()), "boolean: True"},
      {"fs-empty", "exists filesystem \"\"", "boolean: False"},
  });
}

// The machine's table in order, as Python reads it, leaving out the entries whose mount
// point cannot be examined unless they are never asked (remote, optical, automounted).
TEST_F(Filesystems, TheTableInOrder) {
  std::string program =
      "import os,re\n"
      "d=lambda s: re.sub(r'\\\\([0-7]{3})', lambda m: chr(int(m.group(1),8)), s)\n"
      "names=[]\n"
      "for l in open('/proc/self/mounts'):\n"
      "  f=l.split(' ')\n"
      "  t=f[2]\n"
      "  asked=not(t=='autofs' or t.startswith('nfs') or t in ('hsfs','cdfs','cdrfs','subfs'))\n"
      "  if asked:\n"
      "    try: os.statvfs(d(f[1]))\n"
      "    except OSError: continue\n"
      "  names.append(d(f[1]))\n"
      "print(len(names)); print(' | '.join(names))\n";
  std::string out = Python(program);
  std::string count = out.substr(0, out.find('\n'));
  std::string names = out.substr(out.find('\n') + 1);
  ExpectAll({
      {"fs-count", "number of filesystems", "integer: " + count},
      {"fs-drives", "number of drives", "integer: " + count},
      {"fs-names", "names of filesystems", "plural string: " + names},
      {"fs-first", "name of filesystem", count == "1" ? "string: " + names
                                         : "error: Singular expression refers to non-unique object."},
      {"fs-whose", "number of filesystems whose (mount point of it = \"/\")",
       "integer: " + Python("print(sum(1 for l in open('/proc/self/mounts') if l.split(' ')[1]=='/'))")},
  });
}

TEST_F(Filesystems, UuidThroughTheBlockIdLibrary) {
  std::string root = Df("source", "/");
  std::string uuid = Python(
      "import ctypes\n"
      "try:\n"
      "  l=ctypes.CDLL(" + Quoted(BlockIdLibraryPath()) + ")\n"
      "except OSError: print('no library'); raise SystemExit\n"
      "f=l.blkid_get_tag_value; f.restype=ctypes.c_char_p\n"
      "v=f(None,b'UUID'," + Quoted(root) + ".encode())\n"
      "print(v.decode() if v else '')");
  std::string expected = ::getuid() != 0         ? "error: RequiresRootPrivileges"
                         : uuid == "no library" ? "error: FailedLoadLibblkid"
                         : uuid.empty()         ? kNone
                                                : "string: " + uuid;
  EXPECT_EQ(Eval("uuid of filesystem \"/\""), expected);
  if (::getuid() == 0) {
    std::string saved = BlockIdLibraryPath();
    SetBlockIdLibraryPath(dir_.File("libblkid.so.1"));
    EXPECT_EQ(Eval("uuid of filesystem \"/\""), "error: FailedLoadLibblkid");
    SetBlockIdLibraryPath(saved);
  }
}

// A table that lists the tree's folder as removable, and one that cannot be read: the value
// for a path has no entry, while its statistics still come from statvfs.
TEST_F(Filesystems, PathMatchedToNoEntry) {
  std::string saved = MountTablePath();
  WriteFile(dir_.File("table"), "/dev/fd0 " + dir_.Path() + " msdos rw 0 0\n");
  std::string fs = "filesystem " + Quoted(dir_.Path());
  for (const std::string& table : {dir_.File("table"), dir_.File("no-table")}) {
    SetMountTablePath(table);
    ExpectAll({
        {"fs-unknown", "type of " + fs, "string: DRIVE_UNKNOWN"},
        {"fs-no-name", "name of " + fs, kNone},
        {"fs-no-device", "device name of " + fs, kNone},
        {"fs-no-fstype", "fstype of " + fs, kNone},
        {"fs-no-options", "mount option of " + fs, kNone},
        {"fs-size-still", "size of " + fs,
         "integer: " + Statvfs("s.f_frsize*s.f_blocks", dir_.Path())},
    });
  }
  // Listed, the removable entry is made with its statistics and its kind; a remote one
  // without statistics; a missing mount point is left out and the walk goes on.
  WriteFile(dir_.File("table"), "/dev/fd0 " + dir_.Path() + " msdos rw,a,b 0 0\n" +
                                    "gone " + dir_.File("gone") + " ext4 rw 0 0\n" +
                                    "srv:/e " + dir_.File("gone") + " nfs4 ro 0 0\n" +
                                    "auto " + dir_.File("gone") + " autofs rw 0 0\n");
  SetMountTablePath(dir_.File("table"));
  ExpectAll({
      {"fs-list", "(name of it, type of it, mount option of it) of filesystems",
       "plural ( string, string, string ): " + dir_.Path() + ", DRIVE_REMOVABLE, ( rw,a,b ) | " +
           dir_.File("gone") + ", DRIVE_REMOTE, ro | " + dir_.File("gone") + ", DRIVE_AUTOFS, rw"},
      {"fs-list-size", "sizes of filesystems",
       "plural integer: " + Statvfs("s.f_frsize*s.f_blocks", dir_.Path())},
  });
  SetMountTablePath(saved);
}

}  // namespace
