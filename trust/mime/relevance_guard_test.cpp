#include "trust/mime/relevance_guard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <deque>
#include <new>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/evaluation_pacing.h"
#include "relevance/engine/global_dependencies.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/inspector_interruption.h"
#include "testing/relevance/test_vocabulary.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/integer.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::mime {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;

// Found by GoogleTest through the argument type.
static std::ostream& operator<<(std::ostream& os, const GuardResult& r) {
  return os << "{relevant " << r.relevant << ", unchanged " << r.unchanged << ", fingerprint "
            << r.fingerprint.path << " " << r.fingerprint.sum << " " << r.fingerprint.globals << " "
            << r.fingerprint.check << "}";
}

namespace {

struct Installed {
  Installed() { InstallGuardExpressionEngine(); }
};
const Installed installed;

class TestContext : public InspectorContext {};

// ---- Test inspectors -------------------------------------------------------------------
//   "guard number"       integer, depends on the global dependency "GuardTestNumber"
//   "guard count"        integer: how often it was evaluated
//   "guard interruption" boolean: throws the engine's interruption
//   "guard failure"      boolean: throws an ordinary error

std::int64_t guardNumber = 3;
std::int64_t guardCount = 0;

void FingerprintGuardNumber(Fingerprinter& f) {
  f << integer(guardNumber);
}
DependencyNode guardNumberDependency("GuardTestNumber", &FingerprintGuardNumber);

bool GetGuardNumber(void* result, const void*, const void*, void*, const void*) {
  if (result != nullptr)
    new (result) integer(guardNumber);
  return true;
}
bool GetGuardCount(void* result, const void*, const void*, void*, const void*) {
  ++guardCount;
  if (result != nullptr)
    new (result) integer(guardCount);
  return true;
}
bool Interrupt(void*, const void*, const void*, void*, const void*) {
  throw InspectorInterruption();
}
bool FailOrdinarily(void*, const void*, const void*, void*, const void*) {
  throw std::runtime_error("inspector failed");
}

class Vocabulary {
 public:
  Vocabulary() {
    vocabulary.PropertyWith("guard number", "guard numbers", "", "", "integer", &GetGuardNumber,
                            nullptr, &DependsOn<guardNumberDependency>);
    vocabulary.PropertyWith("guard count", "guard counts", "", "", "integer", &GetGuardCount);
    vocabulary.PropertyWith("guard interruption", "guard interruptions", "", "", "boolean",
                            &Interrupt);
    vocabulary.PropertyWith("guard failure", "guard failures", "", "", "boolean", &FailOrdinarily);
  }

 private:
  TestVocabulary vocabulary;
};

class Guard : public ::testing::Test {
 protected:
  Guard() {
    guardNumber = 3;
    guardCount = 0;
    InitializeEncoding("US-ASCII", false);
  }
  ~Guard() override { InitializeEncoding("US-ASCII", false); }

  Vocabulary vocabulary;
  TestContext context;
};

// How the clauses are handed over.
enum class Feed {
  whole,      // each clause in one Receive
  bytewise,   // one byte per Receive
  utf8Whole,  // each clause in one ReceiveUTF8
  utf8Bytewise,
};

const Feed kFeeds[] = {Feed::whole, Feed::bytewise, Feed::utf8Whole, Feed::utf8Bytewise};

const char* Name(Feed feed) {
  switch (feed) {
    case Feed::whole:
      return "whole";
    case Feed::bytewise:
      return "bytewise";
    case Feed::utf8Whole:
      return "utf8 whole";
    case Feed::utf8Bytewise:
      return "utf8 bytewise";
  }
  return "?";
}

void Piece(GuardReceiverBase& guard, Feed feed, const std::string& text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  if (feed == Feed::whole || feed == Feed::bytewise)
    guard.Receive(ConstData(p, p + text.size()));
  else
    guard.ReceiveUTF8(UStringRef<UTF8>(p, p + text.size()));
}

void FeedClause(GuardReceiverBase& guard, const std::string& clause, Feed feed) {
  guard.Start();
  if (feed == Feed::whole || feed == Feed::utf8Whole) {
    Piece(guard, feed, clause);
  } else {
    for (char c : clause)
      Piece(guard, feed, std::string(1, c));
  }
  guard.ReceiveEnd();
}

void FeedClauses(GuardReceiverBase& guard, const std::vector<std::string>& clauses, Feed feed) {
  guard.Reset();
  for (const std::string& clause : clauses)
    FeedClause(guard, clause, feed);
}

const GuardResult kRelevant{true, false, BlankInspectionFingerprint()};
const GuardResult kNotRelevant = BlankGuardResult();

// ---- The table -------------------------------------------------------------------------

struct Row {
  const char* id;
  std::vector<std::string> clauses;
  bool relevant;
  bool valid;  // false: the guard failed while collecting or closing
};

const Row kRows[] = {
    {"empty", {}, true, true},
    {"true", {"true"}, true, true},
    {"false", {"false"}, false, true},
    {"both-true", {"true", "1 = 1"}, true, true},
    {"second-false", {"true", "1 = 2"}, false, true},
    {"first-false", {"false", "true"}, false, true},
    {"three", {"exists true", "2 > 1", "\"a\" = \"a\""}, true, true},
    {"or-inside-a-clause", {"(false) or (true)", "true"}, true, true},
    {"parens-in-strings", {"\")\" = \")\"", "\"(\" & \"x\" = \"(x\""}, true, true},
    {"plural-all-true", {"(true; true)"}, true, true},
    {"plural-one-false", {"(true; false; true)"}, false, true},
    {"plural-empty", {"(true; false) whose (false)"}, true, true},
    // A clause that closes its own group and opens another would reach into the
    // conjunction: joined as text, these sets would be relevant.
    {"close-and-reopen", {"false) or (true"}, false, false},
    {"close-and-reopen-second", {"false", "true) or (true"}, false, false},
    {"unclosed-then-closing", {"(1 = 1", "2 = 3)) or (true"}, false, false},
    {"unclosed", {"true", "(1 = 1"}, false, false},
    {"one-close", {"true) or (false"}, false, false},
    {"extra-close", {"true)"}, false, false},
    // Each of these two is a valid start of an expression; joined they are one string
    // compared with "": ("x)and(" != "").
    {"string-across-clauses", {"\"x", "\" != \"\""}, false, false},
    // Strings and comments may hold parentheses; a clause may not end inside either.
    {"parens-in-comments", {"/* ) */ true", "true /* ( */"}, true, true},
    {"comment-across-clauses", {"false /*", "*/ or true"}, false, false},
    {"comment-opener-is-no-closer", {"true /*/ ) or (false */"}, true, true},
    {"empty-comment", {"/**/true"}, true, true},
    {"comment-opener-in-string", {"\"/*\" = \"/*\""}, true, true},
    {"division", {"4 /(2) = 2", "(4 / 2) = 2"}, true, true},
    // Words run straight into the lexemes that span text, and back out of them.
    {"comment-after-a-word", {"true/* ) */", "(true)/**/"}, true, true},
    {"strings-between-words", {"\"a\"=\"a\"", "\"(\"&\"b\"=\"(b\""}, true, true},
    {"backslash-ends-no-string", {"\"a\\\" = \"a\\\""}, true, true},
    {"close-after-a-string", {"\"(\" = \"(\")"}, false, false},
    {"division-without-blanks", {"4/2=2"}, true, true},
    {"comment-only-clause", {"/* x */"}, false, false},
    {"balanced-but-no-expression", {"true", "1 +"}, false, false},
    {"syntax-error", {"true", "exists ("}, false, false},
    {"empty-clause", {""}, false, false},
    {"blank-clause", {" "}, false, false},
    {"unknown-property", {"no such guard property"}, false, false},
    {"not-boolean", {"1"}, false, false},
    {"not-boolean-second", {"true", "\"text\""}, false, false},
    {"bad-percent", {"\"%c3\" = \"x\""}, false, false},
    // Errors while evaluating: dropped, not relevant, but the guard did not fail.
    {"division-by-zero", {"5 / 0 = 1"}, false, true},
    {"inspector-error", {"true", "guard failure"}, false, true},
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.id;
}

class GuardTable : public Guard, public ::testing::WithParamInterface<Row> {};

TEST_P(GuardTable, SameVerdictHoweverTheClausesArrive) {
  const Row& row = GetParam();
  GuardReceiver guard(&context);
  for (Feed feed : kFeeds) {
    SCOPED_TRACE(Name(feed));
    FeedClauses(guard, row.clauses, feed);
    EXPECT_FALSE(guard.IsRelevant());  // before the test: the blank result
    guard.Test();
    EXPECT_EQ(guard.Result(), (row.relevant ? kRelevant : kNotRelevant));
    EXPECT_EQ(guard.IsRelevant(), row.relevant);
    EXPECT_EQ(guard.Valid(), row.valid);
  }
}

TEST_P(GuardTable, FingerprintedVerdictIsTheSame) {
  const Row& row = GetParam();
  GuardReceiver guard(&context);
  for (Feed feed : {Feed::whole, Feed::bytewise}) {
    SCOPED_TRACE(Name(feed));
    FeedClauses(guard, row.clauses, feed);
    guard.TestFingerprinted();
    EXPECT_EQ(guard.Result().relevant, row.relevant);
    EXPECT_FALSE(guard.Result().unchanged);
    if (row.clauses.empty() || !row.valid) {
      EXPECT_EQ(guard.Result().fingerprint, BlankInspectionFingerprint());
    }
  }
}

// Padded, the clauses of the table are long enough to be scanned sixteen bytes a step, with
// each lexeme the scan follows at every place in a step; the verdicts stay.
TEST_P(GuardTable, BlankPaddingKeepsTheVerdict) {
  const Row& row = GetParam();
  GuardReceiver guard(&context);
  std::string blanks;
  for (int i = 0; i < 5; ++i)
    blanks += " \t\r\n";
  for (std::size_t before = 0; before <= 17; ++before) {
    for (std::size_t after : {0, 3, 16}) {
      std::vector<std::string> padded;
      for (const std::string& clause : row.clauses)
        padded.push_back(blanks.substr(0, before) + clause + blanks.substr(0, after));
      for (Feed feed : {Feed::whole, Feed::utf8Whole}) {
        FeedClauses(guard, padded, feed);
        guard.Test();
        EXPECT_EQ(guard.Result(), (row.relevant ? kRelevant : kNotRelevant))
            << Name(feed) << " " << before << " blanks before, " << after << " after";
        EXPECT_EQ(guard.Valid(), row.valid)
            << Name(feed) << " " << before << " blanks before, " << after << " after";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Clauses, GuardTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string id = info.param.id;
                           for (char& c : id)
                             if (c == '-')
                               c = '_';
                           return id;
                         });

// ---- Behaviours ------------------------------------------------------------------------

TEST_F(Guard, PlainGuardCallsEverythingRelevant) {
  GuardReceiverBase guard;
  EXPECT_TRUE(guard.IsRelevant());
  FeedClauses(guard, {"false", "true) or (false"}, Feed::whole);
  guard.Test();
  EXPECT_TRUE(guard.IsRelevant());
}

TEST_F(Guard, ResetGuardIsNotRelevantUntilTested) {
  GuardReceiver guard(&context);
  EXPECT_EQ(guard.Result(), kNotRelevant);
  guard.Reset();
  EXPECT_FALSE(guard.IsRelevant());
  guard.Test();
  EXPECT_EQ(guard.Result(), kRelevant);
}

TEST_F(Guard, ServesOneContentAfterAnother) {
  GuardReceiver guard(&context);
  FeedClauses(guard, {"true) or (false"}, Feed::whole);
  guard.Test();
  EXPECT_FALSE(guard.Valid());
  FeedClauses(guard, {"true", "true"}, Feed::whole);
  EXPECT_TRUE(guard.Valid());
  guard.Test();
  EXPECT_TRUE(guard.IsRelevant());
  FeedClauses(guard, {"false"}, Feed::whole);
  guard.Test();
  EXPECT_FALSE(guard.IsRelevant());
}

TEST_F(Guard, TestingTwiceEvaluatesTheClosedExpressionTwice) {
  GuardReceiver guard(&context);
  FeedClauses(guard, {"guard count > 0"}, Feed::whole);
  guard.Test();
  guard.Test();
  EXPECT_TRUE(guard.IsRelevant());
  EXPECT_EQ(guardCount, 2);
}

TEST_F(Guard, TextOutsideAClauseFailsTheGuard) {
  {
    // Text before the first clause would stand outside every group: "true or (false)".
    GuardReceiver guard(&context);
    guard.Reset();
    guard.Receive(ConstData("true or "));
    FeedClause(guard, "false", Feed::whole);
    guard.Test();
    EXPECT_FALSE(guard.Valid());
    EXPECT_EQ(guard.Result(), kNotRelevant);
  }
  {
    // Text between two clauses.
    GuardReceiver guard(&context);
    FeedClauses(guard, {"false"}, Feed::whole);
    guard.ReceiveUTF8(U8(" or (true)"));
    guard.Test();
    EXPECT_FALSE(guard.Valid());
    EXPECT_FALSE(guard.IsRelevant());
  }
}

TEST_F(Guard, AClauseNeverEndedFailsTheGuard) {
  {
    // Without its ")" this clause would balance the text: "(false) or true".
    GuardReceiver guard(&context);
    guard.Reset();
    guard.Start();
    guard.Receive(ConstData("false) or true"));
    guard.Test();
    EXPECT_FALSE(guard.Valid());
    EXPECT_EQ(guard.Result(), kNotRelevant);
  }
  {
    GuardReceiver guard(&context);
    guard.Reset();
    guard.Start();
    guard.Receive(ConstData("false) or (true"));
    FeedClause(guard, "true", Feed::whole);
    guard.Test();
    EXPECT_FALSE(guard.Valid());
    EXPECT_FALSE(guard.IsRelevant());
  }
}

TEST_F(Guard, AClauseAfterATestFailsTheGuard) {
  GuardReceiver guard(&context);
  FeedClauses(guard, {"true"}, Feed::whole);
  guard.Test();
  EXPECT_TRUE(guard.IsRelevant());
  FeedClause(guard, "false", Feed::whole);
  EXPECT_FALSE(guard.Valid());
  guard.Test();
  EXPECT_TRUE(guard.IsRelevant());  // a failed guard keeps its result until the next reset
}

// Line ends alone are blank: a clause that holds nothing else fails the guard at its end
// (before any test), as a blank clause does. Sixteen bytes or more of them go through the
// scan's vector path, fewer through its byte path; both must find no lexeme in them, whether
// the clause comes whole, cut in two at any byte or one byte at a time, in the content
// encoding or as UTF-8, with comments around them or not (the sixteen bytes of a step then
// reach back over a comment's end, or on into one).
TEST_F(Guard, LineEndsAloneAreABlankClauseHoweverTheyAreCut) {
  GuardReceiver guard(&context);
  const std::pair<std::string, std::string> around[] = {
      {"", ""}, {"/* x */", ""}, {"", "/* x */"}, {"/**/", "/**/"}};
  for (const auto& [prefix, suffix] : around) {
    for (const std::string unit : {"\r\n", "\n\r", "\r", "\n"}) {
      for (const std::size_t length : {15, 16, 17, 23, 31, 32, 33, 48}) {
        std::string run;
        while (run.size() < length)
          run += unit;
        run.resize(length);
        const std::string clause = prefix + run + suffix;
        for (const bool utf8 : {false, true}) {
          const Feed whole = utf8 ? Feed::utf8Whole : Feed::whole;
          const Feed bytewise = utf8 ? Feed::utf8Bytewise : Feed::bytewise;
          const std::string what = Name(whole) + std::string(", \"") + prefix + "\" before, \"" +
                                   suffix + "\" after, length " + std::to_string(length) +
                                   ", unit of " + std::to_string(unit.size());
          for (const Feed feed : {whole, bytewise}) {
            guard.Reset();
            FeedClause(guard, clause, feed);
            EXPECT_FALSE(guard.Valid()) << what << ", " << Name(feed);
          }
          for (std::size_t cut = 0; cut <= clause.size(); ++cut) {
            guard.Reset();
            guard.Start();
            Piece(guard, whole, clause.substr(0, cut));
            Piece(guard, whole, clause.substr(cut));
            guard.ReceiveEnd();
            EXPECT_FALSE(guard.Valid()) << what << ", cut at " << cut;
          }
        }
      }
    }
  }
}

// The same runs with a word anywhere in them are a clause like any other.
TEST_F(Guard, LineEndsAroundAWordKeepTheVerdictHoweverTheyAreCut) {
  GuardReceiver guard(&context);
  std::string run;
  for (int i = 0; i < 16; ++i)
    run += "\r\n";
  for (std::size_t at = 0; at <= run.size(); ++at) {
    const std::string clause = run.substr(0, at) + "true" + run.substr(at);
    for (const Feed feed : {Feed::whole, Feed::utf8Whole}) {
      for (std::size_t cut = 0; cut <= clause.size(); ++cut) {
        guard.Reset();
        guard.Start();
        Piece(guard, feed, clause.substr(0, cut));
        Piece(guard, feed, clause.substr(cut));
        guard.ReceiveEnd();
        ASSERT_TRUE(guard.Valid()) << Name(feed) << ", word at " << at << ", cut at " << cut;
        guard.Test();
        EXPECT_EQ(guard.Result(), kRelevant)
            << Name(feed) << ", word at " << at << ", cut at " << cut;
      }
    }
  }
}

TEST_F(Guard, OnlyAnInterruptionReachesTheCaller) {
  GuardReceiver guard(&context);
  FeedClauses(guard, {"guard interruption"}, Feed::whole);
  EXPECT_THROW(guard.Test(), InspectorInterruption);
  EXPECT_EQ(guard.Result(), kNotRelevant);
  EXPECT_THROW(guard.TestFingerprinted(), InspectorInterruption);
  FeedClauses(guard, {"guard failure"}, Feed::whole);
  EXPECT_NO_THROW(guard.Test());
  EXPECT_EQ(guard.Result(), kNotRelevant);
}

// ---- Text in the content encoding ------------------------------------------------------

// A random boolean clause of strings, comments and parentheses holding the lexemes the scan
// of a clause follows, now and then with a piece put in anywhere that may break it.
std::string GeneratedClause(std::mt19937& random, int depth = 0) {
  const char* const junk[] = {"(", ")", "/", "*", "/*", " ", "\t", "x", "((", "\xe9"};
  const auto junkText = [&](bool inComment) {
    std::string text;
    for (unsigned n = random() % 6; n > 0; --n) {
      text += junk[random() % std::size(junk)];
      if (inComment && text.size() >= 1 && text.back() == '*')
        text += ' ';  // no "*/" inside
    }
    return text;
  };
  switch (depth > 3 ? random() % 3 : random() % 8) {
    case 0:
      return "true";
    case 1:
      return "1 = 2";
    case 2: {
      const std::string text = junkText(false);
      return "\"" + text + "\" = \"" + text + "\"";
    }
    case 3:
      return "(" + GeneratedClause(random, depth + 1) + ")";
    case 4:
      return GeneratedClause(random, depth + 1) + " and " + GeneratedClause(random, depth + 1);
    case 5:
      return GeneratedClause(random, depth + 1) + " or/**/" + GeneratedClause(random, depth + 1);
    case 6:
      return "/*" + junkText(true) + "*/ " + GeneratedClause(random, depth + 1);
    default:
      return "not " + GeneratedClause(random, depth + 1) + "/*" + junkText(true) + "*/";
  }
}

// The scan of a clause sixteen bytes a step agrees with the scan byte by byte (the clause
// handed over one byte at a time): generated clauses, whole, cut in two at every byte, and
// bytewise, give the same verdict.
TEST_F(Guard, ClauseScanAgreesHoweverTheClauseIsCut) {
  InitializeEncoding("windows-1252", false);
  std::mt19937 random(2718);
  const char* const breakers[] = {"(", ")", "\"", "/", "*", "/*", "*/"};
  GuardReceiver guard(&context);
  const auto verdict = [&](const std::string& clause, std::size_t cut, bool bytewise) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(clause.data());
    guard.Reset();
    guard.Start();
    if (bytewise) {
      for (std::size_t i = 0; i < clause.size(); ++i)
        guard.Receive(ConstData(p + i, p + i + 1));
    } else {
      guard.Receive(ConstData(p, p + cut));
      guard.Receive(ConstData(p + cut, p + clause.size()));
    }
    guard.ReceiveEnd();
    guard.Test();
    return std::make_pair(guard.Valid(), guard.Result().relevant);
  };
  unsigned valid = 0, failed = 0;
  for (int round = 0; round < 300; ++round) {
    std::string clause = GeneratedClause(random);
    if (random() % 3 == 0)
      clause.insert(random() % (clause.size() + 1), breakers[random() % std::size(breakers)]);
    const auto expected = verdict(clause, 0, true);
    (expected.first ? valid : failed) += 1;
    for (std::size_t cut = 0; cut <= clause.size(); ++cut)
      ASSERT_EQ(verdict(clause, cut, false), expected) << clause << " cut at " << cut;
  }
  // Both kinds of verdict were compared.
  EXPECT_GT(valid, 50u);
  EXPECT_GT(failed, 20u);
}

TEST_F(Guard, ContentEncodingIsTranscodedHoweverItIsCut) {
  // windows-932: 0x82 0xA0 is U+3042, E3 81 82 in UTF-8; 0x83 0x41 is U+30A2 (a trail byte
  // in the ASCII range), E3 82 A2.
  InitializeEncoding("windows-932", false);
  ASSERT_NE(GetZQFEncodingName(), "US-ASCII");
  GuardReceiver guard(&context);
  for (Feed feed : {Feed::whole, Feed::bytewise}) {
    SCOPED_TRACE(Name(feed));
    FeedClauses(guard,
                {"\"\x82\xa0\x83\x41\" = \"%e3%81%82%e3%82%a2\"", "length of \"\x82\xa0\" = 1"},
                feed);
    guard.Test();
    EXPECT_TRUE(guard.Valid());
    EXPECT_EQ(guard.Result(), kRelevant);
  }
}

// windows-932 maps the ASCII bytes 0x1C, 0x1A and 0x7F elsewhere (0x1C is U+007F): no piece
// of ASCII bytes may skip the conversion, so a clause answers the same however it is cut.
struct EncodedClause {
  const char* encoding;
  std::string clause;
  bool relevant;
};

const EncodedClause kEncodedClauses[] = {
    {"windows-932", "\"\x1c\" = \"%7f\"", true},
    {"windows-932", "\"\x1c\" = \"%1c\"", false},
    {"windows-932", "\"a\x1c\" & \"\x82\xa0\" = \"a%7f%e3%81%82\"", true},
    {"windows-932", "\"\x82\xa0\x1c\" = \"%e3%81%82%7f\"", true},
    {"windows-932", "length of \"\x83\x41\" = 1", true},
    {"windows-1252", "\"\x1c\" = \"%1c\"", true},
    {"windows-1252", "\"\x1c\xe9\" = \"%1c%c3%a9\"", true},
    {"US-ASCII", "\"a\x1c\" = \"a%1c\"", true},
};

TEST_F(Guard, AsciiBytesConvertWhereTheEncodingMovesThem) {
  for (const EncodedClause& c : kEncodedClauses) {
    InitializeEncoding(c.encoding, false);
    EXPECT_EQ(GuardContentEncodingKeepsAscii(), std::string(c.encoding) != "windows-932");
    GuardReceiver guard(&context);
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.clause.data());
    for (size_t cut = 0; cut <= c.clause.size(); ++cut) {
      guard.Reset();
      guard.Start();
      guard.Receive(ConstData(p, p + cut));
      guard.Receive(ConstData(p + cut, p + c.clause.size()));
      guard.ReceiveEnd();
      guard.Test();
      EXPECT_TRUE(guard.Valid()) << c.encoding << " " << c.clause << " cut at " << cut;
      EXPECT_EQ(guard.Result(), c.relevant ? kRelevant : kNotRelevant)
          << c.encoding << " " << c.clause << " cut at " << cut;
    }
  }
}

TEST_F(Guard, ContentEncodingAndUTF8MayAlternateInAClause) {
  InitializeEncoding("windows-1252", false);
  GuardReceiver guard(&context);
  guard.Reset();
  guard.Start();
  guard.Receive(ConstData("\"caf\xe9\" = \""));
  guard.ReceiveUTF8(U8("caf\xc3\xa9"));
  guard.Receive(ConstData("\""));
  guard.ReceiveEnd();
  guard.Test();
  EXPECT_EQ(guard.Result(), kRelevant);
}

TEST_F(Guard, UnmappableBytesBecomeSubstitutesAndDoNotFail) {
  // 0x81 has no character in windows-1252.
  InitializeEncoding("windows-1252", false);
  GuardReceiver guard(&context);
  FeedClauses(guard, {"length of \"a\x81\" = 2", "\"a\x81\" != \"a\""}, Feed::bytewise);
  guard.Test();
  EXPECT_TRUE(guard.Valid());
  EXPECT_EQ(guard.Result(), kRelevant);
}

// ---- Fingerprints ----------------------------------------------------------------------

TEST_F(Guard, UnchangedResultIsTakenOver) {
  const std::vector<std::string> clauses = {"guard number = 3", "true"};
  GuardReceiver guard(&context);
  FeedClauses(guard, clauses, Feed::whole);
  guard.TestFingerprinted();
  const GuardResult first = guard.Result();
  ASSERT_TRUE(first.relevant);
  EXPECT_FALSE(first.unchanged);
  ASSERT_NE(first.fingerprint, BlankInspectionFingerprint());

  for (Feed feed : {Feed::whole, Feed::bytewise}) {
    SCOPED_TRACE(Name(feed));
    FeedClauses(guard, clauses, feed);
    guard.Test(first);
    EXPECT_EQ(guard.Result(), (GuardResult{true, true, first.fingerprint}));
  }

  // Taken over means not evaluated: a stored verdict comes back as it was stored.
  FeedClauses(guard, clauses, Feed::whole);
  guard.Test(GuardResult{false, false, first.fingerprint});
  EXPECT_EQ(guard.Result(), (GuardResult{false, true, first.fingerprint}));
}

TEST_F(Guard, ChangedInputIsEvaluatedAgain) {
  const std::vector<std::string> clauses = {"guard number = 3"};
  GuardReceiver guard(&context);
  FeedClauses(guard, clauses, Feed::whole);
  guard.TestFingerprinted();
  const GuardResult first = guard.Result();
  ASSERT_TRUE(first.relevant);

  guardNumber = 4;
  FeedClauses(guard, clauses, Feed::bytewise);
  guard.Test(first);
  const GuardResult second = guard.Result();
  EXPECT_FALSE(second.relevant);
  EXPECT_FALSE(second.unchanged);
  EXPECT_NE(second.fingerprint, first.fingerprint);
  EXPECT_NE(second.fingerprint, BlankInspectionFingerprint());

  // The new fingerprint matches the new state.
  FeedClauses(guard, clauses, Feed::whole);
  guard.Test(second);
  EXPECT_EQ(guard.Result(), (GuardResult{false, true, second.fingerprint}));
}

TEST_F(Guard, PreviousResultNeedsAStartedValidGuard) {
  GuardReceiver guard(&context);
  // Even a fingerprint that every expression matches is not taken over without a clause.
  const GuardResult anything{false, false, InspectionFingerprint{}};
  guard.Reset();
  guard.Test(anything);
  EXPECT_EQ(guard.Result(), kRelevant);
  EXPECT_FALSE(guard.SeemsUnchanged(InspectionFingerprint{}));

  // Nor on a failed guard.
  FeedClauses(guard, {"true) or (true"}, Feed::whole);
  guard.Test(anything);
  EXPECT_EQ(guard.Result(), kNotRelevant);

  // The blank fingerprint never matches.
  FeedClauses(guard, {"true"}, Feed::whole);
  guard.Test(GuardResult{false, false, BlankInspectionFingerprint()});
  EXPECT_TRUE(guard.Result().relevant);
  EXPECT_FALSE(guard.Result().unchanged);
}

// ---- The text the engine receives, through a recording engine -------------------------

struct RecordedExpression {
  std::vector<std::string> pieces;
  std::vector<const EngineContext*> engineContexts;  // current during each AddText
  int ended = 0;
};

class RecordingEngine;

class RecordingExpression : public InspectorExpression {
 public:
  RecordingExpression(RecordingEngine& engine, RecordedExpression& record)
      : engine_(engine), record_(record) {}
  void AddText(const UStringRef<UTF8>& text) override {
    record_.pieces.emplace_back(text.begin(), text.end());
    record_.engineContexts.push_back(&EngineContextMaintainer::Current());
  }
  void EndText() override { ++record_.ended; }
  bool Singular() const override { return true; }
  bool Plural() const override { return false; }
  bool Inherits(const GuardType&) const override { return true; }
  void Coerce(const GuardType*, ConstData) override {}
  void CoerceTuple(const std::vector<const GuardType*>&, const GuardType*, ConstData) override {}
  ConstData PrecoercionTypeName() const override { return ConstData("boolean"); }
  ConstData TypeName() const override { return ConstData("boolean"); }
  const void* FirstValue() override { return &trueByte_; }
  const void* NextValue() override { return nullptr; }
  const void* FirstValueWithFingerprint(InspectionFingerprint&) override { return &trueByte_; }
  const void* NextValueWithFingerprint(InspectionFingerprint&) override { return nullptr; }
  bool SeemsUnchanged(const InspectionFingerprint&) override { return false; }
  void Reset() override;

 private:
  RecordingEngine& engine_;
  RecordedExpression& record_;
  unsigned char trueByte_ = 1;
};

class RecordingEngine : public InspectorExpressionEngine {
 public:
  InspectorExpression* Create(const InspectorContext*) override {
    return new RecordingExpression(*this, records.emplace_back());
  }
  bool SeemsUnchanged(const InspectionFingerprint&, const InspectorContext*) override {
    return false;
  }

  std::deque<RecordedExpression> records;  // in the order the expressions were made
  bool failResets = false;
};

void RecordingExpression::Reset() {
  if (engine_.failResets)
    throw std::runtime_error("reset failed");
  record_.pieces.clear();
}

class RecordedGuard : public Guard {
 protected:
  RecordedGuard() { SetInspectorExpressionEngine(&engine); }
  ~RecordedGuard() override { InstallGuardExpressionEngine(); }

  RecordingEngine engine;
};

TEST_F(RecordedGuard, ClausesAreJoinedWithAnd) {
  GuardReceiver guard(&context);
  ASSERT_EQ(engine.records.size(), 1u);  // the joined text only
  guard.Reset();
  FeedClause(guard, "A", Feed::whole);
  FeedClause(guard, "B", Feed::whole);
  // Each clause reaches the engine with its joining text in one piece.
  EXPECT_EQ(engine.records[0].pieces, (std::vector<std::string>{"(A)", "and(B)"}));
  EXPECT_EQ(engine.records.size(), 1u);
  guard.Test();
  EXPECT_EQ(engine.records[0].ended, 1);
  EXPECT_EQ(guard.Result(), kRelevant);
  guard.Test();  // the text is ended once
  EXPECT_EQ(engine.records[0].ended, 1);
}

// A clause of many kilobytes, whole or byte by byte, is passed on as soon as 1 KiB is
// gathered: the engine gets the joined text whole, in pieces of about that size.
TEST_F(RecordedGuard, LongClausesArePassedOnInPieces) {
  GuardReceiver guard(&context);
  const std::string clause = "A" + std::string(3000, ' ') + "B";
  for (Feed feed : {Feed::whole, Feed::bytewise}) {
    engine.records[0].pieces.clear();
    FeedClauses(guard, {clause, "C"}, feed);
    std::string joined;
    for (const std::string& piece : engine.records[0].pieces) {
      EXPECT_LE(piece.size(), feed == Feed::whole ? clause.size() + 1 : 1024u) << Name(feed);
      joined += piece;
    }
    EXPECT_EQ(joined, "(" + clause + ")and(C)") << Name(feed);
    EXPECT_LE(engine.records[0].pieces.size(), feed == Feed::whole ? 3u : 5u) << Name(feed);
  }
}

TEST_F(RecordedGuard, EngineContextIsClearedForEachCall) {
  EngineContext outer;
  EngineContextMaintainer scope(&outer);
  GuardReceiver guard(&context);
  FeedClauses(guard, {"A"}, Feed::whole);
  for (const EngineContext* current : engine.records[0].engineContexts)
    EXPECT_EQ(current, &TheGlobalEngineContext());
  EXPECT_EQ(&EngineContextMaintainer::Current(), &outer);

  EngineContext mine;
  RawInspectorEvaluator evaluator(&context, &mine);
  evaluator.AddText(U8("x"));
  EXPECT_EQ(engine.records.back().engineContexts, (std::vector<const EngineContext*>{&mine}));
  EXPECT_EQ(&EngineContextMaintainer::Current(), &outer);
}

TEST_F(RecordedGuard, FailedResetLeavesTheGuardFailed) {
  GuardReceiver guard(&context);
  engine.failResets = true;
  EXPECT_THROW(guard.Reset(), std::runtime_error);
  EXPECT_FALSE(guard.Valid());
  FeedClause(guard, "A", Feed::whole);
  guard.Test();
  EXPECT_EQ(guard.Result(), kNotRelevant);
  EXPECT_TRUE(engine.records[0].pieces.empty());

  engine.failResets = false;
  guard.Reset();
  EXPECT_TRUE(guard.Valid());
  FeedClause(guard, "A", Feed::whole);
  guard.Test();
  EXPECT_EQ(guard.Result(), kRelevant);
}

// ---- The interrupter port --------------------------------------------------------------

class StillTime : public PacingTimeSource {
 public:
  TimeMark Now() const override { return TimeMark(); }
  TimeMark CoarseNow() const override { return TimeMark(); }
  bool ProcessorTime(TimeInterval& used) const override {
    used = TimeInterval::Zero();
    return true;
  }
  // Neither clock moves: no bound to use.
  unsigned ProcessorsAtOnce() const override { return 0; }
};

class PortContext : public InspectorContext, public InspectorInterrupterPort {
 public:
  explicit PortContext(const PacingTimeSource& time) : InspectorInterrupterPort(time) {}
  bool TooSoon() const override { return true; }
  void ThrowInterruptingEvent() const override {}
  void Sleep(std::uint32_t) const override {}
  bool TimerRunning() const { return tooSoonTimer_.IsRunning(); }
};

TEST_F(Guard, FirstClauseStartsTheTooSoonTimer) {
  StillTime time;
  PortContext port(time);
  GuardReceiver guard(&port);
  guard.Reset();
  EXPECT_FALSE(port.TimerRunning());
  FeedClause(guard, "true", Feed::whole);
  EXPECT_TRUE(port.TimerRunning());
  guard.Test();
  EXPECT_TRUE(guard.IsRelevant());
}

}  // namespace

}  // namespace orv::mime
