/*
 * Exercises the data lock through real lock files in a temporary folder, against holders in this
 * process and in others. LockHolder runs a Python child that takes a lock and keeps it until
 * released; Probe and LocksOn then ask from outside what the kernel sees. Waiting runs on fake
 * time: the fixture installs FakeNow and FakePause, so every pause of the lock advances the clock
 * and may call onPause, where a test changes the situation in mid-wait. These hooks and counters
 * are globals, which SetUp resets before each test.
 */
#include "foundation/settings/folder_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <sstream>
#include <string>
#include <typeinfo>

#include "foundation/files/file_errors.h"
#include "testing/foundation/test_support.h"

// Passed to the spawned Python child, so that it runs with this process's environment.
extern char** environ;

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

namespace {

std::string P(const FileLocation& location) {
  return StringOf(location.PathRef());
}

// Permission bits only, without the file type. A file that cannot be examined gives 0, which no
// expected mode here equals.
unsigned Mode(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The count includes the entries "." and ".." and the descriptor opendir itself uses, so only the
// difference between two calls means anything.
int OpenDescriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (::readdir(dir) != nullptr)
    ++count;
  ::closedir(dir);
  return count;
}

// A second process that holds a lock through Python's fcntl until it is let go: a whole-file
// lock of the kind ("ofd": F_OFD_SETLKW, "posix": F_SETLKW) and mode ("write", "read").
constexpr char kHolder[] = R"(
import fcntl, os, struct, sys
path, kind, mode = sys.argv[1:4]
fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)
kinds = {'ofd': fcntl.F_OFD_SETLKW, 'posix': fcntl.F_SETLKW}
modes = {'write': fcntl.F_WRLCK, 'read': fcntl.F_RDLCK}
fcntl.fcntl(fd, kinds[kind], struct.pack('hhqqi', modes[mode], 0, 0, 0, 0))
print('locked', flush=True)
sys.stdin.readline()
)";

// Asks, from a separate process, whether an exclusive lock could be taken at once.
constexpr char kProbe[] = R"(
import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDWR)
try:
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack('hhqqi', fcntl.F_WRLCK, 0, 0, 0, 0))
    print('free')
except OSError:
    print('busy')
)";

// Owns the child and this process's ends of two pipes: one whose closing ends the child, one on
// which the child reports that it has the lock.
class LockHolder {
 public:
  LockHolder(const std::string& path, const char* kind, const char* mode) {
    int in[2], out[2];
    // Close-on-exec keeps these four descriptors out of the child, which gets only the copies made
    // as its 0 and 1. If it inherited the write end of its own input, closing toChild_ would never
    // give it end of file and Release would hang.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string p = path;
    const char* argv[] = {"python3", "-c", kHolder, p.c_str(), kind, mode, nullptr};
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    // Blocks until the holder reports its lock.
    char line[16] = {};
    std::size_t got = 0;
    // "locked" and its newline make 7 bytes, and a pipe may hand them over in pieces. A child that
    // dies early gives end of file, since this process has closed its own copy of the write end.
    while (got < 7) {
      ssize_t n = ::read(fromChild_, line + got, 7 - got);
      if (n <= 0)
        throw std::runtime_error("holder ended before locking");
      got += std::size_t(n);
    }
    if (std::string(line, 6) != "locked")
      throw std::runtime_error("holder said " + std::string(line));
  }
  ~LockHolder() { Release(); }

  // Ends the holder and waits for it: its lock is gone afterwards.
  void Release() {
    // Makes a second call harmless: a test may release early and the destructor calls again.
    if (pid_ == -1)
      return;
    ::close(toChild_);
    ::close(fromChild_);
    // Closing the child's input ended its readline, so it exits and the kernel drops its lock;
    // waiting for the exit makes that certain before the caller goes on.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};

std::string Probe(const std::string& path) {
  std::string answer = CheckedOutput("python3 -c " + ShellQuote(kProbe) + " " + ShellQuote(path));
  // Cuts the newline that print adds: "busy\n" becomes "busy".
  return answer.substr(0, answer.find('\n'));
}

// lslocks' rows for the file (its device and inode): "OFDLCK WRITE" and the like.
std::string LocksOn(const std::string& path);

// Whether lslocks shows a lock of that type and mode on the file (other holders' locks on
// other files may share an inode number on file systems that do not keep them unique).
// lslocks has been seen to leave a row out while many other processes' locks came and went,
// so a lock that does not show is looked for again a few times before the answer is no.
::testing::AssertionResult Shows(const std::string& path, const std::string& lock) {
  // An expected absence costs all five look-ups, while a lock that is found ends the loop at once.
  // After a failure, rows holds the last look-up.
  std::string rows;
  for (int attempt = 0; attempt < 5; ++attempt) {
    rows = LocksOn(path);
    if (rows.find(lock) != std::string::npos)
      return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "lslocks shows \"" << rows << "\" on " << path << ":\n"
                                       << CommandOutput("lslocks");
}

std::string LocksOn(const std::string& path) {
  struct stat status;
  // The text returned for a missing file contains no lock type or mode, so a search for one fails
  // as it should.
  if (::stat(path.c_str(), &status) != 0)
    return "<no file>";
  const std::string inode = std::to_string(status.st_ino);
  // Inode numbers are unique only within one file system, so the device is compared as well, in
  // the major:minor form that lslocks prints.
  const std::string device =
      std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
  std::istringstream rows(CheckedOutput("lslocks --raw --noheadings -o TYPE,MODE,INODE,MAJ:MIN"));
  std::string type, mode, node, where, found;
  // Takes four words per row. Two locks on the file come out joined, such as "OFDLCK WRITE;POSIX
  // READ".
  while (rows >> type >> mode >> node >> where)
    if (node == inode && where == device)
      found += (found.empty() ? "" : ";") + type + " " + mode;
  return found;
}

// A clock that moves only when the lock pauses, and a record of the pauses.
int64_t fakeMicroseconds = 0;
unsigned pauses = 0;
unsigned longestPause = 0;
// Called after each pause with the number of pauses so far, counted from 1.
std::function<void(unsigned)> onPause;

Instant FakeNow() {
  return Instant(1700000000000000LL + fakeMicroseconds);
}

// Advances the clock instead of sleeping, so a wait of 10 seconds passes in almost no real time.
// The clock moves before onPause runs, which lets the callback override the new time.
void FakePause(unsigned milliseconds) {
  ++pauses;
  longestPause = std::max(longestPause, milliseconds);
  fakeMicroseconds += int64_t(milliseconds) * 1000;
  if (onPause)
    onPause(pauses);
}

class FolderLock : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeMicroseconds = 0;
    pauses = longestPause = 0;
    onPause = nullptr;
    folder_lock_internal::SetLockWaitClock(&FakeNow);
    folder_lock_internal::SetLockWaitPause(&FakePause);
  }
  void TearDown() override {
    folder_lock_internal::SetLockWaitClock(nullptr);
    folder_lock_internal::SetLockWaitPause(nullptr);
    // The callback may refer to locals of the test that has just ended, so it must not outlive it.
    onPause = nullptr;
  }

  LockingDataLocation Data(const std::string& name) const {
    return LockingDataLocation(LocationAt(dir.File(name)));
  }

  // gtest builds a new fixture object for each test, so no test finds lock files left by another.
  TempFolder dir;
};

TEST_F(FolderLock, LockFilesAndDirectoryLockLocations) {
  const LockingDataLocation data = Data("c");
  EXPECT_EQ(P(data.WriteLockFile()), dir.File("c.write"));
  EXPECT_EQ(P(data.ReadLockFile()), dir.File("c.read"));

  // A folder's lock lies beside the folder, not in it. The folder itself, a file in it and a name
  // missing from it must all lead to the same lock.
  ASSERT_EQ(::mkdir(dir.File("b").c_str(), 0755), 0);
  WriteFile(dir.File("b/c.txt"), "");
  EXPECT_EQ(P(LockingDataLocation::MakeDirectoryLockLocation(Data("b"))),
            dir.File("b__DirectoryLock"));
  EXPECT_EQ(P(LockingDataLocation::MakeDirectoryLockLocation(Data("b/c.txt"))),
            dir.File("b__DirectoryLock"));
  EXPECT_EQ(P(LockingDataLocation::MakeDirectoryLockLocation(Data("b/missing"))),
            dir.File("b__DirectoryLock"));
  EXPECT_EQ(
      P(LockingDataLocation::MakeDirectoryLockLocation(LockingDataLocation(FileLocation(U8("/"))))),
      "/__DirectoryLock");
}

TEST_F(FolderLock, TheWriteLockIsAnOpenFileDescriptionLockOthersSee) {
  ORV_REQUIRE_TOOL("python3", "lslocks");
  // A zero mask takes nothing away from the mode given at creation. Under a mask of 077 even a
  // request for 0666 would yield 0600 and hide the mistake. The mask belongs to the whole process,
  // so it is put back before any assertion can leave the test.
  const mode_t mask = ::umask(0);  // lock files are 0600 whatever the mask
  FileWriteLock lock(Data("data"), TimeInterval::Greatest());
  ::umask(mask);
  ASSERT_TRUE(lock.IsLocked());
  EXPECT_EQ(Mode(dir.File("data.write")), 0600u);
  EXPECT_EQ(Mode(dir.File("data.read")), 0600u);
  EXPECT_TRUE(Shows(dir.File("data.write"), "OFDLCK WRITE"));
  // Taking the write lock also creates the read file, but leaves no lock on it.
  EXPECT_FALSE(Shows(dir.File("data.read"), "OFDLCK"));
  EXPECT_EQ(Probe(dir.File("data.write")), "busy");
  EXPECT_FALSE(Data("data").IsDataWriteLocked());  // the process's own lock does not show
  EXPECT_TRUE(lock.Lock(TimeInterval::Zero()));    // held: true at once

  // Closing another descriptor of the lock file releases nothing.
  int other = ::open(dir.File("data.write").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_NE(other, -1);
  ::close(other);
  // A classic record lock would be gone by now, because closing any descriptor of a file drops the
  // process's record locks on it. A lock of the open file description stays.
  EXPECT_EQ(Probe(dir.File("data.write")), "busy");

  lock.Unlock();
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_FALSE(Shows(dir.File("data.write"), "WRITE"));
  EXPECT_EQ(Probe(dir.File("data.write")), "free");
}

TEST_F(FolderLock, AnotherHolderMakesLockWaitForTheTimeOut) {
  ORV_REQUIRE_TOOL("python3", "lslocks");
  LockHolder holder(dir.File("data.write"), "ofd", "write");
  EXPECT_TRUE(Shows(dir.File("data.write"), "OFDLCK WRITE"));
  EXPECT_TRUE(Data("data").IsDataWriteLocked());
  EXPECT_FALSE(Data("data").IsDataReadLocked());

  // Counted after the holder has started, since its two pipe ends are open in this process too.
  const int before = OpenDescriptors();
  FileWriteLock lock;
  EXPECT_FALSE(lock.Lock(Data("data"), TimeInterval::Second() * 10));
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_EQ(OpenDescriptors(), before);   // both lock files closed
  // The wait ends only once the clock has passed the limit, so the last pause overshoots it, here
  // by at most 50 milliseconds.
  EXPECT_GT(fakeMicroseconds, 10000000);  // a little over 10 seconds
  EXPECT_LE(fakeMicroseconds, 10000000 + 50000);
  EXPECT_LE(longestPause, folder_lock_internal::kLongestPauseMilliseconds);
  // More than 200 pauses within at most 10.05 seconds also means that they averaged no more than
  // 50 milliseconds.
  EXPECT_GT(pauses, 200u);  // it slept between tries instead of spinning

  holder.Release();
  EXPECT_FALSE(Data("data").IsDataWriteLocked());
  // No location is given: the lock still has the one from the call that timed out.
  EXPECT_TRUE(lock.Lock(TimeInterval::Second() * 10));
}

TEST_F(FolderLock, AClassicRecordLockExcludesToo) {
  ORV_REQUIRE_TOOL("python3");
  // Record locks and open file description locks conflict with each other in the kernel, so a
  // holder of the older kind must block the lock as well.
  LockHolder holder(dir.File("data.write"), "posix", "write");
  EXPECT_TRUE(Data("data").IsDataWriteLocked());
  FileWriteLock lock;
  EXPECT_FALSE(lock.Lock(Data("data"), TimeInterval::Millisecond() * 300));
}

TEST_F(FolderLock, AClockGoingBackEndsTheWait) {
  ORV_REQUIRE_TOOL("python3");
  LockHolder holder(dir.File("data.write"), "ofd", "write");
  // Each pause sets the clock back by an hour, far more than the pause added. A wait that looked
  // only for the end time would never reach it; this one must give up after the first pause.
  onPause = [](unsigned) { fakeMicroseconds -= 3600000000LL; };
  FileWriteLock lock;
  EXPECT_FALSE(lock.Lock(Data("data"), TimeInterval::Second() * 10));
  EXPECT_EQ(pauses, 1u);
}

TEST_F(FolderLock, AWriterHoldsItsLockWhileItWaitsForAReader) {
  ORV_REQUIRE_TOOL("python3", "lslocks");
  LockHolder reader(dir.File("data.read"), "ofd", "read");
  EXPECT_TRUE(Data("data").IsDataReadLocked());
  EXPECT_FALSE(Data("data").IsDataWriteLocked());
  std::string seenWhileWaiting;
  onPause = [&](unsigned n) {
    // The child is gone when Release returns, so the try after the third pause succeeds. Without
    // this release the wait, which has the greatest time limit, would not end.
    if (n == 3) {
      seenWhileWaiting = LocksOn(dir.File("data.write"));
      reader.Release();
    }
  };
  FileWriteLock lock;
  EXPECT_TRUE(lock.Lock(Data("data"), TimeInterval::Greatest()));
  // The write lock was already held during the wait, which keeps other writers out while the
  // reader finishes.
  EXPECT_NE(seenWhileWaiting.find("OFDLCK WRITE"), std::string::npos) << seenWhileWaiting;
  EXPECT_EQ(pauses, 3u);
  EXPECT_FALSE(Data("data").IsDataReadLocked());
}

TEST_F(FolderLock, LockingAnotherLocationReleasesTheFirst) {
  ORV_REQUIRE_TOOL("python3");
  FileWriteLock lock(Data("first"), TimeInterval::Greatest());
  EXPECT_EQ(Probe(dir.File("first.write")), "busy");
  EXPECT_TRUE(lock.Lock(Data("first"), TimeInterval::Zero()));  // same: only locks
  EXPECT_EQ(Probe(dir.File("first.write")), "busy");
  // A different location gives up the lock on the first one, whereas naming the same location
  // again kept it.
  EXPECT_TRUE(lock.Lock(Data("second"), TimeInterval::Greatest()));
  EXPECT_EQ(Probe(dir.File("first.write")), "free");
  EXPECT_EQ(Probe(dir.File("second.write")), "busy");
  EXPECT_EQ(P(lock.Location()), dir.File("second"));
}

// Each lock opens the file for itself, so the kernel sees two owners. Classic record locks belong
// to the process and would let both succeed.
TEST_F(FolderLock, TwoLocksOfOneProcessExcludeEachOther) {
  FileWriteLock first(Data("data"), TimeInterval::Greatest());
  FileWriteLock second;
  EXPECT_FALSE(second.Lock(Data("data"), TimeInterval::Millisecond() * 100));
  first.Unlock();
  EXPECT_TRUE(second.Lock(TimeInterval::Zero()));
}

TEST_F(FolderLock, EnsureReadWriteForUserOnly) {
  WriteFile(dir.File("data.write"), "");
  WriteFile(dir.File("data.read"), "");
  ::chmod(dir.File("data.write").c_str(), 0666);
  ::chmod(dir.File("data.read").c_str(), 0644);
  // Has neither a location nor a lock, so the call must leave the files of others alone.
  FileWriteLock unlocked;
  unlocked.EnsureReadWriteForUserOnly();  // not held: nothing
  EXPECT_EQ(Mode(dir.File("data.write")), 0666u);
  FileWriteLock lock(Data("data"), TimeInterval::Greatest());
  EXPECT_EQ(Mode(dir.File("data.write")), 0666u);  // an existing file keeps its mode
  lock.EnsureReadWriteForUserOnly();
  EXPECT_EQ(Mode(dir.File("data.write")), 0600u);
  EXPECT_EQ(Mode(dir.File("data.read")), 0600u);
}

TEST_F(FolderLock, LockFilesThatCannotBeOpened) {
  FileWriteLock lock;
  // The folder is missing, so the lock file cannot be created. The error comes at once, even with
  // the greatest time limit, instead of being waited out.
  EXPECT_THROW(lock.Lock(Data("missing/data"), TimeInterval::Greatest()), FileNotFoundError);
  EXPECT_FALSE(lock.IsLocked());
  // The link points to a name that does not exist; an open that followed it would create that
  // file.
  ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File("linked.write").c_str()), 0);
  EXPECT_THROW(lock.Lock(Data("linked"), TimeInterval::Greatest()), FileIOError);
  struct stat status;
  EXPECT_NE(::lstat(dir.File("elsewhere").c_str(), &status), 0);  // nothing made through it
  FileWriteLock empty;
  // This lock was never given a location, so there is nothing to open.
  EXPECT_THROW(empty.Lock(TimeInterval::Greatest()), EmptyFileLocationError);
}

template <class Error>
bool RaisesExactly(void (*raise)(const FileLocation&, int), int error) {
  try {
    raise(FileLocation(U8("/x")), error);
  } catch (const FileIOError& e) {
    // typeid of the reference gives the class actually thrown, so a class derived from Error does
    // not pass, as it would with a catch of Error. The number must also arrive unchanged.
    return typeid(e) == typeid(Error) && e.GetCode() == error;
  }
  return false;
}

TEST_F(FolderLock, ErrorNumbersBecomeFileErrors) {
  EXPECT_TRUE(RaisesExactly<FilePermissionError>(&FileErrors::ThrowOpenError, EPERM));
  EXPECT_TRUE(RaisesExactly<FilePermissionError>(&FileErrors::ThrowOpenError, EACCES));
  EXPECT_TRUE(RaisesExactly<FileNotFoundError>(&FileErrors::ThrowOpenError, ENOENT));
  EXPECT_TRUE(RaisesExactly<DirectoryNotFoundError>(&FileErrors::ThrowOpenError, ENOTDIR));
  EXPECT_TRUE(RaisesExactly<DirectoryNotFoundError>(&FileErrors::ThrowOpenError, ENAMETOOLONG));
  EXPECT_TRUE(RaisesExactly<FileLockError>(&FileErrors::ThrowOpenError, EAGAIN));
  EXPECT_TRUE(RaisesExactly<FileResourceError>(&FileErrors::ThrowOpenError, EMFILE));
  // Numbers without a class of their own, 0 among them, give the plain FileIOError.
  EXPECT_TRUE(RaisesExactly<FileIOError>(&FileErrors::ThrowOpenError, EINTR));
  EXPECT_TRUE(RaisesExactly<FileIOError>(&FileErrors::ThrowOpenError, 0));
  // The same number means different things by call: EAGAIN from an open is a FileLockError, from a
  // lock the general error.
  EXPECT_TRUE(RaisesExactly<FileIOError>(&FileErrors::ThrowLockError, EAGAIN));
  EXPECT_TRUE(RaisesExactly<FileIOError>(&FileErrors::ThrowLockError, ENOLCK));
}

}  // namespace

}  // namespace orv::settings
