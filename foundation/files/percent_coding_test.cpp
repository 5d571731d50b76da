/*
 * Checks the percent coder at three levels: whole-value functions, the streaming filters in small
 * steps, and the forms that transcode to or from a named encoding. Tables of worked cases fix the
 * exact output, with one table shared by the whole-value decoders, a flushed URLDecoder and
 * PercentDecodedLength. Seeded random inputs then compare the filters with themselves under
 * different cuts, and the encoder and decoder with Python's urllib. The helpers S and T convert
 * between std::string and the text types, and RunInPieces drives a filter through its steps and
 * flush.
 */
#include "foundation/files/percent_coding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/icu_result.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;
using namespace orv::charsets;

namespace {

// Copies by range, so zero bytes inside the text are kept.
std::string S(const AutoUString<UTF8>& t) {
  return std::string(t.begin(), t.end());
}
std::string S(const AutoUString<IANANamedTextEncoding>& t) {
  return std::string(t.begin(), t.end());
}
// The result is a view into s, which must outlive it. A temporary string lasts to the end of the
// full expression, long enough for the calls below.
UStringRef<UTF8> T(const std::string& s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// Runs a filter with at most inPiece bytes of input and outRoom bytes of output per step,
// then flushes the same way.
std::string RunInPieces(DataFilter& filter, const std::string& input, size_t inPiece,
                        size_t outRoom, bool flush) {
  std::string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(input.data());
  const unsigned char* end = p + input.size();
  unsigned char room[8];
  while (p < end) {
    // Compares the remaining length because p + inPiece could lie past the end of the input, as it
    // would with the size FlushedDecode passes.
    const unsigned char* pieceEnd = end - p > std::ptrdiff_t(inPiece) ? p + inPiece : end;
    ConstBuffer in(p, pieceEnd);
    // One piece may need several steps: with outRoom 1 an escape such as %2f comes out over three
    // outputs, and the step that begins it may already have taken the input byte.
    while (!in.IsEmpty()) {
      Buffer o(room, room + outRoom);
      filter(in, o);
      out.append(reinterpret_cast<char*>(room), size_t(o.Position() - room));
    }
    p = pieceEnd;
  }
  // Input can be used up while output is still owed, such as the last digits of an encoder's
  // escape or a decoder's trailing "%4". Each Flush gets a fresh buffer until nothing is left.
  while (flush && !filter.Flushed()) {
    Buffer o(room, room + outRoom);
    filter.Flush(o);
    out.append(reinterpret_cast<char*>(room), size_t(o.Position() - room));
  }
  return out;
}

// Size plus one gives a nonzero piece even for empty input and hands over the whole input at once.
std::string FlushedDecode(const std::string& input) {
  URLDecoder decoder;
  return RunInPieces(decoder, input, input.size() + 1, 8, true);
}

TEST(PercentCoding, EncodesWithTheUnreservedSet) {
  // The last pair states its length because a plain literal would end at the zero byte.
  const std::pair<std::string, std::string> cases[] = {
      {" ", "%20"},           {"/", "%2f"},
      {"%", "%25"},           {"+", "%2b"},
      {"\xc3\xa9", "%c3%a9"}, {"Az09-._~", "Az09-._~"},
      {"a b&c", "a%20b%26c"}, {std::string("\x7f\x00", 2), "%7f%00"},
  };
  for (const auto& [in, expected] : cases) {
    EXPECT_EQ(PercentEncode(ConstData(in.data(), in.size())), expected) << in;
    EXPECT_EQ(S(PercentEncodeUTF8(T(in))), expected) << in;
    EXPECT_EQ(URLEncoder::EncodedLength(T(in)), expected.size()) << in;
  }
}

TEST(PercentCoding, DecodesEscapesAndPassesMalformedOnes) {
  // whole and flushed differ only where the input ends inside an escape. In "%4%41" the second "%"
  // shows the first escape to be malformed, so "%4" is written out and the second "%" starts a new
  // escape, giving "%4A". In "%%" the first is written and the second stays pending.
  struct Case {
    const char* in;
    const char* whole;    // PercentDecode: no flush
    const char* flushed;  // a flushed URLDecoder
  } cases[] = {
      {"%41", "A", "A"},
      {"%4a%4A", "JJ", "JJ"},
      {"%4g", "%4g", "%4g"},
      {"%g", "%g", "%g"},
      {"%%41", "%A", "%A"},
      {"a+b", "a+b", "a+b"},
      {"abc%", "abc", "abc%"},
      {"abc%4", "abc", "abc%4"},
      {"%4%41", "%4A", "%4A"},
      {"%%", "%", "%%"},
      {"%e2%82%ac", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PercentDecode(ConstData(c.in, c.in + strlen(c.in))), c.whole) << c.in;
    EXPECT_EQ(S(PercentDecodeUTF8(T(c.in))), c.whole) << c.in;
    EXPECT_EQ(FlushedDecode(c.in), c.flushed) << c.in;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(c.in);
    EXPECT_EQ(PercentDecodedLength(b, b + strlen(c.in)), strlen(c.flushed)) << c.in;
  }
}

TEST(PercentCoding, DecodedLengthExamples) {
  auto len = [](const char* s) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(s);
    return PercentDecodedLength(b, b + strlen(s));
  };
  // The lengths are those of a flushed decoder: "%41%" counts one byte for the A and one for the
  // unfinished "%".
  EXPECT_EQ(len("abc%41"), 4u);
  EXPECT_EQ(len("%4"), 2u);
  EXPECT_EQ(len("%41%"), 2u);
}

// The expected text comes from one large piece, then nine combinations of piece and room must
// reproduce it. The fixed seed repeats the same inputs on every run.
TEST(PercentCoding, FiltersGiveTheSameOutputHoweverCut) {
  std::mt19937 random(7);
  // "%" appears three times among the 11 bytes, so unfinished, doubled and malformed escapes come
  // up often.
  const char alphabet[] = "%%%4aAg/ +\xc3";
  for (int round = 0; round < 300; ++round) {
    std::string input;
    for (int i = int(random() % 12); i > 0; --i)
      input += alphabet[random() % (sizeof alphabet - 1)];
    URLDecoder whole;
    std::string expected = RunInPieces(whole, input, 64, 8, true);
    // PChar keeps "%" and "+", so of this alphabet only "/", the space and 0xc3 are escaped.
    URLEncoder wholeEncoder(URLEncoder::PChar());
    std::string expectedEncoded = RunInPieces(wholeEncoder, input, 64, 8, true);
    for (size_t piece : {1, 2, 3}) {
      for (size_t room : {1, 2, 5}) {
        // A new filter for each combination keeps state from one run out of the next.
        URLDecoder decoder;
        EXPECT_EQ(RunInPieces(decoder, input, piece, room, true), expected) << input;
        URLEncoder encoder(URLEncoder::PChar());
        EXPECT_EQ(RunInPieces(encoder, input, piece, room, true), expectedEncoded) << input;
      }
    }
  }
}

TEST(PercentCoding, IsEncoded) {
  EXPECT_TRUE(URLEncoder::IsEncoded(U8("a%zz")));
  EXPECT_FALSE(URLEncoder::IsEncoded(U8("a b")));
  EXPECT_TRUE(URLEncoder::IsEncoded(U8("")));
}

TEST(PercentCoding, EmptyInputGivesEmptyResults) {
  EXPECT_EQ(PercentEncode(ConstData()), "");
  EXPECT_EQ(PercentDecode(ConstData()), "");
  IANANamedTextEncoding latin("ISO-8859-1");
  UStringRef<IANANamedTextEncoding> empty(nullptr, nullptr, latin);
  // An encoding of length 0 is none at all: empty input drops even the encoding it was given.
  EXPECT_EQ(PercentEncodeNamed(empty).Encoding().Length(), 0u);
  EXPECT_EQ(PercentDecodeNamed(empty).Encoding().Length(), 0u);
  EXPECT_EQ(PercentEncodedUTF8ToEncoding(U8(""), latin, CharacterSet::StopOnInvalidCharacter)
                .SizeInUnits(),
            0u);
}

TEST(PercentCoding, NamedFormsKeepTheirEncoding) {
  IANANamedTextEncoding latin("ISO-8859-1");
  // Four bytes with no terminator; 0xe9 is é in ISO-8859-1. The named forms work on bytes without
  // transcoding, hence %e9 and not %c3%a9.
  const unsigned char text[] = {'c', 'a', 'f', 0xe9};
  UStringRef<IANANamedTextEncoding> named(text, text + 4, latin);
  AutoUString<IANANamedTextEncoding> encoded = PercentEncodeNamed(named);
  EXPECT_EQ(S(encoded), "caf%e9");
  EXPECT_EQ(encoded.Encoding().Name(), "ISO-8859-1");
  AutoUString<IANANamedTextEncoding> decoded = PercentDecodeNamed(encoded.Ref());
  EXPECT_EQ(S(decoded), "caf\xe9");
  EXPECT_EQ(decoded.Encoding().Name(), "ISO-8859-1");
}

TEST(PercentCoding, TranscodingForms) {
  IANANamedTextEncoding latin("ISO-8859-1");
  EXPECT_EQ(S(PercentEncodeToUTF8WithEncoding(U8("caf\xc3\xa9"), latin, URLEncoder::Unreserved(),
                                              CharacterSet::StopOnInvalidCharacter)),
            "caf%e9");
  EXPECT_EQ(
      S(PercentDecodeToUTF8WithEncoding(U8("caf%E9"), latin, CharacterSet::StopOnInvalidCharacter)),
      "caf\xc3\xa9");
  // The two escapes must be decoded together, since C3 A9 is one character in UTF-8 and becomes
  // the single byte E9.
  EXPECT_EQ(
      S(PercentEncodedUTF8ToEncoding(U8("caf%C3%A9"), latin, CharacterSet::StopOnInvalidCharacter)),
      "caf%e9");
  // The malformed "%zz" belongs to the escape run. It decodes to itself, and then each byte of the
  // run is escaped, even letters of the unreserved set: "%" gives %25, "z" %7a and "A" %41.
  EXPECT_EQ(
      S(PercentEncodedUTF8ToEncoding(U8("%zz%41"), latin, CharacterSet::StopOnInvalidCharacter)),
      "%25%7a%7a%41");
  // The plain "a" is left as it is, while the unfinished "%4" is dropped as in the unflushed
  // decoders.
  EXPECT_EQ(
      S(PercentEncodedUTF8ToEncoding(U8("a%41%4"), latin, CharacterSet::StopOnInvalidCharacter)),
      "a%41");
  // The euro sign has no place in ISO-8859-1: the stop action fails, escapes substitute.
  EXPECT_THROW(PercentEncodeToUTF8WithEncoding(U8("\xe2\x82\xac"), latin, URLEncoder::Unreserved(),
                                               CharacterSet::StopOnInvalidCharacter),
               CharacterSetResult);
  // Three escapes make one character, so a single substitute "?" (0x3f) comes out, and the stop
  // action passed here does not raise.
  EXPECT_EQ(
      S(PercentEncodedUTF8ToEncoding(U8("%e2%82%ac"), latin, CharacterSet::StopOnInvalidCharacter)),
      "%3f");
}

TEST(PercentCoding, Profiles) {
  // The count catches bytes too many or too few, and the samples show which ones belong. For
  // example, PChar has 66 unreserved bytes, 11 sub-delimiters and "%", ":" and "@", 80 in all.
  struct Case {
    const char* name;
    const ByteSet& set;
    unsigned count;
    const char* kept;
    const char* escaped;
  } cases[] = {
      {"Unreserved", URLEncoder::Unreserved(), 66, "aZ9-._~", "% /+:"},
      {"SubDelims", URLEncoder::SubDelims(), 11, "!$&'()*+,;=", "a1/"},
      {"GenDelims", URLEncoder::GenDelims(), 7, "#/:?@[]", "a1!"},
      {"Reserved", URLEncoder::Reserved(), 18, "#/:?@[]!$&'()*+,;=", "a1%"},
      {"PChar", URLEncoder::PChar(), 80, ":@;=%", "/?#[] "},
      {"Query", URLEncoder::Query(), 82, "/?:@%", "#[] "},
      {"Fragment", URLEncoder::Fragment(), 82, "/?:@%", "#[] "},
      {"SegmentNc", URLEncoder::SegmentNc(), 79, "@;=%", ":/?# "},
      {"Regname", URLEncoder::Regname(), 78, ";=%", ":@/?# "},
      {"UserInfo", URLEncoder::UserInfo(), 79, ":;=%", "@/?# "},
      {"PlainTextNoPercent", URLEncoder::PlainTextNoPercent(), 94, " ~!#", "%\t\x7f\x80"},
  };
  for (const Case& c : cases) {
    unsigned count = 0;
    for (unsigned b = 0; b < 256; ++b) {
      count += c.set.Contains(static_cast<unsigned char>(b));
      // No profile keeps control bytes, 0x7f or anything above it. This also covers byte 0, which
      // the zero-terminated samples cannot hold.
      if (b < 0x20 || b >= 0x7f) {
        EXPECT_FALSE(c.set.Contains(static_cast<unsigned char>(b))) << c.name << " " << b;
      }
    }
    EXPECT_EQ(count, c.count) << c.name;
    for (const char* p = c.kept; *p; ++p)
      EXPECT_TRUE(c.set.Contains(static_cast<unsigned char>(*p))) << c.name << " " << *p;
    for (const char* p = c.escaped; *p; ++p)
      EXPECT_FALSE(c.set.Contains(static_cast<unsigned char>(*p))) << c.name << " " << *p;
  }
}

// Python's urllib is the reference: quote with safe="" keeps exactly the unreserved set (it
// writes upper-case digits, so its escapes are lowered), and unquote_to_bytes decodes as a
// flushed decoder does.
TEST(PercentCoding, AgreesWithPythonUrllib) {
  ORV_REQUIRE_TOOL("python3");
  std::mt19937 random(11);
  std::vector<std::string> inputs = {"", "%", "%4", "%%41", "%4g", "a+b c", "~%7E%7e"};
  // Holds a zero byte, so its length must come from sizeof, less the terminator; strlen would stop
  // early and never pick 0xff.
  const char alphabet[] = "%%%4aF9g/ +~.-_\xc3\xa9\x00\xff";
  for (int i = 0; i < 200; ++i) {
    std::string s;
    for (int n = int(random() % 16); n > 0; --n)
      s += alphabet[random() % (sizeof alphabet - 1)];
    inputs.push_back(s);
  }
  for (int b = 0; b < 256; ++b)
    inputs.push_back(std::string(1, char(b)));
  TempFolder dir;
  // Hex keeps each input on one line of plain text, even when it holds a newline or zero byte. The
  // leading "x" is cut off again by the script's [1:].
  std::string hexLines;
  for (const std::string& s : inputs) {
    static const char digits[] = "0123456789abcdef";
    hexLines += "x";
    // Unsigned, so that c >> 4 stays within 0..15; a negative char would index before the table.
    for (unsigned char c : s) {
      hexLines += digits[c >> 4];
      hexLines += digits[c & 15];
    }
    hexLines += "\n";
  }
  WriteFile(dir.File("in.txt"), hexLines);
  // Only the escapes are lowered, so an "F" in the input keeps its case. Input "%4" yields the
  // line "25323534 2534", the hex of "%254" and of "%4".
  WriteFile(dir.File("ref.py"),
            "import re, sys, urllib.parse\n"
            "for line in open(sys.argv[1]):\n"
            "    b = bytes.fromhex(line.strip()[1:])\n"
            "    q = urllib.parse.quote(b, safe='')\n"
            "    q = re.sub('%[0-9A-F]{2}', lambda m: m.group(0).lower(), q)\n"
            "    print(q.encode().hex(), urllib.parse.unquote_to_bytes(b).hex())\n");
  std::string output = CheckedOutput("python3 " + ShellQuote(dir.File("ref.py")) + " " +
                                     ShellQuote(dir.File("in.txt")));
  std::vector<std::string> lines;
  // Accepts output with or without a final newline. Lines are not trimmed, as empty input gives a
  // line of just one space.
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\n', start);
    lines.push_back(output.substr(start, end - start));
    start = end == std::string::npos ? output.size() : end + 1;
  }
  // Must stop the test on a mismatch, because the loop below indexes lines by input.
  ASSERT_EQ(lines.size(), inputs.size());
  auto hex = [](const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
      h += digits[c >> 4];
      h += digits[c & 15];
    }
    return h;
  };
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string& s = inputs[i];
    std::string encoded = PercentEncode(ConstData(s.data(), s.size()));
    // The flushed form is needed here: urllib keeps a trailing "%" or "%4", which PercentDecode
    // drops.
    std::string decoded = FlushedDecode(s);
    EXPECT_EQ(lines[i], hex(encoded) + " " + hex(decoded)) << "input " << hex(s);
  }
}

}  // namespace

}  // namespace orv::files
