#include "foundation/files/file_loop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/base/text/local8bit.h"
#include "foundation/files/file_errors.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

namespace {

// Names are read in the locale's encoding, as the agent's start-up leaves it.
const std::string g_locale = base::UnixPlatform::SetProcessLocaleFromEnvironment();

std::vector<std::string> Names(FileLoop& loop) {
  std::vector<std::string> names;
  for (; loop.Unfinished(); ++loop)
    names.push_back(StringOf(loop->Name().NameBinaryRef()));
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

void Touch(const TempFolder& dir, const std::string& name) {
  WriteFile(dir.File(name), "");
}

}  // namespace

TEST(FileLoopMatch, Wildcards) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"a.log", "*.log", true},
      {".log", "*.log", true},
      {"a.LOG", "*.log", false},
      {"a.log.1", "*.log", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"abbc", "a?c", false},
      {"anything", "*", true},
      {"", "*", true},
      {"", "**", true},
      {"abc", "a**c", true},
      {"abc", "", false},
      {"", "", true},
      {"caf\xC3\xA9", "caf?", false},
      {"caf\xC3\xA9", "caf??", true},
      {"a/b", "a?b", true},
      {"a\\b", "a\\b", true},
      {".hidden", "*", true},
      {"abcabd", "*ab?", true},
      {"mississippi", "m*iss*pi", true},
      {"mississippi", "m*iss*px", false},
      {"abc", "*b", false},
      {"aXbXc", "*X*X*", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnixPlatform::MatchInternal(TextRef(c.name), TextRef(c.pattern), false), c.match)
        << c.name << " ~ " << c.pattern;
    auto n = reinterpret_cast<const uint8_t*>(c.name);
    auto p = reinterpret_cast<const uint8_t*>(c.pattern);
    EXPECT_EQ(UnixPlatform::MatchInternal(UStringRef<Binary8Bit>(n, n + strlen(c.name)),
                                          UStringRef<Binary8Bit>(p, p + strlen(c.pattern)), false),
              c.match);
    // One matcher serves file names too.
    EXPECT_EQ(FileName(TextRef(c.name)).MatchesWildCard(TextRef(c.pattern)), c.match)
        << c.name << " ~ " << c.pattern;
  }
}

TEST(FileLoopMatch, ManyStarsStayCheap) {
  std::string name(250, 'a');
  std::string pattern;
  for (int i = 0; i < 20; ++i)
    pattern += "*a";
  EXPECT_FALSE(UnixPlatform::MatchInternal(TextRef(name), TextRef(pattern + "*b"), false));
  EXPECT_TRUE(UnixPlatform::MatchInternal(TextRef(name), TextRef(pattern + "*"), false));
}

TEST(FileLoop, EveryEntryInByteOrderAsFindAndSortGiveIt) {
  ORV_REQUIRE_TOOL("find", "sort", "ls", "grep");
  TempFolder dir;
  const char* names[] = {"zeta",   "Alpha", ".hidden", "beta.log",
                         "_under", "10",    "9",       "\xC3\xA9t\xC3\xA9",
                         "a b",    "B",     "~tilde"};
  for (const char* n : names)
    Touch(dir, n);
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
  for (int i = 0; i < 200; ++i)
    Touch(dir, "many" + std::to_string(i * 7919 % 1000));
  std::vector<std::string> expected =
      Lines(CheckedOutput("find " + ShellQuote(dir.Path()) +
                          " -mindepth 1 -maxdepth 1 -printf '%f\\n' | LC_ALL=C sort"));
  std::vector<std::string> fromLs =
      Lines(CheckedOutput("cd " + ShellQuote(dir.Path()) +
                          " && LC_ALL=C ls -f | grep -v -x -F -e . -e .. | LC_ALL=C sort"));
  EXPECT_EQ(expected, fromLs);

  FileLoop loop(LocationAt(dir.Path()), U8(""), false);
  EXPECT_TRUE(loop.Started());
  EXPECT_EQ(Names(loop), expected);
}

TEST(FileLoop, ItemsCarryTheirStatus) {
  ORV_REQUIRE_TOOL("stat");
  TempFolder dir;
  WriteFile(dir.File("file"), "12345");
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
  ASSERT_EQ(symlink("folder", dir.File("link").c_str()), 0);
  FileLoop loop(LocationAt(dir.Path()), U8(""), false);
  std::vector<std::string> seen;
  for (; loop.Unfinished(); ++loop) {
    const FileItem& item = *loop;
    std::string name = StringOf(item.Name().NameBinaryRef());
    std::string path = StringOf(item.Location().BinaryPathRef());
    EXPECT_EQ(path, dir.File(name));
    std::string stat = CheckedOutput("stat -L -c '%s %F' " + ShellQuote(path));
    std::string mine = std::to_string(item.Info().TargetStatus().st_size) +
                       (item.IsDirectory() ? " directory\n" : " regular file\n");
    EXPECT_EQ(mine, stat) << name;
    seen.push_back(name + (item.Info().Kind() == UnixPlatform::kStatusThroughLink ? "@" : ""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"file", "folder", "link@"}));
}

TEST(FileLoop, PatternsAndKinds) {
  TempFolder dir;
  for (const char* n : {"a.log", "b.LOG", ".log", "c.log.old", "d.bkg", "e.zqf", "f", "g.log"})
    Touch(dir, n);
  FileLoop byPattern(LocationAt(dir.Path()), U8("*.log"), true);
  EXPECT_EQ(Names(byPattern), (std::vector<std::string>{".log", "a.log", "g.log"}));
  FileLoop byKind(LocationAt(dir.Path()), AdviceFileTypes::Log());
  EXPECT_EQ(Names(byKind), (std::vector<std::string>{".log", "a.log", "g.log"}));
  FileLoop advice(LocationAt(dir.Path()), AdviceFileTypes::Advice());
  EXPECT_EQ(Names(advice), (std::vector<std::string>{"e.zqf"}));
  FileLoop site(LocationAt(dir.Path()), AdviceFileTypes::Site());
  EXPECT_EQ(Names(site).size(), 8u);
  FileLoop none;
  none.WildcardStart(LocationAt(dir.Path()), U8("?.bkg"));
  EXPECT_EQ(Names(none), (std::vector<std::string>{"d.bkg"}));
  FileLoop nothing(LocationAt(dir.Path()), U8("*.none"), false);
  EXPECT_TRUE(nothing.Started());
  EXPECT_FALSE(nothing.Unfinished());
  EXPECT_THROW(*nothing, UnixPlatform::FileLoop::InvalidIteratorPosition);
}

TEST(FileLoop, NoFolderMeansAnUnstartedLoop) {
  TempFolder dir;
  Touch(dir, "plain");
  ASSERT_EQ(symlink("missing", dir.File("dangling").c_str()), 0);
  for (const std::string& path : {dir.File("missing"), dir.File("plain"), dir.File("dangling")}) {
    FileLoop loop(LocationAt(path), U8(""), false);
    EXPECT_FALSE(loop.Started()) << path;
    EXPECT_FALSE(loop.Unfinished()) << path;
    EXPECT_THROW(*loop, FileLoopUninitialized) << path;
    EXPECT_THROW(loop->Name(), FileLoopUninitialized) << path;
    ++loop;  // harmless
  }
  FileLoop empty(FileLocation(), U8(""), false);
  EXPECT_FALSE(empty.Started());
  // A link to a folder is a folder.
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
  Touch(dir, "sub/inside");
  ASSERT_EQ(symlink("sub", dir.File("tosub").c_str()), 0);
  FileLoop viaLink(LocationAt(dir.File("tosub")), U8(""), false);
  EXPECT_EQ(Names(viaLink), (std::vector<std::string>{"inside"}));
}

TEST(FileLoop, AnEmptyFolderHasNoEntries) {
  TempFolder dir;
  ASSERT_EQ(mkdir(dir.File("empty").c_str(), 0700), 0);
  FileLoop loop(LocationAt(dir.File("empty")), U8(""), false);
  EXPECT_TRUE(loop.Started());
  EXPECT_FALSE(loop.Unfinished());
  EXPECT_EQ(Names(loop), std::vector<std::string>{});
}

TEST(FileLoop, AnUnreadableFolderIsAnError) {
  TempFolder dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);  // reachable by the ordinary user below
  ASSERT_EQ(mkdir(dir.File("closed").c_str(), 0700), 0);
  Touch(dir, "closed/secret");
  ASSERT_EQ(chmod(dir.File("closed").c_str(), 0), 0);
  // Root reads any folder: look as an ordinary user for the while.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(seteuid(65534), 0);
  }
  bool raised = false;
  try {
    FileLoop loop(LocationAt(dir.File("closed")), U8(""), false);
  } catch (const FilePermissionError& e) {
    raised = e.GetCode() == EACCES;
  }
  if (root) {
    ASSERT_EQ(seteuid(0), 0);
  }
  chmod(dir.File("closed").c_str(), 0700);
  EXPECT_TRUE(raised);
}

TEST(FileLoop, BrokenLinksFirstRaiseLaterAreSkipped) {
  TempFolder dir;
  ASSERT_EQ(symlink("nowhere", dir.File("a-dangling").c_str()), 0);
  Touch(dir, "b");
  EXPECT_THROW(FileLoop(LocationAt(dir.Path()), U8(""), false), FileNotFoundError);

  TempFolder later;
  Touch(later, "a");
  ASSERT_EQ(symlink("nowhere", later.File("b-dangling").c_str()), 0);
  Touch(later, "c");
  FileLoop loop(LocationAt(later.Path()), U8(""), false);
  EXPECT_EQ(Names(loop), (std::vector<std::string>{"a", "c"}));

  // The platform start may keep them, as items of kind 2.
  UnixPlatform::FileLoop raw;
  raw.Start(LocationAt(dir.Path()), true, U8(""));
  ASSERT_TRUE(raw.HasCurrent());
  EXPECT_EQ(raw.CurrentItem().Info().Kind(), UnixPlatform::kStatusBrokenLink);
  ++raw;
  EXPECT_TRUE(raw.CurrentItem().IsFile());
  ++raw;
  EXPECT_FALSE(raw.HasCurrent());
}

TEST(FileLoop, UndecodableNamesThroughTheInspectorStart) {
  if (!base::UnixPlatform::Local8BitIsUTF8())
    GTEST_SKIP() << "needs a UTF-8 locale, have " << g_locale;
  TempFolder dir;
  Touch(dir, "a");
  Touch(dir, "b\xFF");
  Touch(dir, "c\xC3\xA9");
  {
    FileLoop loop;
    loop.InspectorStart(LocationAt(dir.Path()), U8(""), true, true);
    std::vector<std::string> names;
    std::vector<bool> binary;
    for (; loop.Unfinished(); ++loop) {
      names.push_back(StringOf(loop->Name().NameBinaryRef()));
      binary.push_back(loop->Location().IsBinary());
      EXPECT_TRUE(loop->IsFile());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b\xFF", "c\xC3\xA9"}));
    EXPECT_EQ(binary, (std::vector<bool>{false, true, false}));
  }
  {
    FileLoop loop;
    loop.InspectorStart(LocationAt(dir.Path()), U8(""), true, false);
    EXPECT_EQ(Names(loop), (std::vector<std::string>{"a", "c\xC3\xA9"}));
  }
  {
    FileLoop loop;
    EXPECT_THROW(loop.InspectorStart(LocationAt(dir.Path()), U8("b*"), true, false), FileIOError);
    EXPECT_FALSE(loop.Unfinished());
  }
}

TEST(FileLoop, RawByteFolderMatchesBytewise) {
  TempFolder dir;
  const std::string odd = dir.File("dir\xFE");
  ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
  WriteFile(odd + "/x\xFF.log", "");
  WriteFile(odd + "/y.log", "");
  WriteFile(odd + "/z.txt", "");
  auto p = reinterpret_cast<const uint8_t*>(odd.data());
  FileLocation folder(UStringRef<Binary8Bit>(p, p + odd.size()));
  FileLoop loop;
  loop.InspectorStart(folder, U8("*.log"), false, false);
  std::vector<std::string> names;
  for (; loop.Unfinished(); ++loop) {
    names.push_back(StringOf(loop->Name().NameBinaryRef()));
    EXPECT_TRUE(loop->Location().IsBinary());
    EXPECT_TRUE(loop->IsFile());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"x\xFF.log", "y.log"}));
}

TEST(FileLoop, RestartReleasesThePreviousList) {
  TempFolder a, b;
  Touch(a, "one");
  Touch(a, "two");
  Touch(b, "three");
  FileLoop loop(LocationAt(a.Path()), U8(""), false);
  ASSERT_TRUE(loop.Unfinished());
  loop.Start(LocationAt(b.Path()), U8(""), false);
  EXPECT_EQ(Names(loop), (std::vector<std::string>{"three"}));
  loop.Start(LocationAt(a.File("missing")), U8(""), false);
  EXPECT_FALSE(loop.Unfinished());
  EXPECT_THROW(*loop, FileLoopUninitialized);
}

}  // namespace orv::files
