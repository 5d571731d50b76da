#include "content/evaluation/guard_receivers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "relevance/engine/cache_registration.h"
#include "relevance/engine/inspector_string.h"
#include "foundation/charsets/encoding_startup.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::evaluation {

using namespace orv::mime;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;

namespace {

struct PlainContext : InspectorContext {};

// Content text is windows-1252 in these tests, as in a typical deployment.
class ContentEncoding : public ::testing::Environment {
 public:
  void SetUp() override { InitializeEncoding("windows-1252", false); }
};
const ::testing::Environment* const contentEncoding =
    ::testing::AddGlobalTestEnvironment(new ContentEncoding);

// The values of a closed guard as strings, joined by " | ".
template <class Guard>
std::string Values(Guard& guard) {
  guard.CloseExpression();
  guard.evaluator.Coerce("string", "string");
  std::string out;
  for (const void* v = guard.evaluator.FirstValue(); v != nullptr;
       v = guard.evaluator.NextValue()) {
    const inspector_string& s = *static_cast<const inspector_string*>(v);
    out += (out.empty() ? "" : " | ") + std::string(s.Begin(), s.End());
  }
  return out;
}

// Receives each clause whole, then one byte at a time, into a fresh expression.
template <class Guard>
std::vector<std::string> AnswersOf(Guard& guard, const std::vector<std::string>& clauses) {
  std::vector<std::string> answers;
  for (bool byteByByte : {false, true}) {
    guard.Reset();
    for (const std::string& clause : clauses) {
      guard.Start();
      if (byteByByte) {
        for (char c : clause)
          guard.Receive(ConstData(&c, 1));
      } else {
        guard.Receive(ConstData(clause.data(), clause.size()));
      }
      guard.ReceiveEnd();
    }
    answers.push_back(Values(guard));
  }
  return answers;
}

TEST(vantelGuardReceiver, ClausesFormTheirConjunction) {
  PlainContext context;
  vantelGuardReceiver guard(&context, true);
  struct {
    std::vector<std::string> clauses;
    std::string answer;
  } cases[] = {
      {{"1 + 1"}, "2"},
      {{"true", "false"}, "False"},
      {{"1 = 1", "2 > 1", "3 = 3"}, "True"},
      {{"true", "2 > 1"}, "True"},
      // Each clause in its own parentheses: "or" stays inside its clause.
      {{"false or true", "true"}, "True"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AnswersOf(guard, c.clauses), (std::vector<std::string>{c.answer, c.answer}))
        << c.clauses[0];
}

TEST(vantelGuardReceiver, ContentTextConvertsWholeAtTheEndOfTheClause) {
  PlainContext context;
  vantelGuardReceiver guard(&context, false);
  // "caf\xe9" in windows-1252 is "caf\xc3\xa9" in UTF-8.
  EXPECT_EQ(AnswersOf(guard, {"\"caf\xe9\" & \"!\""}),
            (std::vector<std::string>{"caf\xc3\xa9!", "caf\xc3\xa9!"}));
  // Held content text is converted before UTF-8 text that follows it.
  guard.Reset();
  guard.Start();
  guard.Receive(ConstData("\"a"));
  guard.Receive(ConstData("\xe9"));
  guard.ReceiveUTF8(U8("\xc3\xa9\""));
  guard.ReceiveEnd();
  EXPECT_EQ(Values(guard), "a\xc3\xa9\xc3\xa9");
}

// Where the content encoding moves ASCII bytes (windows-932: 0x1C is U+007F), every piece is
// converted: the answer does not depend on where the clause is cut.
TEST(vantelGuardReceiver, AsciiBytesConvertWhereTheEncodingMovesThem) {
  struct {
    const char* encoding;
    std::string clause;
    std::string answer;
  } cases[] = {
      {"windows-932", "\"\x1c\" = \"%7f\"", "True"},
      {"windows-932", "\"a\x1c\" & \"\x82\xa0\" = \"a%7f%e3%81%82\"", "True"},
      {"windows-932", "\"\x82\xa0\x1c\" = \"%e3%81%82%7f\"", "True"},
      {"windows-1252", "\"\x1c\xe9\" = \"%1c%c3%a9\"", "True"},
  };
  PlainContext context;
  for (const auto& c : cases) {
    InitializeEncoding(c.encoding, false);
    vantelGuardReceiver guard(&context, true);
    for (size_t cut = 0; cut <= c.clause.size(); ++cut) {
      guard.Reset();
      guard.Start();
      guard.Receive(ConstData(c.clause.data(), cut));
      guard.Receive(ConstData(c.clause.data() + cut, c.clause.size() - cut));
      guard.ReceiveEnd();
      EXPECT_EQ(Values(guard), c.answer) << c.encoding << " " << c.clause << " cut at " << cut;
    }
  }
  InitializeEncoding("windows-1252", false);
}

TEST(vantelGuardReceiver, AFailureIgnoresTextUntilReset) {
  PlainContext context;
  vantelGuardReceiver guard(&context, false);
  guard.Reset();
  guard.CloseExpression();  // no clause: nothing
  EXPECT_FALSE(guard.Closed());
  guard.Start();
  guard.Receive(ConstData("1 +"));
  guard.ReceiveEnd();
  EXPECT_ANY_THROW(guard.CloseExpression());
  EXPECT_FALSE(guard.Ok());
  EXPECT_NO_THROW(guard.CloseExpression());  // failed: does nothing
  guard.Start();
  guard.Receive(ConstData("1"));
  guard.ReceiveEnd();
  EXPECT_FALSE(guard.Ok());
  EXPECT_FALSE(guard.SeemsUnchanged(BlankInspectionFingerprint()));
  guard.Reset();
  EXPECT_TRUE(guard.Ok());
  guard.Start();
  guard.Receive(ConstData("3"));
  guard.ReceiveEnd();
  guard.CloseExpression();
  EXPECT_TRUE(guard.Closed());
  EXPECT_NO_THROW(guard.CloseExpression());  // compiled once
  guard.evaluator.Coerce("string", "string");
  ASSERT_NE(guard.evaluator.FirstValue(), nullptr);
  EXPECT_EQ(guard.SleepTime().Microseconds(), 0);  // no interrupter port
}

TEST(StringGuardReceiver, TakesUTF8AndJoinsClauses) {
  PlainContext context;
  StringGuardReceiver guard(&context);
  EXPECT_EQ(AnswersOf(guard, {"\"CAF\xc3\xa9\" as lowercase"}),
            (std::vector<std::string>{"caf\xc3\xa9", "caf\xc3\xa9"}));
  EXPECT_EQ(AnswersOf(guard, {"\"A\xc3\xa9\" as lowercase = \"a\xc3\xa9\"", "false"}),
            (std::vector<std::string>{"False", "False"}));
  guard.Reset();
  guard.Start();
  guard.Receive(ConstData("(1"));
  guard.ReceiveEnd();
  EXPECT_ANY_THROW(guard.CloseExpression());
  EXPECT_FALSE(guard.Ok());
  guard.Reset();
  EXPECT_EQ(AnswersOf(guard, {"2 * 2"}), (std::vector<std::string>{"4", "4"}));
}

// Records the cut-off instants of the cache clearings while registered.
class CacheLog {
 public:
  CacheLog() { Register_Cache(&block_, sizeof block_, &Cleared, this); }
  ~CacheLog() { Unregister_Cache(&block_); }
  std::vector<bool> everything;  // one entry per clearing: was everything dropped?

 private:
  static void Cleared(Instant& cutOff, void* data) {
    static_cast<CacheLog*>(data)->everything.push_back(cutOff.Microseconds() == INT64_MAX);
  }
  CacheRegistrationBlock block_;
};

TEST(GuardReceivers, ClearTheCachesAsAsked) {
  PlainContext context;
  {
    CacheLog log;
    vantelGuardReceiver keeping(&context, false);
    EXPECT_TRUE(log.everything.empty());
    vantelGuardReceiver clearing(&context, true);
    EXPECT_EQ(log.everything, std::vector<bool>{false});
  }
  CacheLog log;
  StringGuardReceiver strings(&context);
  EXPECT_EQ(log.everything, std::vector<bool>{true});
}

// Records each Receive as a piece.
class Pieces : public LineReceiver {
 public:
  void Start(std::uint64_t) override {}
  void Receive(ConstData d) override { pieces.emplace_back(d.Start(), d.End()); }
  void ReceiveLineBreak(Range<unsigned long long>) override { pieces.push_back("<break>"); }
  void ReceiveEnd(std::uint64_t) override {}
  std::string Joined() const {
    std::string s;
    for (const std::string& p : pieces)
      s += p;
    return s;
  }
  std::vector<std::string> pieces;
};

TEST(OutputEncoded, EscapesWhatWouldBreakALine) {
  struct {
    std::string in;
    bool high;
    std::string out;
  } cases[] = {
      {std::string("50%\t\n", 5), false, "50%25%09%0a"},
      {std::string("a\0b", 3), false, "a%00b"},
      {"\x7f\x1f ~", false, "%7f%1f ~"},
      {"caf\xe9", true, "caf%e9"},
      {"caf\xe9", false, "caf\xe9"},
      {"\xff\x80", true, "%ff%80"},
      {"plain text", true, "plain text"},
  };
  for (const auto& c : cases) {
    Pieces out;
    OutputEncoded(ConstData(c.in.data(), c.in.size()), out, c.high);
    EXPECT_EQ(out.Joined(), c.out) << c.out;
    for (const std::string& p : out.pieces)
      EXPECT_FALSE(p.empty());
  }
  Pieces none;
  OutputEncoded(ConstData(), none, true);
  EXPECT_TRUE(none.pieces.empty());
}

}  // namespace

}  // namespace orv::evaluation
