// Filesystems, links and special files end to end through the engine, over a temporary tree
// the test makes: each answer is worked out by an outside tool (`df`, `stat`, Python's
// os.statvfs, os.lstat and /proc/self/mounts) and compared with what the expression gives.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <string>
#include <vector>

#include "inspectors/files/mount_table.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::file_inspectors {

namespace {

using expression_table::Evaluate;
using expression_table::kNone;

// An empty list of cuts hands the expression over in one piece; AnswersOf passes real cut
// positions.
std::string Eval(const std::string& text) {
  return Evaluate(text, {});
}

// What Python prints for the program (one line, no trailing newline).
std::string Python(const std::string& program) {
  // Shell quoting carries the program, line breaks and quotes included, to python3 as one
  // argument. The loop below strips newlines alone, so a space at the end of the output survives,
  // and empty output gives an empty string.
  std::string out = CheckedOutput("python3 -c " + ShellQuote(program));
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

// The same double quotes serve as a string literal in expressions and in Python programs. Nothing
// is escaped, so a path holding a double quote or a backslash would change the meaning of the text
// around it.
std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

// An integer answer within tolerance of the reference (for counts a busy machine changes
// between the two readings).
void ExpectNear(const std::string& expression, long long reference, long long tolerance) {
  // The prefix test comes first because an error or a missing value would otherwise be parsed by
  // atoll as 0 and might fall within the tolerance. The number starts at offset 9, the length of
  // "integer: ". The ASSERT leaves this helper alone, and the calling test goes on.
  std::string answer = Eval(expression);
  ASSERT_EQ(answer.rfind("integer: ", 0), 0u) << expression << " -> " << answer;
  long long value = std::atoll(answer.c_str() + 9);
  EXPECT_LE(std::llabs(value - reference), tolerance) << expression << " -> " << answer;
}

// One row of a table of checks: the id labels a failure, and the answer is the whole expected
// text, with its type prefix such as "string: " or "integer: ", or an error or kNone.
struct Check {
  std::string id;
  std::string expression;
  std::string answer;
};

// The expression's answers in one piece, cut in two in the middle, and one byte at a time, as
// the agent may receive an expression.
std::vector<std::string> AnswersOf(const std::string& expression) {
  // Cut positions lie strictly inside the text: for "abc" they are 1 and 2, which leaves three
  // pieces of one byte.
  std::vector<std::size_t> bytes;
  for (std::size_t i = 1; i < expression.size(); ++i)
    bytes.push_back(i);
  // The order of these three answers is what the labels in ExpectAll rely on.
  return {Eval(expression), Evaluate(expression, {expression.size() / 2}),
          Evaluate(expression, bytes)};
}

// Compares the three answers of each check with the one expected text, so the way an expression is
// cut must not show in its result. Failures are not fatal: the remaining rows still run, and so
// does the caller's code that puts settings back.
void ExpectAll(const std::vector<Check>& checks) {
  // Indexed in step with the answers from AnswersOf; another way of cutting added there needs a
  // label here, or the index runs past the array.
  static const char* const kHow[] = {"", " in two", " byte by byte"};
  for (const Check& c : checks) {
    std::vector<std::string> answers = AnswersOf(c.expression);
    for (std::size_t i = 0; i < answers.size(); ++i)
      EXPECT_EQ(answers[i], c.answer) << c.id << kHow[i] << ": " << c.expression;
  }
}

// ---------------------------------------------------------------------------------------
// Filesystems.

class Filesystems : public ::testing::Test {
 protected:
  // The environment variable set here belongs to the whole process and is inherited by the python3
  // children, so the engine and the reference program use the same cache file. The dangling link
  // points at a name that is not created, for the tests of paths that cannot be followed.
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3", "df");
    ASSERT_EQ(::symlink(dir_.File("nowhere").c_str(), dir_.File("dangling").c_str()), 0);
    // The block id library, the engine's and Python's, keeps its cache in the test's folder,
    // not the machine's /run/blkid.
    ::setenv("BLKID_FILE", dir_.File("blkid.tab").c_str(), 1);
  }
  // Runs before dir_ is destroyed, so the variable does not go on naming a file in a deleted
  // folder.
  void TearDown() override { ::unsetenv("BLKID_FILE"); }
  // One column of `df` for the path.
  static std::string Df(const std::string& column, const std::string& path) {
    // df prints a heading and then one row for the path; tail keeps the row.
    std::string out =
        CheckedOutput("df --output=" + column + " " + ShellQuote(path) + " | tail -n 1");
    // Trims the padding df puts around a column but keeps spaces inside the value: "  ext4 \n"
    // gives b = 2 and e = 5, hence four characters. A row with nothing but padding has no first
    // character to find, so the column must have a value.
    std::size_t b = out.find_first_not_of(' ');
    std::size_t e = out.find_last_not_of(" \n");
    return out.substr(b, e - b + 1);
  }
  // The expression is Python text that reads the statvfs result through the name s. Python
  // integers do not overflow, so a product such as s.f_frsize*s.f_blocks is exact on large disks.
  static std::string Statvfs(const std::string& expression, const std::string& path) {
    return Python("import os; s=os.statvfs(" + Quoted(path) + "); print(" + expression + ")");
  }
  TempFolder dir_;
};

TEST_F(Filesystems, OfAPathAsDfAndStatvfsSeeIt) {
  // The root, the temporary folder and a path inside procfs. The last has a filesystem without
  // blocks, which exercises zero sizes and the division by a zero block count.
  for (const std::string& path : {std::string("/"), dir_.Path(), std::string("/proc/self")}) {
    std::string fs = "filesystem " + Quoted(path);
    // Finds the mount options by scanning the table for the mount point that df names. The
    // variable o is overwritten on each match, so when several filesystems are mounted on one
    // point the last line, the one mounted on top, gives the options. Fields count from 0: device,
    // mount point, type, options.
    std::string mounts = Python(
        "import os\n"
        "d=os.stat(" +
        Quoted(path) +
        ").st_dev\n"
        "o=''\n"
        "for l in open('/proc/self/mounts'):\n"
        "  f=l.split(' ')\n"
        "  if f[1]==" +
        Quoted(Df("target", path)) +
        ": o=f[3]\n"
        "print(o)");
    // These values are expected to hold still between the two readings, so they are compared
    // exactly. Name, volume, mount point and drive name must agree on df's target. Sizes count in
    // f_frsize, the unit of f_blocks, and not in f_bsize. DRIVE_FIXED is expected for procfs as
    // well as for disks.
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
               1LL << 30);
    // Used space is the total less f_bfree, so blocks reserved for root count as free here;
    // f_bavail would give another figure. The tolerance 1LL << 30 is 1073741824 bytes.
    ExpectNear("used space of " + fs,
               std::atoll(Statvfs("s.f_frsize*(s.f_blocks-s.f_bfree)", path).c_str()), 1LL << 30);
    // In Python "0 and x" is 0, so a filesystem with no blocks expects 0 percent instead of
    // raising a division error.
    ExpectNear("free percent of " + fs,
               std::atoll(Statvfs("s.f_blocks and s.f_bfree*100//s.f_blocks", path).c_str()), 1);
    // Used percent is rounded down on its own and is not 100 less the free percent: with 1000
    // blocks and 333 free, free is 33 and used is 66, which add up to 99.
    ExpectNear(
        "used percent of " + fs,
        std::atoll(Statvfs("s.f_blocks and (s.f_blocks-s.f_bfree)*100//s.f_blocks", path).c_str()),
        1);
    // File counts get an absolute margin of 10000 because other processes create and delete files
    // between the two readings.
    ExpectNear("free file count of " + fs, std::atoll(Statvfs("s.f_ffree", path).c_str()), 10000);
    ExpectNear("used file count of " + fs, std::atoll(Statvfs("s.f_files-s.f_ffree", path).c_str()),
               10000);
  }
}

TEST_F(Filesystems, NoValueWhereNothingCanBeExamined) {
  // Exists answers False where a property of the same missing filesystem has no value at all. The
  // dangling link fails because its target is what would have to be examined. The row with %00
  // guards against text cut at a NUL byte: shortened there, it would name the existing folder and
  // answer True.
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
  // Prints three lines: the number of entries, how many are mounted on "/", and the mount points
  // joined by " | ". The function d undoes the table's octal escapes, so "/mnt/my\040disk" becomes
  // "/mnt/my disk" (octal 040 is 32, a space). Remote, optical and automount types are listed
  // without calling statvfs, which could block or trigger a mount; another entry is dropped when
  // statvfs fails.
  std::string program =
      "import os,re\n"
      "d=lambda s: re.sub(r'\\\\([0-7]{3})', lambda m: chr(int(m.group(1),8)), s)\n"
      "names=[]\n"
      "roots=0\n"
      "for l in open('/proc/self/mounts'):\n"
      "  f=l.split(' ')\n"
      "  t=f[2]\n"
      "  if f[1]=='/': roots+=1\n"
      "  asked=not(t=='autofs' or t.startswith('nfs') or t in ('hsfs','cdfs','cdrfs','subfs'))\n"
      "  if asked:\n"
      "    try: os.statvfs(d(f[1]))\n"
      "    except OSError: continue\n"
      "  names.append(d(f[1]))\n"
      "print(len(names)); print(roots); print(' | '.join(names))\n";
  // Other tests beside this one mount and unmount: the answers count only when the table read
  // before them is the table read after them.
  std::string before, after;
  // The expected answers stay blank until a steady reading of the table is in hand. They are
  // filled in below by position, so the order of these rows matters.
  std::vector<Check> checks = {
      {"fs-count", "number of filesystems", ""},
      {"fs-drives", "number of drives", ""},
      {"fs-names", "names of filesystems", ""},
      {"fs-first", "name of filesystem", ""},
      {"fs-whose", "number of filesystems whose (mount point of it = \"/\")", ""},
  };
  // Parallel to checks: answers[i] holds the three answers to checks[i].
  std::vector<std::vector<std::string>> answers;
  // Each round brackets the engine's answers between two Python readings and starts the answers
  // afresh, so none is left over from a round in which the table changed. The loop ends at the
  // first round whose readings match.
  for (int attempt = 0; attempt < 50; ++attempt) {
    before = Python(program);
    answers.clear();
    for (const Check& c : checks)
      answers.push_back(AnswersOf(c.expression));
    after = Python(program);
    if (before == after)
      break;
  }
  // Without this stop, answers from an unsteady table would be judged and fail for reasons outside
  // the engine.
  ASSERT_EQ(before, after) << "the mount table never held still";
  // Splits the three lines. For "3\n1\n/ | /proc | /dev", first is 1 and second is 3, so count is
  // "3", roots is "1" and the names start at offset 4. Python() has already removed the last
  // newline, so the names can be taken to the end.
  std::size_t first = before.find('\n');
  std::size_t second = before.find('\n', first + 1);
  std::string count = before.substr(0, first);
  std::string roots = before.substr(first + 1, second - first - 1);
  std::string names = before.substr(second + 1);
  checks[0].answer = "integer: " + count;
  // Drives are the same list as filesystems, hence the same count.
  checks[1].answer = "integer: " + count;
  checks[2].answer = "plural string: " + names;
  // The singular form needs exactly one entry: it gives the name when the table has one and the
  // non-unique error when it has more.
  checks[3].answer =
      count == "1" ? "string: " + names : "error: Singular expression refers to non-unique object.";
  // This can exceed 1, since a second filesystem mounted over "/" adds another entry with the same
  // mount point.
  checks[4].answer = "integer: " + roots;
  for (std::size_t i = 0; i < checks.size(); ++i)
    for (const std::string& answer : answers[i])
      EXPECT_EQ(answer, checks[i].answer) << checks[i].id << ": " << checks[i].expression;
}

TEST_F(Filesystems, UuidThroughTheBlockIdLibrary) {
  std::string root = Df("source", "/");
  // Asks the very library the engine is set to load, through ctypes. The result type must be
  // declared: ctypes assumes int by default, which would cut a 64-bit pointer. A library that
  // cannot be loaded prints "no library", and a device without a uuid prints an empty line, so the
  // cases below can be told apart.
  std::string uuid = Python(
      "import ctypes\n"
      "try:\n"
      "  l=ctypes.CDLL(" +
      Quoted(BlockIdLibraryPath()) +
      ")\n"
      "except OSError: print('no library'); raise SystemExit\n"
      "f=l.blkid_get_tag_value; f.restype=ctypes.c_char_p\n"
      "v=f(None,b'UUID'," +
      Quoted(root) +
      ".encode())\n"
      "print(v.decode() if v else '')");
  // The order of the cases is the order of precedence: lack of privilege comes first, even where
  // the library is absent too, then the failed load, then a device without a uuid.
  std::string expected = ::getuid() != 0        ? "error: RequiresRootPrivileges"
                         : uuid == "no library" ? "error: FailedLoadLibblkid"
                         : uuid.empty()         ? kNone
                                                : "string: " + uuid;
  EXPECT_EQ(Eval("uuid of filesystem \"/\""), expected);
  if (::getuid() == 0) {
    // The path is a global setting, so it is saved and put back for later tests. The replacement
    // names a file in the temporary folder that does not exist, so loading must fail. The check
    // between is an EXPECT, so a failure does not skip the restoring call.
    std::string saved = BlockIdLibraryPath();
    SetBlockIdLibraryPath(dir_.File("libblkid.so.1"));
    EXPECT_EQ(Eval("uuid of filesystem \"/\""), "error: FailedLoadLibblkid");
    SetBlockIdLibraryPath(saved);
  }
}

// A process whose real user is not root is refused the uuid, whatever the library: a child
// that gave its privileges up asks.
TEST_F(Filesystems, UuidRefusedToOtherUsers) {
  if (::getuid() != 0)
    GTEST_SKIP() << "needs root to give it up";
  // The child's answer returns through a pipe, because after the fork what the child changes in
  // memory does not reach the parent.
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must not return into the test runner, or the remaining tests would run twice; it
  // leaves through _exit, which also skips exit handlers and the flushing of buffers copied from
  // the parent.
  if (child == 0) {
    ::close(pipe[0]);
    // With a library that cannot load, the answer shows which check comes first: a load attempted
    // before the privilege check would give "error: FailedLoadLibblkid". The setting changes in
    // the child alone, so nothing needs restoring.
    SetBlockIdLibraryPath("/nonexistent/libblkid.so.1");
    // The group has to go first: once setuid has given up root, the process may no longer change
    // to another group. The && keeps that order and skips the question if either call fails.
    std::string answer = ::setgid(65534) == 0 && ::setuid(65534) == 0
                             ? Eval("uuid of filesystem \"/\"")
                             : "setuid failed";
    // A short or failed write becomes exit status 1, so the parent can tell a lost answer from a
    // wrong one.
    ssize_t written = ::write(pipe[1], answer.data(), answer.size());
    ::_exit(written == ssize_t(answer.size()) ? 0 : 1);
  }
  ::close(pipe[1]);
  // The parent has just closed its own copy of the write end. Otherwise the loop below would not
  // see the end of the pipe after the child exits and would wait for ever.
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, std::size_t(n));
  ::close(pipe[0]);
  // Collects the child after its output has been drained, so it does not stay behind as a zombie,
  // and a crash shows up in the status.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(answer, "error: RequiresRootPrivileges");
}

// A table that lists the tree's folder as removable, and one that cannot be read: the value
// for a path has no entry, while its statistics still come from statvfs.
TEST_F(Filesystems, PathMatchedToNoEntry) {
  // The table path is global, like the library path: it is saved here and restored at the end of
  // the test, so the other tests read the machine's own table.
  std::string saved = MountTablePath();
  WriteFile(dir_.File("table"), "/dev/fd0 " + dir_.Path() + " msdos rw 0 0\n");
  std::string fs = "filesystem " + Quoted(dir_.Path());
  // The second name is not created, which makes the unreadable table. Both cases must give the
  // same answers: the kind falls back to DRIVE_UNKNOWN, while name, device, type and options have
  // no value.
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
  WriteFile(dir_.File("table"), "/dev/fd0 " + dir_.Path() + " msdos rw,a,b 0 0\n" + "gone " +
                                    dir_.File("gone") + " ext4 rw 0 0\n" + "srv:/e " +
                                    dir_.File("gone") + " nfs4 ro 0 0\n" + "auto " +
                                    dir_.File("gone") + " autofs rw 0 0\n");
  // The loop left the path on the missing table, so it has to be pointed back at the rewritten
  // file.
  SetMountTablePath(dir_.File("table"));
  // Of four lines three remain: msdos as removable, nfs4 as remote and autofs, the last two
  // although their mount point is missing; ext4 on the same missing folder is dropped. Options
  // that contain commas appear in parentheses inside the tuple, "( rw,a,b )", while "ro" stays
  // bare. The list of sizes has a single number, since the remote and automount entries carry no
  // statistics.
  ExpectAll({
      {"fs-list", "(name of it, type of it, mount option of it) of filesystems",
       "plural ( string, string, string ): " + dir_.Path() + ", DRIVE_REMOVABLE, ( rw,a,b ) | " +
           dir_.File("gone") + ", DRIVE_REMOTE, ro | " + dir_.File("gone") + ", DRIVE_AUTOFS, rw"},
      {"fs-list-size", "sizes of filesystems",
       "plural integer: " + Statvfs("s.f_frsize*s.f_blocks", dir_.Path())},
  });
  SetMountTablePath(saved);
}

// ---------------------------------------------------------------------------------------
// Symbolic links and special files, over a tree of links, link loops, fifos and sockets.

class LinkTree : public ::testing::Test {
 protected:
  // Builds the tree for the tests below. Targets may be created after the links that name them,
  // since symlink stores its text unchecked, but the folders that hold a link must exist first.
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3", "stat", "df");
    WriteFile(D("f"), "hello");
    ASSERT_EQ(::mkdir(D("sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(D("sub/deep").c_str(), 0755), 0);
    Link("f", "l");       // relative
    Link(D("f"), "abs");  // absolute
    Link("l", "chain");   // a link to a link
    Link("nowhere", "dangling");
    // Following either link goes round without end, so the system gives up with an error, although
    // the text of each can still be read.
    Link("loop2", "loop1");  // two links that point at each other
    Link("loop1", "loop2");
    Link("sub", "dirlink");
    // Relative text is resolved from the folder that holds the link, so this one leads to sub/f,
    // which is not created here. The tests ask for its text, its path and its ancestors, none of
    // which needs the target.
    Link("../f", "sub/deep/up");
    // Lets FilesystemOfObjects tell the filesystem that holds a link from the one its target is
    // on.
    Link("/proc", "procl");  // a target on another filesystem
    Link("/dev/null", "devnull");
    ASSERT_EQ(::mkfifo(D("fifo").c_str(), 0644), 0);
    Link("fifo", "fifolink");
    MakeSocket(D("sock"));
    Link("sock", "socklink");
  }
  std::string D(const std::string& name) const { return dir_.File(name); }
  // The arguments follow symlink(2): first the text to store, unchanged, then the name of the link
  // inside the tree. The ASSERT returns from this helper alone, so SetUp goes on after a failure.
  void Link(const std::string& text, const std::string& name) {
    ASSERT_EQ(::symlink(text.c_str(), D(name).c_str()), 0) << name;
  }
  // It is bind that creates the socket file, and closing the descriptor does not remove it, so no
  // process needs to keep the socket open.
  static void MakeSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less leaves room for the final NUL, which is already there because the address
    // starts zeroed and copy adds none. A long temporary folder path fails here instead of being
    // truncated.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the socket file stays
  }
  // A field of Python's os.lstat of the path.
  static std::string Lstat(const std::string& field, const std::string& path) {
    // The field is pasted in after the dot, so it may go on as arithmetic: "st_ctime_ns //
    // 1000000000" takes the attribute first and then rounds down to whole seconds.
    return Python("import os; print(os.lstat(" + Quoted(path) + ")." + field + ")");
  }
  // Gives expression text, such as symlink "…/l", and not a path; D gives the path.
  std::string L(const std::string& name) const { return "symlink " + Quoted(D(name)); }
  TempFolder dir_;
};

TEST_F(LinkTree, NamesPathsAndText) {
  std::string readlink = "import os,sys; sys.stdout.write(os.readlink(";
  // Reads a link's stored text one step deep, without resolving it, and writes it without a
  // newline of its own.
  auto Readlink = [&](const std::string& name) {
    return Python(readlink + Quoted(D(name)) + "))");
  };
  // The value of a link is its own text, so chain gives "l" and not the final "f", and dangling or
  // looping links still have one; "value accessible" is what depends on the target. A text path
  // drops a trailing "/", unlike the byte paths in ByteNames, and "/l" of a folder is looked up
  // inside that folder. Ancestors run from the nearest folder up to "/".
  ExpectAll({
      {"sl-name", "name of " + L("l"), "string: l"},
      {"sl-pathname", "pathname of " + L("l"), "string: " + D("l")},
      {"sl-as-string", L("l") + " as string", "string: " + D("l")},
      {"sl-location", "location of " + L("l"), "string: " + dir_.Path()},
      {"sl-parent", "pathname of parent folder of " + L("sub/deep/up"), "string: " + D("sub/deep")},
      {"sl-value", "value of " + L("l"), "string: " + Readlink("l")},
      {"sl-value-abs", "value of " + L("abs"), "string: " + Readlink("abs")},
      {"sl-value-up", "value of " + L("sub/deep/up"), "string: " + Readlink("sub/deep/up")},
      {"sl-value-chain", "value of " + L("chain"), "string: " + Readlink("chain")},
      {"sl-trailing", "name of symlink " + Quoted(D("l") + "/"), "string: l"},
      {"sl-of-folder", "pathname of symlink \"l\" of folder " + Quoted(dir_.Path()),
       "string: " + D("l")},
      {"sl-of-folder-slash", "pathname of symlink \"/l\" of folder " + Quoted(dir_.Path()),
       "string: " + D("l")},
      {"sl-of-encoding", "pathname of symlink " + Quoted(D("l")) + " of encoding \"ISO-8859-1\"",
       "string: " + D("l")},
      {"sl-encoding-empty", "exists symlink \"\" of encoding \"UTF-8\"", "boolean: False"},
      {"sl-accessible", "value accessible of " + L("chain"), "boolean: True"},
      {"sl-dangling", "(value of it, value accessible of it) of " + L("dangling"),
       "( string, boolean ): nowhere, False"},
      {"sl-loop", "(value of it, value accessible of it) of " + L("loop1"),
       "( string, boolean ): loop2, False"},
      {"sl-regular", "exists " + L("f"), "boolean: False"},
      {"sl-folder", "exists " + L("sub"), "boolean: False"},
      {"sl-missing", "exists " + L("missing"), "boolean: False"},
      {"sl-empty", "exists symlink \"\"", "boolean: False"},
      {"sl-nul", "exists symlink " + Quoted(D("l") + "%00x"), "boolean: False"},
      {"sl-link-count", "link count of " + L("l"), "integer: " + Lstat("st_nlink", D("l"))},
      {"sl-from-file", "pathname of symlink (file " + Quoted(D("l")) + ")", "string: " + D("l")},
      {"sl-cast-file", "pathname of (file " + Quoted(D("l")) + " as symlink)", "string: " + D("l")},
      {"sl-cast-regular", "exists (file " + Quoted(D("f")) + " as symlink)", "boolean: False"},
      {"sl-again", "value of (" + L("l") + " as symlink)", "string: f"},
      {"sl-ancestors", "pathnames of ancestors of " + L("sub/deep/up"),
       "plural string: " + Python("import os\np=" + Quoted(D("sub/deep")) +
                                  "\nr=[]\nwhile True:\n  r.append(p)\n  if p=='/': break\n"
                                  "  p=os.path.dirname(p)\nprint(' | '.join(r))")},
  });
}

// Links named by raw bytes: a name that is no UTF-8 text is reached and given back as bytes;
// its text forms fail. A byte path keeps a trailing "/", which then names the target.
TEST_F(LinkTree, ByteNames) {
  const std::string kNotUtf8 = "error: Unrepresentable binary data in binary_string. Not UTF-8.";
  // The byte 0xff cannot occur in valid UTF-8, so this name has no text form.
  std::string bad = D("bad") + "\xff";
  ASSERT_EQ(::symlink("f", bad.c_str()), 0);
  // Writes each byte as two hexadecimal digits: "l" (0x6c) becomes "6c". The loop variable must be
  // unsigned: as a signed char 0xff would be -1, and shifting it would give a negative index.
  auto Bin = [](const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes)
      hex += std::string{digits[c >> 4], digits[c & 15]};
    return "binary_string \"" + hex + "\"";
  };
  std::string byName = "symlink (" + Bin(bad) + ")";
  // Python encodes the plain part of the path and the last byte is added as 'ff', which keeps the
  // raw byte out of the program text.
  std::string hex =
      Python("import sys; sys.stdout.write(" + Quoted(D("bad")) + ".encode().hex() + 'ff')");
  // The bytes and the target stay reachable, while pathname, name and the string of the file fail
  // with the encoding error. With a trailing "/" the system follows the link: "dirlink/" is then a
  // folder and "l/" an error, since its target is a regular file, so neither counts as a symlink.
  ExpectAll({
      {"sb-bytes", "(" + byName + " as binary_string) as hexadecimal", "string: " + hex},
      {"sb-value", "value of " + byName, "string: f"},
      {"sb-accessible", "value accessible of " + byName, "boolean: True"},
      {"sb-pathname", "pathname of " + byName, kNotUtf8},
      {"sb-name", "name of " + byName, kNotUtf8},
      {"sb-as-file", "(" + byName + " as file) as string", kNotUtf8},
      {"sb-text", "pathname of symlink (" + Bin(D("l")) + ")", "string: " + D("l")},
      {"sb-of-folder", "pathname of symlink (" + Bin("l") + ") of folder " + Quoted(dir_.Path()),
       "string: " + D("l")},
      {"sb-trailing", "exists symlink (" + Bin(D("l") + "/") + ")", "boolean: False"},
      {"sb-trailing-dir", "exists symlink (" + Bin(D("dirlink") + "/") + ")", "boolean: False"},
      {"sb-empty", "exists symlink (" + Bin("") + ")", "boolean: False"},
  });
}

// The owner, group, link count and times are the link's own, not its target's.
TEST_F(LinkTree, AttributesOfTheLinkItself) {
  bool root = ::getuid() == 0;
  if (root) {
    // lchown changes the link and leaves its target alone. 4294967294 is 2^32 - 2, the largest id
    // that can be set, because 2^32 - 1 means "leave unchanged"; it also shows up any signed
    // 32-bit handling, which would turn it negative.
    ASSERT_EQ(::lchown(D("l").c_str(), 4294967294u, 54321), 0);
    // Ids of 0 give the user and group name rows an owner that can be looked up.
    ASSERT_EQ(::lchown(D("dangling").c_str(), 0, 0), 0);
  }
  // The pair is access time, then modification time. The two differ, so mixing them up would show,
  // and follow_symlinks=False keeps the target's times as they were. This also moves the change
  // time, so it must come before the Lstat calls below.
  Python("import os; os.utime(" + Quoted(D("l")) +
         ", (1000000007, 1000000009), "
         "follow_symlinks=False)");
  // Turns a time into whole seconds since 1970, the form Lstat gives. Its second closing
  // parenthesis matches the one that opens each expression using it.
  std::string since1970 = " - (\"Thu, 01 Jan 1970 00:00:00 +0000\" as time)) / second";
  std::vector<Check> checks = {
      {"sl-uid", "uid of " + L("l"), "integer: " + Lstat("st_uid", D("l"))},
      {"sl-gid", "gid of " + L("l"), "integer: " + Lstat("st_gid", D("l"))},
      {"sl-mtime", "(modification time of " + L("l") + since1970, "integer: 1000000009"},
      {"sl-ctime", "(change time of " + L("l") + since1970,
       "integer: " + Lstat("st_ctime_ns // 1000000000", D("l"))},
      {"sl-target-mtime", "(modification time of file " + Quoted(D("l")) + since1970,
       "integer: " + Lstat("st_mtime_ns // 1000000000", D("f"))},
      {"sl-target-uid", "uid of file " + Quoted(D("l")), "integer: " + Lstat("st_uid", D("f"))},
      {"sl-dangling-uid", "uid of " + L("dangling"), "integer: " + Lstat("st_uid", D("dangling"))},
      {"sl-dangling-user", "user name of " + L("dangling"),
       "string: " + Python("import os,pwd; print(pwd.getpwuid(os.lstat(" + Quoted(D("dangling")) +
                           ").st_uid).pw_name)")},
      {"sl-dangling-group", "group name of " + L("dangling"),
       "string: " + Python("import os,grp; print(grp.getgrgid(os.lstat(" + Quoted(D("dangling")) +
                           ").st_gid).gr_name)")},
  };
  // The ids set above exist when the test runs as root. The uid is compared with the literal
  // number, not with lstat alone, and ids without an account must give no name instead of an
  // error.
  if (root) {
    checks.push_back({"sl-big-uid", "uid of " + L("l"), "integer: 4294967294"});
    checks.push_back({"sl-no-user", "exists user name of " + L("l"), "boolean: False"});
    checks.push_back({"sl-no-group", "exists group name of " + L("l"), "boolean: False"});
  }
  ExpectAll(checks);
  // Reading the link may update its access time: compare with what is there afterwards.
  std::string atime = Eval("(accessed time of " + L("l") + since1970);
  // The reference is read after the engine has answered. The value set above, 1000000007, cannot
  // be expected here, since following the link in the earlier checks may have moved it.
  EXPECT_EQ(atime, "integer: " + Lstat("st_atime_ns // 1000000000", D("l")));
}

TEST_F(LinkTree, KindCasts) {
  // A cast tests the kind of the target but keeps the link's own name and path: dirlink as a
  // folder is still called dirlink, and not sub. A target of another kind, a missing target and a
  // loop all give no object rather than an error.
  ExpectAll({
      {"kc-file", "(name of it, pathname of it) of (" + L("l") + " as file)",
       "( string, string ): l, " + D("l")},
      {"kc-file-world", "name of file (" + L("abs") + ")", "string: abs"},
      {"kc-chain", "exists (" + L("chain") + " as file)", "boolean: True"},
      {"kc-folder", "pathname of (" + L("dirlink") + " as folder)", "string: " + D("dirlink")},
      {"kc-not-folder", "exists (" + L("l") + " as folder)", "boolean: False"},
      {"kc-not-device", "exists (" + L("l") + " as device file)", "boolean: False"},
      {"kc-dangling", "exists (" + L("dangling") + " as file)", "boolean: False"},
      {"kc-loop", "exists (" + L("loop1") + " as folder)", "boolean: False"},
      {"kc-device", "device type of (" + L("devnull") + " as device file)", "string: char"},
      {"kc-device-world", "name of device file (" + L("devnull") + ")", "string: devnull"},
      {"kc-fifo", "name of (" + L("fifolink") + " as fifo file)", "string: fifolink"},
      {"kc-fifo-not-device", "exists (" + L("fifolink") + " as device file)", "boolean: False"},
      {"kc-socket", "name of socket file (" + L("socklink") + ")", "string: socklink"},
      {"kc-socket-not-fifo", "exists fifo file (" + L("socklink") + ")", "boolean: False"},
  });
}

TEST_F(LinkTree, SpecialFiles) {
  std::string f = Quoted(D("f"));
  // Looking up by path follows links in the same way, so devnull is a device under its own name. A
  // path of the wrong kind, a missing one and an empty one simply do not exist. The filesystem of
  // the fifo is compared with that of the folder holding it.
  ExpectAll({
      {"sp-null", "(name of it, pathname of it, device type of it) of device file \"/dev/null\"",
       "( string, string, string ): null, /dev/null, char"},
      {"sp-link", "name of device file " + Quoted(D("devnull")), "string: devnull"},
      {"sp-regular", "exists device file " + f, "boolean: False"},
      {"sp-folder", "exists device file " + Quoted(dir_.Path()), "boolean: False"},
      {"sp-empty", "exists device file \"\"", "boolean: False"},
      {"sp-missing", "exists device file " + Quoted(D("missing")), "boolean: False"},
      {"sp-dangling", "exists device file " + Quoted(D("dangling")), "boolean: False"},
      {"sp-fifo", "name of fifo file " + Quoted(D("fifo")), "string: fifo"},
      {"sp-fifo-link", "pathname of fifo file " + Quoted(D("fifolink")),
       "string: " + D("fifolink")},
      {"sp-fifo-of-folder", "name of fifo file \"fifo\" of folder " + Quoted(dir_.Path()),
       "string: fifo"},
      {"sp-fifo-socket", "exists fifo file " + Quoted(D("sock")), "boolean: False"},
      {"sp-socket", "name of socket file " + Quoted(D("sock")), "string: sock"},
      {"sp-socket-of-folder", "name of socket file \"socklink\" of folder " + Quoted(dir_.Path()),
       "string: socklink"},
      {"sp-socket-fifo", "exists socket file " + Quoted(D("fifo")), "boolean: False"},
      {"sp-cast-regular", "exists (file " + f + " as device file)", "boolean: False"},
      {"sp-cast-object", "name of (fifo file " + Quoted(D("fifo")) + " as fifo file)",
       "string: fifo"},
      {"sp-world-object", "name of fifo file (fifo file " + Quoted(D("fifolink")) + ")",
       "string: fifolink"},
      {"sp-folder-as-fifo", "exists (folder " + Quoted(dir_.Path()) + " as fifo file)",
       "boolean: False"},
      {"sp-filesystem", "name of filesystem of fifo file " + Quoted(D("fifo")),
       "string: " + CheckedOutput("df --output=target " + ShellQuote(dir_.Path()) +
                                  " | tail -n 1 | tr -d ' \n'")},
  });
}

// The listings of a folder's links and special files, as Python sorts and tests the entries.
TEST_F(LinkTree, FolderListings) {
  // The test is a Python condition over p, the full path, and m, the mode. The mode comes from
  // os.stat, which follows links, so an entry whose target cannot be reached is skipped, even when
  // the condition asks for links.
  auto Listing = [&](const std::string& folder, const std::string& test) {
    return Python("import os,stat\nd=" + Quoted(folder) +
                  "\nr=[]\nfor n in sorted(os.listdir(d), key=os.fsencode):\n"
                  "  p=os.path.join(d,n)\n"
                  "  try: m=os.stat(p).st_mode\n"
                  "  except OSError: continue\n"
                  "  if " +
                  test +
                  ": r.append(n)\n"
                  "print(' | '.join(r))");
  };
  // An empty list prints as "plural string:" with no space after the colon.
  auto Plural = [](const std::string& names) {
    return names.empty() ? std::string("plural string:") : "plural string: " + names;
  };
  std::string here = Quoted(dir_.Path());
  // Links that lead nowhere are missing from the listing: the tree gives abs, chain, devnull,
  // dirlink, fifolink, l, procl and socklink, without dangling, loop1 and loop2. Links to special
  // files are listed with the kind of their target, so devnull counts among the devices.
  ExpectAll({
      {"ls-links", "names of symlinks of folder " + here,
       Plural(Listing(dir_.Path(), "os.path.islink(p)"))},
      {"ls-link-values", "values of symlinks of folder " + here,
       "plural string: " + Python("import os\nd=" + Quoted(dir_.Path()) +
                                  "\nprint(' | '.join(os.readlink(os.path.join(d,n)) for n in "
                                  "sorted(os.listdir(d)) if os.path.islink(os.path.join(d,n)) "
                                  "and os.path.exists(os.path.join(d,n))))")},
      {"ls-no-links", "number of symlinks of folder " + Quoted(D("sub")), "integer: 0"},
      {"ls-devices", "names of device files of folder " + here,
       Plural(Listing(dir_.Path(), "stat.S_ISCHR(m) or stat.S_ISBLK(m)"))},
      {"ls-dev", "names of device files of folder \"/dev\"",
       Plural(Listing("/dev", "stat.S_ISCHR(m) or stat.S_ISBLK(m)"))},
      {"ls-fifos", "names of fifo files of folder " + here,
       Plural(Listing(dir_.Path(), "stat.S_ISFIFO(m)"))},
      {"ls-sockets", "names of socket files of folder " + here,
       Plural(Listing(dir_.Path(), "stat.S_ISSOCK(m)"))},
      {"ls-no-fifos", "number of fifo files of folder " + Quoted(D("sub/deep")), "integer: 0"},
  });
  // Fixed answers, so that a reference listing that came out empty or wrong could not agree with
  // an equally wrong engine.
  EXPECT_EQ(Eval("names of fifo files of folder " + here), "plural string: fifo | fifolink");
  EXPECT_EQ(Eval("names of socket files of folder " + here), "plural string: sock | socklink");
}

// Every device in /dev, and one made with numbers beyond the old 16-bit layout where the
// machine lets us make device nodes, split as `stat` splits them.
TEST_F(LinkTree, DeviceNumbersAsStatSplitsThem) {
  // The old layout has 8 bits each for major and minor, at most 255, so 300 and 1000 both need the
  // wider one. Failing to make the node counts as an error when running as root under CI;
  // elsewhere the test goes on with the devices in /dev.
  if (::mknod(D("bigdev").c_str(), S_IFCHR | 0600, makedev(300, 1000)) != 0 && ::getuid() == 0 &&
      UnderCI())
    ADD_FAILURE() << "mknod: " << errno;
  // Uses lstat, so links to devices are left out and the nodes themselves remain, one path to a
  // line.
  std::string devices = Python(
      "import os,stat\n"
      "for d in ['/dev', " +
      Quoted(dir_.Path()) +
      "]:\n"
      "  for n in sorted(os.listdir(d)):\n"
      "    p=os.path.join(d,n)\n"
      "    try: m=os.lstat(p).st_mode\n"
      "    except OSError: continue\n"
      "    if stat.S_ISCHR(m) or stat.S_ISBLK(m): print(p)");
  std::vector<Check> checks;
  std::size_t from = 0;
  // Takes one path per line; the last has no newline, since Python() removed it. For "a\nb" the
  // first round gives "a" and sets from to 2, the second gives "b" and sets from to 4, past the
  // size of 3, which ends the loop.
  while (from < devices.size()) {
    std::size_t end = devices.find('\n', from);
    if (end == std::string::npos)
      end = devices.size();
    std::string path = devices.substr(from, end - from);
    from = end + 1;
    // The format prints major and minor in decimal with a comma between, as the engine prints a
    // tuple: the node made above gives "300, 1000". The newline is dropped before the text joins
    // the expected answer.
    std::string split = CheckedOutput("stat -c '%Hr, %Lr' " + ShellQuote(path));
    split.pop_back();
    checks.push_back({"dev-" + path, "(major of it, minor of it) of device file " + Quoted(path),
                      "( integer, integer ): " + split});
    // stat describes a node as "block special file" or "character special file", so the first word
    // decides between the engine's "block" and "char".
    std::string kind = CheckedOutput("stat -c %F " + ShellQuote(path));
    checks.push_back({"devtype-" + path, "device type of device file " + Quoted(path),
                      std::string("string: ") + (kind.find("block") == 0 ? "block" : "char")});
  }
  // With no devices found, ExpectAll would pass without having checked anything.
  ASSERT_FALSE(checks.empty());
  ExpectAll(checks);
}

// The filesystem of a link is the one that holds the link, not its target's.
TEST_F(LinkTree, FilesystemOfObjects) {
  std::string here =
      CheckedOutput("df --output=target " + ShellQuote(dir_.Path()) + " | tail -n 1 | tr -d ' \n'");
  // The first two rows use the same path: as a symlink it belongs to the filesystem of the
  // temporary folder, as a folder it is followed to /proc.
  ExpectAll({
      {"fo-symlink", "name of filesystem of " + L("procl"), "string: " + here},
      {"fo-target", "name of filesystem of folder " + Quoted(D("procl")), "string: /proc"},
      {"fo-file", "name of drive of file " + Quoted(D("f")), "string: " + here},
      {"fo-device", "name of filesystem of device file \"/dev/null\"",
       "string: " + CheckedOutput("df --output=target /dev/null | tail -n 1 | tr -d ' \n'")},
      {"fo-socket", "name of filesystem of socket file " + Quoted(D("sock")), "string: " + here},
  });
}

}  // namespace

}  // namespace orv::file_inspectors
