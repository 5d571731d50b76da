/*
 * Feeds JSON documents to JSONParser and checks the events it sends, written as short traces.
 * Parse drives the text through a labeller and the parser into a Recorder, and appends a failure
 * after the events that came before it. The tables go through Parse, while tests that depend on
 * exact pieces, a second run, the receiver's exception or the address of the text call the parser
 * directly. A Recorder keeps its events until they are cleared.
 */
#include "foundation/files/json_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/base/bytes/stream_text.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

namespace {

// Writes the events as one line; adjacent pieces of text are merged, so the trace does not
// depend on where the input was cut.
class Recorder : public JSONReceiver {
 public:
  std::string Trace() const {
    std::string out;
    for (const std::string& e : events) {
      if (!out.empty())
        out += ' ';
      out += e;
    }
    return out;
  }

  void BeginDocument() override { Add("BD"); }
  void EndDocument() override { Add("ED"); }
  void BeginObject() override { Add("{"); }
  void EndObject() override { Add("}"); }
  void BeginArray() override { Add("["); }
  void EndArray() override { Add("]"); }
  void BeginKey() override { Add("BK"); }
  void EndKey() override { Add("EK"); }
  void BeginString() override { Add("BS"); }
  void EndString() override { Add("ES"); }
  // The last event takes more text as long as it starts with "R:"; rfind at position 0 tests just
  // that prefix. "ab" and "c" in two calls give R:abc. An empty text would open an event too, so
  // the expected "BS ES" also shows that no Receive call came between.
  void Receive(const UStringRef<UTF8>& text) override {
    if (events.empty() || events.back().rfind("R:", 0) != 0)
      events.push_back("R:");
    for (const uint8_t* p = text.begin(); p != text.end(); ++p) {
      // The space lies outside this range and becomes <20>, so a blank in the trace separates
      // events.
      if (*p >= 0x21 && *p < 0x7F) {
        events.back() += char(*p);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "<%02x>", *p);
        events.back() += hex;
      }
    }
  }
  void ReceiveInteger(int64_t v) override { Add("I:" + std::to_string(v)); }
  void ReceiveUnsignedInteger(uint64_t v) override { Add("U:" + std::to_string(v)); }
  // Seventeen significant digits tell any two finite doubles apart, so equal text means an equal
  // double, down to the sign of zero. What a long double holds beyond that is rounded away by the
  // cast and does not show.
  void ReceiveFloatingPoint(long double v) override {
    char text[64];
    std::snprintf(text, sizeof text, "F:%.17g", double(v));
    Add(text);
  }
  void ReceiveBool(bool v) override { Add(v ? "true" : "false"); }
  void ReceiveNull() override { Add("null"); }

  std::vector<std::string> events;

 private:
  void Add(const std::string& e) { events.push_back(e); }
};

// The trace of the document given in pieces cut at random (seed 0: in one piece), followed
// by "!" and the exception's class name when parsing failed.
std::string Parse(const std::string& doc, unsigned seed = 0) {
  // Stands outside the try block, so the events sent before an exception are still there for the
  // trace.
  Recorder recorder;
  JSONParser parser;
  TextEncodingDataLabeller<UTF8> labeller(parser(recorder));
  try {
    if (seed == 0)
      StartReceiveAndEnd(labeller, ConstData(doc.data(), doc.size()));
    else
      PushInPieces(labeller, ConstData(doc.data(), doc.size()), seed, 3);
  } catch (const std::exception& e) {
    return recorder.Trace() + " !" + e.what();
  }
  return recorder.Trace();
}

struct EventCase {
  const char* id;
  std::string doc;
  const char* trace;
};

// Each row is parsed whole and with eight cuts, so a piece can end inside a literal, an escape or
// a number without changing the trace.
TEST(JSONParser, EventsOfEachConstruct) {
  // "012" gives I:0 before the error, since the zero is complete when the 1 arrives, while "1.5e"
  // gives no number. "{ ,}" shows BK because a byte other than "}" opens a key before it is
  // refused. 2^64 ends in InvalidJSON, 129 digits in DataOverflow. The pair D83D DE00 is 0x10000 +
  // 0x3D * 0x400 + 0x200 = U+1F600, hence four UTF-8 bytes.
  const EventCase cases[] = {
      {"bom-object", "\xEF\xBB\xBF{}", "BD { } ED"},
      {"digits", "12", "BD I:12 ED"},
      {"one-digit", "7", "BD I:7 ED"},
      {"empty-array", "[]", "BD [ ] ED"},
      {"member-array", "{\"a\": [true, false, null]}", "BD { BK R:a EK [ true false null ] } ED"},
      {"two-members", "{\"a\":1,\"b\":\"x\"}", "BD { BK R:a EK I:1 BK R:b EK BS R:x ES } ED"},
      {"empty-string", "\"\"", "BD BS ES ED"},
      {"escapes", "\"a\\nb\"", "BD BS R:a<0a>b ES ED"},
      {"all-escapes", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "BD BS R:\"\\/<08><0c><0a><0d><09> ES ED"},
      {"u-escape-nul", "\"\\u0000\"", "BD BS R:<00> ES ED"},
      {"u-escape-upper", "\"\\u00C9\\u20ac\"", "BD BS R:<c3><89><e2><82><ac> ES ED"},
      {"surrogate-pair", "\"\\uD83D\\uDE00\"", "BD BS R:<f0><9f><98><80> ES ED"},
      {"max-pair", "\"\\udbff\\udfff\"", "BD BS R:<f4><8f><bf><bf> ES ED"},
      {"int-max", "9223372036854775807", "BD I:9223372036854775807 ED"},
      {"int-min", "-9223372036854775808", "BD I:-9223372036854775808 ED"},
      {"unsigned", "9223372036854775808", "BD U:9223372036854775808 ED"},
      {"unsigned-max", "18446744073709551615", "BD U:18446744073709551615 ED"},
      {"minus-zero", "-0", "BD I:0 ED"},
      {"fraction-exponent", "1.0e5", "BD F:100000 ED"},
      {"exponent-only", "1e5", "BD F:100000 ED"},
      {"zero-exponent", "0E-2", "BD F:0 ED"},
      {"signed-exponent", "[2.0e-7,1.5E+3]", "BD [ F:1.9999999999999999e-07 F:1500 ] ED"},
      {"blanks", " \t\r\n[ 1 ,\n2 ] \n", "BD [ I:1 I:2 ] ED"},
      {"nested-blanks", "[ { \"a\" : [ ] , \"b\" : { } } , [ [ 1 ] ] ]",
       "BD [ { BK R:a EK [ ] BK R:b EK { } } [ [ I:1 ] ] ] ED"},
      {"nested-tight", "[{\"a\":[],\"b\":{\"c\":[{}]}},[[1]]]",
       "BD [ { BK R:a EK [ ] BK R:b EK { BK R:c EK [ { } ] } } [ [ I:1 ] ] ] ED"},
      {"blank-empty-object", "{ \n}", "BD { } ED"},
      // Errors: the events before the error have been sent.
      {"trailing-comma-array", "[1,]", "BD [ I:1 !InvalidJSON"},
      {"trailing-comma-object", "{\"a\":1,}", "BD { BK R:a EK I:1 BK !InvalidJSON"},
      {"missing-comma", "[1 2]", "BD [ I:1 !InvalidJSON"},
      {"comma-after-open-object", "{ ,}", "BD { BK !InvalidJSON"},
      {"comma-after-open-array", "[ ,1]", "BD [ !InvalidJSON"},
      {"object-closed-as-array", "{\"a\":1]", "BD { BK R:a EK I:1 !InvalidJSON"},
      {"array-closed-as-object", "[1}", "BD [ I:1 !InvalidJSON"},
      {"empty-object-closed-as-array", "{ ]", "BD { BK !InvalidJSON"},
      {"empty-array-closed-as-object", "[ }", "BD [ !InvalidJSON"},
      {"close-without-open", "1]", "BD I:1 !InvalidJSON"},
      {"unclosed", "[{\"a\":[1]}", "BD [ { BK R:a EK [ I:1 ] } !InvalidJSON"},
      {"leading-zero", "012", "BD I:0 !InvalidJSON"},
      {"lone-minus", "-", "BD !InvalidJSON"},
      {"minus-letter", "-a", "BD !InvalidJSON"},
      {"bare-point", "1.", "BD !InvalidJSON"},
      {"point-exponent", "1.e5", "BD !InvalidJSON"},
      {"open-exponent", "1.5e", "BD !InvalidJSON"},
      {"too-large", "18446744073709551616", "BD !InvalidJSON"},
      {"too-small", "-9223372036854775809", "BD !InvalidJSON"},
      {"partial-literal", "tru", "BD !InvalidJSON"},
      {"wrong-literal", "truE", "BD !InvalidJSON"},
      {"short-false", "[fals]", "BD [ !InvalidJSON"},
      {"wrong-null-end", "[nulL]", "BD [ !InvalidJSON"},
      {"literals-run-on", "[truefalse]", "BD [ true !InvalidJSON"},
      {"lone-high", "\"\\uD83D \"", "BD BS !InvalidJSON"},
      {"lone-low", "\"\\uDE00\"", "BD BS !InvalidJSON"},
      {"high-then-bmp", "\"\\uD83D\\u0041\"", "BD BS !InvalidJSON"},
      {"upper-u", "\"\\U0041\"", "BD BS !InvalidJSON"},
      {"second-value", "1 2", "BD I:1 !InvalidJSON"},
      {"empty", "", "BD !InvalidJSON"},
      {"blank-only", "  ", "BD !InvalidJSON"},
      {"bom-only", "\xEF\xBB\xBF", "BD !InvalidJSON"},
      {"partial-bom", "\xEF\xBB", "BD !InvalidJSON"},
      {"number-129", std::string(129, '1'), "BD !DataOverflow"},
  };
  for (const EventCase& c : cases) {
    EXPECT_EQ(Parse(c.doc), c.trace) << c.id;
    for (unsigned seed = 1; seed <= 8; ++seed)
      EXPECT_EQ(Parse(c.doc, seed), c.trace) << c.id << " cut with seed " << seed;
  }
}

// A number followed by another byte in the same piece is read where it lies; a number at
// the end of the input goes through the byte-by-byte states. Both must give the same event,
// bit for bit, and the same refusals.
std::string InArray(const std::string& number) {
  return Parse("[" + number + "]");
}
// "BD I:7 ED" becomes "BD [ I:7 ] ED". A failed trace has no ED and gets just the opening bracket:
// "BD I:0 !InvalidJSON" becomes "BD [ I:0 !InvalidJSON".
std::string AsArrayTrace(const std::string& bareTrace) {
  std::string rest = bareTrace.substr(3);  // after "BD "
  const std::string end = " ED";
  // The length is compared first because the unsigned subtraction would wrap round for a shorter
  // rest.
  if (rest.size() >= end.size() && rest.compare(rest.size() - end.size(), end.size(), end) == 0)
    return "BD [ " + rest.substr(0, rest.size() - end.size()) + " ] ED";
  return "BD [ " + rest;
}

// Both sides parse in one piece, so they differ in what follows the number. The test asks for
// agreement and does not say which value is right; expected values stand in the event table.
TEST(JSONParser, NumbersReadInPlaceAgreeWithTheNumberStates) {
  // Many values sit at known limits: the ends of int64_t and uint64_t; 2^53 = 9007199254740992,
  // after which 9007199254740993 is the first integer a double cannot hold; 1e22, the largest
  // power of ten a double holds exactly; and the ends of the double range. The malformed ones at
  // the end check that refusals agree.
  const std::string numbers[] = {"0",
                                 "-0",
                                 "7",
                                 "-7",
                                 "9223372036854775807",
                                 "-9223372036854775808",
                                 "9223372036854775808",
                                 "18446744073709551615",
                                 "18446744073709551616",
                                 "-9223372036854775809",
                                 "99999999999999999999",
                                 "1000000000000000000",
                                 "-1000000000000000000",
                                 "9999999999999999999",
                                 "-9999999999999999999",
                                 "-9223372036854775807",
                                 "123456789012345678.9",
                                 "1234567890123456789.0",
                                 "0.1234567890123456789",
                                 "0.0000000000000000001",
                                 "9007199254740992.5",
                                 "900719925474099.3e1",
                                 "12.5e-0",
                                 "125e-1",
                                 "100000000000000000000",
                                 "0.0",
                                 "-0.0",
                                 "0.1",
                                 "0.30000000000000004",
                                 "123.456",
                                 "-123.456e-3",
                                 "1e22",
                                 "1e23",
                                 "1E-22",
                                 "1e-23",
                                 "9007199254740992.0",
                                 "9007199254740993.0",
                                 "9007199254740993e-1",
                                 "1234567890123456789.5",
                                 "12345678901234567890.5",
                                 "0.00000000000000000000001",
                                 "1.7976931348623157e308",
                                 "1.7976931348623159e308",
                                 "2.2250738585072014e-308",
                                 "4.9e-324",
                                 "2e-324",
                                 "1e400",
                                 "-1e400",
                                 "1e-400",
                                 "1.0e+0022",
                                 "1.0e00022",
                                 "5e0000",
                                 "0e99999",
                                 "3.14159265358979323846264338327950288",
                                 "1" + std::string(60, '0') + ".5",
                                 "-",
                                 "01",
                                 "1.",
                                 "1e",
                                 "1e+",
                                 "-a"};
  for (const std::string& n : numbers) {
    EXPECT_EQ(InArray(n), AsArrayTrace(Parse(n))) << n;
  }
  // Random decimal forms: digits, fraction and exponent lengths across the bounds of the
  // short reading.
  unsigned seed = 2024;
  // A linear congruential generator with a fixed start, so each run tests the same numbers. The
  // low eight bits are dropped because they repeat after short periods; the lowest one merely
  // alternates. The result runs from 0 to bound - 1, and bound must not be zero.
  auto next = [&seed](unsigned bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string n = next(2) ? "-" : "";
    // One to 21 digits; the largest uint64_t has 20, so integers can fall on both sides of that
    // limit.
    unsigned integerDigits = 1 + next(21);
    // Never a zero here, because a zero followed by a digit ends the number early, as in "012".
    n += char('1' + next(9));
    for (unsigned k = 1; k < integerDigits; ++k)
      n += char('0' + next(10));
    if (next(2)) {
      n += '.';
      for (unsigned k = 0, f = 1 + next(20); k < f; ++k)
        n += char('0' + next(10));
    }
    if (next(2)) {
      n += "eE"[next(2)];
      // next(3) gives 0 for "+", 1 for "-" and 2 for no sign: substr at a position equal to the
      // length returns an empty string instead of throwing.
      n += std::string("+-", 2).substr(next(3), 1);
      n += std::to_string(next(30));
    }
    ASSERT_EQ(InArray(n), AsArrayTrace(Parse(n))) << n;
  }
}

// No labeller is used, so the test itself calls Start with the encoding before the first byte and
// ReceiveEnd after the last. The parser has to remember across calls how much of the mark it has
// seen.
TEST(JSONParser, ByteOrderMarkSplitOverThreePieces) {
  Recorder recorder;
  JSONParser parser;
  UTextReceiver<UTF8>& in = parser(recorder);
  in.Start(UTF8());
  for (const char* piece : {"\xEF", "\xBB", "\xBF", "{", "}"})
    in.Receive(ConstArrayOf<uint8_t>(reinterpret_cast<const uint8_t*>(piece),
                                     reinterpret_cast<const uint8_t*>(piece) + 1));
  in.ReceiveEnd();
  EXPECT_EQ(recorder.Trace(), "BD { } ED");
}

TEST(JSONParser, NestingIsLimited) {
  const unsigned limit = JSONParser::kMaxNestingDepth;
  std::string deepest = std::string(limit, '[') + std::string(limit, ']');
  // Looking for "!" is enough, as Parse adds it on failure and these documents contain no strings.
  EXPECT_EQ(Parse(deepest).find('!'), std::string::npos);

  std::string tooDeep = std::string(limit + 1, '[') + std::string(limit + 1, ']');
  std::string trace = Parse(tooDeep);
  EXPECT_EQ(trace.substr(trace.find('!')), "!JSONNestingTooDeep");
  EXPECT_THROW(
      {
        Recorder r;
        JSONParser p;
        StartReceiveAndEnd<UTF8>(p(r), U8("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["));
      },
      InvalidJSON);  // the depth error is an InvalidJSON for callers that catch that

  // Objects count as well, and closing a level frees it for the next one.
  std::string objects;
  for (unsigned i = 0; i < limit; ++i)
    objects += "{\"k\":";
  objects += "1" + std::string(limit, '}');
  EXPECT_EQ(Parse(objects).find('!'), std::string::npos);
  // The outer bracket uses one level and each sibling the other limit - 1; a limit of 3 gives
  // [[[]],[[]]]. Both siblings reach the limit exactly, so the second would fail if the first
  // one's levels still counted.
  std::string siblings = "[" + std::string(limit - 1, '[') + std::string(limit - 1, ']') + "," +
                         std::string(limit - 1, '[') + std::string(limit - 1, ']') + "]";
  EXPECT_EQ(Parse(siblings).find('!'), std::string::npos);
}

// The first document stops with its array open. The same parser is then started again, and ED
// after "[2]" shows that the open level was forgotten.
TEST(JSONParser, StartsAgainAfterAFailure) {
  Recorder recorder;
  JSONParser parser;
  EXPECT_THROW(StartReceiveAndEnd<UTF8>(parser(recorder), U8("[1,")), InvalidJSON);
  // Without this, BD [ I:1 from the failed run would stand before the second run's events.
  recorder.events.clear();
  StartReceiveAndEnd<UTF8>(parser(recorder), U8("[2]"));
  EXPECT_EQ(recorder.Trace(), "BD [ I:2 ] ED");
}

// A receiver's exception passes through, and ReceiveInteger is not retried as unsigned.
TEST(JSONParser, ReceiverExceptionsPassThrough) {
  // 5 fits int64_t, so ReceiveInteger is called and throws. A U:5 in the trace would mean a second
  // attempt, any other later event that parsing went on.
  struct Refuser : Recorder {
    void ReceiveInteger(int64_t) override { throw std::runtime_error("refused"); }
  } refuser;
  JSONParser parser;
  try {
    StartReceiveAndEnd<UTF8>(parser(refuser), U8("[5]"));
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "refused");
  }
  EXPECT_EQ(refuser.Trace(), "BD [");
}

// Plain string bytes reach the receiver as views into the caller's piece, not copies.
TEST(JSONParser, StringRunsAreViewsIntoThePiece) {
  struct Pointers : Recorder {
    void Receive(const UStringRef<UTF8>& text) override { starts.push_back(text.begin()); }
    std::vector<const uint8_t*> starts;
  } pointers;
  // Bytes 1 to 3 are abc, 4 and 5 the escape, 6 to 8 def. Three texts are expected, the first and
  // third starting in doc at 1 and 6. The second is the decoded tab, which doc does not contain,
  // so its address is not compared.
  std::string doc = "\"abc\\tdef\"";
  JSONParser parser;
  StartReceiveAndEnd<UTF8>(
      parser(pointers),
      UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(doc.data()),
                       reinterpret_cast<const uint8_t*>(doc.data()) + doc.size()));
  ASSERT_EQ(pointers.starts.size(), 3u);
  EXPECT_EQ(pointers.starts[0], reinterpret_cast<const uint8_t*>(doc.data()) + 1);
  EXPECT_EQ(pointers.starts[2], reinterpret_cast<const uint8_t*>(doc.data()) + 6);
}

}  // namespace

}  // namespace orv::files
