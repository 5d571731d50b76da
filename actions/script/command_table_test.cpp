#include <gtest/gtest.h>

#include <set>
#include <string>

#include "actions/script/action_shell_parser.h"
#include "testing/foundation/test_support.h"

namespace orv::script {

using namespace orv::base;

namespace {

using P = ActionShellParser;

TEST(CommandTable, EveryTypeButNoneAndUnassignedHasExactlyOneRow) {
  std::set<uint32_t> seen;
  for (const P::CommandTable& row : P::commandTable) {
    EXPECT_TRUE(row.available) << row.keyword;
    EXPECT_TRUE(seen.insert(row.type).second) << row.keyword;
    EXPECT_EQ(row.minimumVersion.count, 4u);
  }
  EXPECT_EQ(seen.size(), size_t(P::NumCommands));
  EXPECT_FALSE(seen.count(P::CMD_NONE));
  EXPECT_FALSE(seen.count(P::CMD_UNASSIGNED));
  for (uint32_t t = 1; t < P::NumCommandTypes; ++t)
    EXPECT_EQ(seen.count(t), t == P::CMD_UNASSIGNED ? 0u : 1u) << t;
}

TEST(CommandTable, NoKeywordIsShadowedByAnEarlierRow) {
  // The first prefix match wins: an earlier keyword that begins a later one would hide it.
  for (uint32_t i = 0; i < P::NumCommands; ++i)
    for (uint32_t j = i + 1; j < P::NumCommands; ++j)
      EXPECT_FALSE(P::commandTable[j].keyword.starts_with(P::commandTable[i].keyword))
          << P::commandTable[i].keyword << " hides " << P::commandTable[j].keyword;
}

struct FindCase {
  const char* line;
  P::CommandType type;
};

TEST(CommandTable, FindCommandTakesTheFirstPrefixIgnoringCase) {
  const FindCase cases[] = {
      {"elseif x", P::CMD_ELSEIF},
      {"else", P::CMD_ELSE},
      {"download now as a b", P::CMD_DOWNLOAD_NOW_AS},
      {"download as a b", P::CMD_DOWNLOAD_AS},
      {"download a", P::CMD_DOWNLOAD},
      {"Setting Delete x", P::CMD_SETTING_DELETE},
      {"setting x", P::CMD_SETTING},
      {"runhidden x", P::CMD_RUNHIDDEN},
      {"rundetached x", P::CMD_RUNDETACHED},
      {"run x", P::CMD_RUN},
      {"regkeydelete64 k", P::CMD_REGKEYDELETE64},
      {"regkeydelete k", P::CMD_REGKEYDELETE},
      {"deletefoo", P::CMD_DELETE},
      {"// note", P::CMD_COMMENT},
      {"binary name folder delete x", P::CMD_BINARY_NAME_FOLDER_DELETE},
      {"subscribe x", P::CMD_SUBSCRIBE},
      {"unsubscribe x", P::CMD_UNSUBSCRIBE},
  };
  P parser;
  for (const FindCase& c : cases) {
    std::string line = c.line;
    const P::CommandTable* row = parser.FindCommand(TextRef(line));
    ASSERT_NE(row, nullptr) << c.line;
    EXPECT_EQ(row->type, c.type) << c.line;
  }
  std::string unknown = "frobnicate";
  EXPECT_EQ(parser.FindCommand(TextRef(unknown)), nullptr);
}

TEST(CommandTable, KeywordToCommandTypeWantsTheWholeKeyword) {
  struct {
    const char* word;
    bool found;
    P::CommandType type;
  } cases[] = {
      {"Wait", true, P::CMD_WAIT},
      {"wai", false, P::CMD_NONE},
      {"waits", false, P::CMD_NONE},
      {"RUN", true, P::CMD_RUN},
      {"folder create", true, P::CMD_FOLDER_CREATE},
      {"", false, P::CMD_NONE},
  };
  for (const auto& c : cases) {
    P::CommandType type = P::CMD_NONE;
    std::string word = c.word;
    EXPECT_EQ(P::KeywordToCommandType(TextRef(word), type), c.found) << c.word;
    if (c.found) {
      EXPECT_EQ(type, c.type) << c.word;
    }
  }
}

TEST(CommandTable, KeywordOfAndCommandName) {
  EXPECT_EQ(StringOf(P::KeywordOf(P::CMD_WAIT)), "wait");
  EXPECT_EQ(StringOf(P::KeywordOf(P::CMD_SUBSCRIBE)), "subscribe");
  EXPECT_EQ(P::KeywordOf(P::CMD_UNASSIGNED).SizeInUnits(), 0u);
  EXPECT_EQ(P::KeywordOf(P::CMD_NONE).SizeInUnits(), 0u);
  P parser;
  EXPECT_EQ(StringOf(parser.GetCommandName()), "unknown");
  std::string script = "copy a b";
  UStringRef<UTF8> rest = TextRef(script);
  ASSERT_TRUE(parser.GetCommand(rest));
  EXPECT_EQ(StringOf(parser.GetCommandName()), "copy");
}

TEST(CommandTable, MinimumVersions) {
  struct {
    P::CommandType type;
    const char* version;
  } cases[] = {
      {P::CMD_DELETE, "0.0.0.0"},
      {P::CMD_FOLDER_CREATE, "7.2.1.410"},
      {P::CMD_CLIENT_RESTART, "8.2.30000.0"},
      {P::CMD_PLUGIN_STORE, "10.0.0.0"},
      {P::CMD_CLIENT_CERTIFICATE_REFRESH, "10.0.7.0"},
      {P::CMD_EXIT, "8.0.0.0"},
  };
  for (const auto& c : cases) {
    for (const P::CommandTable& row : P::commandTable) {
      if (row.type == c.type) {
        EXPECT_EQ(row.minimumVersion.AsString(), c.version) << row.keyword;
      }
    }
  }
}

TEST(CommandTable, SiteLockedPermission) {
  struct {
    const char* id;
    std::string script;
    bool allowed;
  } cases[] = {
      {"allowed lines", "// note\nsetting x\nif {true}\nendif", true},
      {"one run line", "// note\nsetting x\nif {true}\nrun x\nendif", false},
      {"unknown line", "// note\nfrobnicate", false},
      {"blank lines only", "\r\n  \n\t\r\n", true},
      {"empty", "", true},
      {"CR ends a line", "// a\rrun x", false},
      {"here-document rejected at its line", "createfile until END\nEND", false},
      {"case ignored", "SETTING x\r\nExit 3", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(P::ShellCommandsAllowedInSiteLockedMode(TextRef(c.script)), c.allowed) << c.id;
  std::string run = "run x";
  EXPECT_TRUE(P::ShellCommandsAllowed(TextRef(run), false));
}

}  // namespace

}  // namespace orv::script
