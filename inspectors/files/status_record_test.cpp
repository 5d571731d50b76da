// The status record every filesystem object holds (UnixPlatform::UnixFileInfo): its kind,
// its result and its two status records for each kind of entry, against Python's os.lstat
// and os.stat of the same path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

#include "foundation/files/file_item.h"
#include "foundation/files/file_location.h"
#include "testing/foundation/test_support.h"

namespace orv::file_inspectors {

using namespace orv::base;
using namespace orv::files;

namespace {

// "<kind> <ino> <mode> <size>" of a status as Python reports it, or "-" when the call fails.
std::string Reference(const std::string& call, const std::string& path) {
  std::string program =
      "import os, sys\n"
      "try:\n"
      "  s = os." +
      call +
      "(os.fsencode(sys.argv[1]))\n"
      "  print(s.st_ino, s.st_mode, s.st_size, s.st_nlink)\n"
      "except OSError as e:\n"
      "  print('-', e.errno)\n";
  std::string out = CheckedOutput("python3 -c " + ShellQuote(program) + " " + ShellQuote(path));
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

std::string Of(const struct stat& s) {
  std::ostringstream out;
  out << s.st_ino << " " << s.st_mode << " " << s.st_size << " " << s.st_nlink;
  return out.str();
}

bool AllZero(const struct stat& s) {
  static const struct stat zero {};
  return std::memcmp(&s, &zero, sizeof s) == 0;
}

struct Case {
  const char* id;
  const char* entry;  // below the tree; "" is the empty path itself
  files::UnixPlatform::FileStatusKind kind;
};

const Case kCases[] = {
    {"regular", "plain", files::UnixPlatform::kStatusPresent},
    {"folder", "sub", files::UnixPlatform::kStatusPresent},
    {"link", "to-plain", files::UnixPlatform::kStatusThroughLink},
    {"link-chain-to-device", "to-to-null", files::UnixPlatform::kStatusThroughLink},
    {"dangling", "dangling", files::UnixPlatform::kStatusBrokenLink},
    {"loop", "loop1", files::UnixPlatform::kStatusBrokenLink},
    {"missing", "missing", files::UnixPlatform::kStatusNone},
    {"below-a-file", "plain/x", files::UnixPlatform::kStatusNone},
    {"empty", "", files::UnixPlatform::kStatusNone},
};

TEST(FileStatusRecord, EachKindOfEntryAgainstPython) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  WriteFile(dir.File("plain"), "12345");
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink("plain", dir.File("to-plain").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", dir.File("to-null").c_str()), 0);
  ASSERT_EQ(symlink("to-null", dir.File("to-to-null").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", dir.File("dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop2", dir.File("loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", dir.File("loop2").c_str()), 0);

  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    std::string path = *c.entry != 0 ? dir.File(c.entry) : "";
    files::UnixPlatform::UnixFileInfo record;
    // Stale contents must not survive a new read.
    record.Set(FileLocation(U8("/")));
    int result = record.Set(path.empty() ? FileLocation() : LocationAt(path));
    EXPECT_EQ(record.Kind(), c.kind);

    std::string own = Reference("lstat", path);
    std::string resolved = Reference("stat", path);
    switch (c.kind) {
      case files::UnixPlatform::kStatusPresent:
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Of(record.LinkStatus()), own);
        EXPECT_EQ(std::memcmp(&record.LinkStatus(), &record.TargetStatus(), sizeof(struct stat)),
                  0);
        break;
      case files::UnixPlatform::kStatusThroughLink:
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(S_ISLNK(record.LinkStatus().st_mode));
        EXPECT_EQ(Of(record.LinkStatus()), own);
        EXPECT_EQ(Of(record.TargetStatus()), resolved);
        break;
      case files::UnixPlatform::kStatusBrokenLink:
        EXPECT_EQ(Of(record.LinkStatus()), own);
        EXPECT_TRUE(AllZero(record.TargetStatus()));
        EXPECT_EQ(resolved, "- " + std::to_string(result));
        break;
      case files::UnixPlatform::kStatusNone:
        EXPECT_TRUE(AllZero(record.LinkStatus()));
        EXPECT_TRUE(AllZero(record.TargetStatus()));
        EXPECT_EQ(own, "- " + std::to_string(result));
        break;
    }
  }
}

TEST(FileStatusRecord, ErrorsAreTheSystemsOwn) {
  TempFolder dir;
  WriteFile(dir.File("plain"), "x");
  ASSERT_EQ(symlink("loop", dir.File("loop").c_str()), 0);
  files::UnixPlatform::UnixFileInfo record;
  EXPECT_EQ(record.Set(LocationAt(dir.File("missing"))), ENOENT);
  EXPECT_EQ(record.Set(LocationAt(dir.File("plain/x"))), ENOTDIR);
  EXPECT_EQ(record.Set(LocationAt(dir.File("loop"))), ELOOP);
  EXPECT_EQ(record.Kind(), files::UnixPlatform::kStatusBrokenLink);
}

}  // namespace

}  // namespace orv::file_inspectors
