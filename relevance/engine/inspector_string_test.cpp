/*
 * Checks the string value through its public functions: byte-wise relations, character counts,
 * case mapping, views over shared bodies and fingerprints. Inputs mostly go through Text, which
 * normalises them by way of AsInspectorString, and results are often read back through Bytes, so
 * an expectation sees the exact bytes and does not lean on the operators under test. The ASCII
 * case-mapping tests take ToUpper and ToLower as their reference. Tests of views build or borrow a
 * shared body and give character positions into it.
 */
#include "relevance/engine/inspector_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/base/text/icu_text.h"
#include "foundation/base/text/shared_ustring.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

// The length comes from the std::string, so a NUL inside it is kept. A plain char pointer passed
// here is still cut at its first NUL by the conversion.
inspector_string Text(const std::string& s) {
  return AsInspectorString(ConstData(s.data(), s.data() + s.size()));
}
std::string Bytes(const inspector_string& s) {
  return std::string(s.Begin(), s.End());
}

const char kComposedE[] = "\xc3\xa9";     // é, U+00E9
const char kDecomposedE[] = "e\xcc\x81";  // e and COMBINING ACUTE ACCENT

// Digits have no numeric reading: "10" < "9" because 0x31 is below 0x39. The last row needs an
// unsigned comparison: 0x7f is below 0xc2, but as a signed byte 0xc2 would be negative and come
// first.
TEST(InspectorString, OrderIsByteOrder) {
  struct Row {
    const char *a, *b;
    bool less;
  } rows[] = {{"", "a", true},
              {"a", "", false},
              {"", "", false},
              {"B", "a", true},
              {"Z", "a", true},
              {"10", "9", true},
              {"z", kComposedE, true},
              {"ab", "abc", true},
              {"abc", "ab", false},
              {"abc", "abc", false},
              {"a\x7f", "a\xc2\x80", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.a) + " < " + r.b);
    inspector_string a = Text(r.a), b = Text(r.b);
    EXPECT_EQ(bool(a < b), r.less);
    // In a total order b <= a is the exact negation of a < b, so each row tests both relations,
    // the equal pairs included.
    EXPECT_EQ(bool(b <= a), !r.less);
  }
  EXPECT_TRUE(Text("") <= Text(""));
}

TEST(InspectorString, EqualityIsByteEquality) {
  EXPECT_TRUE(Text("") == Text(""));
  EXPECT_FALSE(Text("A") == Text("a"));
  EXPECT_FALSE(Text("a ") == Text("a"));
  EXPECT_TRUE(Text("a ") != Text("a"));
  // Outside text is normalised once, when the value is made.
  EXPECT_TRUE(Text(kDecomposedE) == Text(kComposedE));
}

// A part longer than its text must be refused before EndsWith works out size - n, which would wrap
// in unsigned arithmetic. "ca" lies at byte 2 of "abcabc", so it is found but neither starts nor
// ends the text.
TEST(InspectorString, Containment) {
  struct Row {
    const char *text, *part;
    bool contains, starts, ends;
  } rows[] = {{"abc", "abc", true, true, true}, {"abc", "a", true, true, false},
              {"abc", "", true, true, true},    {"ab", "abc", false, false, false},
              {"abc", "bc", true, false, true}, {"", "", true, true, true},
              {"", "a", false, false, false},   {"abcabc", "ca", true, false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text) + " / " + r.part);
    EXPECT_EQ(bool(Contains(Text(r.text), Text(r.part))), r.contains);
    EXPECT_EQ(bool(StartsWith(Text(r.text), Text(r.part))), r.starts);
    EXPECT_EQ(bool(EndsWith(Text(r.text), Text(r.part))), r.ends);
  }
}

TEST(InspectorString, LengthCountsCharacters) {
  EXPECT_EQ(length_of(Text(kComposedE)).Value(), 1);
  EXPECT_EQ(Text(kComposedE).ByteLength(), 2u);
  // Joining does not normalise again: e & combining accent stays two characters.
  inspector_string joined = Concatenate(Text("e"), Text("\xcc\x81"));
  EXPECT_EQ(length_of(joined).Value(), 2);
  // The joined bytes are 65 cc 81 and the composed letter is c3 a9; equality compares them as they
  // stand.
  EXPECT_FALSE(joined == Text(kComposedE));
  EXPECT_EQ(length_of(Text("")).Value(), 0);
}

TEST(InspectorString, CaseMappingIsFullUnicode) {
  // The literal is split because a hex escape takes in every hex digit that follows: "\x9fe" would
  // be a single escape. The text has non-ASCII bytes, so it goes to ToUpper, and its six
  // characters become seven.
  inspector_string up =
      AsUppercase(Text("stra\xc3\x9f"
                       "e"));  // straße
  EXPECT_EQ(Bytes(up), "STRASSE");
  EXPECT_EQ(length_of(up).Value(), 7);
  EXPECT_EQ(Bytes(AsLowercase(Text("\xc3\x80"
                                   "B"))),
            "\xc3\xa0"
            "b");
}

// ASCII text is mapped without the case mapper; the answers are the mapper's, byte for
// byte, also for a view into a longer text and with a NUL inside.
TEST(InspectorString, CaseMappingOfAsciiIsTheCaseMappersOwn) {
  std::string all;
  for (int c = 0; c < 128; ++c)
    all += char(c);
  const inspector_string ascii = Text(all);
  auto ref = [](const std::string& t) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(t.data());
    return UStringRef<UTF8>(p, p + t.size());
  };
  auto bytes = [](const AutoUString<UTF8>& t) { return std::string(t.begin(), t.end()); };
  EXPECT_EQ(Bytes(AsUppercase(ascii)), bytes(ToUpper(ref(all))));
  EXPECT_EQ(Bytes(AsLowercase(ascii)), bytes(ToLower(ref(all))));
  // Codes 60 to 99, '<' to 'c', cut from the middle of the body: the mapping has to start at the
  // view's first byte and stop at its last, not at the body's.
  const inspector_string view(ascii.Text(), 60, 100);
  EXPECT_EQ(Bytes(AsUppercase(view)), bytes(ToUpper(ref(all.substr(60, 40)))));
  EXPECT_EQ(length_of(AsLowercase(view)).Value(), 40);
  // The explicit count of 3 keeps the bytes after the NUL. With fewer than eight bytes the text
  // takes the byte-by-byte branch.
  EXPECT_EQ(Bytes(AsUppercase(Text(std::string("a\0b", 3)))), std::string("A\0B", 3));
}

// ASCII is mapped eight bytes at a time, the last word overlapping: every length and start
// gives the case mapper's answer.
TEST(InspectorString, CaseMappingOfAsciiAtEveryLengthAndStart) {
  std::string all;
  for (int c = 0; c < 128; ++c)
    all += char(c);
  // Doubled so that a part may run past code 127 and go on from 0; the furthest one ends at byte
  // 151 of 256.
  all += all;
  auto ref = [](const std::string& t) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(t.data());
    return UStringRef<UTF8>(p, p + t.size());
  };
  auto bytes = [](const AutoUString<UTF8>& t) { return std::string(t.begin(), t.end()); };
  // Lengths below 8 use the byte loop, and 8, 16 and 24 use whole words alone. Others move the
  // last word back: length 13 maps words at 0 and 5, writing bytes 5 to 7 twice, both times from
  // the input.
  for (std::size_t length = 0; length <= 24; ++length) {
    // With 128 starts, each ASCII code falls on each place in a word, so a carry from one byte
    // into its neighbour would show.
    for (std::size_t start = 0; start < 128; ++start) {
      const std::string part = all.substr(start, length);
      EXPECT_EQ(Bytes(AsUppercase(Text(part))), bytes(ToUpper(ref(part))))
          << start << "+" << length;
      EXPECT_EQ(Bytes(AsLowercase(Text(part))), bytes(ToLower(ref(part))))
          << start << "+" << length;
    }
  }
}

TEST(InspectorString, Character) {
  EXPECT_EQ(Bytes(character_of(65)), "A");
  EXPECT_EQ(length_of(character_of(65)).Value(), 1);
  EXPECT_EQ(Bytes(character_of(0)), std::string(1, '\0'));
  // Code 200 is the single byte 0xc8, not the two-byte UTF-8 form of U+00C8. It has the form of a
  // lead byte, so it counts as one character.
  EXPECT_EQ(length_of(character_of(200)).Value(), 1);
  EXPECT_THROW(character_of(256), NoSuchObject);
}

TEST(InspectorString, StringOfBytesNormalisesAndRefusesBadUTF8) {
  const std::uint8_t decomposed[] = {'e', 0xcc, 0x81};
  EXPECT_EQ(Bytes(string_of(decomposed, 3)), kComposedE);
  const std::uint8_t bad[] = {'a', 0xff};
  // The byte 0xff occurs in no UTF-8 text. The type of the exception is left open here.
  EXPECT_ANY_THROW(string_of(bad, 2));
}

// Views and copies: a view of a long shared text, copied into a short inline body and
// back, keeps exactly its characters.
TEST(InspectorString, ViewsAndCopiesStayConsistent) {
  // The accented letter is character 100 but bytes 100 and 101, so character and byte positions
  // differ by one after it, and a view that mixed them up would show wrong text.
  std::string longText = std::string(100, 'x') + kComposedE + "tail";
  SharedUString<UTF8> body(MakeUString(
      UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(longText.data()),
                       reinterpret_cast<const std::uint8_t*>(longText.data() + longText.size()))));
  inspector_string view(body, 99, 102);  // "x", "é", "t"
  EXPECT_EQ(Bytes(view), std::string("x") + kComposedE + "t");
  inspector_string copy = view;
  EXPECT_EQ(Bytes(copy), Bytes(view));
  // The body has 106 bytes, above the 64 up to which a copy gets its own.
  EXPECT_EQ(copy.Text().begin(), view.Text().begin()) << "a long body is shared";
  inspector_string shortOne = Text("hello");
  inspector_string shortCopy(shortOne);
  EXPECT_NE(shortCopy.Begin(), shortOne.Begin()) << "a short body is copied";
  EXPECT_EQ(Bytes(shortCopy), "hello");
  // Goes from a short body of its own to a long shared one, so both pointers have to be worked out
  // again over the new body.
  shortCopy = view;
  EXPECT_EQ(Bytes(shortCopy), Bytes(view));
  // Only characters 102 to 104 remain; the end position 1000 stands for the text's end.
  inspector_string pastEnd(body, 102, 1000);
  EXPECT_EQ(Bytes(pastEnd), "ail");
}

TEST(InspectorString, FingerprintIsByBytes) {
  inspector_string s = Text("some text");
  Fingerprinter a, b, c;
  a << s;
  // Joining with the empty string gives the same bytes in a fresh body, so the sum may not depend
  // on where the text is stored.
  b << Concatenate(s, Text(""));
  inspector_string copy = s;
  c << copy;
  EXPECT_EQ(a.sum, b.sum);
  EXPECT_EQ(a.sum, c.sum);
  Fingerprinter d;
  d << Text("other");
  EXPECT_NE(a.sum, d.sum);
}

}  // namespace

}  // namespace orv::relevance_engine
