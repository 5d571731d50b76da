#include "content/evaluation/analysis_results.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/bytes/lines.h"
#include "base/text/text_receivers.h"
#include "files/file_location.h"
#include "testing/base/test_support.h"
#include "testing/relevance/expression_table.h"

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
      {"plural value past the limit", "q1: (\"ab\";\"abcd\")", 3,
       "1m: \r\n1m: ab\r\n1me: ...\r\n"},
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
