/*
 * Checks file items against the stat tool and against entries made in a temporary folder: types,
 * links, missing paths, equality, times, retries and checksums. Failures of utimes are injected by
 * a link-time wrapper driven by two globals, and the pause between retries is replaced by a
 * recorder, so the retry tests run without waiting. Those globals and the pause function outlive a
 * test, so the tests that change them put them back at the end.
 */
#include "foundation/files/file_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/files/file_errors.h"
#include "foundation/files/retry.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

namespace {

// Runs stat with the given format and strips the trailing newlines, so the result compares
// directly with a built string.
std::string Stat(const std::string& format, const std::string& path) {
  std::string out = CheckedOutput("stat -c " + ShellQuote(format) + " " + ShellQuote(path));
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

// Reads the status but drops the error number, which lets a test hold a dangling link; the
// portable constructor would raise for it.
UnixPlatform::FileItem Unread(const std::string& path) {
  UnixPlatform::FileItem item(LocationAt(path));
  item.ReadStatus();
  return item;
}

// The test is linked with -Wl,--wrap=utimes: the item's utimes comes here and fails with
// g_utimesError while g_utimesFailures lasts, then reaches the real call.
int g_utimesFailures = 0;
int g_utimesError = 0;

}  // namespace

}  // namespace orv::files

// The linker binds this name to the real utimes. C linkage is needed because --wrap works on the
// plain symbol name.
extern "C" int __real_utimes(const char* path, const struct timeval times[2]);

extern "C" int __wrap_utimes(const char* path, const struct timeval times[2]) {
  using namespace orv::files;
  // Each injected failure uses up one count, so a count of 2 fails two calls and lets the third
  // reach the file.
  if (g_utimesFailures > 0) {
    --g_utimesFailures;
    errno = g_utimesError;
    return -1;
  }
  return __real_utimes(path, times);
}

namespace orv::files {

namespace {

// The pauses asked for, in milliseconds and in order; a test clears it before it counts.
std::vector<unsigned> g_pauses;
void RecordPause(unsigned ms) {
  g_pauses.push_back(ms);
}

// Turns each retry report into a short string, so a test can compare the whole sequence at once. "
// two" would show that a second location was passed; the time setter passes none.
class Log : public FileRetryLog {
 public:
  void LogRetrySuccess(const UStringRef<UTF8>&, const FileLocation*, const FileLocation* second,
                       uint32_t attempt) const override {
    events.push_back("success " + std::to_string(attempt) + (second ? " two" : ""));
  }
  void LogRetryFailure(const UStringRef<UTF8>& operation, const FileLocation*,
                       const FileLocation* second, uint32_t attempt) const override {
    events.push_back(
        "failure " + std::to_string(attempt) + " " +
        std::string(reinterpret_cast<const char*>(operation.begin()), operation.SizeInUnits()) +
        (second ? " two" : ""));
  }
  // Mutable because the logging methods are const.
  mutable std::vector<std::string> events;
};

}  // namespace

TEST(FileItem, RecordMatchesStat) {
  ORV_REQUIRE_TOOL("stat");
  TempFolder dir;
  WriteFile(dir.File("f"), "hello");
  FileItem item(LocationAt(dir.File("f")));
  EXPECT_EQ(item.Info().Kind(), UnixPlatform::kStatusPresent);
  EXPECT_TRUE(item.IsFile());
  EXPECT_FALSE(item.IsDirectory());
  const struct stat& st = item.Info().TargetStatus();
  EXPECT_EQ(std::to_string(st.st_size) + " " + std::to_string(st.st_ino) + " " +
                std::to_string(item.ModificationTime().Microseconds() / 1000000) + " " +
                std::to_string(item.Info().AccessTime().Microseconds() / 1000000),
            Stat("%s %i %Y %X", dir.File("f")));
  // The record's nanoseconds are dropped, so no fraction may show even if the file system stores
  // one.
  EXPECT_EQ(item.ModificationTime().Microseconds() % 1000000, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.Name().NameURef().begin()),
                        item.Name().NameURef().SizeInUnits()),
            "f");
}

TEST(FileItem, KindsOfEntries) {
  ORV_REQUIRE_TOOL("stat");
  TempFolder dir;
  WriteFile(dir.File("file"), "x");
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("file", dir.File("tofile").c_str()), 0);
  ASSERT_EQ(symlink("folder", dir.File("tofolder").c_str()), 0);
  struct Case {
    std::string path;
    int kind;
    const char* type;  // as stat -L %F names it
    bool file, folder, dev, fifo;
  } cases[] = {
      {dir.File("file"), 0, "regular file", true, false, false, false},
      {dir.File("folder"), 0, "directory", false, true, false, false},
      {dir.File("fifo"), 0, "fifo", false, false, false, true},
      {dir.File("tofile"), 1, "regular file", true, false, false, false},
      {dir.File("tofolder"), 1, "directory", false, true, false, false},
      {"/dev/null", 0, "character special file", false, false, true, false},
  };
  // Links expect the type of their target, which is why the tool is run with -L.
  for (const Case& c : cases) {
    FileItem item(LocationAt(c.path));
    EXPECT_EQ(item.Info().Kind(), c.kind) << c.path;
    std::string type = CheckedOutput("stat -L -c %F " + ShellQuote(c.path));
    EXPECT_EQ(type, std::string(c.type) + "\n") << c.path;
    EXPECT_EQ(item.IsFile(), c.file) << c.path;
    EXPECT_EQ(item.IsDirectory(), c.folder) << c.path;
    EXPECT_EQ(item.IsDev(), c.dev) << c.path;
    EXPECT_EQ(item.IsFifo(), c.fifo) << c.path;
    EXPECT_FALSE(item.IsSocket()) << c.path;
  }
  // The link status of a link is the link's own.
  FileItem link(LocationAt(dir.File("tofile")));
  EXPECT_TRUE(S_ISLNK(link.Info().LinkStatus().st_mode));
  EXPECT_EQ(std::to_string(link.Info().LinkStatus().st_ino), Stat("%i", dir.File("tofile")));
}

TEST(FileItem, MissingEntriesAndDanglingLinks) {
  TempFolder dir;
  WriteFile(dir.File("file"), "x");
  ASSERT_EQ(symlink("nowhere", dir.File("dangling").c_str()), 0);
  EXPECT_THROW(FileItem(LocationAt(dir.File("missing"))), FileNotFoundError);
  EXPECT_THROW(FileItem(LocationAt(dir.File("missing/below"))), FileNotFoundError);
  // A plain file used as a folder fails with ENOTDIR, not ENOENT, and so raises a different class
  // from the case above.
  EXPECT_THROW(FileItem(LocationAt(dir.File("file/below"))), DirectoryNotFoundError);
  EXPECT_THROW(FileItem(LocationAt(dir.File("dangling"))), FileNotFoundError);

  UnixPlatform::FileItem dangling = Unread(dir.File("dangling"));
  EXPECT_EQ(dangling.Info().Kind(), UnixPlatform::kStatusBrokenLink);
  EXPECT_FALSE(dangling.IsFile());
  EXPECT_FALSE(dangling.IsDirectory());
  EXPECT_FALSE(dangling.IsDev());
  EXPECT_FALSE(dangling.MustReportError(true));
  EXPECT_TRUE(dangling.MustReportError(false));
  EXPECT_TRUE(dangling.HandleTryToGetError(true));
  // The error passed in does not matter once the dangling link is accepted.
  EXPECT_NO_THROW(dangling.HandleGetError(ENOENT, true));
  EXPECT_THROW(dangling.HandleGetError(ENOENT, false), FileNotFoundError);
  FileItem copy(dangling);  // a copy reads nothing
  EXPECT_EQ(copy.Info().Kind(), UnixPlatform::kStatusBrokenLink);
}

TEST(FileItem, WithoutStatus) {
  UnixPlatform::FileItem none(LocationAt("/tmp/whatever"));
  EXPECT_EQ(none.Info().Kind(), UnixPlatform::kStatusNone);
  EXPECT_THROW(none.IsFile(), FileItemError);
  EXPECT_THROW(none.IsSocket(), FileItemError);
  EXPECT_THROW(none.ModificationTime(), FileItemError);
  EXPECT_THROW(none.SetModificationTime(Instant(0)), InvalidStats);
  // A record without status is not even equal to itself.
  EXPECT_FALSE(none.Info() == none.Info());
}

TEST(FileItem, RecordsOfAnUnchangedFileAreEqual) {
  TempFolder dir;
  WriteFile(dir.File("f"), "x");
  FileItem a(LocationAt(dir.File("f")));
  FileItem b(LocationAt(dir.File("f")));
  EXPECT_TRUE(a.Info() == b.Info());
  // The size goes from 1 to 6 bytes, so the records differ even if both writes get the same time
  // stamp.
  WriteFile(dir.File("f"), "longer");
  FileItem c(LocationAt(dir.File("f")));
  EXPECT_TRUE(a.Info() != c.Info());
}

TEST(FileItem, SetModificationTimeKeepsWholeSeconds) {
  ORV_REQUIRE_TOOL("stat");
  TempFolder dir;
  WriteFile(dir.File("f"), "x");
  FileItem item(LocationAt(dir.File("f")));
  // Taken before the change, to show that setting the modification time puts the access second
  // back.
  const std::string access = Stat("%X", dir.File("f"));
  item.SetModificationTime(Instant(1999999));
  EXPECT_EQ(item.ModificationTime().Microseconds(), 1000000);
  EXPECT_EQ(Stat("%Y %X", dir.File("f")), "1 " + access);
  // A fresh item shows that the second reached the disk and not just the first item's record.
  EXPECT_EQ(FileItem(LocationAt(dir.File("f"))).ModificationTime().Microseconds(), 1000000);

  item.SetModificationTime(Instant(-1500000));  // truncated toward zero
  EXPECT_EQ(Stat("%Y", dir.File("f")), "-1");

  // The copy keeps its status after the file is removed, so the failure comes from utimes and not
  // from the check for a missing status.
  UnixPlatform::FileItem gone = item;
  ASSERT_EQ(unlink(dir.File("f").c_str()), 0);
  EXPECT_THROW(gone.SetModificationTime(Instant(0)), FileNotFoundError);
}

TEST(FileItem, SetModificationTimeWithRetry) {
  ORV_REQUIRE_TOOL("stat");
  TempFolder dir;
  WriteFile(dir.File("f"), "x");
  // The previous pause function is kept and put back at the end, so later tests do not run with
  // the recorder.
  FileRetryPauseFunction previous = SetFileRetryPause(RecordPause);
  g_pauses.clear();
  FileItem item(LocationAt(dir.File("f")));
  Log log;
  item.SetModificationTimeWithRetry(Instant(5000000), log);
  EXPECT_TRUE(log.events.empty());
  EXPECT_TRUE(g_pauses.empty());
  EXPECT_EQ(Stat("%Y", dir.File("f")), "5");

  // A missing file cannot come back by waiting: no retry, and a first-attempt failure is
  // not logged.
  ASSERT_EQ(unlink(dir.File("f").c_str()), 0);
  EXPECT_THROW(item.SetModificationTimeWithRetry(Instant(0), log), FileNotFoundError);
  EXPECT_TRUE(log.events.empty());
  EXPECT_TRUE(g_pauses.empty());
  SetFileRetryPause(previous);
}

TEST(FileItem, SetModificationTimeWithRetryRetriesOnlyFailuresThatCanPass) {
  ORV_REQUIRE_TOOL("stat");
  TempFolder dir;
  WriteFile(dir.File("f"), "x");
  FileRetryPauseFunction previous = SetFileRetryPause(RecordPause);
  FileItem item(LocationAt(dir.File("f")));
  struct Case {
    int error;
    int failures;
    const char* raised;  // nullptr: succeeds
    std::vector<unsigned> pauses;
    std::vector<std::string> events;
  } cases[] = {
      {EIO, 2, nullptr, {16, 32}, {"success 3"}},
      {EIO,
       100,
       "FileIOError",
       {16, 32, 64, 128, 256, 512, 1024},
       {"failure 8 SetModificationTime"}},
      {EBUSY, 7, nullptr, {16, 32, 64, 128, 256, 512, 1024}, {"success 8"}},
      {EACCES, 100, "FilePermissionError", {}, {}},
      {ENOENT, 100, "FileNotFoundError", {}, {}},
  };
  for (const Case& c : cases) {
    g_pauses.clear();
    g_utimesError = c.error;
    // A count of 100 outlasts the eight attempts; what is left is overwritten by the next case and
    // cleared after the loop.
    g_utimesFailures = c.failures;
    Log log;
    std::string raised;
    try {
      item.SetModificationTimeWithRetry(Instant(7000000), log);
    } catch (const FileIOError& e) {
      // typeid on the reference gives the class actually thrown, so a FilePermissionError caught
      // here is still told apart from a plain FileIOError.
      raised = ClassNameOf(typeid(e));
    }
    EXPECT_EQ(raised, c.raised ? c.raised : "") << c.error;
    EXPECT_EQ(g_pauses, c.pauses) << c.error;
    EXPECT_EQ(log.events, c.events) << c.error;
    if (!c.raised) {
      EXPECT_EQ(Stat("%Y", dir.File("f")), "7") << c.error;
    }
  }
  g_utimesFailures = 0;
  SetFileRetryPause(previous);
}

TEST(FileItem, TimesOnThisPlatform) {
  // The negative values and the ones with a fraction would change if either conversion rounded to
  // whole seconds.
  for (int64_t t : {int64_t(0), int64_t(-1), int64_t(-1999999), int64_t(1234567890123456)}) {
    EXPECT_EQ(UnixPlatform::FileItem::RoundToFileSystem(Instant(t)).Microseconds(), t);
    EXPECT_EQ(UnixPlatform::InstantToFileTime(Instant(t)), t);
    EXPECT_EQ(UnixPlatform::FileTimeToInstant(t).Microseconds(), t);
  }
  EXPECT_EQ(UnixPlatform::FileItem::GetTimeBias(), 0);
}

TEST(FileItem, Checksum) {
  TempFolder dir;
  WriteFile(dir.File("digits"), "123456789");
  WriteFile(dir.File("empty"), "");
  EXPECT_EQ(FileItem(LocationAt(dir.File("digits"))).Checksum(), 0xFC891918u);
  // With no input the start value of all ones meets the final inversion, which gives 0.
  EXPECT_EQ(FileItem(LocationAt(dir.File("empty"))).Checksum(), 0u);
  // The item is made while the file exists, so the exception shows that Checksum opens the path
  // anew.
  FileItem item(LocationAt(dir.File("digits")));
  ASSERT_EQ(unlink(dir.File("digits").c_str()), 0);
  EXPECT_THROW(item.Checksum(), FileNotFoundError);
}

}  // namespace orv::files
