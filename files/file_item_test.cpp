#include "files/file_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/file_errors.h"
#include "files/retry.h"
#include "testing/test_support.h"

namespace {

FileLocation Loc(const std::string& path) {
  auto p = reinterpret_cast<const uint8_t*>(path.data());
  return FileLocation(UStringRef<UTF8>(p, p + path.size()));
}

std::string Stat(const std::string& format, const std::string& path) {
  std::string out = CommandOutput("stat -c " + ShellQuote(format) + " " + ShellQuote(path));
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

UnixPlatform::FileItem Unread(const std::string& path) {
  UnixPlatform::FileItem item(Loc(path));
  item.ReadStatus();
  return item;
}

std::vector<unsigned> g_pauses;
void RecordPause(unsigned ms) {
  g_pauses.push_back(ms);
}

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
  mutable std::vector<std::string> events;
};

}  // namespace

TEST(FileItem, RecordMatchesStat) {
  TempFolder dir;
  WriteFile(dir.File("f"), "hello");
  FileItem item(Loc(dir.File("f")));
  EXPECT_EQ(item.Info().Kind(), UnixPlatform::kStatusPresent);
  EXPECT_TRUE(item.IsFile());
  EXPECT_FALSE(item.IsDirectory());
  const struct stat& st = item.Info().TargetStatus();
  EXPECT_EQ(std::to_string(st.st_size) + " " + std::to_string(st.st_ino) + " " +
                std::to_string(item.ModificationTime().Microseconds() / 1000000) + " " +
                std::to_string(item.Info().AccessTime().Microseconds() / 1000000),
            Stat("%s %i %Y %X", dir.File("f")));
  EXPECT_EQ(item.ModificationTime().Microseconds() % 1000000, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.Name().NameURef().begin()),
                        item.Name().NameURef().SizeInUnits()),
            "f");
}

TEST(FileItem, KindsOfEntries) {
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
  for (const Case& c : cases) {
    FileItem item(Loc(c.path));
    EXPECT_EQ(item.Info().Kind(), c.kind) << c.path;
    std::string type = CommandOutput("stat -L -c %F " + ShellQuote(c.path));
    EXPECT_EQ(type, std::string(c.type) + "\n") << c.path;
    EXPECT_EQ(item.IsFile(), c.file) << c.path;
    EXPECT_EQ(item.IsDirectory(), c.folder) << c.path;
    EXPECT_EQ(item.IsDev(), c.dev) << c.path;
    EXPECT_EQ(item.IsFifo(), c.fifo) << c.path;
    EXPECT_FALSE(item.IsSocket()) << c.path;
  }
  // The link status of a link is the link's own.
  FileItem link(Loc(dir.File("tofile")));
  EXPECT_TRUE(S_ISLNK(link.Info().LinkStatus().st_mode));
  EXPECT_EQ(std::to_string(link.Info().LinkStatus().st_ino), Stat("%i", dir.File("tofile")));
}

TEST(FileItem, MissingEntriesAndDanglingLinks) {
  TempFolder dir;
  WriteFile(dir.File("file"), "x");
  ASSERT_EQ(symlink("nowhere", dir.File("dangling").c_str()), 0);
  EXPECT_THROW(FileItem(Loc(dir.File("missing"))), FileNotFoundError);
  EXPECT_THROW(FileItem(Loc(dir.File("missing/below"))), FileNotFoundError);
  EXPECT_THROW(FileItem(Loc(dir.File("file/below"))), DirectoryNotFoundError);
  EXPECT_THROW(FileItem(Loc(dir.File("dangling"))), FileNotFoundError);

  UnixPlatform::FileItem dangling = Unread(dir.File("dangling"));
  EXPECT_EQ(dangling.Info().Kind(), UnixPlatform::kStatusBrokenLink);
  EXPECT_FALSE(dangling.IsFile());
  EXPECT_FALSE(dangling.IsDirectory());
  EXPECT_FALSE(dangling.IsDev());
  EXPECT_FALSE(dangling.MustReportError(true));
  EXPECT_TRUE(dangling.MustReportError(false));
  EXPECT_TRUE(dangling.HandleTryToGetError(true));
  EXPECT_NO_THROW(dangling.HandleGetError(ENOENT, true));
  EXPECT_THROW(dangling.HandleGetError(ENOENT, false), FileNotFoundError);
  FileItem copy(dangling);  // a copy reads nothing
  EXPECT_EQ(copy.Info().Kind(), UnixPlatform::kStatusBrokenLink);
}

TEST(FileItem, WithoutStatus) {
  UnixPlatform::FileItem none(Loc("/tmp/whatever"));
  EXPECT_EQ(none.Info().Kind(), UnixPlatform::kStatusNone);
  EXPECT_THROW(none.IsFile(), FileItemError);
  EXPECT_THROW(none.IsSocket(), FileItemError);
  EXPECT_THROW(none.ModificationTime(), FileItemError);
  EXPECT_THROW(none.SetModificationTime(Instant(0)), InvalidStats);
  EXPECT_FALSE(none.Info() == none.Info());
}

TEST(FileItem, RecordsOfAnUnchangedFileAreEqual) {
  TempFolder dir;
  WriteFile(dir.File("f"), "x");
  FileItem a(Loc(dir.File("f")));
  FileItem b(Loc(dir.File("f")));
  EXPECT_TRUE(a.Info() == b.Info());
  WriteFile(dir.File("f"), "longer");
  FileItem c(Loc(dir.File("f")));
  EXPECT_TRUE(a.Info() != c.Info());
}

TEST(FileItem, SetModificationTimeKeepsWholeSeconds) {
  TempFolder dir;
  WriteFile(dir.File("f"), "x");
  FileItem item(Loc(dir.File("f")));
  const std::string access = Stat("%X", dir.File("f"));
  item.SetModificationTime(Instant(1999999));
  EXPECT_EQ(item.ModificationTime().Microseconds(), 1000000);
  EXPECT_EQ(Stat("%Y %X", dir.File("f")), "1 " + access);
  EXPECT_EQ(FileItem(Loc(dir.File("f"))).ModificationTime().Microseconds(), 1000000);

  item.SetModificationTime(Instant(-1500000));  // truncated toward zero
  EXPECT_EQ(Stat("%Y", dir.File("f")), "-1");

  UnixPlatform::FileItem gone = item;
  ASSERT_EQ(unlink(dir.File("f").c_str()), 0);
  EXPECT_THROW(gone.SetModificationTime(Instant(0)), FileNotFoundError);
}

TEST(FileItem, SetModificationTimeWithRetry) {
  TempFolder dir;
  WriteFile(dir.File("f"), "x");
  FileRetryPauseFunction previous = SetFileRetryPause(RecordPause);
  g_pauses.clear();
  FileItem item(Loc(dir.File("f")));
  Log log;
  item.SetModificationTimeWithRetry(Instant(5000000), log);
  EXPECT_TRUE(log.events.empty());
  EXPECT_TRUE(g_pauses.empty());
  EXPECT_EQ(Stat("%Y", dir.File("f")), "5");

  ASSERT_EQ(unlink(dir.File("f").c_str()), 0);
  EXPECT_THROW(item.SetModificationTimeWithRetry(Instant(0), log), FileNotFoundError);
  EXPECT_EQ(log.events, (std::vector<std::string>{"failure 8 SetModificationTime"}));
  EXPECT_EQ(g_pauses, (std::vector<unsigned>{16, 32, 64, 128, 256, 512, 1024}));
  SetFileRetryPause(previous);
}

TEST(FileItem, TimesOnThisPlatform) {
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
  EXPECT_EQ(FileItem(Loc(dir.File("digits"))).Checksum(), 0xFC891918u);
  EXPECT_EQ(FileItem(Loc(dir.File("empty"))).Checksum(), 0u);
  FileItem item(Loc(dir.File("digits")));
  ASSERT_EQ(unlink(dir.File("digits").c_str()), 0);
  EXPECT_THROW(item.Checksum(), FileNotFoundError);
}
