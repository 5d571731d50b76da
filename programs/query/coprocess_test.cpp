#include "programs/query/coprocess.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/relevance/expression_table.h"
#include "testing/exchange/site_fixture.h"
#include "programs/query/vantel_eval_context.h"

using namespace orv::evaluation;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::vantel {

namespace {

using Helper = VANTELEvalContext::VantelTimingInspectorInterrupterPortHelper;

const std::string kTimeExceeded =
    std::string("E: ") + VANTELExpressionMessageMaker::kTimeExceeded + "\r\n";

// A question that runs for hours: every combination of six 60-byte strings' bytes, none
// accepted, with interruption checks all along.
std::string EndlessQuestion() {
  const std::string bytes = "bytes of binary_string \"" + std::string(60, 'a') + "\"";
  std::string tuple = bytes;
  for (int i = 1; i < 6; ++i)
    tuple += ", " + bytes;
  return "number of (" + tuple + ") whose (false)";
}

FastQuestionEvaluationData Query(const std::string& question, std::uint32_t maximumSeconds = 0,
                                 const std::string& blacklist = "") {
  FastQuestionEvaluationData r;
  r.question = MakeUString(TextRef(question));
  r.workTime = 1000;
  r.sleepTime = 0;
  r.interruptSeconds = 0;
  r.maximumQueryTime = maximumSeconds;
  r.inspectorBlacklist = MakeUString(TextRef(blacklist));
  return r;
}

// A clock that moves on 50 ms each time it is read, without processor time: a time limit
// passes after a fixed number of the interrupter's checks, whatever the machine's speed. The
// contexts over it check at every call (CheckTimer::Pace::kAlwaysDue).
class SteppingTime : public PacingTimeSource {
 public:
  TimeMark Now() const override {
    now += 50000;
    return TimeMark(now);
  }
  TimeMark CoarseNow() const override { return TimeMark(now); }
  bool ProcessorTime(TimeInterval&) const override { return false; }
  // The fake's clocks move apart as the test wants: no bound holds.
  unsigned ProcessorsAtOnce() const override { return 0; }

 private:
  mutable std::int64_t now = 0;
};

class CoprocessTest : public SiteFixture {
 protected:
  void TearDown() override {
    Helper::The().SetDescriptor(-1);
    SiteFixture::TearDown();
  }

  // Sends the record in pieces of at most `piece` bytes (0: whole), then fetches every
  // chunk; the chunks' sizes go to `chunks` when given.
  std::string Ask(VANTELChildRequestHandler& handler, const FastQuestionEvaluationData& record,
                  std::size_t piece = 0, std::vector<std::size_t>* chunks = nullptr) {
    const std::string bytes = record.Encode();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (piece == 0)
      piece = bytes.size();
    std::size_t at = 0;
    do {
      const std::size_t n = std::min(piece, bytes.size() - at);
      handler.acceptRequestData(p + at, n, at + n == bytes.size());
      at += n;
    } while (at < bytes.size());
    std::string out;
    for (;;) {
      const bool last = handler.fetchResponseData();
      const std::vector<unsigned char>& chunk = handler.peekResponseData();
      EXPECT_LE(chunk.size(), 65536u);
      if (chunks)
        chunks->push_back(chunk.size());
      out.append(chunk.begin(), chunk.end());
      if (last)
        return out;
    }
  }
};

TEST_F(CoprocessTest, AnswersEachKindOfQuestion) {
  struct Case {
    const char* id;
    const char* question;
    const char* response;
  } cases[] = {
      {"plural", "(1;2;3)", "\r\nA: 1\r\nA: 2\r\nA: 3\r\n"},
      {"singular-text", "\"caf%c3%a9\"", "\r\nA: caf\xc3\xa9\r\n"},
      {"no-values", "(1;2) whose (it > 5)", "\r\n"},
      {"does-not-parse", "nothing(", "\r\nE: This expression could not be parsed.\r\n"},
      {"third-value-fails", "(1;2;(integer \"x\");4)",
       "\r\nA: 1\r\nA: 2\r\nE: Singular expression refers to nonexistent object.\r\n"},
      {"user-error", "error \"boom\"", "\r\nE: User-defined error: boom\r\n"},
      // A value that is no text is never sent as its bytes; the values around it are.
      {"not-text", "\"caf\" & character 233", "\r\nE: Transcoding Failure of result\r\n"},
      {"not-text-among-text", "(\"caf%c3%a9\"; character 255; \"b\")",
       "\r\nA: caf\xc3\xa9\r\nE: Transcoding Failure of result\r\nA: b\r\n"},
      // A line break, a zero byte or a "%" inside a value or a message never ends its line:
      // each is escaped as the question files' answers write it.
      {"crlf-in-value", "\"a%0d%0aE: forged\"", "\r\nA: a%0d%0aE: forged\r\n"},
      {"breaks-in-values", "(\"new%0aline.txt\"; \"cr%0dname\"; \"50%25\")",
       "\r\nA: new%0aline.txt\r\nA: cr%0dname\r\nA: 50%25\r\n"},
      {"zero-byte", "\"x\" & character 0 & \"y\"", "\r\nA: x%00y\r\n"},
      {"crlf-in-message", "error \"a%0d%0aE: x\"", "\r\nE: User-defined error: a%0d%0aE: x\r\n"},
      {"unknown-operator", "1 frobnicate 2", nullptr},
  };
  VANTELEvalContext context;
  VANTELChildRequestHandler handler(&context);
  for (const Case& c : cases) {
    const std::string answer = Ask(handler, Query(c.question));
    if (c.response != nullptr) {
      EXPECT_EQ(answer, c.response) << c.id;
    } else {
      // Whatever the sentence, a failure is one "E: " line after the leading break.
      EXPECT_EQ(answer.rfind("\r\nE: ", 0), 0u) << c.id << ": " << answer;
      EXPECT_EQ(answer.find("\r\n", 2), answer.size() - 2) << c.id;
    }
  }
  // The co-process is still up and the guard ready: a failure leaves nothing behind.
  EXPECT_EQ(Ask(handler, Query("2 + 3")), "\r\nA: 5\r\n");
}

TEST_F(CoprocessTest, EvaluatesOnlyAfterTheLastChunk) {
  VANTELEvalContext context;
  int evaluations = 0;
  VANTELChildRequestHandler handler(&context, [&] { ++evaluations; });
  const std::string bytes = Query("(\"a\";\"b\")").Encode();
  for (std::size_t piece : {std::size_t(1), std::size_t(3), bytes.size() - 1}) {
    evaluations = 0;
    std::size_t at = 0;
    while (bytes.size() - at > piece) {
      handler.acceptRequestData(reinterpret_cast<const unsigned char*>(bytes.data()) + at, piece,
                                false);
      at += piece;
      EXPECT_EQ(evaluations, 0) << "piece " << piece << " at " << at;
      EXPECT_TRUE(handler.PendingResponse().empty());
    }
    handler.acceptRequestData(reinterpret_cast<const unsigned char*>(bytes.data()) + at,
                              bytes.size() - at, true);
    EXPECT_EQ(evaluations, 1);
    const std::vector<unsigned char>& pending = handler.PendingResponse();
    EXPECT_EQ(std::string(pending.begin(), pending.end()), "\r\nA: a\r\nA: b\r\n");
    EXPECT_TRUE(handler.fetchResponseData());
  }
}

// A question whose answer is exactly `size` bytes: values of 1000 bytes (literals are
// short), grouped by ten so that the expression stays shallow, and one value for the rest.
struct SizedQuestion {
  std::string question;
  std::string answer;
};
SizedQuestion QuestionWithAnswerOf(std::size_t size) {
  // "\r\n", then "A: " + value + "\r\n" per value.
  const std::size_t line = 1000 + 5;
  std::vector<std::string> values((size - 2 - 5) / line, std::string(1000, 'z'));
  values.push_back(std::string(size - 2 - 5 - values.size() * line, 'y'));
  SizedQuestion q{"(", "\r\n"};
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i % 10 == 0)
      q.question += i == 0 ? "(" : ");(";
    else
      q.question += ";";
    q.question += "\"" + values[i] + "\"";
    q.answer += "A: " + values[i] + "\r\n";
  }
  q.question += "))";
  return q;
}

TEST_F(CoprocessTest, LongAnswersLeaveInChunksOfAtMost64KiB) {
  VANTELEvalContext context;
  VANTELChildRequestHandler handler(&context);
  struct Case {
    std::size_t answerSize;
    std::vector<std::size_t> chunks;
  } cases[] = {
      {65535, {65535}},
      {65536, {65536}},
      {65537, {65536, 1}},
      {200000, {65536, 65536, 65536, 3392}},
  };
  for (const Case& c : cases) {
    const SizedQuestion q = QuestionWithAnswerOf(c.answerSize);
    ASSERT_EQ(q.answer.size(), c.answerSize);
    std::vector<std::size_t> chunks;
    const std::string answer = Ask(handler, Query(q.question), 65536, &chunks);
    EXPECT_EQ(chunks, c.chunks) << c.answerSize;
    EXPECT_TRUE(answer == q.answer) << c.answerSize << ": " << answer.substr(0, 80);
  }
}

TEST_F(CoprocessTest, EachRequestCarriesItsOwnBlacklist) {
  VANTELEvalContext context;
  VANTELChildRequestHandler handler(&context);
  const std::string refused = "\r\nE: The inspector 'string <string>' is blacklisted.\r\n";
  struct Step {
    const char* blacklist;
    std::string response;
  } steps[] = {
      {"", "\r\nA: x\r\n"},
      {" String <String> ; ", refused},
      {"string <string>", refused},
      // An empty blacklist means none, not the previous request's.
      {"", "\r\nA: x\r\n"},
      {"integer <string>", "\r\nA: x\r\n"},
      {"", "\r\nA: x\r\n"},
  };
  int i = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(Ask(handler, Query("string \"x\"", 0, s.blacklist)), s.response) << "step " << i;
    ++i;
  }
}

TEST_F(CoprocessTest, MaximumQueryTimeEndsALongQuestionAndOnlyThatOne) {
  SteppingTime time;
  VANTELEvalContext context(time, CheckTimer::Pace::kAlwaysDue);
  VANTELChildRequestHandler handler(&context);
  EXPECT_EQ(Ask(handler, Query(EndlessQuestion(), 1)), "\r\n" + kTimeExceeded);
  // The answers already given stay in front of the message.
  EXPECT_EQ(Ask(handler, Query("(1; " + EndlessQuestion() + ")", 1)),
            "\r\nA: 1\r\n" + kTimeExceeded);
  // The next request has no limit of its own: the earlier one is gone.
  EXPECT_EQ(Ask(handler, Query("number of (bytes of binary_string \"aabbcc\", bytes of "
                               "binary_string \"aabbcc\") whose (true)")),
            "\r\nA: 9\r\n");
}

TEST_F(CoprocessTest, MaximumQueryTimeHoldsForQuestionsOfLiteralsAlone) {
  SteppingTime time;
  VANTELEvalContext context(time, CheckTimer::Pace::kAlwaysDue);
  VANTELChildRequestHandler handler(&context);
  // A product of literal lists: 10^9 tuples, and no property anywhere.
  std::string product = "number of (";
  for (int i = 0; i < 9; ++i)
    product += std::string(i == 0 ? "" : ", ") + "(0;1;2;3;4;5;6;7;8;9)";
  product += ")";
  EXPECT_EQ(Ask(handler, Query(product, 1)), "\r\n" + kTimeExceeded);
  // One literal list of 500 values: the limit passes long before its end.
  std::string list = "(1";
  for (int i = 1; i < 500; ++i)
    list += ";1";
  list += ")";
  const std::string answer = Ask(handler, Query(list, 1));
  EXPECT_TRUE(answer.ends_with(kTimeExceeded)) << answer.substr(0, 40);
  EXPECT_LT(answer.size(), 2 + 500 * std::string("A: 1\r\n").size());
  // Without a limit the list is answered whole.
  EXPECT_EQ(Ask(handler, Query(list, 0)).size(), 2 + 500 * std::string("A: 1\r\n").size());
}

TEST_F(CoprocessTest, AByteOnTheRequestPipeStopsTheQuestionAndStaysThere) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  VANTELEvalContext context;
  Helper::The().SetDescriptor(ends[0]);
  VANTELChildRequestHandler handler(&context);
  ASSERT_EQ(::write(ends[1], "<", 1), 1);
  // No time limit: only the stop ends it.
  EXPECT_EQ(Ask(handler, Query(EndlessQuestion(), 0)), "\r\n" + kTimeExceeded);
  char c = 0;
  ASSERT_EQ(::read(ends[0], &c, 1), 1);
  EXPECT_EQ(c, '<');
  // With the pipe empty again, questions run to their end.
  EXPECT_EQ(Ask(handler, Query("(1;2)")), "\r\nA: 1\r\nA: 2\r\n");
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(FastQuestionEvaluationData, LaysOutTheRecordFieldByField) {
  FastQuestionEvaluationData r;
  r.question = MakeUString(U8("1+1"));
  r.workTime = 0x01020304;
  r.sleepTime = 5;
  r.interruptSeconds = 6;
  r.maximumQueryTime = 0xFFFFFFFF;
  r.inspectorBlacklist = MakeUString(U8("ab"));
  const std::string expected(
      "\x03\x00\x00\x00"
      "1+1"
      "\x04\x03\x02\x01"
      "\x05\x00\x00\x00"
      "\x06\x00\x00\x00"
      "\xff\xff\xff\xff"
      "\x02\x00\x00\x00"
      "ab",
      29);
  EXPECT_EQ(r.Encode(), expected);
  const FastQuestionEvaluationData back =
      FastQuestionEvaluationData::Decode(ConstData(expected.data(), expected.size()));
  EXPECT_EQ(StringOf(back.question), "1+1");
  EXPECT_EQ(back.workTime, 0x01020304u);
  EXPECT_EQ(back.sleepTime, 5u);
  EXPECT_EQ(back.interruptSeconds, 6u);
  EXPECT_EQ(back.maximumQueryTime, 0xFFFFFFFFu);
  EXPECT_EQ(StringOf(back.inspectorBlacklist), "ab");
}

TEST(FastQuestionEvaluationData, RefusesEveryShortenedRecordAndHostileLengths) {
  const std::string whole = Query("(1;2)", 3, "x").Encode();
  for (std::size_t n = 0; n < whole.size(); ++n)
    EXPECT_THROW(FastQuestionEvaluationData::Decode(ConstData(whole.data(), n)),
                 FastQuestionDecodeError)
        << n;
  for (const char* length : {"\xff\xff\xff\xff", "\xfe\xff\xff\x7f", "\x00\x00\x01\x00"}) {
    const std::string bytes = std::string(length, 4) + "short";
    EXPECT_THROW(FastQuestionEvaluationData::Decode(ConstData(bytes.data(), bytes.size())),
                 FastQuestionDecodeError);
  }
}

TEST_F(CoprocessTest, AnUndecodableRequestGoesToTheChannel) {
  VANTELEvalContext context;
  VANTELChildRequestHandler handler(&context);
  const unsigned char junk[] = {9, 0, 0, 0, 'x'};
  EXPECT_THROW(handler.acceptRequestData(junk, sizeof junk, true), FastQuestionDecodeError);
  // The broken request is not kept for the next one.
  EXPECT_EQ(Ask(handler, Query("7")), "\r\nA: 7\r\n");
}

}  // namespace

}  // namespace orv::vantel
