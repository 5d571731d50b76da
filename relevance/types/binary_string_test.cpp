// binary_string's functions called directly, and its conversions against python3's codecs.
#include "relevance/types/binary_string.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/parser.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "foundation/charsets/encoding_startup.h"
#include "foundation/base/text/icu_result.h"
#include "testing/foundation/test_support.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

namespace {

// Copies the view from Begin to End, so NUL bytes are kept and count in comparisons.
std::string Bytes(const binary_string& b) {
  return std::string(b.Begin(), b.End());
}
std::string Text(const inspector_string& s) {
  return std::string(s.Begin(), s.End());
}
// Passes the length explicitly, so a NUL inside text does not end the string.
inspector_string S(const std::string& text) {
  return AsInspectorString(ConstData(text.data(), text.data() + text.size()));
}
binary_string B(const std::string& bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return binary_string(UStringRef<Binary8Bit>(p, p + bytes.size()));
}
// The loop variable must be unsigned: a negative char shifted right would index before the digit
// table. Byte e9 gives index 14, then 9, so "e9".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Digits of either case are accepted, and an empty text gives an empty value rather than an error.
TEST(BinaryString, MadeFromHexadecimalText) {
  EXPECT_EQ(Bytes(binary_string_of(S("48656c6c6f"))), "Hello");
  EXPECT_EQ(Bytes(binary_string_of(S("48656C6C6F"))), "Hello");
  EXPECT_EQ(binary_string_of(S("")).ByteLength(), 0u);
  // The length 2 is needed because a std::string built from a bare literal stops at the first NUL.
  EXPECT_EQ(Bytes(binary_string_of(S("00ff"))), std::string("\0\xff", 2));
  // An odd number of digits, letters beyond f, a space and a "0x" prefix are each refused as a
  // whole; no leading part is converted.
  for (const char* bad : {"abc", "zz", "12 34", "0x12", "4g"})
    EXPECT_THROW(binary_string_of(S(bad)), NotValidHEX) << bad;
}

// A "%" followed by two hexadecimal digits becomes one byte; any other "%" stays as it is and is
// no error.
TEST(BinaryString, MadeFromPercentText) {
  EXPECT_EQ(Bytes(binary_string_of(S("a%20b"))), "a b");
  EXPECT_EQ(Bytes(binary_string_of(S("100%"))), "100%");
  EXPECT_EQ(Bytes(binary_string_of(S("%zz"))), "%zz");
  EXPECT_EQ(Bytes(binary_string_of(S("%4"))), "%4");
  // The first "%" is followed by "%4", which is no digit pair, so it stays. Reading resumes at the
  // second "%", where "%41" becomes "A".
  EXPECT_EQ(Bytes(binary_string_of(S("%%41"))), "%A");
  EXPECT_EQ(Bytes(binary_string_of(S("%00%FF%fe"))), std::string("\0\xff\xfe", 3));
  // With a "%" the text is not read as hexadecimal.
  EXPECT_EQ(Bytes(binary_string_of(S("41%"))), "41%");
}

TEST(BinaryString, Bytes) {
  EXPECT_EQ(Bytes(byte_of(0)), std::string(1, '\0'));
  // A NUL is a byte like the others, so the length is 1 and not 0.
  EXPECT_EQ(length_of(byte_of(0)).Value(), 1);
  EXPECT_EQ(Bytes(byte_of(255)), "\xff");
  EXPECT_THROW(byte_of(256), NoSuchObject);
}

TEST(BinaryString, CopiesViewTheirOwnBytes) {
  // Short values live inside the object: a copy must point into its own bytes.
  for (std::size_t n : {0u, 1u, 64u, 65u, 300u}) {
    // The sizes run from empty through short to long, so the copies are checked for values of each
    // kind.
    std::string bytes(n, 'x');
    auto copy = std::make_unique<binary_string>(B(bytes));
    binary_string second(*copy);
    binary_string third;
    third = second;
    // Destroys the source before the copies are read. A copy that still pointed into it would now
    // read freed memory.
    copy.reset();
    EXPECT_EQ(Bytes(second), bytes);
    EXPECT_EQ(Bytes(third), bytes);
    EXPECT_EQ(second.FirstByte(), 0u);
    EXPECT_EQ(second.EndByte(), n);
  }
}

// Each value is paired with every other and with itself, using std::string as the model. 7f and 80
// lie on either side of the sign bit: a signed comparison would put 80 first. The empty string
// checks that it is a prefix, a suffix and a part of everything.
TEST(BinaryString, RelationsAreBytewise) {
  const std::string values[] = {"", std::string(1, '\0'), "a", "ab", "b", "\x7f", "\x80", "\xff"};
  for (const std::string& x : values)
    for (const std::string& y : values) {
      SCOPED_TRACE(Hex(x) + " " + Hex(y));
      // std::string compares as unsigned char: the order wanted.
      EXPECT_EQ(bool(B(x) == B(y)), x == y);
      EXPECT_EQ(bool(B(x) != B(y)), x != y);
      EXPECT_EQ(bool(B(x) < B(y)), x < y);
      EXPECT_EQ(bool(B(x) <= B(y)), x <= y);
      EXPECT_EQ(bool(Contains(B(x), B(y))), x.find(y) != std::string::npos);
      // Searching backwards from position 0 can match only at position 0, which makes this a
      // prefix test.
      EXPECT_EQ(bool(StartsWith(B(x), B(y))), x.rfind(y, 0) == 0);
      // The size test must come first, since x.size() - y.size() is unsigned and would wrap when y
      // is longer.
      EXPECT_EQ(bool(EndsWith(B(x), B(y))),
                y.size() <= x.size() && x.compare(x.size() - y.size(), y.size(), y) == 0);
      EXPECT_EQ(Bytes(Concatenate(B(x), B(y))), x + y);
    }
  // Hexadecimal 48 is the letter H, so the two ways of making a value meet in equal bytes.
  EXPECT_TRUE(bool(binary_string_of(S("48")) == AsBinaryString(S("H"))));
}

TEST(BinaryString, FingerprintFollowsTheBytes) {
  // Starts a new Fingerprinter for each value, so the sum reflects that value alone.
  auto print = [](const binary_string& b) {
    Fingerprinter f;
    f << b;
    return f.sum;
  };
  // The same bytes must give the same fingerprint, however the value was made.
  EXPECT_EQ(print(B("abc")), print(binary_string_of(S("616263"))));
  EXPECT_NE(print(B("abc")), print(B("abd")));
}

TEST(BinaryString, TextConversions) {
  EXPECT_EQ(Text(BinaryStringAsString(B("Hello"))), "Hello");
  // ff occurs nowhere in valid UTF-8, so this one byte is enough to make the conversion fail.
  EXPECT_THROW(BinaryStringAsString(byte_of(255)), UnrepresentableBinaryStringU8);
  // One handler for the whole family.
  EXPECT_THROW(BinaryStringAsString(byte_of(255)), UnrepresentableBinaryString);
  EXPECT_FALSE(bool(IsValidString(byte_of(255))));
  EXPECT_FALSE(bool(IsValidUTF8(byte_of(255))));
  // Not normalised: a decomposed "é" stays two characters.
  inspector_string decomposed = BinaryStringAsUTF8String(B("e\xcc\x81"));
  EXPECT_EQ(Text(decomposed), "e\xcc\x81");
  // length_of counts characters here, not bytes: "e" and the two-byte accent make 2, though the
  // text holds 3 bytes.
  EXPECT_EQ(length_of(decomposed).Value(), 2);

  // The low byte comes first: 41 00 is the single unit 0041, "A".
  EXPECT_EQ(Text(BinaryStringAsUTF16String(B(std::string("A\0", 2)))), "A");
  EXPECT_EQ(Text(BinaryStringAsUTF16String(B(""))), "");
  // Three bytes leave half a 16-bit unit over, which is refused rather than dropped.
  EXPECT_THROW(BinaryStringAsUTF16String(B(std::string("A\0B", 3))),
               UnrepresentableBinaryStringU16);
  EXPECT_FALSE(bool(IsValidUTF16(B(std::string("A\0B", 3)))));
  // 00 d8 is the unit D800, a high surrogate with no low one after it.
  EXPECT_THROW(BinaryStringAsUTF16String(B(std::string("\x00\xd8", 2))),
               UnrepresentableBinaryStringU16);
  // A byte-order mark is an ordinary character.
  EXPECT_EQ(Text(BinaryStringAsUTF16String(B("\xff\xfe"))), "\xef\xbb\xbf");

  EXPECT_EQ(Bytes(AsBinaryUTF16String(S("A"))), std::string("A\0", 2));
  EXPECT_EQ(Bytes(AsBinaryUTF16String(S(""))), "");
  EXPECT_EQ(Bytes(AsBinaryString(S("caf\xc3\xa9"))), "caf\xc3\xa9");
  // The explicit length 3 carries the NUL through both conversions.
  EXPECT_EQ(Bytes(AsBinaryUTF8String(S(std::string("a\0b", 3)))), std::string("a\0b", 3));
}

TEST(BinaryString, EncodingLists) {
  // Case is ignored, but the name must otherwise match: neither an underscore nor a leading space
  // is accepted here. Spaces around list entries are dealt with by the list functions, as the next
  // cases show.
  EXPECT_TRUE(IsUTF8Encoding(U8("utf-8")));
  EXPECT_TRUE(IsUTF8Encoding(U8("Utf8")));
  EXPECT_FALSE(IsUTF8Encoding(U8("utf_8")));
  EXPECT_FALSE(IsUTF8Encoding(U8(" utf-8")));

  binary_string e9 = byte_of(0xe9);
  // e9 alone is an unfinished UTF-8 sequence, while latin1 has a character for every byte. The
  // second entry therefore decides the answer.
  EXPECT_TRUE(bool(TestMultiEncoding(S(" utf-8 ; latin1 "), e9)));
  EXPECT_FALSE(bool(TestMultiEncoding(S(" utf-8 "), e9)));
  // Without a usable entry nothing can fit, so the answer is false and not an error. The same
  // holds for unknown and overlong names.
  EXPECT_FALSE(bool(TestMultiEncoding(S(""), e9)));
  EXPECT_FALSE(bool(TestMultiEncoding(S(";;"), e9)));
  EXPECT_FALSE(bool(TestMultiEncoding(S("no-such-encoding-here"), e9)));
  EXPECT_FALSE(bool(TestMultiEncoding(S(std::string(60, 'x')), e9)));
  // An unknown name is passed over and does not end the search.
  EXPECT_TRUE(bool(TestMultiEncoding(S("no-such;utf8"), B("ok"))));
  // The converter stops at a byte the encoding does not have.
  EXPECT_FALSE(bool(TestMultiEncoding(S("us-ascii"), byte_of(0x80))));
  // The byte refused just above as US-ASCII is the euro sign in windows-1252.
  EXPECT_TRUE(bool(TestMultiEncoding(S("windows-1252"), byte_of(0x80))));
  // Other names of UTF-8 check the bytes too.
  EXPECT_FALSE(bool(TestMultiEncoding(S("cp1208"), byte_of(0xff))));
  EXPECT_THROW(TranscodingMulti(S("unicode-1-1-utf-8"), byte_of(0xff)),
               UnrepresentableBinaryString);

  EXPECT_EQ(Text(TranscodingMulti(S("UTF-8;ISO-8859-1"), e9)), "\xc3\xa9");
  // These two bytes fit both encodings. UTF-8 is listed first and gives one character; ISO-8859-1
  // would have given two.
  EXPECT_EQ(Text(TranscodingMulti(S("UTF-8;ISO-8859-1"), B("\xc3\xa9"))), "\xc3\xa9");
  EXPECT_EQ(Text(TranscodingMulti(S("windows-1252"), byte_of(0x80))), "\xe2\x82\xac");
  // When no entry fits there is no text to return, so this throws where TestMultiEncoding answers
  // false.
  EXPECT_THROW(TranscodingMulti(S(""), e9), UnrepresentableBinaryString);
  EXPECT_THROW(TranscodingMulti(S("utf-8; us-ascii"), e9), UnrepresentableBinaryString);
}

TEST(BinaryString, ContentEncoding) {
  // Must run before the conversions below, whose expected bytes are those of windows-1252.
  InitializeEncoding("windows-1252", false);
  EXPECT_EQ(Text(BinaryStringAsZqfString(B("caf\xe9"))), "caf\xc3\xa9");
  EXPECT_EQ(Text(BinaryStringAsZqfString(B(""))), "");
  // Bytes the encoding cannot read are substituted, not refused.
  EXPECT_NO_THROW(BinaryStringAsZqfString(byte_of(0x81)));
  EXPECT_EQ(Bytes(AsBinaryZqfString(S("caf\xc3\xa9 \xe2\x82\xac"))), "caf\xe9 \x80");
  // Writing is stricter than reading: a character without a windows-1252 byte raises an error
  // instead of being substituted.
  EXPECT_THROW(AsBinaryZqfString(S("\xe2\x98\x83")), CharacterSetResult);
  EXPECT_EQ(Bytes(AsBinaryZqfString(S(""))), "");
}

TEST(BinaryString, LocalEncodingKeepsNuls) {
  // One NUL is inside and one at the end; a conversion that measured its input up to a NUL would
  // return only "a".
  std::string text("a\0b\0", 4);
  EXPECT_EQ(Bytes(AsBinaryLocalString(S(text))), text);
  EXPECT_EQ(Text(BinaryStringAsLocalString(B(text))), text);
  EXPECT_EQ(Text(BinaryStringAsLocalString(B(""))), "");
}

TEST(BinaryString, ErrorsNameTheirClass) {
  EXPECT_EQ(std::string(UnrepresentableBinaryString().what()), "UnrepresentableBinaryString");
}

// Byte sequences where UTF-8 and UTF-16 go wrong, and random ones.
std::vector<std::string> Samples() {
  // The fixed cases include overlong forms such as c0 af, an encoded surrogate (ed a0 80), a value
  // past U+10FFFF (f4 90 80 80) and cut-off sequences. For UTF-16 there are lone surrogates, a
  // proper pair and a pair in the wrong order.
  std::vector<std::string> samples = {"",
                                      "A",
                                      std::string("A\0", 2),
                                      "\xc3\xa9",
                                      "\xe2\x82\xac",
                                      "\xf0\x9f\x98\x80",
                                      "\xc0\xaf",
                                      "\xe0\x80\xaf",
                                      "\xed\xa0\x80",
                                      "\xf4\x90\x80\x80",
                                      "\xf8\x88\x80\x80\x80",
                                      "\x80",
                                      "\xc3",
                                      "\xe2\x82",
                                      "\xff\xfe",
                                      std::string("\x00\xd8", 2),
                                      std::string("\x00\xdc", 2),
                                      std::string("\x3d\xd8\x00\xde", 4),
                                      std::string("\x3d\xd8\x41\x00", 4),
                                      std::string("\x00\xdc\x3d\xd8", 4),
                                      "abc"};
  // The fixed seed gives the same samples on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    // Lengths run from 0 to 8, so odd lengths, which UTF-16 must refuse, turn up as well.
    std::string s(random() % 9, '\0');
    for (char& c : s) {
      // Mostly bytes that matter to the decoders.
      static const unsigned char interesting[] = {0x00, 0x41, 0x7f, 0x80, 0xbf, 0xc2,
                                                  0xdf, 0xd8, 0xdc, 0xe0, 0xed, 0xef,
                                                  0xf0, 0xf4, 0xff, 0xa0, 0x9f, 0x90};
      // About one byte in three is drawn from all 256 values, the rest from the table. The table
      // holds single bytes, so sizeof is also its number of entries.
      c = char(random() % 3 == 0 ? random() % 256 : interesting[random() % sizeof interesting]);
    }
    samples.push_back(s);
  }
  return samples;
}

// For every sample, python3's strict codecs say whether it is UTF-8, UTF-16 (little-endian;
// a lone surrogate is refused) and US-ASCII, and give the text; the reverse direction
// is checked on every text that decoded.
TEST(BinaryString, ConversionsAgreeWithPython) {
  ORV_REQUIRE_TOOL("python3");
  std::vector<std::string> samples = Samples();
  std::ostringstream input;
  // An empty sample is written as "-" so that it still has a visible line of its own.
  for (const std::string& s : samples)
    input << (s.empty() ? "-" : Hex(s)) << '\n';
  TempFolder folder;
  WriteFile(folder.File("input"), input.str());
  // Prints four fields per sample: the text read as UTF-8, the text read as UTF-16, that text
  // written back as UTF-16, and the text read as ASCII, all in hexadecimal. "!" means refused and
  // "-" empty, so no field is ever missing. The bytes 41 00 give "4100 41 4100 4100".
  WriteFile(folder.File("check.py"),
            "import sys\n"
            "def attempt(b, codec):\n"
            "  try:\n"
            "    return b.decode(codec, 'strict').encode('utf-8').hex()\n"
            "  except UnicodeDecodeError:\n"
            "    return '!'\n"
            "for line in open(sys.argv[1]):\n"
            "  h = line.strip()\n"
            "  b = bytes.fromhex('' if h == '-' else h)\n"
            "  u16 = attempt(b, 'utf-16-le')\n"
            "  back = '-' if u16 == '!' else bytes.fromhex(u16).decode('utf-8')"
            ".encode('utf-16-le').hex()\n"
            "  print(attempt(b, 'utf-8') or '-', u16 or '-', back or '-',\n"
            "        attempt(b, 'ascii') or '-')\n");
  std::istringstream expected(CheckedOutput("python3 " + ShellQuote(folder.File("check.py")) + " " +
                                            ShellQuote(folder.File("input"))));
  // Turns the "-" placeholder back into the empty string before comparing.
  auto field = [](const std::string& f) { return f == "-" ? std::string() : f; };
  for (const std::string& s : samples) {
    SCOPED_TRACE(Hex(s));
    std::string u8, u16, back, ascii;
    // The output is read in step with the samples, four fields each. Stopping at a short read
    // keeps later samples from being compared with missing values.
    ASSERT_TRUE(bool(expected >> u8 >> u16 >> back >> ascii));
    binary_string b = B(s);

    EXPECT_EQ(bool(IsValidUTF8(b)), u8 != "!");
    if (u8 == "!") {
      EXPECT_THROW(BinaryStringAsString(b), UnrepresentableBinaryStringU8);
    } else {
      EXPECT_EQ(Hex(Text(BinaryStringAsString(b))), field(u8));
      // Decoding is strict and does not normalise, so writing the text back must give the sample's
      // own bytes.
      EXPECT_EQ(Hex(Bytes(AsBinaryUTF8String(BinaryStringAsString(b)))), Hex(s));
    }

    EXPECT_EQ(bool(IsValidUTF16(b)), u16 != "!");
    if (u16 == "!") {
      EXPECT_THROW(BinaryStringAsUTF16String(b), UnrepresentableBinaryStringU16);
    } else {
      inspector_string text = BinaryStringAsUTF16String(b);
      EXPECT_EQ(Hex(Text(text)), field(u16));
      // The expected bytes come from python3's own re-encoding, which checks the writing direction
      // separately from the reading one.
      EXPECT_EQ(Hex(Bytes(AsBinaryUTF16String(text))), field(back));
    }

    EXPECT_EQ(bool(TestMultiEncoding(S("us-ascii"), b)), ascii != "!");
    // A refused sample has no ASCII text to compare, so only the test above applies to it.
    if (ascii != "!") {
      EXPECT_EQ(Hex(Text(TranscodingMulti(S("us-ascii"), b))), field(ascii));
    }
  }
}

}  // namespace

}  // namespace orv::types
