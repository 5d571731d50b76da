/*
 * Runs the calls that create, delete, move, copy and change permissions of files against the real
 * file system. Tests build a scene in a fresh TempFolder with plain system calls, run one
 * operation on it, then look at what is left through lstat helpers, so a symbolic link is judged
 * as itself and not as its target. Links, broken links and FIFOs recur because a call that follows
 * or opens them would act on the wrong entry or block. Stronger promises are tested with a reader
 * thread, forked children that are killed or limited, a second file system and a small tmpfs;
 * these last two tests are skipped where the machine cannot provide them.
 */
#include "foundation/files/file_operations.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files/file_errors.h"
#include "foundation/files/open_file.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

namespace {

// Passes the path on as Binary8Bit text instead of through LocationAt, so a name that is not valid
// UTF-8 is given to the operation as bytes.
FileLocation AtBytes(const std::string& path) {
  return FileLocation(TextRef<Binary8Bit>(path));
}

// lstat does not follow links, so a broken link counts as present. Any lstat failure reads as
// absent.
bool Present(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Returns type and permission bits together: callers test the type with S_ISREG and its like, or
// mask with 07777 to compare permissions. A link reports S_ISLNK, not the kind of its target.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// A failed ASSERT returns from this helper only, which is why it must return void; the calling
// test runs on with the failure recorded.
void MakeDir(const std::string& path) {
  ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path;
}
// symlink stores the target text without checking it, so naming a path that does not exist gives a
// broken link.
void MakeLink(const std::string& target, const std::string& link) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

// A folder on a file system of its own: /dev/shm when it is another file system than the
// test folder's.
bool OtherFileSystem(const TempFolder& dir, std::string& out) {
  // Equal device numbers mean one file system, where a plain rename would succeed and the copying
  // path of a move would not be reached.
  struct stat a, b;
  if (::stat(dir.Path().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
    return false;
  // mkdtemp writes the chosen name over the six X characters, so this must be a writable array and
  // not a pointer to a literal.
  char name[] = "/dev/shm/orvXXXXXX";
  if (::mkdtemp(name) == nullptr)
    return false;
  // Set only on success. The folder lies outside the TempFolder, so the caller has to remove it.
  out = name;
  return true;
}

TEST(CreateFile, MakesEmptyFileExclusively) {
  TempFolder dir;
  CreateFile(LocationAt(dir.File("a")));
  EXPECT_TRUE(S_ISREG(ModeOf(dir.File("a"))));
  EXPECT_EQ(ReadFile(dir.File("a")), "");
  EXPECT_THROW(CreateFile(LocationAt(dir.File("a"))), FileFoundError);
  CreateFile(LocationAt(dir.File("b")), FileCreatingInfo(0640));
  // The mask drops the file type bits. 0640 has no write bit for group or others, so a umask of
  // 022 leaves it as it is: 0640 & ~022 = 0640.
  EXPECT_EQ(ModeOf(dir.File("b")) & 07777, 0640u);
}

TEST(CreateFile, NeverCreatesThroughALink) {
  TempFolder dir;
  // A check that follows links would find nothing here, and a creating open without O_EXCL would
  // then make "target" through the link. The last expectation of the test catches that.
  MakeLink(dir.File("target"), dir.File("dangling"));
  EXPECT_THROW(CreateFile(LocationAt(dir.File("dangling"))), FileFoundError);
  EXPECT_THROW(UnixPlatform::CreateFifo(LocationAt(dir.File("dangling")), FileCreatingInfo()),
               FileFoundError);
  EXPECT_FALSE(Present(dir.File("target")));
}

TEST(CreateFile, EmptyLocationErrors) {
  EXPECT_THROW(CreateFile(FileLocation()), EmptyFileLocationError);
  // The UnixPlatform calls report an empty location as a failure of their own operation, while the
  // free function above has a separate error type for it.
  EXPECT_THROW(UnixPlatform::CreateFile(FileLocation(), FileCreatingInfo()), FileCreateFailed);
  EXPECT_THROW(UnixPlatform::CreateDirectory(FileLocation(), DirectoryCreatingInfo()),
               DirectoryCreateFailed);
  EXPECT_THROW(UnixPlatform::DeleteFile(FileLocation()), FileNotFoundError);
}

TEST(CreateFifo, MakesANamedPipe) {
  TempFolder dir;
  UnixPlatform::CreateFifo(LocationAt(dir.File("p")), FileCreatingInfo());
  EXPECT_TRUE(S_ISFIFO(ModeOf(dir.File("p"))));
  EXPECT_THROW(UnixPlatform::CreateFifo(LocationAt(dir.File("p")), FileCreatingInfo()),
               FileFoundError);
}

TEST(CreateDirectory, RefusesAnythingThere) {
  TempFolder dir;
  CreateDirectory(LocationAt(dir.File("d")));
  EXPECT_TRUE(S_ISDIR(ModeOf(dir.File("d"))));
  EXPECT_THROW(CreateDirectory(LocationAt(dir.File("d"))), DirectoryFoundError);
  MakeLink(dir.File("nowhere"), dir.File("l"));
  // The link leads nowhere, yet its name is taken: mkdir fails with EEXIST on any existing entry,
  // links included.
  EXPECT_THROW(CreateDirectory(LocationAt(dir.File("l"))), DirectoryFoundError);
  EXPECT_THROW(CreateDirectory(LocationAt(dir.File("x/y"))), FileNotFoundError);  // no parent
}

TEST(CreateDirectoryTree, MakesAncestorsTopDown) {
  TempFolder dir;
  CreateDirectoryTree(LocationAt(dir.File("a/b/c")));
  EXPECT_TRUE(S_ISDIR(ModeOf(dir.File("a/b/c"))));
  CreateDirectoryTree(LocationAt(dir.File("a/b/c")));  // already there: fine
  WriteFile(dir.File("f"), "x");
  // Caught by hand because the path inside the error matters: for f/g/h it must name "f", the
  // ancestor that is a file, and not the whole path asked for.
  try {
    CreateDirectoryTree(LocationAt(dir.File("f/g/h")));
    FAIL() << "no error";
  } catch (const FileFoundError& e) {
    // The path is rebuilt from pointer and length, so no terminating zero is relied on.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.FirstPath().begin()),
                          e.FirstPath().SizeInUnits()),
              dir.File("f"));
  }
}

TEST(ForceDirectoryExistence, FoldersLinksAndBrokenLinks) {
  TempFolder dir;
  MakeDir(dir.File("d"));
  MakeLink(dir.File("d"), dir.File("to-d"));
  MakeLink(dir.File("nowhere"), dir.File("broken"));
  WriteFile(dir.File("f"), "");
  ForceDirectoryExistence(LocationAt(dir.File("d")));
  // A link to a folder satisfies the call as it stands; nothing is created or replaced.
  ForceDirectoryExistence(LocationAt(dir.File("to-d")));
  ForceDirectoryExistence(LocationAt(dir.File("new")));
  EXPECT_TRUE(S_ISDIR(ModeOf(dir.File("new"))));
  // A broken link is an error and is not mended by making the folder it names, which the check on
  // "nowhere" confirms.
  EXPECT_THROW(ForceDirectoryExistence(LocationAt(dir.File("broken"))), FileFoundError);
  EXPECT_THROW(ForceDirectoryExistence(LocationAt(dir.File("f"))), FileFoundError);
  EXPECT_FALSE(Present(dir.File("nowhere")));
}

// A folder with a read-only file, a link to a folder outside, a broken link, a FIFO and a
// subfolder: everything inside goes, nothing the links point to.
TEST(DeleteContents, RemovesLinksNotTheirTargets) {
  ORV_REQUIRE_TOOL("ls");
  TempFolder dir;
  MakeDir(dir.File("outside"));
  WriteFile(dir.File("outside/keep"), "keep");
  MakeDir(dir.File("victim"));
  WriteFile(dir.File("victim/ro"), "x");
  // Removing a name needs write permission on its folder, not on the file, so mode 0444 must not
  // stop the deletion.
  ASSERT_EQ(::chmod(dir.File("victim/ro").c_str(), 0444), 0);
  MakeLink(dir.File("outside"), dir.File("victim/to-outside"));
  MakeLink(dir.File("outside/keep"), dir.File("victim/to-file"));
  MakeLink(dir.File("nowhere"), dir.File("victim/broken"));
  ASSERT_EQ(::mkfifo(dir.File("victim/fifo").c_str(), 0600), 0);
  MakeDir(dir.File("victim/sub"));
  // Repeats the link case one level down, so the rule is tested in the recursion and not just for
  // direct children.
  MakeLink(dir.File("outside"), dir.File("victim/sub/deep-link"));
  WriteFile(dir.File("victim/sub/.hidden"), "h");

  DeleteContents(LocationAt(dir.File("victim")));
  EXPECT_TRUE(S_ISDIR(ModeOf(dir.File("victim"))));
  // With -A, ls also lists dot names and broken links, so empty output means that nothing at all
  // is left.
  EXPECT_EQ(CheckedOutput("ls -A " + ShellQuote(dir.File("victim"))), "");
  EXPECT_EQ(ReadFile(dir.File("outside/keep")), "keep");
}

TEST(DeleteContents, OfALinkToAFolderDeletesNothing) {
  TempFolder dir;
  MakeDir(dir.File("real"));
  WriteFile(dir.File("real/x"), "x");
  MakeLink(dir.File("real"), dir.File("link"));
  // Returns without an error and leaves the folder behind the link alone. DeleteRecursive below
  // removes the link itself, again without entering its target.
  DeleteContents(LocationAt(dir.File("link")));
  EXPECT_TRUE(Present(dir.File("real/x")));
  DeleteRecursive(LocationAt(dir.File("link")));
  EXPECT_FALSE(Present(dir.File("link")));
  EXPECT_TRUE(Present(dir.File("real/x")));
}

TEST(DeleteContents, MissingOrNotAFolder) {
  TempFolder dir;
  WriteFile(dir.File("f"), "");
  EXPECT_THROW(DeleteContents(LocationAt(dir.File("missing"))), DirectoryNotFoundError);
  EXPECT_THROW(DeleteRecursive(LocationAt(dir.File("f"))), DirectoryNotFoundError);
  EXPECT_THROW(DeleteContents(FileLocation()), EmptyFileLocationError);
  // The forced forms accept a missing folder, where DeleteContents above throws
  // DirectoryNotFoundError; an exception here would fail the test.
  ForceDeleteContents(LocationAt(dir.File("missing")));
  ForceDeleteRecursive(LocationAt(dir.File("missing")));
}

TEST(DeleteRecursive, RemovesNamesThatAreNotUTF8) {
  TempFolder dir;
  MakeDir(dir.File("t"));
  // The bytes 0xff and 0xfe never occur in UTF-8, and 0xc3 in the next line needs a continuation
  // byte, which "(" is not. A walk that converts names to text and back could not find these
  // entries again.
  MakeDir(dir.File("t/\xff\xfe"));
  WriteFile(dir.File("t/\xff\xfe/\xc3("), "bad");
  WriteFile(dir.File("t/ok"), "ok");
  DeleteRecursive(LocationAt(dir.File("t")));
  EXPECT_FALSE(Present(dir.File("t")));
}

TEST(DeleteRecursive, FolderGivenAsRawBytes) {
  TempFolder dir;
  MakeDir(dir.File("\xff"));
  // A hex escape takes in every hex digit after it; the slash ends it here, so the "a" stays a
  // letter of its own.
  WriteFile(dir.File("\xff/a"), "a");
  DeleteRecursive(AtBytes(dir.File("\xff")));
  EXPECT_FALSE(Present(dir.File("\xff")));
}

TEST(DeleteDirectory, LinksAndKinds) {
  TempFolder dir;
  MakeDir(dir.File("d"));
  WriteFile(dir.File("d/x"), "x");
  MakeLink(dir.File("d"), dir.File("l"));
  MakeLink(dir.File("nowhere"), dir.File("broken"));
  WriteFile(dir.File("f"), "");
  EXPECT_THROW(DeleteDirectory(LocationAt(dir.File("broken"))), DirectoryNotFoundError);
  EXPECT_THROW(DeleteDirectory(LocationAt(dir.File("f"))), DirectoryNotFoundError);
  EXPECT_THROW(DeleteDirectory(LocationAt(dir.File("d"))), FileIOError);  // not empty
  // The same non-empty folder that was refused a line earlier is no obstacle through a link: only
  // the link goes, and d/x stays.
  DeleteDirectory(LocationAt(dir.File("l")));
  EXPECT_FALSE(Present(dir.File("l")));
  EXPECT_TRUE(Present(dir.File("d/x")));
}

TEST(ForceNonexistence, RemovesOneEntryOfAnyKind) {
  TempFolder dir;
  WriteFile(dir.File("f"), "");
  MakeDir(dir.File("empty"));
  MakeDir(dir.File("full"));
  WriteFile(dir.File("full/x"), "");
  MakeLink(dir.File("full"), dir.File("l"));
  MakeLink(dir.File("nowhere"), dir.File("broken"));
  ASSERT_EQ(::mkfifo(dir.File("p").c_str(), 0600), 0);
  // "l" points to the non-empty folder "full", so it can go only if the link itself is unlinked.
  // "missing" shows that an absent entry is not an error.
  for (const char* name : {"f", "empty", "l", "broken", "p", "missing"}) {
    ForceNonexistence(LocationAt(dir.File(name)));
    EXPECT_FALSE(Present(dir.File(name))) << name;
  }
  EXPECT_TRUE(Present(dir.File("full/x")));
  try {
    ForceNonexistence(LocationAt(dir.File("full")));
    FAIL() << "no error";
  } catch (const FileIOError& e) {
    // The error carries the errno value. ENOTEMPTY shows that the call tried to remove one entry
    // and did not descend into the folder.
    EXPECT_EQ(e.GetCode(), ENOTEMPTY);
  }
}

TEST(MoveFile, RenamesAndRefusesAnExistingTarget) {
  TempFolder dir;
  WriteFile(dir.File("a"), "A");
  MakeDir(dir.File("sub"));
  MoveFile(LocationAt(dir.File("a")), LocationAt(dir.File("sub/b")));
  EXPECT_EQ(ReadFile(dir.File("sub/b")), "A");
  EXPECT_FALSE(Present(dir.File("a")));

  MakeLink(dir.File("nowhere"), dir.File("broken"));
  // rename would silently replace the link, so the move has to notice the taken name itself, and
  // without following it: the target of this link does not exist.
  EXPECT_THROW(MoveFile(LocationAt(dir.File("sub/b")), LocationAt(dir.File("broken"))),
               FileFoundError);
  EXPECT_FALSE(Present(dir.File("nowhere")));
  EXPECT_THROW(MoveFile(LocationAt(dir.File("missing")), LocationAt(dir.File("x"))),
               FileNotFoundError);
  // A folder cannot move into itself; rename rejects this with EINVAL, and it surfaces as the
  // general move error.
  EXPECT_THROW(MoveFile(LocationAt(dir.File("sub")), LocationAt(dir.File("sub/inner"))),
               FileMoveError);
}

TEST(MoveFile, AcrossFileSystems) {
  ORV_REQUIRE_TOOL("rm");  // the second file system is cleaned up with it
  TempFolder dir;
  std::string other;
  if (!OtherFileSystem(dir, other))
    GTEST_SKIP() << "no second file system at /dev/shm";
  WriteFile(dir.File("f"), "content");
  MakeDir(dir.File("tree"));
  MakeDir(dir.File("tree/sub"));
  WriteFile(dir.File("tree/sub/g"), "g");
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);

  MoveFile(LocationAt(dir.File("f")), LocationAt(other + "/f"));
  EXPECT_EQ(ReadFile(other + "/f"), "content");
  EXPECT_FALSE(Present(dir.File("f")));

  // rename cannot cross file systems, so the tree has to be rebuilt on the other side and then
  // removed here. The nested file checks that the copy goes below the first level.
  MoveFile(LocationAt(dir.File("tree")), LocationAt(other + "/tree"));
  EXPECT_EQ(ReadFile(other + "/tree/sub/g"), "g");
  EXPECT_FALSE(Present(dir.File("tree")));

  // A pipe cannot be copied: the move fails and says why instead of pretending.
  try {
    MoveFile(LocationAt(dir.File("fifo")), LocationAt(other + "/fifo"));
    FAIL() << "no error";
  } catch (const FileMoveError& e) {
    // EXDEV is what rename reports between file systems; it stays the stated reason when copying
    // is no way out. The pipe must still be at its old place and nothing at the new one.
    EXPECT_EQ(e.GetCode(), EXDEV);
  }
  EXPECT_TRUE(S_ISFIFO(ModeOf(dir.File("fifo"))));
  EXPECT_FALSE(Present(other + "/fifo"));

  WriteFile(other + "/taken", "t");
  WriteFile(dir.File("h"), "h");
  EXPECT_THROW(MoveFile(LocationAt(dir.File("h")), LocationAt(other + "/taken")), FileFoundError);
  EXPECT_EQ(ReadFile(other + "/taken"), "t");

  // Forced, the file replaces the target on the other file system and leaves its own.
  ForceMoveFile(LocationAt(dir.File("h")), LocationAt(other + "/taken"));
  EXPECT_EQ(ReadFile(other + "/taken"), "h");
  EXPECT_FALSE(Present(dir.File("h")));
  // This folder is in /dev/shm, outside the TempFolder, so it is removed here.
  RunCommand("rm -rf " + ShellQuote(other));
}

TEST(ForceMoveFile, ReplacesTargetsOfTheSameKind) {
  TempFolder dir;
  WriteFile(dir.File("a"), "new");
  WriteFile(dir.File("b"), "old");
  ForceMoveFile(LocationAt(dir.File("a")), LocationAt(dir.File("b")));
  EXPECT_EQ(ReadFile(dir.File("b")), "new");

  MakeDir(dir.File("d"));
  // A folder and a file do not replace each other in either direction, even though "d" is empty.
  // ForceCopyFile differs: it does replace an empty folder.
  EXPECT_THROW(ForceMoveFile(LocationAt(dir.File("d")), LocationAt(dir.File("b"))),
               DirectoryFoundError);
  EXPECT_THROW(ForceMoveFile(LocationAt(dir.File("b")), LocationAt(dir.File("d"))),
               DirectoryFoundError);

  // A link at the target is replaced, its target untouched.
  WriteFile(dir.File("precious"), "keep");
  MakeLink(dir.File("precious"), dir.File("link"));
  // "b" holds "new" since the first move of this test, which is why the link's name reads "new"
  // afterwards.
  ForceMoveFile(LocationAt(dir.File("b")), LocationAt(dir.File("link")));
  EXPECT_EQ(ReadFile(dir.File("precious")), "keep");
  EXPECT_EQ(ReadFile(dir.File("link")), "new");
  EXPECT_FALSE(S_ISLNK(ModeOf(dir.File("link"))));
}

// While one thread replaces a file again and again, another keeps opening it: the target
// is never missing.
TEST(ForceMoveFile, AReplacedFileIsNeverMissing) {
  TempFolder dir;
  WriteFile(dir.File("target"), "old");
  std::atomic<bool> done{false};
  std::atomic<int> missing{0};
  // The thread uses dir, done and missing by reference, so it must be joined before they go out of
  // scope.
  std::thread reader([&] {
    std::string target = dir.File("target");
    while (!done) {
      // Every failed open counts as missing, whatever its errno. Removing the target first and
      // renaming afterwards would leave a gap that this loop can hit.
      int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0)
        ++missing;
      else
        ::close(fd);
    }
  });
  for (int i = 0; i < 4000; ++i) {
    // Each move consumes the source, so it is written anew every time. The last round has i =
    // 3999, an odd number, so the target ends as "odd".
    WriteFile(dir.File("source"), i % 2 ? "odd" : "even");
    ForceMoveFile(LocationAt(dir.File("source")), LocationAt(dir.File("target")));
  }
  // Must come before join, or the reader would loop forever.
  done = true;
  reader.join();
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(ReadFile(dir.File("target")), "odd");
}

TEST(CopyFile, ContentTimeAndPermissionsOfANewFile) {
  ORV_REQUIRE_TOOL("touch", "cmp");
  TempFolder dir;
  std::string big;
  // The content repeats every 26 bytes, which does not divide a power-of-two block size: a part
  // shifted by 4096 bytes would be off by 4096 % 26 = 14 letters and cmp would see it.
  for (int i = 0; i < 200000; ++i)
    big += char('a' + i % 26);
  WriteFile(dir.File("src"), big);
  // Mode 0700 on the source and the fraction in its time are there to be lost: the copy gets the
  // default mode of a new file and whole seconds.
  ASSERT_EQ(::chmod(dir.File("src").c_str(), 0700), 0);
  ASSERT_EQ(RunCommand("touch -d '2001-02-03 04:05:06.789' " + ShellQuote(dir.File("src"))), 0);
  CopyFile(LocationAt(dir.File("src")), LocationAt(dir.File("dst")));
  EXPECT_EQ(RunCommand("cmp -s " + ShellQuote(dir.File("src")) + " " + ShellQuote(dir.File("dst"))),
            0);
  struct stat s, d;
  ASSERT_EQ(::stat(dir.File("src").c_str(), &s), 0);
  ASSERT_EQ(::stat(dir.File("dst").c_str(), &d), 0);
  EXPECT_EQ(d.st_mtim.tv_sec, s.st_mtim.tv_sec);
  EXPECT_EQ(d.st_mtim.tv_nsec, 0);
  mode_t mask = UnixPlatform::CurrentFileCreationMask();
  // With a umask of 022 this is 0666 & ~022 = 0644, so the source's execute bit is not carried
  // over.
  EXPECT_EQ(d.st_mode & 07777, 0666u & ~mask);
  EXPECT_THROW(CopyFile(LocationAt(dir.File("src")), LocationAt(dir.File("dst"))), FileExistsError);
}

TEST(CopyFile, SourceMustBeARegularFile) {
  TempFolder dir;
  MakeDir(dir.File("d"));
  // Opening a FIFO for reading normally blocks until a writer comes, so the copy has to recognise
  // the kind without such an open, or the test would hang.
  ASSERT_EQ(::mkfifo(dir.File("p").c_str(), 0600), 0);
  MakeLink(dir.File("nowhere"), dir.File("broken"));
  for (const char* name : {"d", "p", "broken", "missing"})
    EXPECT_THROW(CopyFile(LocationAt(dir.File(name)), LocationAt(dir.File("out"))),
                 FileNotFoundError)
        << name;
  // The source is rejected before the target is made, so no empty file is left behind.
  EXPECT_FALSE(Present(dir.File("out")));
}

TEST(CopyFile, NeverWritesThroughALinkAtTheTarget) {
  TempFolder dir;
  WriteFile(dir.File("src"), "evil");
  WriteFile(dir.File("precious"), "keep");
  MakeLink(dir.File("precious"), dir.File("link"));
  EXPECT_THROW(CopyFile(LocationAt(dir.File("src")), LocationAt(dir.File("link"))),
               FileExistsError);
  // Forced, the link is replaced by a regular file. Writing through it would have changed
  // "precious".
  ForceCopyFile(LocationAt(dir.File("src")), LocationAt(dir.File("link")));
  EXPECT_EQ(ReadFile(dir.File("precious")), "keep");
  EXPECT_EQ(ReadFile(dir.File("link")), "evil");
  EXPECT_FALSE(S_ISLNK(ModeOf(dir.File("link"))));
}

// Seven characters in rotation, starting at first: Pattern(10, 'a') is "abcdefgabc". Patterns from
// 'a' (a to g) and from 'k' (k to q) share no letter, so a mixture of the two can equal neither.
std::string Pattern(size_t size, char first) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i)
    bytes += char(first + i % 7);
  return bytes;
}

// The names in a folder other than the given ones.
std::vector<std::string> OtherNames(const std::string& folder,
                                    std::initializer_list<std::string> known) {
  std::vector<std::string> others;
  // Only "." and ".." are skipped besides the known names, so a temporary file with a leading dot
  // is reported too. A folder that cannot be opened gives an empty list.
  if (DIR* d = ::opendir(folder.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && std::find(known.begin(), known.end(), n) == known.end())
        others.push_back(n);
    }
    ::closedir(d);
  }
  return others;
}

TEST(ForceCopyFile, ReplacesContentTimeAndPermissions) {
  TempFolder dir;
  WriteFile(dir.File("src"), Pattern(150000, 'a'));
  WriteFile(dir.File("dst"), "old");
  ASSERT_EQ(::chmod(dir.File("dst").c_str(), 0600), 0);
  // The first entry is the access time, the second the modification time. Its 789 nanoseconds must
  // not reach the copy, which keeps whole seconds.
  struct timespec t[2] = {{981173106, 0}, {981173106, 789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("src").c_str(), t, 0), 0);
  ForceCopyFile(LocationAt(dir.File("src")), LocationAt(dir.File("dst")));
  EXPECT_EQ(ReadFile(dir.File("dst")), Pattern(150000, 'a'));
  struct stat d;
  ASSERT_EQ(::stat(dir.File("dst").c_str(), &d), 0);
  EXPECT_EQ(d.st_mtim.tv_sec, 981173106);
  EXPECT_EQ(d.st_mtim.tv_nsec, 0);
  // The old target had 0600. The result has the mode of a newly made file, taken neither from the
  // old target nor from the source.
  EXPECT_EQ(d.st_mode & 07777, 0666u & ~UnixPlatform::CurrentFileCreationMask());
  // An empty folder at the target goes; a missing target is made.
  MakeDir(dir.File("folder"));
  ForceCopyFile(LocationAt(dir.File("src")), LocationAt(dir.File("folder")));
  ForceCopyFile(LocationAt(dir.File("src")), LocationAt(dir.File("new")));
  EXPECT_EQ(ReadFile(dir.File("folder")), Pattern(150000, 'a'));
  EXPECT_EQ(ReadFile(dir.File("new")), Pattern(150000, 'a'));
  // Any extra name would be a temporary file left by one of the three replacements.
  EXPECT_TRUE(OtherNames(dir.Path(), {"src", "dst", "folder", "new"}).empty());
  EXPECT_THROW(ForceCopyFile(LocationAt(dir.File("missing")), LocationAt(dir.File("dst"))),
               FileNotFoundError);
  // A missing source must be noticed before the target is touched.
  EXPECT_EQ(ReadFile(dir.File("dst")), Pattern(150000, 'a'));
}

// A child replaces the target again and again, alternating two sources, and is killed at
// random moments: the target is always one whole source, never missing, short or mixed.
TEST(ForceCopyFile, AKilledReplacementLeavesTheOldOrTheNewFile) {
  TempFolder dir;
  // The lengths differ as well as the letters, so a cut or mixed target matches neither string.
  const std::string first = Pattern(300000, 'a'), second = Pattern(200000, 'k');
  WriteFile(dir.File("first"), first);
  WriteFile(dir.File("second"), second);
  WriteFile(dir.File("target"), first);
  // The fixed seed repeats the same waits in every run; where exactly the kill lands still depends
  // on scheduling.
  std::mt19937 random(41);
  for (int round = 0; round < 40; ++round) {
    int acknowledged[2];
    ASSERT_EQ(::pipe(acknowledged), 0);
    pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      ::close(acknowledged[0]);
      // Runs until killed. Even i copies "second", odd i copies "first", so each replacement after
      // the first in a round changes the content.
      for (int i = 0;; ++i) {
        try {
          // Any exception ends the child through _exit, which skips destructors and exit handlers;
          // otherwise the child's copy of dir could delete the folder the parent still uses.
          ForceCopyFile(LocationAt(dir.File(i % 2 ? "first" : "second")),
                        LocationAt(dir.File("target")));
        } catch (...) {
          ::_exit(3);
        }
        // One int is sent after each finished replacement. Writes this small go into a pipe whole,
        // so the parent never reads half a number.
        if (::write(acknowledged[1], &i, sizeof i) != sizeof i)
          ::_exit(4);
      }
    }
    ::close(acknowledged[1]);
    // Let the child finish a replacement or two, then kill it somewhere in a later one.
    for (int wanted = 1 + int(random() % 2); wanted > 0; --wanted) {
      int done = 0;
      // The parent has closed its own write end, so if the child dies early this read returns 0
      // and the assertion fails instead of waiting forever.
      ASSERT_EQ(::read(acknowledged[0], &done, sizeof done), ssize_t(sizeof done));
    }
    ::usleep(useconds_t(random() % 4000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must have died from the signal. Had it left through _exit(3), the status would be
    // 3 << 8 = 768 and the round would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
    ::close(acknowledged[0]);
    // Read only after waitpid, when the child can no longer change the target.
    std::string found = ReadFile(dir.File("target"));
    ASSERT_TRUE(found == first || found == second)
        << "round " << round << ": " << found.size() << " bytes";
  }
}

// The copy fails part-way (the file size limit makes the write fail with EFBIG): the old
// target stays whole and no temporary file is left.
TEST(ForceCopyFile, AFailedCopyKeepsTheOldTarget) {
  TempFolder dir;
  WriteFile(dir.File("src"), Pattern(256 * 1024, 'a'));
  WriteFile(dir.File("dst"), "the old masthead");
  // The limit is set in a child because it applies to the whole process and would hinder later
  // tests that write larger files.
  pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The source has 262144 bytes and the limit is 16384, so writing the copy must fail part-way.
    // SIGXFSZ is ignored first, since by default it would kill the child before write could return
    // EFBIG.
    struct rlimit limit = {16 * 1024, 16 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
      ::_exit(2);
    // The exit code carries the result to the parent: 0 for the expected file error, 1 for a copy
    // that succeeded, 2 for a limit that could not be set, 3 for any other exception.
    try {
      ForceCopyFile(LocationAt(dir.File("src")), LocationAt(dir.File("dst")));
    } catch (const FileIOError&) {
      ::_exit(0);
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the copy did not fail; 3: not a file error";
  std::string found = ReadFile(dir.File("dst"));
  EXPECT_TRUE(found == "the old masthead") << found.size() << " bytes";
  EXPECT_TRUE(OtherNames(dir.Path(), {"src", "dst"}).empty());
}

TEST(CopyDirectoryContents, CopiesFilesSkipsLinkedFolders) {
  ORV_REQUIRE_TOOL("cp", "diff");
  TempFolder dir;
  MakeDir(dir.File("from"));
  MakeDir(dir.File("from/sub"));
  MakeDir(dir.File("elsewhere"));
  WriteFile(dir.File("elsewhere/secret"), "s");
  WriteFile(dir.File("from/a"), "a");
  WriteFile(dir.File("from/sub/b"), "b");
  WriteFile(dir.File("from/\xff"), "raw");
  MakeLink(dir.File("elsewhere"), dir.File("from/linked-folder"));
  MakeLink(dir.File("from/a"), dir.File("from/linked-file"));
  // Neither "to" nor "to/deeper" exists yet; the copy makes both.
  CopyDirectoryContents(LocationAt(dir.File("from")), LocationAt(dir.File("to/deeper")));
  EXPECT_EQ(ReadFile(dir.File("to/deeper/a")), "a");
  EXPECT_EQ(ReadFile(dir.File("to/deeper/sub/b")), "b");
  EXPECT_EQ(ReadFile(dir.File("to/deeper/\xff")), "raw");
  // A link to a file is copied as the content it leads to and becomes a regular file, while a link
  // to a folder is left out, so nothing from "elsewhere" gets into the copy.
  EXPECT_EQ(ReadFile(dir.File("to/deeper/linked-file")), "a");
  EXPECT_FALSE(S_ISLNK(ModeOf(dir.File("to/deeper/linked-file"))));
  EXPECT_FALSE(Present(dir.File("to/deeper/linked-folder")));
  // Agrees with cp -r on what a plain tree holds.
  ASSERT_EQ(RunCommand("cp -r " + ShellQuote(dir.File("from/sub")) + " " +
                       ShellQuote(dir.File("cp-sub"))),
            0);
  EXPECT_EQ(RunCommand("diff -r " + ShellQuote(dir.File("cp-sub")) + " " +
                       ShellQuote(dir.File("to/deeper/sub"))),
            0);
  // An existing file in the target is not overwritten.
  EXPECT_THROW(
      CopyDirectoryContents(LocationAt(dir.File("from")), LocationAt(dir.File("to/deeper"))),
      FileExistsError);
  EXPECT_THROW(CopyDirectoryContents(LocationAt(dir.File("missing")), LocationAt(dir.File("x"))),
               DirectoryNotFoundError);
}

TEST(Permissions, ReadOnlyAndExecutable) {
  TempFolder dir;
  WriteFile(dir.File("f"), "");
  ASSERT_EQ(::chmod(dir.File("f").c_str(), 0644), 0);
  // The expected modes below depend on the umask, so it is fixed here. It belongs to the whole
  // process and is put back before the test ends.
  mode_t saved = ::umask(022);
  SetFileReadOnly(LocationAt(dir.File("f")), true);
  EXPECT_EQ(ModeOf(dir.File("f")) & 07777, 0444u);
  SetFileReadOnly(LocationAt(dir.File("f")), false);
  // Write permission returns only where the mask allows it: 0222 & ~022 = 0200, and 0444 | 0200 =
  // 0644.
  EXPECT_EQ(ModeOf(dir.File("f")) & 07777, 0644u);  // the mask's group and other bits stay off
  SetFileExecutable(LocationAt(dir.File("f")), true);
  // The mask 022 holds no execute bits, so all three are added: 0644 | 0111 = 0755.
  EXPECT_EQ(ModeOf(dir.File("f")) & 07777, 0755u);
  SetFileExecutable(LocationAt(dir.File("f")), false);
  EXPECT_EQ(ModeOf(dir.File("f")) & 07777, 0644u);
  EXPECT_EQ(UnixPlatform::CurrentFileCreationMask(), mode_t(022));
  ::umask(saved);
  UnixPlatform::Chmod(LocationAt(dir.File("f")), 0600);
  EXPECT_EQ(ModeOf(dir.File("f")) & 07777, 0600u);
  EXPECT_THROW(SetFileReadOnly(FileLocation(), true), EmptyFileLocationError);
  EXPECT_THROW(SetFileReadOnly(LocationAt(dir.File("missing")), true), FileNotFoundError);
}

TEST(CalculateFreeSpace, AgreesWithStatvfsAndFailsLoudly) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  // Other work on the machine moves the free count: ours must fall between two outside
  // readings taken around it, and a still moment comes within a few tries.
  auto outside = [] {
    return std::stoull(CheckedOutput(
        "python3 -c 'import os,sys; s=os.statvfs(sys.argv[1]); print(s.f_frsize*s.f_bfree)' " +
        ShellQuote("/dev/shm")));
  };
  bool agreed = false;
  uint64_t before = 0, ours = 0, after = 0;
  for (int attempt = 0; attempt < 50 && !agreed; ++attempt) {
    before = outside();
    ours = CalculateFreeSpace(LocationAt("/dev/shm"));
    after = outside();
    // The free count may rise or fall between the readings, hence min and max: with 1000 before
    // and 900 after, 950 agrees and 1100 leads to another try.
    agreed = std::min(before, after) <= ours && ours <= std::max(before, after);
  }
  EXPECT_TRUE(agreed) << before << " " << ours << " " << after;
  EXPECT_THROW(CalculateFreeSpace(LocationAt(dir.File("missing"))), FileNotFoundError);
}

// A small file system of its own, filled up.
class FullFileSystem : public ::testing::Test {
 protected:
  // Mounting usually needs privileges. A skip here keeps the test body from running, but TearDown
  // still runs, so mounted_ records whether there is anything to unmount.
  void SetUp() override {
    mountPoint_ = dir_.File("mnt");
    MakeDir(mountPoint_);
    if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    mounted_ = true;
  }
  // Runs before the members are destroyed, so the tmpfs is gone by the time dir_ removes its
  // folder.
  void TearDown() override {
    if (mounted_)
      ::umount(mountPoint_.c_str());
  }
  TempFolder dir_;
  std::string mountPoint_;
  bool mounted_ = false;
};

TEST_F(FullFileSystem, CopyThatDoesNotFitFails) {
  EXPECT_LE(CalculateFreeSpace(LocationAt(mountPoint_)), uint64_t(64 * 1024));
  // Four times the size of the mounted file system, so the copy must run out of space.
  WriteFile(dir_.File("big"), std::string(256 * 1024, 'x'));
  EXPECT_THROW(CopyFile(LocationAt(dir_.File("big")), LocationAt(mountPoint_ + "/big")),
               FileDiskFullError);
  // The space was used up: what is free now is less than a page.
  EXPECT_LT(CalculateFreeSpace(LocationAt(mountPoint_)), uint64_t(4096));
  ForceNonexistence(LocationAt(mountPoint_ + "/big"));
  EXPECT_GT(CalculateFreeSpace(LocationAt(mountPoint_)), uint64_t(32 * 1024));
}

TEST_F(FullFileSystem, MoveAcrossIntoAFullFileSystemKeepsTheSource) {
  WriteFile(dir_.File("big"), std::string(256 * 1024, 'y'));
  // A move between file systems copies first, so the source may be removed only once the copy is
  // complete; here it never is.
  EXPECT_THROW(MoveFile(LocationAt(dir_.File("big")), LocationAt(mountPoint_ + "/big")),
               FileDiskFullError);
  EXPECT_EQ(ReadFile(dir_.File("big")).size(), 256u * 1024);
}

}  // namespace

}  // namespace orv::files
