#include "actions/commands/mirror_download_action_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orv::script;
using namespace orv::base;

namespace orv::commands {

namespace {

using Text = UStringRef<UTF8>;

std::string S(const Text& t) {
  return std::string(t.begin(), t.begin() + t.SizeInUnits());
}
std::string S(const CopiedUString<UTF8>& t) {
  return S(t.Ref());
}
Text R(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return Text(p, p + s.size());
}

const std::string sha1A = "0123456789abcdef0123456789abcdef01234567";
const std::string sha1B = "89abcdef0123456789abcdef0123456789abcdef";
const std::string sha256A = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// "ordinal:name:url:size:hash:required" per record, the name as GetName gives it.
std::vector<std::string> Records(const DownloadList& list) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < list.GetCount(); ++i) {
    const DownloadFileInfo& f = list.GetDownloadFileInfo(i);
    out.push_back(std::to_string(f.Ordinal()) + "|" + S(f.GetName()) + "|" + S(f.URL().Text()) +
                  "|" + S(f.SizeText()) + "|" + S(f.HashAlgorithm()) + ":" + S(f.HashValue()) +
                  "|" + (f.Required() ? "req" : "opt"));
  }
  return out;
}

// The agent's side as a test stands it in: conditions read "true"/"false", relevance is
// looked up, and the need-to-download answer is given.
class AgentWalk : public MirrorDownloadActionParser {
 public:
  bool need = true;
  std::string relevanceResult;
  std::vector<std::string> calls;

 protected:
  bool EvaluateCondition(const Text& condition) override { return S(condition) == "{true}"; }
  void EvaluateRelevanceAsString(const Text& expression, AutoUString<UTF8>& result) override {
    calls.push_back("relevance " + S(expression));
    result = MakeUString(R(relevanceResult));
  }
  bool NeedToDownloadFiles(const DownloadList& list, uint32_t count) override {
    calls.push_back("need " + std::to_string(list.GetCount()) + " " + std::to_string(count));
    return need;
  }
  void ProcessParameterCommand(const Text& text) override {
    calls.push_back("parameter " + S(text));
  }
  void ProcessExecutePrefetchPlugIn(uint64_t actionId) override {
    calls.push_back("plug-in " + std::to_string(actionId));
  }
  void AddListToPeerCache(const Text& site, uint64_t actionId, const DownloadList& list) override {
    calls.push_back("peer " + S(site) + " " + std::to_string(actionId) + " " +
                    std::to_string(list.GetCount()));
  }
};

struct Outcome {
  bool result = false;
  bool hasDownloads = false;
  std::vector<std::string> records;
  std::string error;  // the message, empty when none
  int errorLine = 0;
  bool complete = false;
  WinVersion minimum;
};

Outcome Walk(MirrorDownloadActionParser& parser, const std::string& script, bool syntaxCheck) {
  Outcome out;
  DownloadList list;
  try {
    out.result = parser.BuildMirrorDownloadList(R(script), list, out.minimum, out.hasDownloads,
                                                {.actionId = 42,
                                                 .syntaxCheck = syntaxCheck,
                                                 .needToDownloadArgument = 7,
                                                 .siteName = U8("site")});
  } catch (const ActionSyntaxError& e) {
    out.error = e.MessageText();
    out.errorLine = e.LineNumber();
  }
  out.records = Records(list);
  out.complete = list.IsComplete();
  return out;
}

struct Case {
  const char* id;
  std::string script;
  std::vector<std::string> records;
  std::string error;
  int errorLine;
};

const std::string nameError =
    "Download name is invalid.  Name must only be composed of ASCII characters a-z, A-Z, 0-9, "
    "-, _, and non-leading periods.";

// Syntax-check walks: the records and the errors a content author sees.
const std::vector<Case>& SyntaxCases() {
  static const std::vector<Case> cases = {
      {"continue-if-gives-size-and-sha1",
       "download http://relay/a/setup.bin\ncontinue if {(size of it = 1234 and sha1 of it = \"" +
           sha1A + "\")}\n",
       {"1|setup.bin|http://relay/a/setup.bin|1234|sha1:" + sha1A + "|req"},
       "",
       0},
      {"continue-if-with-is-and-equals",
       "download as tool.sh http://relay/x\ncontinue if {SHA1 of file \"x\" is \"" + sha1A +
           "\" and SIZE of it equals 5}\n",
       {"1|tool.sh|http://relay/x|5|sha1:" + sha1A + "|req"},
       "",
       0},
      {"no-continue-if",
       "download save http://relay/a.bin\n",
       {"1|a.bin|http://relay/a.bin||sha1:|req"},
       "",
       0},
      {"continue-if-after-next-download-does-not-count",
       "download http://relay/a\ndownload http://relay/b\ncontinue if {size of it = 9}\n",
       {"1|a|http://relay/a||sha1:|req", "2|b|http://relay/b|9|sha1:|req"},
       "",
       0},
      {"download-now-is-no-record", "download now http://relay/a\n", {}, "", 0},
      {"download-now-as-is-no-record", "download now as x http://relay/a\n", {}, "", 0},
      {"prefetch-with-sha1-and-sha256",
       "prefetch f.bin sha1:" + sha1A + " size:10 http://relay/f sha256:" + sha256A + "\n",
       {"1|f.bin|http://relay/f|10|sha256:" + sha256A + "|req"},
       "",
       0},
      {"prefetch-strongest-wins-whatever-the-order",
       "prefetch f.bin 10 http://relay/f sha256:" + sha256A + " sha1:" + sha1A + "\n",
       {"1|f.bin|http://relay/f|10|sha256:" + sha256A + "|req"},
       "",
       0},
      {"prefetch-without-hash",
       "// no digest\nprefetch f.bin 10 http://relay/f\n",
       {},
       "Prefetch command syntax error.",
       2},
      {"prefetch-without-url",
       "prefetch f.bin sha1:" + sha1A + " 10\n",
       {},
       "Prefetch command syntax error.",
       1},
      {"prefetch-short-sha1",
       "prefetch f.bin sha1:" + sha1A.substr(1) + " 10 http://relay/f\n",
       {},
       "Hash argument is invalid.",
       1},
      {"prefetch-bad-size",
       "prefetch f.bin sha1:" + sha1A + " 10kb http://relay/f\n",
       {},
       "Prefetch command syntax error.",
       1},
      {"items-two-and-trailing-semicolon",
       "begin prefetch block\nadd prefetch item  name=a.bin sha1=" + sha1A +
           " size=3 url=http://relay/a ;  name=b sha256=" + sha256A +
           " size=4 url=http://relay/b ;\nend prefetch block\n",
       {"1|a.bin|http://relay/a|3|sha1:" + sha1A + "|req",
        "2|b|http://relay/b|4|sha256:" + sha256A + "|req"},
       "",
       0},
      {"items-empty-item-between",
       "begin prefetch block\nadd prefetch item name=a sha1=" + sha1A +
           " size=3 url=http://relay/a;;name=b\n"
           "end prefetch block\n",
       {"1|a|http://relay/a|3|sha1:" + sha1A + "|req"},
       "Missing required argument url=.",
       2},
      {"item-lacking-url-and-size",
       "begin prefetch block\nadd prefetch item name=a sha1=" + sha1A + "\nend prefetch block\n",
       {},
       "Missing required argument url=.",
       2},
      {"item-lacking-size",
       "begin prefetch block\nadd prefetch item name=a sha1=" + sha1A +
           " url=http://r/a\nend prefetch block\n",
       {},
       "Missing required argument size=.",
       2},
      {"item-lacking-hash",
       "begin prefetch block\nadd prefetch item name=a size=1 url=http://r/a\nend prefetch block\n",
       {},
       "Missing required argument <hashalgorithm>=.",
       2},
      {"item-argument-without-equals",
       "begin prefetch block\nadd prefetch item name a\nend prefetch block\n",
       {},
       "Argument is not recognized.",
       2},
      {"item-size-not-numeric",
       "begin prefetch block\nadd prefetch item name=a sha1=" + sha1A +
           " size=size:3 url=http://r/a\nend prefetch block\n",
       {},
       "Prefetch command syntax error.",
       2},
      {"nohash-item",
       "begin prefetch block\nadd nohash prefetch item NAME=n.txt Size=5 URL=http://r/n\n"
       "end prefetch block\n",
       {"1|n.txt|http://r/n|5|:|req"},
       "",
       0},
      {"nohash-item-with-sha1",
       "begin prefetch block\nadd nohash prefetch item url=http://r/n sha1=" + sha1A +
           "\nend prefetch block\n",
       {},
       "Argument not allowed <hashalgorithm>=.",
       2},
      {"nohash-item-unknown-keyword",
       "begin prefetch block\nadd nohash prefetch item url=http://r/n colour=red\n"
       "end prefetch block\n",
       {},
       "Argument is not recognized.",
       2},
      {"nohash-item-without-url",
       "begin prefetch block\nadd nohash prefetch item name=x\nend prefetch block\n",
       {},
       "Missing required argument url=.",
       2},
      {"name-leading-period", "download as .hidden http://r/a\n", {}, nameError, 1},
      {"name-with-blank", "download as \"a b\" http://r/a\n", {}, nameError, 1},
      {"name-with-slash", "download as ../etc http://r/a\n", {}, nameError, 1},
      {"download-without-url", "download save\n", {}, "Non-specific syntax error.", 1},
      {"download-as-without-url", "download as a\n", {}, "Non-specific syntax error.", 1},
      {"hash-algorithm-not-allowed",
       "download http://r/a\ncontinue if {sha1 of it = \"" + sha1A.substr(2) + "\"}\n",
       {},
       "Hash argument is invalid.",
       2},
      {"continue-if-parameter-value-is-not-checked",
       "download http://r/a\ncontinue if {sha1 of it = parameter \"x\"}\n",
       {"1|a|http://r/a||sha1:parameter|req"},
       "",
       0},
      {"here-document-body-is-not-read",
       "createfile until END\ndownload http://r/inside\nEND\ndownload http://r/after\n",
       {"1|after|http://r/after||sha1:|req"},
       "",
       0},
      {"here-document-ends-as-the-example-shows",
       "createfile until END\na\nbEND\ndownload http://r/after\n",
       {"1|after|http://r/after||sha1:|req"},
       "",
       0},
      {"here-document-ends-at-its-delimiter-inside-a-word",
       "createfile until END\ndownload http://r/inside\nbENDING\ndownload http://r/after\n",
       {"1|after|http://r/after||sha1:|req"},
       "",
       0},
      {"download-port-beyond-16-bits",
       "download http://r:65616/a\n",
       {},
       "Non-specific syntax error.",
       1},
      {"download-port-at-the-limit",
       "download http://r:65535/a\n",
       {"1|a|http://r:65535/a||sha1:|req"},
       "",
       0},
      {"prefetch-port-beyond-16-bits",
       "prefetch f.bin sha1:" + sha1A + " 10 http://r:4294967297/f\n",
       {},
       "Non-specific syntax error.",
       1},
      {"item-port-beyond-16-bits",
       "begin prefetch block\nadd nohash prefetch item url=http://r:70000/n\nend prefetch block\n",
       {},
       "Non-specific syntax error.",
       2},
      {"unknown-command", "download http://r/a\nfrobnicate\n", {}, "Unknown action command.", 2},
  };
  return cases;
}

TEST(MirrorDownloadActionParser, SyntaxCheckWalks) {
  for (const Case& c : SyntaxCases()) {
    SCOPED_TRACE(c.id);
    MirrorDownloadActionParser parser;
    Outcome out = Walk(parser, c.script, true);
    EXPECT_EQ(out.records, c.records);
    EXPECT_EQ(out.error, c.error);
    EXPECT_EQ(out.errorLine, c.errorLine);
    EXPECT_EQ(out.complete, c.error.empty());
    if (c.error.empty()) {
      EXPECT_EQ(out.result, !c.records.empty());
    }
  }
}

TEST(MirrorDownloadActionParser, OrdinalsCountDownloadsInBranchesNotTaken) {
  AgentWalk parser;
  Outcome out = Walk(parser,
                     "download http://r/one\n"
                     "if {false}\n"
                     "download http://r/two\n"
                     "endif\n"
                     "download http://r/three\n",
                     false);
  ASSERT_TRUE(out.error.empty()) << out.error;
  EXPECT_EQ(out.records, (std::vector<std::string>{"1|one|http://r/one||sha1:|req",
                                                   "2|two|http://r/two||sha1:|opt",
                                                   "3|three|http://r/three||sha1:|req"}));
  EXPECT_TRUE(out.hasDownloads);
  EXPECT_TRUE(out.complete);
  EXPECT_EQ(parser.calls, (std::vector<std::string>{"need 3 7"}));
}

TEST(MirrorDownloadActionParser, ConflictsBetweenSameNamedFiles) {
  struct ConflictCase {
    const char* id;
    std::string script;
    bool conflict;
  };
  const std::string hashSize = "prefetch f sha1:" + sha1A + " ";
  const std::vector<ConflictCase> cases = {
      {"same-name-different-size",
       "download as f http://r/1\ncontinue if {size of it = 1}\n"
       "download as f http://r/2\ncontinue if {size of it = 2}\n",
       true},
      {"same-name-same-size",
       "download as f http://r/1\ncontinue if {size of it = 1}\n"
       "download as f http://r/2\ncontinue if {size of it = 1}\n",
       false},
      {"one-not-required",
       "download as f http://r/1\ncontinue if {size of it = 1}\n"
       "if {false}\ndownload as f http://r/2\nendif\n"
       "continue if {size of it = 2}\n",
       false},
      {"not-required-but-same-content",
       hashSize + "1 http://r/1\nif {false}\n" + hashSize + "2 http://r/2\nendif\n", true},
      {"same-name-different-hash",
       hashSize + "1 http://r/1\nprefetch f sha1:" + sha1B + " 1 http://r/2\n", true},
      {"different-name-same-content-same-size",
       hashSize + "1 http://r/1\nprefetch g sha1:" + sha1A + " 1 http://r/2\n", false},
      {"name-from-url-meets-given-name",
       "download as f http://r/1\ncontinue if {size of it = 1}\n"
       "download http://r/f\ncontinue if {size of it = 2}\n",
       true},
  };
  for (const ConflictCase& c : cases) {
    SCOPED_TRACE(c.id);
    AgentWalk agent;
    Outcome out = Walk(agent, c.script, false);
    EXPECT_EQ(out.error, c.conflict ? "Download attributes of same-named files conflict." : "");
    // The syntax check runs no conflict check.
    MirrorDownloadActionParser check;
    EXPECT_EQ(Walk(check, c.script, true).error, "");
  }
}

TEST(MirrorDownloadActionParser, CollectPrefetchItemsEndsTheWalkWhenFilesAreNeeded) {
  const std::string script =
      "begin prefetch block\n"
      "add prefetch item name=a sha1=" +
      sha1A +
      " size=3 url=http://r/a\n"
      "folder create \"x\"\n"
      "collect prefetch items\n"
      "add prefetch item name=b sha1=" +
      sha1B +
      " size=3 url=http://r/b\n"
      "end prefetch block\n";
  {
    AgentWalk needed;
    Outcome out = Walk(needed, script, false);
    EXPECT_EQ(out.error, "Command invalid inside prefetch block.");
  }
  const std::string versioned =
      "begin prefetch block\n"
      "add prefetch item name=a sha1=" +
      sha1A +
      " size=3 url=http://r/a\n"
      "collect prefetch items\n"
      "add prefetch item name=b sha1=" +
      sha1B +
      " size=3 url=http://r/b\n"
      "end prefetch block\n"
      "folder create \"x\"\n";
  AgentWalk needed;
  Outcome early = Walk(needed, versioned, false);
  ASSERT_TRUE(early.error.empty()) << early.error;
  EXPECT_TRUE(early.result);
  EXPECT_FALSE(early.complete);
  EXPECT_EQ(early.records.size(), 1u);
  EXPECT_EQ(needed.calls, (std::vector<std::string>{"need 1 7"}));

  AgentWalk notNeeded;
  notNeeded.need = false;
  Outcome full = Walk(notNeeded, versioned, false);
  EXPECT_FALSE(full.result);
  EXPECT_TRUE(full.complete);
  // The agent walk stops at the end of the prefetch block.
  EXPECT_EQ(full.records.size(), 2u);
  EXPECT_EQ(notNeeded.calls, (std::vector<std::string>{"need 1 7", "need 2 7"}));
}

TEST(MirrorDownloadActionParser, MinimumVersionIsKeptWhenTheWalkEndsEarly) {
  // "folder create" needs a newer client; a list cut short at "collect prefetch items"
  // must still say so, or an old client would run the action.
  const std::string script = "folder create \"x\"\n";
  MirrorDownloadActionParser check;
  Outcome whole = Walk(check, script, true);
  ASSERT_TRUE(whole.error.empty()) << whole.error;
  EXPECT_TRUE(whole.minimum != WinVersion());

  const std::string prefetch =
      "begin prefetch block\n"
      "add prefetch item name=a sha1=" +
      sha1A +
      " size=3 url=http://r/a\n"
      "collect prefetch items\n"
      "end prefetch block\n"
      "folder create \"x\"\n";
  // The version is the highest among the lines read; at the cut that is the block's.
  AgentWalk needed;
  Outcome early = Walk(needed, prefetch, false);
  ASSERT_TRUE(early.error.empty()) << early.error;
  MirrorDownloadActionParser blockOnly;
  Outcome reference = Walk(blockOnly,
                           "begin prefetch block\n"
                           "add prefetch item name=a sha1=" +
                               sha1A +
                               " size=3 url=http://r/a\n"
                               "collect prefetch items\n",
                           true);
  EXPECT_TRUE(early.minimum == reference.minimum);
  EXPECT_TRUE(early.minimum != WinVersion());
}

TEST(MirrorDownloadActionParser, RelevanceItemsAreEvaluatedInTakenBranchesOfTheAgentWalk) {
  const std::string script =
      "begin prefetch block\n"
      "if {true}\n"
      "add prefetch item {\"name=a%2Eb sha256=\" & x}%25\n"
      "elseif {true}\n"
      "add prefetch item {never}\n"
      "endif\n"
      "parameter \"p\"=\"v\"\n"
      "execute prefetch plug-in \"plug\"\n"
      "end prefetch block\n";
  AgentWalk agent;
  agent.relevanceResult = "name=dyn sha256=" + sha256A + " size=8 url=http://r/d";
  Outcome out = Walk(agent, script, false);
  ASSERT_TRUE(out.error.empty()) << out.error;
  EXPECT_EQ(out.records,
            (std::vector<std::string>{"0|dyn|http://r/d|8|sha256:" + sha256A + "|req"}));
  EXPECT_EQ(agent.calls, (std::vector<std::string>{
                             "relevance {\"name=a.b sha256=\" & x}%25",
                             "parameter \"p\"=\"v\"",
                             "peer site 42 1",
                             "plug-in 42",
                             "need 1 7",
                         }));

  MirrorDownloadActionParser check;
  Outcome syntax = Walk(check, script, true);
  EXPECT_TRUE(syntax.error.empty()) << syntax.error;
  EXPECT_TRUE(syntax.hasDownloads);
  EXPECT_FALSE(syntax.result);
  EXPECT_TRUE(syntax.records.empty());
}

TEST(MirrorDownloadActionParser, UnknownCommandsThatMayBeIgnored) {
  MirrorDownloadActionParser parser;
  DownloadList list;
  WinVersion minimum;
  bool has = false;
  EXPECT_TRUE(parser.BuildMirrorDownloadList(
      U8("  frobnicate now\ndownload http://r/a\n"), list, minimum, has,
      {.syntaxCheck = true,
       .unknownCommands = UnknownCommandBehavior::IgnoreCommands({"frobnicate"})}));
  EXPECT_EQ(list.GetCount(), 1u);
}

TEST(MirrorDownloadActionParser, KeywordValuePairs) {
  struct PairCase {
    const char* text;
    std::vector<std::string> pairs;  // keyword, "=" when given, value
  };
  const std::vector<PairCase> cases = {
      {"a=1 b = 2\tc", {"a=1", "b=2", "c"}},
      {"  ", {}},
      {"x= ", {"x="}},
      {"=v", {"=v"}},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    Text cursor = R(text), keyword, value;
    bool hasEquals = false;
    std::vector<std::string> got;
    while (MirrorDownloadActionParser::GetKeywordValuePair(cursor, keyword, value, hasEquals))
      got.push_back(S(keyword) + (hasEquals ? "=" : "") + S(value));
    EXPECT_EQ(got, c.pairs);
  }
}

TEST(MirrorDownloadActionParser, HashForms) {
  struct HashCase {
    std::string text;
    bool valid;
  };
  const std::vector<HashCase> cases = {
      {"sha1:" + sha1A, true},
      {"SHA1:" + sha1A, true},
      {"sha1:" + sha1A + "0", false},
      {"sha1:" + sha1A.substr(1) + "g", false},
      {"sha256:" + sha256A, true},
      {"sha256:" + sha1A, false},
      {"md5:xyz", true},
  };
  for (const HashCase& c : cases) {
    SCOPED_TRACE(c.text);
    bool ok = true;
    try {
      MirrorDownloadActionParser::VerifyHashFormIfKnownAlgorithm(R(c.text), 3);
    } catch (const HashArgumentInvalid& e) {
      ok = false;
      EXPECT_EQ(e.LineNumber(), 3);
    }
    EXPECT_EQ(ok, c.valid);
  }
}

TEST(MirrorDownloadActionParser, HashMismatchPassesThrough) {
  class Mismatch : public MirrorDownloadActionParser {
   protected:
    bool NeedToDownloadFiles(const DownloadList&, uint32_t) override {
      DownloadHashMismatchErrorInfo e;
      e.AnotherBadHash(U8("ab"), 1);
      e.AnotherBadHash(U8("cd"), 3);
      throw e;
    }
  } parser;
  DownloadList list;
  WinVersion minimum;
  bool has = false;
  try {
    parser.BuildMirrorDownloadList(U8("download http://r/a\n"), list, minimum, has,
                                   {.syntaxCheck = false});
    ADD_FAILURE() << "no mismatch";
  } catch (const DownloadHashMismatchErrorInfo& e) {
    EXPECT_EQ(S(e.Digests()), "ab, cd");
    EXPECT_EQ(S(e.Positions()), "1, 3");
  }
}

}  // namespace

}  // namespace orv::commands
