// Site variables: decoding, lookups, walking, the file's layout, damaged files and the
// crash safety of saving.
#include "foundation/files/site_vars.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/files/file_errors.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

FileLocation Loc(const std::string& path) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path.data());
  return FileLocation(UStringRef<UTF8>(p, p + path.size()));
}

void Set(ProfileVars& vars, const std::string& text) {
  vars.NewValues(text.data(), text.size());
}

Pairs Walk(const ProfileVars& vars) {
  Pairs out;
  const char* name = nullptr;
  const char* value = nullptr;
  while (vars.GetNameAndValue(value, name, value))
    out.emplace_back(name, value);
  return out;
}

Pairs Loop(const ProfileVars& vars) {
  Pairs out;
  for (ProfileVarsLoop loop(vars); loop.Unfinished(); ++loop)
    out.emplace_back(loop.Name(), loop.Value());
  return out;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, ".."))
      names.push_back(e->d_name);
  }
  closedir(d);
  return names;
}

// The bytes of a variables file: the two string items, length, count, data.
std::string FileBytes(const std::string& data, uint32_t count) {
  auto item = [](const std::string& text) {
    uint32_t n = uint32_t(text.size() + 1);
    return "[" + std::string(reinterpret_cast<const char*>(&n), 4) + "]" + text +
           std::string(1, '\0');
  };
  uint32_t length = uint32_t(data.size());
  return item(">PragSite Vars File") + item(">Version 1.0.1") +
         std::string(reinterpret_cast<const char*>(&length), 4) +
         std::string(reinterpret_cast<const char*>(&count), 4) + data;
}

TEST(ProfileVars, DecodesLooksUpAndWalksInInputOrder) {
  TempFolder dir;
  ProfileVars vars(Loc(dir.File("SiteVars")));
  EXPECT_FALSE(vars.Loaded());
  Set(vars, "os=linux&path=a+b&OS=%2fopt");
  const Pairs expected{{"os", "linux"}, {"path", "a b"}, {"OS", "/opt"}};
  EXPECT_EQ(Walk(vars), expected);
  EXPECT_EQ(Loop(vars), expected);
  EXPECT_EQ(vars.Count(), 3u);
  EXPECT_TRUE(vars.Loaded());
  EXPECT_STREQ(vars.GetValue("OS"), "linux");
  EXPECT_STREQ(vars.GetValue("Path"), "a b");
  EXPECT_EQ(vars.GetValue("pat"), nullptr);
  EXPECT_TRUE(vars.HaveValue("PATH"));
  EXPECT_FALSE(vars.HaveValue("none"));
  EXPECT_TRUE(vars.MatchesMultiList("os", "/opt"));
  EXPECT_TRUE(vars.MatchesMultiList("Os", "linux"));
  EXPECT_FALSE(vars.MatchesMultiList("os", "/OPT"));
  EXPECT_FALSE(vars.MatchesMultiList("path", "linux"));

  const char* name = nullptr;
  const char* value = nullptr;
  ASSERT_TRUE(vars.GetNameAndValue("os", 2, nullptr, name, value));
  EXPECT_STREQ(value, "linux");
  ASSERT_TRUE(vars.GetNameAndValue("os", 2, value, name, value));
  EXPECT_STREQ(name, "OS");
  EXPECT_STREQ(value, "/opt");
  EXPECT_FALSE(vars.GetNameAndValue("os", 2, value, name, value));
  EXPECT_FALSE(vars.GetNameAndValue("o", 1, nullptr, name, value));
}

TEST(ProfileVars, DecodingCases) {
  struct Case {
    const char* input;
    Pairs pairs;
  } cases[] = {
      {"a%41=v%41", {{"a%41", "vA"}}},                // escapes are kept in names
      {"q=say%22hi%22", {{"q", "sayhi"}}},            // a decoded quote disappears
      {"n=a%00b", {{"n", "ab"}}},                     // so does a decoded NUL
      {"a=1&b=2&partial", {{"a", "1"}, {"b", "2"}}},  // a name without "=" is dropped
      {"=v", {{"", "v"}}},
      {"a=1&&b=2", {{"a", "1"}, {"&b", "2"}}},  // "&" in a name is kept
      {"a=x=y", {{"a", "x=y"}}},
      {"a=b%4", {{"a", "b"}}},  // "%" short of two characters ends the input
      {"a=b%", {{"a", "b"}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"a=%e9%C3", {{"a", "\xe9\xc3"}}},
      {"", {}},
      {"a=", {{"a", ""}}},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ProfileVars vars(Loc(dir.File("SiteVars")));
    Set(vars, c.input);
    EXPECT_EQ(Walk(vars), c.pairs);
    EXPECT_EQ(vars.Count(), c.pairs.size());
    EXPECT_EQ(Walk(ProfileVars(Loc(dir.File("SiteVars")))), c.pairs);  // and back from the file
  }
}

// Raw NUL bytes would split a pair and leave the data with an odd number of NULs, which the
// walks would read past and the next load would refuse; they are dropped like a decoded one.
TEST(ProfileVars, RawNulBytesAreDropped) {
  using namespace std::string_literals;
  struct Case {
    std::string input;
    Pairs pairs;
  } cases[] = {
      {"n=a\0b"s, {{"n", "ab"}}},
      {"n\0m=v"s, {{"nm", "v"}}},
      {"a=1\0"s, {{"a", "1"}}},
      {"\0a=1&b=2\0\0&c=3"s, {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"a=1&\0"s, {{"a", "1"}}},
      {"\0"s, {}},
      {"a=%4\0"s + "1", {{"a", "A"}}},  // a NUL is not one of the two hex digits either
      {"=\0"s, {{"", ""}}},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    ProfileVars vars(Loc(dir.File("SiteVars")));
    Set(vars, c.input);
    EXPECT_EQ(Walk(vars), c.pairs);
    EXPECT_EQ(Loop(vars), c.pairs);
    EXPECT_EQ(vars.Count(), c.pairs.size());
    for (const auto& [name, value] : c.pairs)
      EXPECT_STREQ(vars.GetValue(name.c_str()), value.c_str());
    ProfileVars again(Loc(dir.File("SiteVars")));
    EXPECT_TRUE(again.Loaded());
    EXPECT_EQ(Walk(again), c.pairs);
  }
}

TEST(ProfileVars, FileLayoutAndRoundTrip) {
  TempFolder dir;
  ProfileVars vars(Loc(dir.File("SiteVars")));
  Set(vars, "a=1&bb=two");
  EXPECT_EQ(ReadFile(dir.File("SiteVars")), FileBytes(std::string("a\0001\0bb\0two\0", 11), 2));
  ProfileVars again(Loc(dir.File("SiteVars")));
  EXPECT_TRUE(again.Loaded());
  EXPECT_EQ(Walk(again), Walk(vars));
  ProfileVars copy(again);
  EXPECT_EQ(Walk(copy), Walk(vars));
  EXPECT_NE(copy.Data(), again.Data());
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"SiteVars"});  // no temporary left
}

TEST(ProfileVars, ForeignOrDamagedFilesLoadEmpty) {
  TempFolder dir;
  const std::string good = FileBytes(std::string("a\0001\0", 4), 1);
  std::string longer = good;
  longer[longer.size() - 4 - 8] = 100;  // the data length beyond the file
  std::string counted = good;
  counted[counted.size() - 4 - 4] = 2;  // two pairs claimed, one held
  std::string uncounted =
      FileBytes(std::string("a\0001\0b\0002\0", 8), 1);  // two held, one claimed
  std::string unterminated = FileBytes(std::string("a\0001", 3), 1);
  const std::string damaged[] = {
      "",
      "not a variables file at all",
      FileBytes("", 0).replace(1 + 4 + 1, 4, "PRAG"),  // the stamp in another case
      good.substr(0, good.size() - 2),
      longer,
      counted,
      uncounted,
      unterminated,
      std::string("[\xff\xff\xff\xff]", 6),
  };
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    WriteFile(dir.File("SiteVars"), bytes);
    ProfileVars vars(Loc(dir.File("SiteVars")));
    EXPECT_FALSE(vars.Loaded());
    EXPECT_EQ(vars.Count(), 0u);
    EXPECT_TRUE(Walk(vars).empty());
    EXPECT_EQ(vars.GetValue("a"), nullptr);
    EXPECT_TRUE(Loop(vars).empty());
  }
  WriteFile(dir.File("SiteVars"), good);
  EXPECT_STREQ(ProfileVars(Loc(dir.File("SiteVars"))).GetValue("A"), "1");
  ProfileVars missing(Loc(dir.File("nothing-here")));
  EXPECT_FALSE(missing.Loaded());

  // New values replace a foreign file with a proper one.
  WriteFile(dir.File("SiteVars"), "foreign");
  ProfileVars vars(Loc(dir.File("SiteVars")));
  Set(vars, "k=v");
  EXPECT_EQ(ReadFile(dir.File("SiteVars")).substr(0, 25), FileBytes("", 0).substr(0, 25));
}

TEST(ProfileVars, FailedSaveKeepsTheOldFile) {
  TempFolder dir;
  ProfileVars vars(Loc(dir.File("SiteVars")));
  Set(vars, "keep=me");
  const std::string before = ReadFile(dir.File("SiteVars"));

  // Writes beyond 200 bytes fail with EFBIG (the signal that would kill us is ignored).
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit small = old;
  small.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string big = "big=" + std::string(1000, 'x');
  bool failed = false;
  try {
    Set(vars, big);
  } catch (const FileIOError&) {
    failed = true;
  }
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_TRUE(failed);
  EXPECT_EQ(ReadFile(dir.File("SiteVars")), before);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"SiteVars"});
  EXPECT_STREQ(ProfileVars(Loc(dir.File("SiteVars"))).GetValue("keep"), "me");
}

TEST(ProfileVars, SaveIntoAMissingFolderFails) {
  TempFolder dir;
  ProfileVars vars(Loc(dir.File("gone/SiteVars")));
  EXPECT_ANY_THROW(Set(vars, "a=1"));
  EXPECT_TRUE(Names(dir.Path()).empty());
}

TEST(ProfileVars, ReplacesALinkNotItsTarget) {
  ORV_REQUIRE_TOOL("ln");
  TempFolder dir;
  WriteFile(dir.File("elsewhere"), "untouched");
  ASSERT_EQ(RunCommand("ln -s elsewhere " + ShellQuote(dir.File("SiteVars"))), 0);
  ProfileVars vars(Loc(dir.File("SiteVars")));
  Set(vars, "a=1");
  EXPECT_EQ(ReadFile(dir.File("elsewhere")), "untouched");
  EXPECT_STREQ(ProfileVars(Loc(dir.File("SiteVars"))).GetValue("a"), "1");
  EXPECT_EQ(RunCommand("test -L " + ShellQuote(dir.File("SiteVars"))), 1);
}

TEST(ProfileVarsLoop, StartEndAndFinishedTexts) {
  TempFolder dir;
  ProfileVars vars(Loc(dir.File("SiteVars")));
  Set(vars, "a=1&b=2");
  ProfileVarsLoop loop(vars);
  EXPECT_STREQ(loop.Name(), "a");
  ProfileVarsLoop before = loop++;
  EXPECT_STREQ(before.Value(), "1");
  EXPECT_STREQ(loop.Value(), "2");
  loop.End();
  EXPECT_TRUE(loop.Finished());
  EXPECT_STREQ(loop.Name(), "");
  EXPECT_STREQ(loop.Value(), "");
  ++loop;
  EXPECT_TRUE(loop.Finished());
  loop.Start();
  EXPECT_STREQ(loop.Name(), "a");

  ProfileVars empty(Loc(dir.File("other")));
  EXPECT_TRUE(ProfileVarsLoop(empty).Finished());
}

}  // namespace

}  // namespace orv::files
