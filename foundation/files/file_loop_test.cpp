/*
 * Checks the wildcard matcher directly, then runs folder loops over real files made in temporary
 * folders. A typical test creates entries, starts a loop and drains it through Names, which gives
 * the names as raw bytes to compare with an expected list. The collating locale is state of the
 * whole process: it decides the order of a listing, so it is set to C before the tests run, and
 * the collation fixture changes and restores it around each of its tests. The later tests cover
 * what a loop does on missing, empty, unreadable, broken or undecodable input and on a second
 * start.
 */
#include "foundation/files/file_loop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/text/local8bit.h"
#include "foundation/files/file_errors.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

namespace {

// Names are read in the locale's encoding, as the agent's start-up leaves it; they are
// collated as in the C locale, whatever the environment says, unless a test sets another.
const std::string g_locale = [] {
  std::string locale = base::UnixPlatform::SetProcessLocaleFromEnvironment();
  // Comes after the start-up call, so that "C" is the collation in force whatever that call took
  // from the environment. The returned locale name serves the skip message of the
  // undecodable-names test.
  std::setlocale(LC_COLLATE, "C");
  return locale;
}();

// Advances the caller's loop to its end, so a second call on the same loop gives an empty list, as
// does a loop that never started.
std::vector<std::string> Names(FileLoop& loop) {
  std::vector<std::string> names;
  for (; loop.Unfinished(); ++loop)
    names.push_back(StringOf(loop->Name().NameBinaryRef()));
  return names;
}

// Splits at newlines and drops them: "a\n\nb\n" gives "a", "" and "b". After the last newline the
// position equals the size, so no empty line is added at the end.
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

// The name may hold raw bytes or a slash; for "sub/inside" the callers make the folder first.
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
    // The same row again as a range of raw bytes; strlen leaves the closing zero out of it, so the
    // row with an empty name gives an empty range.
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

// The name has no "b", so the first pattern must fail. A matcher that tried each way to place
// twenty stars' "a" among 250 letters would face more than 10^28 choices and not finish; no time
// is measured, a slow matcher simply hangs here.
TEST(FileLoopMatch, ManyStarsStayCheap) {
  std::string name(250, 'a');
  std::string pattern;
  for (int i = 0; i < 20; ++i)
    pattern += "*a";
  EXPECT_FALSE(UnixPlatform::MatchInternal(TextRef(name), TextRef(pattern + "*b"), false));
  EXPECT_TRUE(UnixPlatform::MatchInternal(TextRef(name), TextRef(pattern + "*"), false));
}

// The order follows the process's collating locale (LC_COLLATE) and nothing else: each
// test sets it, leaves the character type as the start-up left it, and puts it back. The
// two en_US locales are made by localedef from the locales package, once, into a folder of
// the test's own that LOCPATH names.
class FileLoopCollation : public testing::Test {
 protected:
  // Runs once before the fixture's tests, since making locales is slow work to repeat.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TempFolder>();
    made_ = HaveTool("localedef");
    // One flag stands for both locales: after the first failure the && skips the remaining
    // localedef run, and made_ stays false for the two of them.
    for (const char* charmap : {"ISO-8859-1", "UTF-8"})
      made_ = made_ && RunCommand("localedef -i en_US -f " + std::string(charmap) + " " +
                                  ShellQuote(folder_->File(std::string("en_US.") + charmap)) +
                                  " >/dev/null 2>&1") == 0;
    // The C library looks up locales under LOCPATH when setlocale is called, so this must be set
    // before any test calls Collate for a made locale.
    setenv("LOCPATH", folder_->Path().c_str(), 1);
  }
  static void TearDownTestSuite() {
    unsetenv("LOCPATH");
    folder_.reset();
  }
  // With a null name setlocale only reports the current setting. The result is copied into a
  // string because a later setlocale call may overwrite the buffer it points to.
  void SetUp() override { saved_ = std::setlocale(LC_COLLATE, nullptr); }
  void TearDown() override { std::setlocale(LC_COLLATE, saved_.c_str()); }

  // Sets LC_COLLATE to the locale; a made one must have been made (a skip naming it
  // otherwise, a failure under CI=true).
  void Collate(const std::string& locale, bool needsMade) {
    // A skip or a failed assertion returns from this helper only, not from the test that called
    // it. Callers must therefore look at IsSkipped() and HasFatalFailure() before they go on.
    if (needsMade)
      ORV_REQUIRE_PEER(made_, "the locale " + locale + " made by localedef (locales package)");
    ASSERT_NE(std::setlocale(LC_COLLATE, locale.c_str()), nullptr) << locale;
  }

  // An assignment to put in front of a shell command; the trailing blank lets LC_ALL follow it.
  static std::string LocPath() { return "LOCPATH=" + ShellQuote(folder_->Path()) + " "; }

  // Static because the made locales are shared by the suite, while saved_ belongs to one test.
  static inline std::unique_ptr<TempFolder> folder_;
  static inline bool made_ = false;
  std::string saved_;
};

struct CollationRow {
  const char* locale;
  bool made;  // made by localedef for the test
  std::vector<std::string> order;
};

// The C library's own locales collate bytewise; en_US compares the letters first and
// their case only where the letters are alike.
const CollationRow kCollationRows[] = {
    {"C", false, {"C", "a", "b"}},                // bytes
    {"POSIX", false, {"C", "a", "b"}},            // bytes
    {"C.UTF-8", false, {"C", "a", "b"}},          // code points, so bytes
    {"en_US.ISO-8859-1", true, {"a", "b", "C"}},  // letters first, case after
    {"en_US.UTF-8", true, {"a", "b", "C"}},       // the same
};

TEST_F(FileLoopCollation, NamesComeInTheOrderOfTheLocalesCollation) {
  TempFolder dir;
  // Created in an order that is neither of the expected ones, so a listing in creation order would
  // fail each row.
  for (const char* n : {"b", "C", "a"})
    Touch(dir, n);
  for (const CollationRow& row : kCollationRows) {
    SCOPED_TRACE(row.locale);
    Collate(row.locale, row.made);
    // A return here leaves the remaining rows unchecked; the made locales stand last in the table,
    // so the built-in ones have been compared by then.
    if (IsSkipped() || HasFatalFailure())
      return;
    FileLoop plain(LocationAt(dir.Path()), U8(""), false);
    EXPECT_EQ(Names(plain), row.order);
    FileLoop inspector;
    inspector.InspectorStart(LocationAt(dir.Path()), U8(""), true, true);
    EXPECT_EQ(Names(inspector), row.order);
    // Each name is a single byte, so "?" keeps all three and the order must be the same as without
    // a pattern.
    FileLoop matching(LocationAt(dir.Path()), U8("?"), false);
    EXPECT_EQ(Names(matching), row.order);
  }
}

// Over names of every sort (case, digits, punctuation, a blank, hidden names, letters beyond
// ASCII), the order is the one sort and ls give in the same locale.
TEST_F(FileLoopCollation, EveryEntryInTheOrderSortAndLsGiveInTheLocale) {
  ORV_REQUIRE_TOOL("find", "sort", "ls", "grep");
  TempFolder dir;
  const char* names[] = {
      "zeta", "Alpha", ".hidden", "beta.log", "_under", "10",   "9",     "\xC3\xA9t\xC3\xA9",
      "a b",  "B",     "~tilde",  "b-c",      "bc",     "Zeta", "alpha", "\xC3\x89T\xC3\x89"};
  for (const char* n : names)
    Touch(dir, n);
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
  // 7919 shares no factor with 1000, so the 200 numbers differ, and they come scattered: 0, 919,
  // 838, 757 and so on.
  for (int i = 0; i < 200; ++i)
    Touch(dir, "many" + std::to_string(i * 7919 % 1000));
  for (const CollationRow& row : kCollationRows) {
    SCOPED_TRACE(row.locale);
    Collate(row.locale, row.made);
    if (IsSkipped() || HasFatalFailure())
      return;
    // LC_ALL outranks LC_COLLATE and the other locale variables, so the tools sort by the row's
    // locale whatever the environment holds.
    const std::string env = LocPath() + "LC_ALL=" + row.locale + " ";
    // Here find only supplies the names, without the folder itself, and sort alone decides their
    // order. One name per line works because none of them contains a newline.
    std::vector<std::string> expected =
        Lines(CheckedOutput("find " + ShellQuote(dir.Path()) +
                            " -mindepth 1 -maxdepth 1 -printf '%f\\n' | " + env + "sort"));
    std::vector<std::string> fromLs =
        Lines(CheckedOutput("cd " + ShellQuote(dir.Path()) + " && " + env + "ls -A -1"));
    // The two tools must agree before either can serve as the reference for the loop.
    EXPECT_EQ(expected, fromLs);
    // The rows not made by localedef must come out in plain byte order, which std::sort on strings
    // gives independently of any locale.
    if (!row.made) {
      std::vector<std::string> bytes = expected;
      std::sort(bytes.begin(), bytes.end());
      EXPECT_EQ(expected, bytes);
    }

    FileLoop loop(LocationAt(dir.Path()), U8(""), false);
    EXPECT_TRUE(loop.Started());
    EXPECT_EQ(Names(loop), expected);
    // A pattern keeps some of them, in the same order.
    std::vector<std::string> many;
    // rfind with position 0 tests for the prefix only. Filtering the sorted list keeps its order,
    // so the result is what the pattern loop must return.
    for (const std::string& name : expected)
      if (name.rfind("many", 0) == 0)
        many.push_back(name);
    FileLoop matching(LocationAt(dir.Path()), U8("many*"), false);
    EXPECT_EQ(Names(matching), many);
  }
}

// Bytes that are no text in a UTF-8 locale collate alike there; such names still come in
// one order, their byte order, however the file system hands them out.
TEST_F(FileLoopCollation, NamesTheLocaleFindsEqualComeInByteOrder) {
  Collate("en_US.UTF-8", true);
  if (IsSkipped() || HasFatalFailure())
    return;
  // The test means something only if the locale really ranks these bytes as equal, so that is
  // established first.
  ASSERT_EQ(std::strcoll("\xF8", "\xFF"), 0) << "the locale tells these apart";
  TempFolder dir;
  std::vector<std::string> names;
  // The counter is an int: a byte-sized one would wrap from 0xFF to 0 and never end the loop.
  // Counting upwards also makes this list the expected byte order.
  for (int b = 0xF8; b <= 0xFF; ++b)
    names.push_back(std::string(1, char(b)));
  for (const std::string& n : names)
    Touch(dir, n);
  FileLoop loop;
  loop.InspectorStart(LocationAt(dir.Path()), U8(""), true, true);
  EXPECT_EQ(Names(loop), names);
}

TEST(FileLoop, ItemsCarryTheirStatus) {
  ORV_REQUIRE_TOOL("stat");
  TempFolder dir;
  // The content must not be empty, because stat describes an empty file as "regular empty file"
  // and the comparison below would fail.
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
    // With -L stat follows the link, so "link" must report the folder's size and kind, just as
    // TargetStatus does. For "file" both sides read "5 regular file".
    std::string stat = CheckedOutput("stat -L -c '%s %F' " + ShellQuote(path));
    std::string mine = std::to_string(item.Info().TargetStatus().st_size) +
                       (item.IsDirectory() ? " directory\n" : " regular file\n");
    EXPECT_EQ(mine, stat) << name;
    // The "@" marks an item whose status was read through a link; IsDirectory alone cannot tell
    // "link" from "folder".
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
  // Starting by file type must select the same names as the "*.log" pattern, and "b.LOG" is left
  // out by both.
  FileLoop byKind(LocationAt(dir.Path()), AdviceFileTypes::Log());
  EXPECT_EQ(Names(byKind), (std::vector<std::string>{".log", "a.log", "g.log"}));
  FileLoop advice(LocationAt(dir.Path()), AdviceFileTypes::Advice());
  EXPECT_EQ(Names(advice), (std::vector<std::string>{"e.zqf"}));
  // This type lets all eight files through, whatever their extension.
  FileLoop site(LocationAt(dir.Path()), AdviceFileTypes::Site());
  EXPECT_EQ(Names(site).size(), 8u);
  FileLoop none;
  none.WildcardStart(LocationAt(dir.Path()), U8("?.bkg"));
  EXPECT_EQ(Names(none), (std::vector<std::string>{"d.bkg"}));
  // A pattern without a match still starts the loop. Reading the item then raises
  // InvalidIteratorPosition, where an unstarted loop raises FileLoopUninitialized.
  FileLoop nothing(LocationAt(dir.Path()), U8("*.none"), false);
  EXPECT_TRUE(nothing.Started());
  EXPECT_FALSE(nothing.Unfinished());
  EXPECT_THROW(*nothing, UnixPlatform::FileLoop::InvalidIteratorPosition);
}

TEST(FileLoop, NoFolderMeansAnUnstartedLoop) {
  TempFolder dir;
  Touch(dir, "plain");
  ASSERT_EQ(symlink("missing", dir.File("dangling").c_str()), 0);
  // Nothing there, a file that is no folder, and a link that leads nowhere: the constructor does
  // not throw for these, so callers have to ask Started().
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
  // Unlike a missing folder, an empty one counts as started; "." and ".." are not reported as
  // entries.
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
  // Only the effective user changes. The real user stays root, which is what permits the switch
  // back below.
  if (root) {
    ASSERT_EQ(seteuid(65534), 0);
  }
  // The outcome is kept in a flag and checked at the end, so that the user and the folder's mode
  // are restored first.
  bool raised = false;
  try {
    FileLoop loop(LocationAt(dir.File("closed")), U8(""), false);
  } catch (const FilePermissionError& e) {
    raised = e.GetCode() == EACCES;
  }
  if (root) {
    // Has to precede the chmod: the folder belongs to root, and the ordinary user may not change
    // its mode.
    ASSERT_EQ(seteuid(0), 0);
  }
  // Gives the owner access again, without which an ordinary user could not remove the file inside.
  chmod(dir.File("closed").c_str(), 0700);
  EXPECT_TRUE(raised);
}

// Position decides: the start reads the first item, so a broken link that sorts first raises from
// the constructor, while one met on advancing is passed over. The prefixes "a-" and "b-" put the
// links in these places.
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
  // The same folder that raised above; with true as second argument the link becomes the first
  // item and "b" the second.
  raw.Start(LocationAt(dir.Path()), true, U8(""));
  ASSERT_TRUE(raw.HasCurrent());
  EXPECT_EQ(raw.CurrentItem().Info().Kind(), UnixPlatform::kStatusBrokenLink);
  ++raw;
  EXPECT_TRUE(raw.CurrentItem().IsFile());
  ++raw;
  EXPECT_FALSE(raw.HasCurrent());
}

TEST(FileLoop, UndecodableNamesThroughTheInspectorStart) {
  // In a single-byte locale 0xFF may well be a letter, and "b\xFF" would then not be undecodable.
  if (!base::UnixPlatform::Local8BitIsUTF8())
    GTEST_SKIP() << "needs a UTF-8 locale, have " << g_locale;
  TempFolder dir;
  Touch(dir, "a");
  Touch(dir, "b\xFF");
  Touch(dir, "c\xC3\xA9");
  {
    FileLoop loop;
    // With true as last argument the undecodable name is kept, and its location alone is binary;
    // "c\xC3\xA9" is valid UTF-8 and stays text.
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
    // With false the undecodable name is passed over, as it comes after "a".
    loop.InspectorStart(LocationAt(dir.Path()), U8(""), true, false);
    EXPECT_EQ(Names(loop), (std::vector<std::string>{"a", "c\xC3\xA9"}));
  }
  {
    FileLoop loop;
    // The pattern makes the undecodable name the first match, so the start raises instead of
    // skipping it, and the loop is left with nothing to read.
    EXPECT_THROW(loop.InspectorStart(LocationAt(dir.Path()), U8("b*"), true, false), FileIOError);
    EXPECT_FALSE(loop.Unfinished());
  }
}

TEST(FileLoop, RawByteFolderMatchesBytewise) {
  TempFolder dir;
  // The byte 0xFE is in the folder's own path, so every item below has a binary location, even the
  // plain "y.log".
  const std::string odd = dir.File("dir\xFE");
  ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
  WriteFile(odd + "/x\xFF.log", "");
  WriteFile(odd + "/y.log", "");
  WriteFile(odd + "/z.txt", "");
  auto p = reinterpret_cast<const uint8_t*>(odd.data());
  FileLocation folder(UStringRef<Binary8Bit>(p, p + odd.size()));
  FileLoop loop;
  // The last argument is false, yet "x\xFF.log" is listed: in a folder given as raw bytes, names
  // are taken and matched as bytes.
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
  // The first list is still unread at this point; neither "one" nor "two" may turn up after the
  // restart.
  loop.Start(LocationAt(b.Path()), U8(""), false);
  EXPECT_EQ(Names(loop), (std::vector<std::string>{"three"}));
  // A start that finds no folder also drops the old list and puts the loop back into the unstarted
  // state, hence the FileLoopUninitialized below.
  loop.Start(LocationAt(a.File("missing")), U8(""), false);
  EXPECT_FALSE(loop.Unfinished());
  EXPECT_THROW(*loop, FileLoopUninitialized);
}

}  // namespace orv::files
