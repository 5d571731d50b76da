/*
 * Feeds question text through the front end as a line stream and compares the recorded output with
 * fixed text. The routing tests put Questioner between two recorders, one for echoed lines and one
 * for question text, while the answer tests replace the second with a real QuestionAsker that
 * writes into the same recorder. Table rows are replayed for each cut in allCuts, so a result that
 * depends on where the input is split fails. AnswerReceiver is tested on numbered result lines,
 * including its exception and the position it leaves for a second pass, and evaluateFile on real
 * files from the site fixture.
 */
#include "content/evaluation/question_front_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "foundation/files/file_location.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"
#include "testing/exchange/site_fixture.h"

namespace orv::evaluation {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// Records a line stream: text as it comes, "\n" for a break, "<" for Start and ">" for End
// when asked to.
class LineRecorder : public LineReceiver {
 public:
  explicit LineRecorder(bool marks = false) : marks_(marks) {}
  void Start(std::uint64_t) override {
    if (marks_)
      text += "<";
  }
  void Receive(ConstData d) override { text.append(d.Start(), d.End()); }
  void ReceiveLineBreak(Range<unsigned long long>) override { text += "\n"; }
  // An unmarked recorder shows its end as "$". Questioner passes the end of input to the receiver
  // of the last line, so the echo text has "$" after a plain last line and none after a question
  // or a dropped line.
  void ReceiveEnd(std::uint64_t) override { text += marks_ ? ">" : "$"; }
  std::string text;

 private:
  bool marks_;
};

std::string Forty(char c) {
  return std::string(40, c);
}

// One input and what each side must have seen; the same texts are expected for each cut.
struct RouteCase {
  const char* id;
  std::string input;
  std::string echo;       // what the echo receiver saw ("$": ended)
  std::string questions;  // what the question receiver saw ("<" start, ">" end)
};

TEST(Questioner, RoutesEachKindOfLineWhateverTheCut) {
  // In "two-questions" the echo receiver gets just the two "Q: " tags, while the question receiver
  // gets "<1", the break, and then ">" once the second field begins. The 40-byte name still counts
  // as a field, so the space after its colon goes; with 41 bytes the line is plain text and keeps
  // it.
  const RouteCase cases[] = {
      {"question", "q:  1+1\n", "Q: ", "<1+1\n>"},
      {"answer-text-read-again", "Q: 1+1\nA: 2\n\n", "Q: ", "<1+1\n>"},
      {"continuation", "q: 1 +\n\t1\n", "Q: ", "<1 +\n 1\n>"},
      {"relevance-field", "X-Relevant-When: true\n", "Q: ", "<true\n>"},
      {"last-line-without-break", "q: 2", "Q: ", "<2>"},
      {"two-questions", "q: 1\nq: 2\n", "Q: Q: ", "<1\n><2\n>"},
      {"other-field", "note: text\n", "note:text\n$", ""},
      {"no-colon", "no colon here\n", "no colon here\n$", ""},
      {"no-colon-last-line", "hello", "hello$", ""},
      {"name-of-41-bytes", Forty('a') + "b: x\n", Forty('a') + "b: x\n$", ""},
      {"name-of-40-bytes", Forty('a') + ": x\n", Forty('a') + ":x\n$", ""},
      {"dropped-lines", "E: bad\nT: 12\nI: integer\n\tmore\n", "", ""},
      {"empty-line-follows-its-line", "n: v\n\nq: 1\n\n", "n:v\n\nQ: ", "<1\n\n>"},
      {"continued-note", "n: a\n  b\n", "n:a\n b\n$", ""},
  };
  for (const RouteCase& c : cases) {
    for (Cut cut : allCuts) {
      LineRecorder echo;
      LineRecorder questions(true);
      Questioner questioner;
      LineMaker maker(questioner(echo, questions));
      PushCut(maker, ConstData(c.input.data(), c.input.size()), cut, 7);
      EXPECT_EQ(echo.text, c.echo) << c.id << " cut " << int(cut);
      EXPECT_EQ(questions.text, c.questions) << c.id << " cut " << int(cut);
    }
  }
}

// The query tools' files: every line that is no question and no dropped answer line comes
// out as it went in, the lines continuing it too; questions and answer lines as above.
TEST(Questioner, CopiesOtherLinesUnchangedWhateverTheCut) {
  // Compare "other-field" with the table above: there "note: text" lost its space, here "note:
  // kept" keeps it. The mode leaves questions alone: "q:  1+1" still loses both spaces, and a
  // question's continuation is still joined with a single one.
  const RouteCase cases[] = {
      {"other-field", "note: kept\n", "note: kept\n$", ""},
      {"two-spaces", "Subject:  two spaces\n", "Subject:  two spaces\n$", ""},
      {"indented-first-line", "  indented: x\n", "  indented: x\n$", ""},
      {"continued-note", "n: a\n  indented: x\n\tb\n", "n: a\n  indented: x\n\tb\n$", ""},
      {"no-colon", "no colon here\n", "no colon here\n$", ""},
      {"name-of-40-bytes", Forty('a') + ":  x\n", Forty('a') + ":  x\n$", ""},
      {"question", "q:  1+1\n", "Q: ", "<1+1\n>"},
      {"continued-question", "q: 1 +\n\t1\nn:  v\n", "Q: n:  v\n$", "<1 +\n 1\n>"},
      {"continued-answer-dropped", "A: 2\n  more\nn: v\n", "n: v\n$", ""},
      {"empty-line-follows-its-line", "n:  v\n\nq: 1\n\n", "n:  v\n\nQ: ", "<1\n\n>"},
  };
  for (const RouteCase& c : cases) {
    for (Cut cut : allCuts) {
      LineRecorder echo;
      LineRecorder questions(true);
      Questioner questioner;
      questioner.copyOtherLines = true;
      LineMaker maker(questioner(echo, questions));
      PushCut(maker, ConstData(c.input.data(), c.input.size()), cut, 7);
      EXPECT_EQ(echo.text, c.echo) << c.id << " cut " << int(cut);
      EXPECT_EQ(questions.text, c.questions) << c.id << " cut " << int(cut);
    }
  }
}

// The questioner is fed directly because a LineMaker would pass a Start on first. The offsets
// match the text: "q: 1" is four bytes, so its break covers 4 to 5 and the end is at 5. Both
// receivers are bound, yet neither may see anything.
TEST(Questioner, IgnoresInputBeforeStart) {
  LineRecorder echo;
  LineRecorder questions(true);
  Questioner questioner;
  questioner(echo, questions);
  questioner.Receive(ConstData("q: 1"));
  questioner.ReceiveLineBreak({4, 5});
  questioner.ReceiveEnd(5);
  EXPECT_EQ(echo.text, "");
  EXPECT_EQ(questions.text, "");
}

// The whole chain as the query tools build it, in a context without areas.
struct Flags {
  // A table row that gives {} for its flags gets these defaults: errors shown, questions
  // evaluated, no timing or type line.
  bool showErrors = true;
  bool timing = false;
  bool evaluate = true;
  bool showType = false;
};

// The recorder is both the echo receiver and the asker's output, so the "Q: " tag from Questioner,
// the question text and the answers land in one string in the order they were written. The
// receivers are borrowed, hence the declaration order: each object is declared before the one that
// refers to it and is destroyed after it.
std::string Answer(const std::string& input, Flags flags, Cut cut) {
  static struct Context : InspectorContext {
  } context;
  LineRecorder out;
  unsigned char buffer[256];
  ExpressionMessageMaker messages(buffer, buffer + sizeof buffer);
  vantelGuardReceiver guard(&context, true);
  QuestionAsker asker(false);
  asker(out, guard, messages, flags.showErrors, flags.timing, flags.evaluate, flags.showType);
  Questioner questioner;
  LineMaker maker(questioner(out, asker));
  PushCut(maker, ConstData(input.data(), input.size()), cut, 11);
  return out.text;
}

// The sentence of the error the expression ends with on its own.
std::string ErrorOf(const std::string& expression) {
  // The prefix "error: " is 7 characters long. An expression that unexpectedly succeeds yields a
  // text no error line will match, so the comparison fails and prints the value.
  std::string answer = expression_table::Evaluate(expression, {});
  return answer.rfind("error: ", 0) == 0 ? answer.substr(7) : "(no error: " + answer + ")";
}

struct AnswerCase {
  const char* id;
  std::string input;
  Flags flags;
  std::string answer;
};

TEST(QuestionAsker, WritesTheAnswerText) {
  Flags quiet;
  quiet.showErrors = false;
  Flags noEvaluation;
  noEvaluation.evaluate = false;
  Flags typed;
  typed.showType = true;
  // "read-again" feeds the output of "sum" back in: the old "A: 2" is dropped, the empty line
  // after it goes the same way, and the new answer and empty line come from a fresh evaluation. In
  // "continued" the break adds nothing and the continuation adds one space, giving "1 + 2".
  // "not-evaluated" has no empty line after a question, because that line belongs to the answers.
  const AnswerCase cases[] = {
      {"sum", "q:  1+1\n", {}, "Q: 1+1\nA: 2\n\n"},
      {"read-again", "Q: 1+1\nA: 2\n\n", {}, "Q: 1+1\nA: 2\n\n"},
      {"continued", "q: 1 +\n\t2\n", {}, "Q: 1 + 2\nA: 3\n\n"},
      {"no-line-feed", "q: 3*3", {}, "Q: 3*3\nA: 9\n\n"},
      {"plural", "q: (1;2)\n", {}, "Q: (1;2)\nA: 1\nA: 2\n\n"},
      {"escaped", "q: \"a%09b%25\"\n", {}, "Q: \"a%09b%25\"\nA: a%09b%25\n\n"},
      {"parse-error", "q: 1 +\n", {}, "Q: 1 +\nE: This expression could not be parsed.\n\n"},
      // A message's "%" is escaped as a value's: a reader decodes every "%" alike.
      {"message-escapes-percent",
       "q: \"100%\"\n",
       {},
       "Q: \"100%\"\nE: A string constant had an improper %25-sequence.\n\n"},
      {"not-text-value",
       "q: \"caf\" & character 233\nq: 2\n",
       {},
       "Q: \"caf\" & character 233\nE: Transcoding Failure of result\n\nQ: 2\nA: 2\n\n"},
      {"parse-error-quiet", "q: 1 +\n", quiet, "Q: 1 +\n\n"},
      {"evaluation-error",
       "q: 1 whose (it > 2)\n",
       {},
       "Q: 1 whose (it > 2)\nE: Singular expression refers to nonexistent object.\n\n"},
      {"answers-before-error-stay",
       "q: (1; 2/0)\n",
       {},
       "Q: (1; 2/0)\nA: 1\nE: " + ErrorOf("2/0") + "\n\n"},
      {"not-evaluated", "q: 1+1\nnote: n\nq: 2\n", noEvaluation, "Q: 1+1\nnote:n\nQ: 2\n"},
      {"type-before-coercion", "q: 1+1\n", typed, "Q: 1+1\nA: 2\nI: integer\n\n"},
      {"each-question-stands-alone",
       "q: 1 +\nq: 2\n",
       {},
       "Q: 1 +\nE: This expression could not be parsed.\n\nQ: 2\nA: 2\n\n"},
  };
  for (const AnswerCase& c : cases)
    for (Cut cut : allCuts)
      EXPECT_EQ(Answer(c.input, c.flags, cut), c.answer) << c.id << " cut " << int(cut);
}

// Counts the nodes of each compiled question it is shown.
class NodeCounter : public InspectorExpressionVisitor {
 public:
  void Visit(const Expression&) override { ++visits; }
  int visits = 0;
};

// The visitor must run between compilation and evaluation, so a question that fails to parse
// leaves the count as it was.
TEST(QuestionAsker, VisitorSeesEachCompiledQuestionOnly) {
  static struct Context : InspectorContext {
  } context;
  LineRecorder out;
  unsigned char buffer[256];
  ExpressionMessageMaker messages(buffer, buffer + sizeof buffer);
  vantelGuardReceiver guard(&context, false);
  QuestionAsker asker(false);
  NodeCounter counter;
  asker.expressionVisitor = &counter;
  // This silences the question text alone. The "Q: " tag comes from Questioner, which is why the
  // expected output still reads "Q: A: 2".
  asker.echoQuestion = false;
  asker(out, guard, messages, true, false, true, false);
  Questioner questioner;
  LineMaker maker(questioner(out, asker));
  maker.Start();
  maker.Receive(ConstData("q: 1+1\n"));
  // The line break did not finish the question, since a line opening with white space could still
  // have continued it. The first byte of the next line settles that, so the answer is due before
  // the field name is complete.
  maker.Receive(ConstData("q"));  // ends the first question
  int afterFirst = counter.visits;
  // At least one visit is asked for, not an exact number, so the test does not depend on how many
  // nodes "1+1" compiles to.
  EXPECT_GE(afterFirst, 1);
  maker.Receive(ConstData(": 1 +\n"));
  maker.ReceiveEnd();
  EXPECT_EQ(counter.visits, afterFirst);  // a question that did not compile is not visited
  EXPECT_EQ(out.text, "Q: A: 2\n\nQ: E: This expression could not be parsed.\n\n");
}

TEST(QuestionAsker, TimingLineFollowsTheAnswers) {
  Flags timed;
  timed.timing = true;
  std::string text = Answer("q: 1+1\n", timed, Cut::whole);
  // The time differs from run to run, so the text is checked in three parts: this fixed opening,
  // the two closing breaks, and the digits between them. Three characters is the least that can
  // remain: one digit and two breaks.
  ASSERT_EQ(text.rfind("Q: 1+1\nA: 2\nT: ", 0), 0u) << text;
  std::string rest = text.substr(std::string("Q: 1+1\nA: 2\nT: ").size());
  ASSERT_GE(rest.size(), 3u);
  EXPECT_EQ(rest.substr(rest.size() - 2), "\n\n");
  std::string number = rest.substr(0, rest.size() - 2);
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
}

// ---- AnswerReceiver ------------------------------------------------------------------------

struct Selection {
  std::string output;
  bool ended = false;  // NoMoreAnswers was thrown
  std::uint64_t lastSeek = 0;
};

// Collects what was passed on even when the stream was cut short by the exception: the output and
// the last position are read after the catch, so both are also valid for a stopped run.
Selection Select(const std::string& results, std::uint64_t wanted, Cut cut) {
  LineRecorder out;
  AnswerReceiver answers(out, wanted);
  LineMaker maker(answers);
  Selection s;
  try {
    PushCut(maker, ConstData(results.data(), results.size()), cut, 3);
  } catch (const NoMoreAnswers&) {
    s.ended = true;
  }
  s.output = out.text;
  s.lastSeek = answers.GetLastSeek();
  return s;
}

TEST(AnswerReceiver, PassesTheWantedLinesAndStopsAfterThem) {
  // The head mixes lower numbers, a line without digits and one without a colon, none of which may
  // pass or stop the reading. Each stop line must end it: "120" although it begins with the wanted
  // digits, and "012" although its value is 12. The position stays at the end of the head, before
  // the stop line, and "12: late" is not reached.
  const std::string head = "7: z\n11: y\nno digits: q\nwithout colon\n12: x\n12i: string\n";
  struct {
    const char* id;
    std::string next;
  } stops[] = {{"higher", "13: w\n"}, {"leading-zero", "012: v\n"}, {"longer", "120: u\n"}};
  for (const auto& stop : stops) {
    for (Cut cut : allCuts) {
      Selection s = Select(head + stop.next + "12: late\n", 12, cut);
      EXPECT_TRUE(s.ended) << stop.id;
      EXPECT_EQ(s.output, "12: x\n12i: string\n") << stop.id << " cut " << int(cut);
      EXPECT_EQ(s.lastSeek, head.size()) << stop.id << " cut " << int(cut);
    }
  }
}

TEST(AnswerReceiver, ReadsOnFromTheLastSeek) {
  // The two lines of result 1 take 5 and 8 bytes, so the first pass leaves position 13, where "2:
  // b" begins. The second pass meets no higher number and simply runs out of input, so nothing is
  // thrown.
  const std::string results = "1: a\n1e: bad\n2: b\n2m: c\n";
  Selection first = Select(results, 1, Cut::whole);
  ASSERT_TRUE(first.ended);
  EXPECT_EQ(first.output, "1: a\n1e: bad\n");
  Selection second = Select(results.substr(first.lastSeek), 2, Cut::byteByByte);
  EXPECT_FALSE(second.ended);
  EXPECT_EQ(second.output, "2: b\n2m: c\n");
}

TEST(AnswerReceiver, NeverPassesALineWithoutAColonInItsFirst40Bytes) {
  // The colon comes after 42 bytes, beyond the 40 the receiver keeps of a line's start. Such a
  // line is neither passed nor taken as a higher number, and the next line is judged afresh.
  std::string line = "12" + std::string(40, 'x') + ": late colon\n12: y\n";
  Selection s = Select(line, 12, Cut::random);
  EXPECT_FALSE(s.ended);
  EXPECT_EQ(s.output, "12: y\n");
}

// ---- evaluateFile ---------------------------------------------------------------------------

class EvaluateFileTest : public SiteFixture {};

TEST_F(EvaluateFileTest, WritesEveryAnswerWithCrLf) {
  std::string questions = root.File("questions.txt");
  std::string answers = root.File("answers.txt");
  // Covers LF and CR LF breaks in one file, an old answer with its empty line, and a last question
  // that is continued and has no break at its end.
  WriteFile(questions, "q: 1+1\nnote: kept\nA: old answer\n\nx-relevant-when: 2 * 3\r\nq: 4 +\n 5");
  // A longer old file shows that the answer file is cut to its new length and not just overwritten
  // from the start.
  WriteFile(answers, "an old answer file that is much longer than the new one\n");
  ASSERT_TRUE(evaluateFile(LocationAt(questions), LocationAt(answers), true, false, true, false));
  EXPECT_EQ(ReadFile(answers),
            "Q: 1+1\r\nA: 2\r\n\r\nnote: kept\r\nQ: 2 * 3\r\nA: 6\r\n\r\n"
            "Q: 4 + 5\r\nA: 9\r\n\r\n");
}

TEST_F(EvaluateFileTest, EmptyQuestionFileGivesEmptyAnswerFile) {
  std::string questions = root.File("questions.txt");
  std::string answers = root.File("answers.txt");
  WriteFile(questions, "");
  // With every flag on, an empty input must still write nothing: timing and type lines belong to a
  // question.
  ASSERT_TRUE(evaluateFile(LocationAt(questions), LocationAt(answers), true, true, true, true));
  EXPECT_EQ(ReadFile(answers), "");
}

TEST_F(EvaluateFileTest, FalseWhenTheFilesCannotBeUsed) {
  std::string questions = root.File("questions.txt");
  WriteFile(questions, "q: 1\n");
  // First the answer file's directory is missing, then the question file itself; both are reported
  // by the return value and not by an exception.
  EXPECT_FALSE(evaluateFile(LocationAt(questions), LocationAt(root.File("no/such/answers.txt")),
                            true, false, true, false));
  EXPECT_FALSE(evaluateFile(LocationAt(root.File("missing.txt")), LocationAt(root.File("a.txt")),
                            true, false, true, false));
}

}  // namespace

}  // namespace orv::evaluation
