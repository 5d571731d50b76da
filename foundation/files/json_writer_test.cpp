/*
 * Builds small documents through the writer and compares the exact bytes that come out, commas
 * included. Each Written owns its text, receiver and writer, and Text() ends the document before
 * reading it. Several refusals are tested by writing on after the exception: a comma or fragment
 * left behind would show in the final text.
 */
#include "foundation/files/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace orv::files {

using namespace orv::base;

namespace {

std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

// A view into s, not a copy. A temporary string passed here lives to the end of the full
// expression, long enough for the call that uses the view.
UStringRef<UTF8> Ref(const std::string& s) {
  auto p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// A writer over a string, read back with Text() after EndDocument.
struct Written {
  Written() : out(text), writer(out) { writer.BeginDocument(); }
  std::string Text() {
    writer.EndDocument();
    return Str(text.Ref());
  }
  // The order matters: members are built as declared, and out needs text as writer needs out.
  AutoUString<UTF8> text;
  UStringReceiver<AutoUString<UTF8>> out;
  JSONWriter writer;
};

TEST(JSONWriter, Examples) {
  Written w;
  w.writer.BeginObject().AddKey(U8("a")).BeginArray();
  w.writer.WriteInteger(1).WriteBool(true).WriteNull().EndArray();
  w.writer.AddKey(U8("b")).WriteString(U8("x")).EndObject();
  EXPECT_EQ(w.Text(), "{\"a\":[1,true,null],\"b\":\"x\"}");
}

TEST(JSONWriter, Blocks) {
  {
    Written w;
    // An empty block still counts as an element: EndBlock sets the flag, hence the comma between
    // {} and [].
    w.writer.BeginArray().BeginObject().EndObject().BeginArray().EndArray().EndArray();
    EXPECT_EQ(w.Text(), "[{},[]]");
  }
  {
    Written w;
    w.writer.BeginArray().BeginArray().WriteInteger(1).EndArray().EndArray();
    EXPECT_EQ(w.Text(), "[[1]]");
  }
  {
    Written w;
    w.writer.BeginArray().BeginObject().EndObject().BeginObject().EndObject().EndArray();
    EXPECT_EQ(w.Text(), "[{},{}]");
  }
}

TEST(JSONWriter, Escaping) {
  Written w;
  // Fifteen bytes: twelve unsafe ones, then a space and a two-byte character that must pass
  // unchanged.
  w.writer.WriteString(Ref(std::string("\"\\/'\t\x01\x7f\b\f\n\r\x1f \xc3\xa9", 15)));
  EXPECT_EQ(w.Text(), "\"\\\"\\\\\\u002f\\u0027\\t\\u0001\\u007f\\b\\f\\n\\r\\u001f \xc3\xa9\"");
  std::string all;
  for (int b = 0; b < 128; ++b)
    all += char(b);
  all += "\xc3\xa9\xf0\x9f\x98\x80";
  EXPECT_EQ(Str(EscapeJSON(Ref(all))), Str(EscapeJavascriptString(Ref(all)).Ref()));
  int unsafe = 0;
  for (int b = 0; b < 256; ++b)
    unsafe += UnsafeJSONCharacter(uint8_t(b));
  EXPECT_EQ(unsafe, 37);
}

// JSON text is UTF-8, and bytes cannot be escaped: text that is not UTF-8 is refused
// before anything of it is written.
TEST(JSONWriter, TextThatIsNotUTF8IsRefused) {
  // In order: a byte that never leads, a character cut short, an overlong slash, a surrogate, a
  // value above U+10FFFF, and a lone continuation byte.
  const char* bad[] = {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80"};
  for (const char* text : bad) {
    Written w;
    w.writer.BeginArray().WriteInteger(1);
    EXPECT_THROW(w.writer.WriteString(Ref(text)), JSONTextNotUTF8) << text;
    EXPECT_THROW(w.writer.AddKey(Ref(text)), JSONTextNotUTF8) << text;
    EXPECT_THROW(EscapeJSON(Ref(text)), JSONTextNotUTF8) << text;
    w.writer.EndArray();
    EXPECT_EQ(w.Text(), "[1]") << text;
  }
  // Streamed text may be cut inside a character; it must end whole.
  Written w;
  UTextReceiver<UTF8>& s = w.writer.StartString();
  s.Receive(ConstArrayOf<uint8_t>(U8("\xe2\x82")));
  // AC completes the character begun in the piece before; C3 opens another that never ends.
  s.Receive(ConstArrayOf<uint8_t>(U8("\xac\xc3")));
  EXPECT_THROW(w.writer.EndString(), JSONTextNotUTF8);
  // The failed EndString left the check waiting for a continuation byte, which x is not.
  EXPECT_THROW(s.Receive(ConstArrayOf<uint8_t>(U8("x"))), JSONTextNotUTF8);
}

TEST(JSONWriter, Integers) {
  Written w;
  // The minimum has no positive counterpart in int64_t, and the largest uint64_t would turn
  // negative if it passed through int64_t.
  w.writer.BeginArray()
      .WriteInteger(std::numeric_limits<int64_t>::min())
      .WriteInteger(0)
      .WriteUnsignedInteger(std::numeric_limits<uint64_t>::max())
      .WriteIntegerOrNull(NullOr<unsigned>())
      .WriteIntegerOrNull(NullOr<unsigned>(4294967295u))
      .EndArray();
  EXPECT_EQ(w.Text(), "[-9223372036854775808,0,18446744073709551615,null,4294967295]");
}

TEST(JSONWriter, FloatingPoint) {
  Written w;
  w.writer.BeginArray()
      .WriteFloatingPoint(1.5L)
      .WriteFloatingPoint(2.5L, 0.001L)
      .WriteFloatingPoint(ConstData(".5"))
      .WriteFloatingPoint(ConstData("-.5"))
      .WriteFloatingPoint(1e30L)
      .WriteFloatingPoint(100.0L)
      .EndArray();
  EXPECT_EQ(w.Text(), "[1.5,2.500,0.5,-0.5,1.0e+30,100]");
}

// JSON has no infinities and no NaN: refusing them keeps the output valid.
TEST(JSONWriter, NonFiniteNumbersAreRefused) {
  Written w;
  w.writer.BeginArray();
  EXPECT_THROW(w.writer.WriteFloatingPoint(std::numeric_limits<long double>::infinity()),
               InvalidJSONNumber);
  EXPECT_THROW(w.writer.WriteFloatingPoint(-std::numeric_limits<long double>::infinity(), 0.001L),
               InvalidJSONNumber);
  EXPECT_THROW(w.writer.WriteFloatingPoint(std::nanl("")), InvalidJSONNumber);
  EXPECT_THROW(w.writer.WriteFloatingPoint(std::numeric_limits<long double>::max()),
               InvalidJSONNumber);  // finite, but not as a double
  // NaN fails at its first letter, and "1." for want of a digit after the point.
  EXPECT_THROW(w.writer.WriteFloatingPoint(ConstData("NaN")), InvalidJSONNumber);
  EXPECT_THROW(w.writer.WriteFloatingPoint(ConstData("1.")), InvalidJSONNumber);
  w.writer.WriteInteger(1).EndArray();
  EXPECT_EQ(w.Text(), "[1]");  // nothing of the refused numbers was written
}

TEST(JSONWriter, StreamedString) {
  Written w;
  w.writer.BeginArray().WriteInteger(1);
  UTextReceiver<UTF8>& s = w.writer.StartString();
  // Start and ReceiveEnd on the streamed receiver stop at the appender, so the document goes on
  // after the string.
  s.Start(UTF8());
  s.Receive(ConstArrayOf<uint8_t>(U8("a\"")));
  s.Receive(ConstArrayOf<uint8_t>(U8("b")));
  s.ReceiveEnd();
  w.writer.EndString();
  w.writer.WriteNull().EndArray();
  EXPECT_EQ(w.Text(), "[1,\"a\\\"b\",null]");
}

TEST(JSONWriter, RawString) {
  Written w;
  w.writer.BeginArray().WriteRawString(U8("{\"x\":1}")).WriteInteger(2).EndArray();
  EXPECT_EQ(w.Text(), "[{\"x\":1},2]");
}

TEST(JSONWriter, Recode) {
  // The decoded A needs no escape, while the line feed gets its own again; the duplicate b stays.
  EXPECT_EQ(Str(RecodeJSON(U8(" { \"b\" : \"\\u0041\\n\" ,\n \"a\" : [ 1.50 , -0 , 1e2 ] , \"b\":"
                              "null } "))
                    .Ref()),
            "{\"b\":\"A\\n\",\"a\":[1.5,0,100],\"b\":null}");
  EXPECT_THROW(RecodeJSON(U8("[1,]")), InvalidJSON);
  EXPECT_THROW(RecodeJSON(U8("1e400")), InvalidJSONNumber);
}

}  // namespace

}  // namespace orv::files
