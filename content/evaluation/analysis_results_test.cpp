#include "content/evaluation/analysis_results.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/files/file_location.h"
#include "foundation/base/text/icu_result.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::evaluation {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

struct NoAreas : InspectorContext {};
NoAreas context;

// The answers of text cut into lines (LF or CR LF) and pushed in pieces as cut says.
std::string Answers(const std::string& text, std::size_t answerLimit, Cut cut) {
  std::string out;
  StringReceiver sink(out);
  LineFlattener flattener(ConstData("\r\n"), sink);
  flattener.Start(0);
  QidReceiver receiver(flattener, &context, answerLimit);
  LineMaker lines(receiver);
  PushCut(lines, ConstData(text.data(), text.data() + text.size()), cut, 7);
  return out;
}

struct QuestionCase {
  const char* what;
  std::string text;
  std::size_t answerLimit;
  std::string answers;
};

TEST(Qider, AnswersEachQuestionLineWhateverTheCut) {
  const std::string id40(40, '7');
  const std::string id41(41, '7');
  const QuestionCase cases[] = {
      {"singular", "q1: 1 + 1", 1024, "1: 2\r\n"},
      {"capital letter, CR LF, no space", "Q12:2 + 2\r\nq13: 3", 1024, "12: 4\r\n13: 3\r\n"},
      {"plural", "q5: (1;2)", 1024, "5m: \r\n5m: 1\r\n5m: 2\r\n"},
      {"other letter gives nothing", "x1: 1 + 1\nq2: 3", 1024, "2: 3\r\n"},
      {"no colon writes the id", "q1\nq2: 5", 1024, "1\r\n2: 5\r\n"},
      {"40-byte id", "q" + id40 + ": 1", 1024, id40 + ": 1\r\n"},
      {"41-byte id gives nothing", "q" + id41 + ": 1\nq2: 6", 1024, "2: 6\r\n"},
      {"value at the limit", "q1: \"abc\"", 3, "1: abc\r\n"},
      {"value past the limit", "q1: \"abcd\"", 3, "1e: ...\r\n"},
      {"plural value past the limit", "q1: (\"ab\";\"abcd\")", 3, "1m: \r\n1m: ab\r\n1me: ...\r\n"},
      {"value escaped", "q1: \"a%25b\"", 1024, "1: a%25b\r\n"},
      {"empty lines between", "q1: 1\n\n\nq2: 2\n", 1024, "1: 1\r\n2: 2\r\n"},
  };
  for (const QuestionCase& c : cases)
    for (Cut cut : allCuts)
      EXPECT_EQ(Answers(c.text, c.answerLimit, cut), c.answers) << c.what;
}

TEST(Qider, FailedQuestionIsAnErrorLineAndTheNextIsAnswered) {
  std::string answers = Answers("q1: 1 +\nq2: 2", 1024, Cut::whole);
  ASSERT_EQ(answers.rfind("1e: ", 0), 0u) << answers;
  EXPECT_NE(answers.find("\r\n2: 2\r\n"), std::string::npos) << answers;
  EXPECT_EQ(answers.find("\r\n"), answers.size() - 8) << answers;  // one line for the error
}

TEST(Qider, WithoutLineBreaksEachCallIsExaminedAfresh) {
  std::string out;
  StringReceiver sink(out);
  LineFlattener flattener(ConstData("\r\n"), sink);
  flattener.Start(0);
  QidReceiver receiver(flattener, &context, 1024);
  receiver.Start(0);
  receiver.Receive(ConstData("x1: 1 + 1"));
  receiver.Receive(ConstData("q2: 2 + 2"));
  receiver.ReceiveEnd(0);
  EXPECT_EQ(out, "2: 4\r\n");
}

// ---- One question ---------------------------------------------------------------------

// A stand-in for the agent's setting values: "setting <name>" is the text "name=value" of a
// small table, of type "setting".
struct test_setting {
  static const char* TypeName() { return "setting"; }
  inspector_string text;
};
test_setting SettingNamed(const inspector_string& name) {
  const std::string n(name.Begin(), name.End());
  std::string text = n;
  if (n == "plain")
    text = "plain=a b/c";
  else if (n == "_ORVClient_Comm_ProxyPass")
    text = "_ORVClient_Comm_ProxyPass=hunter2";
  else if (n == "latin")
    text = "caf\xc3\xa9=na\xc3\xafve";
  else if (n == "greek")
    text = "\xce\xb1=x";
  return test_setting{AsInspectorString(ConstData(text.data(), text.data() + text.size()))};
}
inspector_string SettingAsString(const test_setting& s) {
  return s.text;
}
Type<test_setting, FingerprintingChoice::None> settingType;
NamedGlobalProperty<test_setting, inspector_string> settingProperty("setting", "settings",
                                                                    &SettingNamed,
                                                                    DependsOnlyOnParameters);
Cast<test_setting, inspector_string> settingAsString("string", &SettingAsString,
                                                     DependsOnlyOnParameters);

// ISO-8859-1 as the report character set: code points below 256 become one byte.
class Latin1 : public AnswerCharacterSet {
 public:
  bool Required() const override { return true; }
  std::string Name() const override { return "ISO-8859-1"; }
  std::string FromUTF8(ConstData utf8) const override {
    std::string out;
    for (const unsigned char* p = utf8.Start(); p != utf8.End(); ++p) {
      if (*p < 0x80) {
        out += static_cast<char>(*p);
      } else if ((*p & 0xE0) == 0xC0 && *p <= 0xC3 && p + 1 != utf8.End()) {
        out += static_cast<char>(((*p & 0x03) << 6) | (p[1] & 0x3F));
        ++p;
      } else {
        throw CharacterSetResult();
      }
    }
    return out;
  }
};

struct AskCase {
  const char* what;
  std::string question;
  bool types;
  std::size_t limit;
  bool latin1;
  std::string lines;
};

std::string Ask(const AskCase& c, bool* timed = nullptr) {
  std::string out;
  StringReceiver sink(out);
  LineFlattener flattener(ConstData("\r\n"), sink);
  flattener.Start(0);
  QidAsker asker(flattener, &context, c.limit, c.types);
  Latin1 latin1;
  if (c.latin1)
    asker.SetCharacterSet(&latin1);
  asker.SetId(ConstData("12"));
  asker.Start(0);
  asker.Receive(ConstData(c.question.data(), c.question.data() + c.question.size()));
  asker.ReceiveEnd(0);
  if (timed != nullptr)
    *timed = asker.SawTimedValue();
  return out;
}

TEST(QidAsker, WritesTheLinesOfOneQuestion) {
  const AskCase cases[] = {
      {"plural with types: m line, then type, then values", "(3;5)", true, 1024, false,
       "12m: \r\n12i: integer\r\n12m: 3\r\n12m: 5\r\n"},
      {"singular with type", "\"ab\"", true, 1024, false, "12i: string\r\n12: ab\r\n"},
      {"plural without values: only its m line and type", "(1;2) whose (it > 5)", true, 1024, false,
       "12m: \r\n12i: integer\r\n"},
      {"value of exactly the limit", "\"abc\"", false, 3, false, "12: abc\r\n"},
      {"one character past the limit", "\"abcd\"", false, 3, false, "12e: ...\r\n"},
      {"limit counts characters, not bytes", "\"caf%c3%a9\"", false, 4, false,
       "12: caf\xc3\xa9\r\n"},
      {"CR, LF and percent escaped", "\"a%0d%0ab%25\"", false, 1024, false, "12: a%0d%0ab%25\r\n"},
      {"UTF-8 report set keeps raw bytes", "\"%c3%a9\"", false, 1024, false, "12: \xc3\xa9\r\n"},
      {"other report set: converted, high bytes escaped", "\"%c3%a9\"", false, 1024, true,
       "12: %e9\r\n"},
      // The percent-encoded setting then passes the answer encoding like any answer.
      {"setting: name and value percent-encoded", "setting \"plain\"", true, 1024, false,
       "12i: setting\r\n12: plain=a%2520b%252fc\r\n"},
      {"setting without =: empty answer", "setting \"bare\"", false, 1024, false, "12: \r\n"},
      {"setting in another report set", "setting \"latin\"", false, 1024, true,
       "12: caf%25e9=na%25efve\r\n"},
      {"setting the report set cannot hold", "setting \"greek\"", false, 1024, true,
       "12: <unrepresentable in codepage ISO-8859-1>=x\r\n"},
      {"setting length in bytes", "setting \"plain\"", false, 15, false,
       "12: plain=a%2520b%252fc\r\n"},
      {"setting past the limit", "setting \"plain\"", false, 14, false, "12e: ...\r\n"},
      {"protected setting: an error, never its value", "setting \"_ORVClient_Comm_ProxyPass\"",
       false, 1024, false, "12e: Protected setting value not reported.\r\n"},
      {"protected setting among others",
       "(setting \"plain\"; setting \"_ORVClient_Comm_ProxyPass\")", false, 1024, false,
       "12m: \r\n12m: plain=a%2520b%252fc\r\n12me: Protected setting value not reported.\r\n"},
  };
  for (const AskCase& c : cases)
    EXPECT_EQ(Ask(c), c.lines) << c.what;
}

TEST(QidAsker, FailuresEndInOneErrorLine) {
  struct Failure {
    const char* what;
    std::string question;
    std::string prefix;
  };
  const Failure cases[] = {
      {"parse error", "1 +", "12e: "},
      {"singular evaluation error", "(1 / 0)", "12e: "},
      {"plural evaluation error after its m line", "(1; 1 / 0)", "12m: \r\n12m: 1\r\n12me: "},
      {"value the report set cannot hold", "\"%ce%b1\"", "12e: "},
  };
  for (const Failure& f : cases) {
    const std::string lines = Ask({f.what, f.question, false, 1024, f.what[0] == 'v', ""});
    EXPECT_EQ(lines.rfind(f.prefix, 0), 0u) << f.what << ": " << lines;
    EXPECT_EQ(lines.find("\r\n", f.prefix.size()), lines.size() - 2) << f.what << ": " << lines;
  }
  const std::string secret =
      Ask({"", "setting \"_ORVClient_Comm_ProxyPass\"", true, 1024, false, ""});
  EXPECT_EQ(secret.find("hunter2"), std::string::npos);
}

TEST(QidAsker, RecordsATimedTypeOnlyWithTypesShown) {
  bool timed = true;
  Ask({"", "\"a\"", true, 1024, false, ""}, &timed);
  EXPECT_FALSE(timed);
}

// ---- Result files ------------------------------------------------------------------------

struct SaveCase {
  const char* what;
  bool haveCurrent;
  std::string current;
  std::string script;  // lines pushed with LF breaks
  bool written;
};

std::string Repeat(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += line;
  return s;
}

TEST(AnalysisProcessor, WritesPendingResultsOnlyWhenTheyDiffer) {
  // About 10 kB of results: more than the processor holds in memory.
  std::string bigScript, bigResults;
  for (int i = 0; i < 500; ++i) {
    bigScript += "q" + std::to_string(i) + ": \"" + std::string(10, 'v') + "\"\n";
    bigResults += std::to_string(i) + ": " + std::string(10, 'v') + "\r\n";
  }
  std::string bigChanged = bigResults;
  bigChanged[bigChanged.size() - 3] = 'w';
  const SaveCase cases[] = {
      {"no current results", false, "", "q1: 1 + 1", true},
      {"identical", true, "1: 2\r\n", "q1: 1 + 1", false},
      {"last byte differs, same length", true, "1: 3\r\n", "q1: 1 + 1", true},
      {"length differs", true, "1: 22\r\n", "q1: 1 + 1", true},
      {"no output, current exists", true, "1: 2\r\n", "x1: 1", true},
      {"no output, current empty", true, "", "x1: 1", true},
      {"no output, no current", false, "", "x1: 1", false},
      {"large and identical", true, bigResults, bigScript, false},
      {"large, last value differs", true, bigChanged, bigScript, true},
      {"large, no current", false, "", bigScript, true},
  };
  for (const SaveCase& c : cases) {
    TempFolder folder;
    const std::string pending = folder.File("__1234.qtp");
    const std::string current = folder.File("__1234.qid");
    if (c.haveCurrent)
      WriteFile(current, c.current);
    // A pending file of an earlier run is replaced, never appended to.
    WriteFile(pending, Repeat("old\r\n", 3000));
    std::string expected = Answers(c.script, 1024, Cut::whole);
    bool written;
    {
      AnalysisProcessor run(1234, LocationAt(folder.Path()), &context);
      LineMaker lines(run.GetLineReceiver());
      StartReceiveAndEnd(lines, ConstData(c.script.data(), c.script.data() + c.script.size()));
      written = run.SaveDifferentResults();
    }
    EXPECT_EQ(written, c.written) << c.what;
    if (c.written) {
      EXPECT_EQ(ReadFile(pending), expected) << c.what;
    } else {
      // Small unchanged results leave the earlier pending file as it was; large ones, written
      // while they were produced, leave none.
      struct stat st;
      if (c.script.size() > 8192)
        EXPECT_NE(stat(pending.c_str(), &st), 0) << c.what;
      else
        EXPECT_EQ(ReadFile(pending), Repeat("old\r\n", 3000)) << c.what;
    }
    if (c.haveCurrent) {
      EXPECT_EQ(ReadFile(current), c.current) << c.what;
    }
  }
}

TEST(AnalysisProcessor, FailedWriteLeavesNoPendingFileAndReportsFalse) {
  // A folder that is not there: creating the file fails for every user.
  TempFolder folder;
  const std::string missing = folder.File("missing");
  for (const std::string& script : {std::string("q1: 1"), Repeat("q1: \"0123456789\"\n", 800)}) {
    AnalysisProcessor run(9, LocationAt(missing), &context);
    LineMaker lines(run.GetLineReceiver());
    StartReceiveAndEnd(lines, ConstData(script.data(), script.data() + script.size()));
    EXPECT_FALSE(run.SaveDifferentResults());
    struct stat st;
    EXPECT_NE(stat((missing + "/__9.qtp").c_str(), &st), 0);
  }
}

}  // namespace

}  // namespace orv::evaluation
