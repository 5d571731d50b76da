/*
 * Runs the size sums, the content comparison, the bounded rename and the link, name and
 * fingerprint queries on real entries made in temporary folders. Small helpers carry paths and
 * texts between std::string and the library's types, so a test can build entries, make one call
 * and compare plain values. Where a system tool answers the same question (find with awk, cmp,
 * readlink), its answer is a second reference beside the numbers worked out by hand. The
 * FilesystemInfo tests call init before any query, because the status and the link text are filled
 * in there.
 */
#include "foundation/files/filesystem_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/files/binary8bit.h"
#include "foundation/files/file_errors.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

namespace {

// Labels the bytes as UTF-8 whatever they are; a path with other bytes goes in as Binary8Bit, as
// NamesThatAreNotUTF8 does by hand.
FileLocation At(const std::string& path) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path.data());
  return FileLocation(UStringRef<UTF8>(p, p + path.size()));
}

// Copies the text, so the result stays valid after the object a view such as LinkValue points into
// is gone.
std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

// The target is stored as given and need not exist. A failed ASSERT leaves only this helper, so
// the calling test goes on.
void MakeLink(const std::string& target, const std::string& link) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

std::string Fingerprint(const UnixPlatform::FilesystemInfo& info) {
  std::string bytes;
  // The sink has to copy at once: the pointers it gets refer to locals of FeedFingerprint.
  info.FeedFingerprint([&](const void* b, const void* e) {
    bytes.append(static_cast<const char*>(b), static_cast<const char*>(e));
  });
  return bytes;
}

// 10 + 20 bytes and a subfolder holding 5: DiskUsage 30, recursively 35.
class Usage : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.File("ten"), std::string(10, 't'));
    WriteFile(dir_.File("twenty"), std::string(20, 'w'));
    // The folder must exist before sub/five is written. A fatal failure here keeps gtest from
    // running the test body.
    ASSERT_EQ(::mkdir(dir_.File("sub").c_str(), 0755), 0);
    WriteFile(dir_.File("sub/five"), std::string(5, 'f'));
  }
  TempFolder dir_;
};

TEST_F(Usage, FilesDirectlyInsideAndBelow) {
  EXPECT_EQ(DiskUsage(At(dir_.Path())), 30u);
  EXPECT_EQ(DiskUsageRecursive(At(dir_.Path())), 35u);
}

TEST_F(Usage, LinksToFilesCountDanglingLinksDoNot) {
  ORV_REQUIRE_TOOL("find", "awk");
  MakeLink(dir_.File("ten"), dir_.File("link-to-ten"));
  MakeLink(dir_.File("nowhere"), dir_.File("0-dangling"));  // listed first
  ASSERT_EQ(::mkfifo(dir_.File("fifo").c_str(), 0600), 0);
  WriteFile(dir_.File("\xff\xfe"), std::string(7, 'r'));  // a name that is not UTF-8
  // 10 + 20, 10 again through link-to-ten, and 7 under the raw name; the dangling link and the
  // fifo add nothing. Dropping names that do not decode would give 40.
  EXPECT_EQ(DiskUsage(At(dir_.Path())), 47u);
  EXPECT_EQ(DiskUsageRecursive(At(dir_.Path())), 52u);
  // find -L sees the same files.
  auto sum = [&](const std::string& depth) {
    // With -L, -type f tests a link's target, and -mindepth 1 leaves out the folder itself.
    return CheckedOutput("find -L " + ShellQuote(dir_.Path()) + " -mindepth 1 " + depth +
                         " -type f -printf '%s\\n' | awk '{s+=$1} END {print s}'");
  };
  EXPECT_EQ(sum("-maxdepth 1"), "47\n");
  EXPECT_EQ(sum(""), "52\n");
}

TEST_F(Usage, MissingFolderIsZero) {
  // The two zeros come from different early returns: DiskUsage asks whether the folder exists,
  // DiskUsageRecursive whether the location is empty.
  EXPECT_EQ(DiskUsage(At(dir_.File("missing"))), 0u);
  EXPECT_EQ(DiskUsageRecursive(FileLocation()), 0u);
}

TEST_F(Usage, LinkedFoldersAreFollowedCyclesEndWithAnError) {
  MakeLink(dir_.File("sub"), dir_.File("again"));
  // 30 directly inside, 5 through sub and 5 more through again: a folder reached twice side by
  // side counts twice, since its identity leaves the ancestors after each visit.
  EXPECT_EQ(DiskUsageRecursive(At(dir_.Path())), 40u);
  // The walk goes from the folder to sub to up, whose identity is that of the starting folder,
  // already first among the ancestors.
  MakeLink(dir_.Path(), dir_.File("sub/up"));
  try {
    DiskUsageRecursive(At(dir_.Path()));
    FAIL() << "no error";
  } catch (const FileIOError& e) {
    EXPECT_EQ(e.GetCode(), ELOOP);
  }
}

TEST(SameFileContent, Cases) {
  ORV_REQUIRE_TOOL("cmp");
  TempFolder dir;
  // 5000 bytes do not fit the 2048-byte areas the comparison reads into, and b differs in its last
  // byte only, so equal sizes and equal first chunks must not settle the answer.
  std::string a(5000, 'a'), b = a;
  b.back() = 'b';
  WriteFile(dir.File("a1"), a);
  WriteFile(dir.File("a2"), a);
  WriteFile(dir.File("b"), b);
  WriteFile(dir.File("empty1"), "");
  WriteFile(dir.File("empty2"), "");
  WriteFile(dir.File("short"), "aaaa");
  struct {
    const char *x, *y;
    bool same;
  } cases[] = {{"missing1", "missing2", true},
               {"empty1", "missing1", false},
               {"missing1", "empty1", false},
               {"empty1", "empty2", true},
               {"a1", "a2", true},
               {"a1", "b", false},
               {"a1", "short", false},
               {"a1", "a1", true}};
  int compared = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(SameFileContent(At(dir.File(c.x)), At(dir.File(c.y))), c.same) << c.x << " " << c.y;
    int cmp = RunCommand("cmp -s " + ShellQuote(dir.File(c.x)) + " " + ShellQuote(dir.File(c.y)) +
                         " 2>/dev/null");
    if (cmp == 0 || cmp == 1) {  // both exist: cmp agrees
      EXPECT_EQ(cmp == 0, c.same) << c.x << " " << c.y;
      ++compared;
    }
  }
  // Three of the eight cases name a missing file, which leaves five; the count shows that cmp
  // really ran on them.
  EXPECT_EQ(compared, 5);  // every pair of files that both exist
}

// Global because the wait parameter is a plain function pointer, which cannot carry captured
// state.
std::vector<unsigned> gWaits;
void RecordWait(unsigned w) {
  gWaits.push_back(w);
}

TEST(RenameFileWithRetry, Outcomes) {
  TempFolder dir;
  // Start values of 99 show that both numbers are reset even when no attempt is allowed.
  unsigned attempts = 99, code = 99;
  CopiedUString<UTF8> text;
  WriteFile(dir.File("a"), "a");
  RenameFileWithRetry(At(dir.File("a")), At(dir.File("b")), 0, 5, &RecordWait, attempts, code,
                      text);
  EXPECT_EQ(attempts, 0u);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(ReadFile(dir.File("a")), "a");

  WriteFile(dir.File("b"), "old");
  RenameFileWithRetry(At(dir.File("a")), At(dir.File("b")), 3, 5, &RecordWait, attempts, code,
                      text);
  // Only failures are counted, so a move that works the first time leaves 0.
  EXPECT_EQ(attempts, 0u);
  EXPECT_EQ(ReadFile(dir.File("b")), "a");

  // A missing source cannot appear by waiting: one attempt, no wait.
  RenameFileWithRetry(At(dir.File("gone")), At(dir.File("c")), 4, 5, &RecordWait, attempts, code,
                      text);
  EXPECT_EQ(attempts, 1u);
  // This 0 is the error's own code, since the text is a class name and not "Unknown error".
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(Str(text), "FileNotFoundError");
  EXPECT_TRUE(gWaits.empty());
}

TEST(FilesystemInfo, LinksAndTheirText) {
  ORV_REQUIRE_TOOL("readlink");
  TempFolder dir;
  WriteFile(dir.File("f"), "x");
  MakeLink("f", dir.File("rel"));
  MakeLink(dir.File("nowhere"), dir.File("dangling"));
  // 1702 bytes fill init's first buffer of 1024, so it doubles to 2048 and reads the link again.
  std::string longTarget = "/" + std::string(1500, 'L') + "/" + std::string(200, 'M');
  MakeLink(longTarget, dir.File("long"));

  UnixPlatform::FilesystemInfo file(At(dir.File("f")));
  file.init(true, false);
  EXPECT_EQ(file.Status().Kind(), UnixPlatform::kStatusPresent);
  EXPECT_THROW(file.LinkValue(), NoSuchObject);

  UnixPlatform::FilesystemInfo rel(At(dir.File("rel")));
  rel.init(true, false);
  EXPECT_EQ(rel.Status().Kind(), UnixPlatform::kStatusThroughLink);
  EXPECT_EQ(Str(rel.LinkValue()), "f");
  EXPECT_EQ(Str(rel.Name()), "rel");

  UnixPlatform::FilesystemInfo dangling(At(dir.File("dangling")));
  EXPECT_THROW(dangling.init(true, false), NoSuchObject);
  // The same object can be initialised again after a throw; the status is read anew.
  dangling.init(true, true);
  EXPECT_EQ(Str(dangling.LinkValue()), dir.File("nowhere"));

  UnixPlatform::FilesystemInfo longLink(At(dir.File("long")));
  longLink.init(true, true);
  EXPECT_EQ(Str(longLink.LinkValue()), longTarget);  // not cut at 1023 bytes
  EXPECT_EQ(Str(longLink.LinkValue()) + "\n",
            CheckedOutput("readlink " + ShellQuote(dir.File("long"))));

  UnixPlatform::FilesystemInfo missing(At(dir.File("missing")));
  EXPECT_THROW(missing.init(true, false), NoSuchObject);
  missing.init(false, false);
  EXPECT_EQ(missing.Status().Kind(), UnixPlatform::kStatusNone);
  EXPECT_THROW(missing.LinkValue(), NoSuchObject);
}

TEST(FilesystemInfo, NamesThatAreNotUTF8) {
  TempFolder dir;
  std::string raw = dir.File("bad\xff");
  WriteFile(raw, "");
  const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.data());
  UnixPlatform::FilesystemInfo info(FileLocation(UStringRef<Binary8Bit>(p, p + raw.size())));
  info.init(true, false);
  EXPECT_THROW(info.Name(), UnrepresentableBinaryStringU8);
  // The bytes stay available where the text form throws, so such an entry can still be named.
  AutoUString<Binary8Bit> bytes = info.BinaryName();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.begin()), bytes.SizeInUnits()),
            "bad\xff");
  EXPECT_THROW(Fingerprint(info), UnrepresentableBinaryStringU8);
}

TEST(FilesystemInfo, FingerprintFollowsSizeAndSecondNotPermissions) {
  ORV_REQUIRE_TOOL("touch");
  TempFolder dir;
  std::string path = dir.File("f");
  WriteFile(path, "abc");
  ASSERT_EQ(RunCommand("touch -d '2020-01-01 00:00:00' " + ShellQuote(path)), 0);
  // Each call builds and initialises a new object, because the status is a snapshot taken by init.
  auto take = [&] {
    UnixPlatform::FilesystemInfo info(At(path));
    info.init(true, false);
    return Fingerprint(info);
  };
  std::string first = take();
  EXPECT_EQ(first.size(), path.size() + 4 * 8 + 4);
  EXPECT_EQ(first.substr(0, path.size()), path);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(take(), first);
  ASSERT_EQ(RunCommand("touch -d '2020-01-01 00:00:00.5' " + ShellQuote(path)), 0);
  EXPECT_EQ(take(), first);  // the same second
  ASSERT_EQ(RunCommand("touch -d '2020-01-01 00:00:01' " + ShellQuote(path)), 0);
  std::string later = take();
  EXPECT_NE(later, first);
  WriteFile(path, "abcd");
  // Writing moves the modification time; setting it back to the same second leaves the size, 3
  // against 4, as the only difference.
  ASSERT_EQ(RunCommand("touch -d '2020-01-01 00:00:01' " + ShellQuote(path)), 0);
  EXPECT_NE(take(), later);
}

}  // namespace

}  // namespace orv::files
