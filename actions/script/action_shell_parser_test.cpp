#include "actions/script/action_shell_parser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "testing/foundation/test_support.h"

namespace orv::script {

using namespace orv::base;

namespace {

using P = ActionShellParser;

// A parser whose conditions come from a table: the condition text is looked up, and
// every evaluation is counted.
class ConditionParser : public ActionShellParser {
 public:
  std::map<std::string, bool> answers;
  std::vector<std::string> evaluated;

 protected:
  bool EvaluateCondition(const UStringRef<UTF8>& condition) override {
    evaluated.push_back(StringOf(condition));
    auto it = answers.find(StringOf(condition));
    return it != answers.end() && it->second;
  }
};

// Steps a script as the action engine does. Each executed line is "type:argument" with
// its line number; the first syntax error ends the walk as "error ClassName @line".
struct Walk {
  std::vector<std::string> executed;
  std::string error;
  uint32_t staticDownloads = 0;
  uint32_t dynamicItems = 0;
};

Walk WalkScript(ConditionParser& parser, const std::string& script) {
  Walk walk;
  parser.ResetParser();
  UStringRef<UTF8> rest = TextRef(script);
  try {
    while (parser.GetCommand(rest)) {
      uint32_t delta = 0;
      bool staticDownload = false, dynamicItem = false;
      bool consumed = parser.ProcessBlockControl(rest, delta, staticDownload, dynamicItem, false);
      walk.staticDownloads += staticDownload;
      walk.dynamicItems += dynamicItem;
      if (consumed)
        continue;
      walk.executed.push_back(std::to_string(parser.LineNumber()) + " " +
                              StringOf(parser.GetCommandName()) + ":" +
                              StringOf(parser.ArgumentText()));
      if (parser.CurrentCommand() == P::CMD_CREATEFILE_UNTIL)
        parser.SkipCreateFile(rest, delta);
      else if (parser.CurrentCommand() == P::CMD_OVERRIDE)
        parser.SkipOverride(rest, delta);
    }
  } catch (const ActionSyntaxError& e) {
    walk.error = std::string("error ") + e.what() + " @" + std::to_string(e.LineNumber());
  }
  return walk;
}

Walk WalkScript(const std::string& script, std::map<std::string, bool> answers = {}) {
  ConditionParser parser;
  parser.answers = std::move(answers);
  return WalkScript(parser, script);
}

using Lines = std::vector<std::string>;

// A script, the lines it executes and the error that ends it ("" for none).
struct ScriptCase {
  const char* id;
  std::string script;
  Lines executed;
  std::string error;
};

void ExpectWalks(const std::vector<ScriptCase>& cases,
                 const std::map<std::string, bool>& answers = {}) {
  for (const ScriptCase& c : cases) {
    Walk walk = WalkScript(c.script, answers);
    EXPECT_EQ(walk.executed, c.executed) << c.id;
    EXPECT_EQ(walk.error, c.error) << c.id;
  }
}

TEST(ActionShellParser, ReadsCommandsAndArguments) {
  struct {
    const char* id;
    std::string script;
    Lines executed;
  } cases[] = {
      {"empty", "", {}},
      {"blanks only are no line", "  \r\n\t ", {}},
      {"blank lines never count", "  \r\n\r\n  delete /tmp/x", {"1 delete:/tmp/x"}},
      {"case ignored", "DELETE /tmp/x", {"1 delete:/tmp/x"}},
      {"nothing need follow", "deletefoo", {"1 delete:foo"}},
      {"one blank taken", "delete  x", {"1 delete: x"}},
      {"trailing blanks kept", "delete x  \nmove a b", {"1 delete:x  ", "2 move:a b"}},
      {"longest keyword first",
       "download now as name url\nrunhidden x\nrun x",
       {"1 download now as:name url", "2 runhidden:x", "3 run:x"}},
      {"CR, LF and CR LF",
       "copy a b\rmove c d\r\ndelete e\n",
       {"1 copy:a b", "2 move:c d", "3 delete:e"}},
      {"non-ASCII argument",
       "delete /tmp/\xc3\xa9t\xc3\xa9 {\"\xe2\x82\xac\"}",
       {"1 delete:/tmp/\xc3\xa9t\xc3\xa9 {\"\xe2\x82\xac\"}"}},
      {"keyword alone", "action requires restart", {"1 action requires restart:"}},
  };
  for (const auto& c : cases) {
    Walk walk = WalkScript(c.script);
    EXPECT_EQ(walk.error, "") << c.id;
    EXPECT_EQ(walk.executed, c.executed) << c.id;
  }
}

TEST(ActionShellParser, UnknownCommandMovesPastItsLine) {
  P parser;
  std::string script = "// a\nfrobnicate x\n  delete y";
  UStringRef<UTF8> rest = TextRef(script);
  ASSERT_TRUE(parser.GetCommand(rest));
  try {
    parser.GetCommand(rest);
    FAIL() << "no error";
  } catch (const UnknownCommand& e) {
    EXPECT_EQ(e.LineNumber(), 2);
    EXPECT_EQ(StringOf(e.Message()), "Unknown action command.");
    EXPECT_STREQ(e.what(), "UnknownCommand");
  }
  EXPECT_EQ(parser.CurrentCommand(), P::CMD_NONE);
  EXPECT_EQ(StringOf(parser.GetCommandName()), "unknown");
  ASSERT_TRUE(parser.GetCommand(rest));
  EXPECT_EQ(parser.CurrentCommand(), P::CMD_DELETE);
  EXPECT_EQ(parser.LineNumber(), 3);
  EXPECT_FALSE(parser.GetCommand(rest));
}

TEST(ActionShellParser, OwnedTextKeepsTheRemainderAlsoWhenItRaises) {
  P parser;
  AutoUString<UTF8> script = MakeUString(U8("frobnicate\r\ndelete z"));
  EXPECT_THROW(parser.GetCommand(script), UnknownCommand);
  EXPECT_EQ(StringOf(script.Ref()), "delete z");
  ASSERT_TRUE(parser.GetCommand(script));
  EXPECT_EQ(StringOf(parser.ArgumentText()), "z");
  EXPECT_EQ(script.SizeInUnits(), 0u);
}

TEST(ActionShellParser, HereDocumentBodyKeepsItsLeadingBlanks) {
  P parser;
  std::string script = "createfile until END\r\n  a\r\nEND\r\ndelete x";
  UStringRef<UTF8> rest = TextRef(script);
  ASSERT_TRUE(parser.GetCommand(rest));
  EXPECT_EQ(parser.CurrentCommand(), P::CMD_CREATEFILE_UNTIL);
  EXPECT_EQ(StringOf(rest).substr(0, 3), "  a");
  uint32_t delta = 0;
  parser.SkipCreateFile(rest, delta);
  EXPECT_EQ(delta, 2u);
  EXPECT_EQ(StringOf(rest), "delete x");
}

TEST(ActionShellParser, HereDocumentEndsAtTheFirstPlaceItsDelimiterStands) {
  ExpectWalks({
      {"delimiter inside a word ends it",
       "createfile until END\na\nbEND\ndelete x",
       {"1 createfile until:END", "4 delete:x"},
       ""},
      {"delimiter before a word ends it",
       "createfile until END\na\nENDING\ndelete x",
       {"1 createfile until:END", "4 delete:x"},
       ""},
      {"delimiter at the end of a line ends it",
       "createfile until END\nlast line END\ndelete x",
       {"1 createfile until:END", "3 delete:x"},
       ""},
      {"delimiter with blanks ends it",
       "createfile until END\n END \ndelete x",
       {"1 createfile until:END", "3 delete:x"},
       ""},
      {"case counts",
       "createfile until END\nend\nEnd\nEND\ndelete x",
       {"1 createfile until:END", "5 delete:x"},
       ""},
      {"never ends",
       "createfile until END\nBACKend\n",
       {"1 createfile until:END"},
       "error MissingCreateFileEndDelimiter @2"},
      {"no delimiter",
       "createfile until \nx",
       {"1 createfile until:"},
       "error MissingCreateFileDelimiter @1"},
      {"false branch skips the body",
       "if {no}\ncreatefile until EOF\ndelete y\nEOF\nendif\nmove a b",
       {"6 move:a b"},
       ""},
      {"false branch skips a body ended inside a word",
       "if {no}\ncreatefile until EOF\ndelete yEOFx\nendif\nmove a b",
       {"5 move:a b"},
       ""},
      {"false branch with a missing end",
       "if {no}\ncreatefile until EOF\ndelete y\nendif",
       {},
       "error MissingCreateFileEndDelimiter @4"},
  });
}

TEST(ActionShellParser, HereDocumentDelimiterIsFoundWhateverStandsBesideIt) {
  struct Case {
    const char* line;
    const char* delimiter;
    int at;  // -1: not found
  } cases[] = {
      {"END", "END", 0},
      {"last line END", "END", 10},
      {"BACKEND", "END", 4},
      {"bEND", "END", 1},
      {"ENDING", "END", 0},
      {"END_", "END", 0},
      {"x END.", "END", 2},
      {"BACKEND END", "END", 4},
      {"\xC3\xA9"
       "END",
       "END", 2},
      {"end", "END", -1},
      {"EnD", "END", -1},
      {"(EOF)", "EOF", 1},
      {"EN", "END", -1},
      {"a--b--", "--", 1},
      {"EENDD", "END", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string line = c.line, delimiter = c.delimiter;
    const uint8_t* found = P::FindHereDocumentDelimiter(TextRef(line), TextRef(delimiter));
    EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - TextRef(line).begin()), c.at);
  }
}

TEST(ActionShellParser, Blocks) {
  std::map<std::string, bool> answers = {{"{yes}", true}, {"{no}", false}};
  ExpectWalks(
      {
          {"if taken", "if {yes}\ndelete a\nelse\ndelete b\nendif", {"2 delete:a"}, ""},
          {"else taken", "if {no}\ndelete a\nelse\ndelete b\nendif", {"4 delete:b"}, ""},
          {"elseif taken once",
           "if {no}\ndelete a\nelseif {yes}\ndelete b\nelseif {yes}\ndelete c\nelse\ndelete "
           "d\nendif",
           {"4 delete:b"},
           ""},
          {"nested in false branch stays false",
           "if {no}\nif {yes}\ndelete a\nelse\ndelete b\nendif\nendif\ndelete c",
           {"8 delete:c"},
           ""},
          {"nested true",
           "if {yes}\nif {no}\ndelete a\nelseif {yes}\ndelete b\nendif\nendif",
           {"5 delete:b"},
           ""},
          {"open block at the end is no error", "if {yes}\ndelete a", {"2 delete:a"}, ""},
          {"elseif after else", "if {yes}\nelse\nelseif {yes}", {}, "error ElseifAfterElse @3"},
          {"else after else", "if {yes}\nelse\nelse", {}, "error ElseAfterElse @3"},
          {"endif without if", "delete a\nendif", {"1 delete:a"}, "error EndifWithoutIf @2"},
          {"else without if", "else", {}, "error ElseWithoutIf @1"},
          {"elseif without if", "elseif {yes}", {}, "error ElseifWithoutIf @1"},
      },
      answers);
}

TEST(ActionShellParser, ConditionsOfFalseBranchesAreNotEvaluated) {
  ConditionParser parser;
  parser.answers = {{"{outer}", false}, {"{inner}", true}};
  WalkScript(parser, "if {outer}\nif {inner}\nelseif {inner}\nendif\nelseif {second}\nendif");
  EXPECT_EQ(parser.evaluated, (Lines{"{outer}", "{second}"}));
  // skipConditions takes every condition as true without asking.
  ConditionParser skipping;
  std::string script = "if {x}\ndelete a\nendif";
  UStringRef<UTF8> rest = TextRef(script);
  uint32_t delta;
  bool s, d;
  ASSERT_TRUE(skipping.GetCommand(rest));
  EXPECT_TRUE(skipping.ProcessBlockControl(rest, delta, s, d, true));
  EXPECT_TRUE(skipping.InTrueBlock());
  EXPECT_TRUE(skipping.evaluated.empty());
}

TEST(ActionShellParser, PrefetchPlacement) {
  struct {
    const char* id;
    std::string script;
    std::string error;
    uint32_t staticDownloads;
    uint32_t dynamicItems;
  } cases[] = {
      {"comment before block",
       "// c\nbegin prefetch block\nadd prefetch item name=a\nend prefetch block\ndelete x", "", 1,
       0},
      {"command before block", "delete x\nbegin prefetch block",
       "error InvalidPrefetchBlockLocation @2", 0, 0},
      {"parameter before block counts as a command", "parameter \"a\"=\"b\"\nbegin prefetch block",
       "error InvalidPrefetchBlockLocation @2", 0, 0},
      {"second block", "begin prefetch block\nend prefetch block\nbegin prefetch block",
       "error MultiplePrefetchBlocks @3", 0, 0},
      {"nested block", "begin prefetch block\nbegin prefetch block",
       "error MultiplePrefetchBlocks @2", 0, 0},
      {"end before begin", "end prefetch block", "error MissingBeginPrefetchBlock @1", 0, 0},
      {"command inside", "begin prefetch block\ndelete x", "error InvalidInsidePrefetchBlock @2", 0,
       0},
      {"comments and parameters inside",
       "begin prefetch block\n// c\nparameter \"a\"=\"b\"\naction parameter query \"q\"\nend "
       "prefetch block",
       "", 0, 0},
      {"item outside", "add prefetch item name=a", "error InvalidOutsidePrefetchBlock @1", 0, 0},
      {"nohash item outside", "add nohash prefetch item url=x",
       "error InvalidOutsidePrefetchBlock @1", 0, 0},
      {"collect outside", "collect prefetch items", "error InvalidOutsidePrefetchBlock @1", 0, 0},
      {"plug-in outside", "execute prefetch plug-in x", "error InvalidOutsidePrefetchBlock @1", 0,
       0},
      {"dynamic item",
       "begin prefetch block\nadd prefetch item {x}\nadd prefetch item name=b\nend prefetch block",
       "", 1, 1},
      {"nohash item with relevance", "begin prefetch block\nadd nohash prefetch item url={x}",
       "error RelevanceSubstitutionNotAllowed @2", 0, 0},
      {"static download after block",
       "begin prefetch block\nend prefetch block\ndownload http://h/a",
       "error InvalidOutsidePrefetchBlock @3", 0, 0},
      {"download now after block",
       "begin prefetch block\nend prefetch block\ndownload now http://h/{a}", "", 0, 0},
      {"download inside block", "begin prefetch block\ndownload now http://h/a",
       "error InvalidInsidePrefetchBlock @2", 0, 0},
      {"download as after block",
       "begin prefetch block\nend prefetch block\ndownload as a http://h/a",
       "error InvalidOutsidePrefetchBlock @3", 0, 0},
      {"prefetch inside block", "begin prefetch block\nprefetch a sha1:1 size:1 http://h/a",
       "error InvalidInsidePrefetchBlock @2", 0, 0},
      {"prefetch after block", "begin prefetch block\nend prefetch block\nprefetch a",
       "error InvalidOutsidePrefetchBlock @3", 0, 0},
      {"static downloads",
       "download http://h/a\ndownload save open http://h/b\ndownload as c http://h/c\nprefetch d",
       "", 4, 0},
      {"download with relevance", "download a{b}", "error RelevanceSubstitutionNotAllowed @1", 0,
       0},
      {"download now with relevance", "download now a{b}", "", 0, 0},
      {"now after other options", "download open \"now\" a{b}", "", 0, 0},
      {"now only as a leading option", "download http://h/x now", "", 1, 0},
      {"false branch still checked and counted", "if {no}\ndownload http://h/a\nendif", "", 1, 0},
  };
  for (const auto& c : cases) {
    Walk walk = WalkScript(c.script);
    EXPECT_EQ(walk.error, c.error) << c.id;
    EXPECT_EQ(walk.staticDownloads, c.staticDownloads) << c.id;
    EXPECT_EQ(walk.dynamicItems, c.dynamicItems) << c.id;
  }
}

TEST(ActionShellParser, ContainsRelevance) {
  struct {
    std::string text;
    bool contains;
    bool raises;
  } cases[] = {
      {"a {b} c", true, false}, {"a {{b", false, false},
      {"a {b", false, true},    {"plain", false, false},
      {"ends {", false, false}, {"{a}}", true, false},
      {"{a}}b}", true, false},  {"{a}}b", false, true},
      {"", false, false},       {"{\"}\"}", true, false},
      {"{{}}", false, false},   {"x {names of files} \xe2\x82\xac", true, false},
  };
  for (const auto& c : cases) {
    if (c.raises) {
      EXPECT_THROW(P::ContainsRelevance(TextRef(c.text), 7), RelevanceSubstitutionSyntaxError)
          << c.text;
    } else {
      EXPECT_EQ(P::ContainsRelevance(TextRef(c.text), 7), c.contains) << c.text;
    }
  }
}

TEST(ActionShellParser, OverrideBlocks) {
  ExpectWalks({
      {"true branch: the body lines are the executor's",
       "override wait\ncompletion=job\nwait /bin/true\ndelete a",
       {"1 override:wait", "4 delete:a"},
       ""},
      {"false branch skips body and command",
       "if {no}\noverride wait\ntimeout_seconds=5\n  WAIT\t/bin/x\nendif\ndelete a",
       {"6 delete:a"},
       ""},
      {"waits does not end the block",
       "override wait\nwaits x\nwait x\ndelete a",
       {"1 override:wait", "4 delete:a"},
       ""},
      {"not run or wait",
       "override delete\ndelete x",
       {"1 override:delete"},
       "error UnknownOverrideCommand @1"},
      {"no command word", "override\nwait x", {"1 override:"}, "error MissingOverrideDelimiter @1"},
      {"never ended",
       "override run\ncompletion=none\n",
       {"1 override:run"},
       "error MissingOverrideCommandTerminator @2"},
  });
}

TEST(ActionShellParser, LineCountsAndVersions) {
  std::string script =
      "// a\n\n"
      "createfile until X\nline\n\nX\n"
      "override run\nrun /bin/true\n"
      "folder create /tmp/a\n"
      "client restart\n"
      "delete z";
  EXPECT_EQ(P::GetNumberOfActionLines(TextRef(script)), 10);
  P parser;
  UStringRef<UTF8> rest = TextRef(script);
  uint32_t delta = 0;
  while (parser.GetCommand(rest)) {
    if (parser.CurrentCommand() == P::CMD_CREATEFILE_UNTIL)
      parser.SkipCreateFile(rest, delta);
    else if (parser.CurrentCommand() == P::CMD_OVERRIDE)
      parser.SkipOverride(rest, delta);
  }
  EXPECT_EQ(parser.HighestRequiredVersion().AsString(), "8.2.30000.0");
  parser.ResetParser();
  EXPECT_EQ(parser.LineNumber(), 0);
  EXPECT_EQ(parser.HighestRequiredVersion().AsString(), "8.2.30000.0");
  std::string bad = "delete a\nfrobnicate";
  EXPECT_THROW(P::GetNumberOfActionLines(TextRef(bad)), UnknownCommand);
}

TEST(ActionShellParser, ResetKeepsLoggingStateAndClearsBlocks) {
  ConditionParser parser;
  parser.SetLoggingState(P::LOGGING_COMMAND_ONLY);
  WalkScript(parser, "if {no}\nbegin prefetch block");
  EXPECT_FALSE(parser.InTrueBlock());
  parser.ResetParser();
  EXPECT_TRUE(parser.InTrueBlock());
  EXPECT_EQ(parser.GetLoggingState(), P::LOGGING_COMMAND_ONLY);
  EXPECT_EQ(WalkScript(parser, "begin prefetch block\nend prefetch block").error, "");
}

TEST(ActionShellParser, BuildCommandLineList) {
  std::string script =
      "  delete a  \r\n"
      "createfile until END\n  body end\n  last BACKEND\n"
      "override wait\n completion=job \nwait /bin/true\n"
      "frobnicate x\n"
      "move b c";
  std::vector<CopiedUString<UTF8>> lines;
  P::BuildCommandLineList(TextRef(script), lines, UnknownCommandBehavior::IgnoreUnknownCommands());
  Lines texts;
  for (const auto& l : lines)
    texts.push_back(StringOf(l.Ref()));
  EXPECT_EQ(texts, (Lines{"delete a", "createfile until END", "  body end", "  last BACKEND",
                          "override wait", "completion=job ", "wait /bin/true", "frobnicate x",
                          "move b c"}));
  lines.clear();
  EXPECT_THROW(P::BuildCommandLineList(TextRef(script), lines,
                                       UnknownCommandBehavior::ThrowOnUnknownCommands()),
               UnknownCommand);
  lines.clear();
  EXPECT_NO_THROW(P::BuildCommandLineList(TextRef(script), lines,
                                          UnknownCommandBehavior::IgnoreCommands({"frob"})));
  std::string neverEnds = "createfile until END\nBACKend\n";
  EXPECT_THROW(P::BuildCommandLineList(TextRef(neverEnds), lines,
                                       UnknownCommandBehavior::IgnoreUnknownCommands()),
               MissingCreateFileEndDelimiter);
}

TEST(UnknownCommandBehavior, CommandCanBeIgnored) {
  EXPECT_TRUE(UnknownCommandBehavior::IgnoreCommands({"foo"}).CommandCanBeIgnored(U8("  foo bar")));
  EXPECT_FALSE(
      UnknownCommandBehavior::IgnoreCommands({"Foo"}).CommandCanBeIgnored(U8("  foo bar")));
  EXPECT_TRUE(UnknownCommandBehavior::IgnoreUnknownCommands().CommandCanBeIgnored(U8("  foo bar")));
  EXPECT_FALSE(UnknownCommandBehavior::ThrowOnUnknownCommands().CommandCanBeIgnored(U8("foo")));
}

TEST(ActionShellParser, LineNumberStopsAtItsLargestValue) {
  // Past 65535 lines the number stays there instead of starting again at 0.
  std::string script;
  for (int i = 0; i < 65600; ++i)
    script += "// c\n";
  script += "frobnicate";
  P parser;
  UStringRef<UTF8> rest = TextRef(script);
  try {
    while (parser.GetCommand(rest)) {
    }
    FAIL() << "no error";
  } catch (const UnknownCommand& e) {
    EXPECT_EQ(e.LineNumber(), 65535);
  }
}

TEST(ActionShellParser, GetLineTerminators) {
  P parser;
  std::string text = "a\r\nb\n\rc\rd\ne";
  UStringRef<UTF8> rest = TextRef(text);
  UStringRef<UTF8> line;
  Lines got;
  while (parser.GetLine(rest, line))
    got.push_back(StringOf(line));
  EXPECT_EQ(got, (Lines{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(parser.LineNumber(), 5);
}

}  // namespace

}  // namespace orv::script
