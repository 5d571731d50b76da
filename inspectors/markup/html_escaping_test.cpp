// HTML escaping and unescaping against Python's html.escape and html.unescape. Where a row
// says "same", our answer must be Python's; the other rows are the deliberate differences,
// and Python must answer otherwise, so that the list of differences stays true.
#include "inspectors/markup/html_escaping.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/text/transcode.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/html_escaping_reference.h"

namespace orv::markup {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

constexpr const char* kSame = nullptr;
constexpr const char* kRefused = "(refused)";

struct Case {
  const char* input;
  // Our answer where Python's differs (kRefused for InvalidTextEncoding), else kSame.
  const char* ours;
  const char* why;
};

inspector_string S(const std::string& t) {
  auto p = reinterpret_cast<const unsigned char*>(t.data());
  return MarkupString(p, p + t.size());
}

std::string Bytes(const inspector_string& s) {
  return std::string(s.Begin(), s.End());
}

std::string Escaped(const std::string& t) {
  return Bytes(EscapedHTML(S(t)));
}

std::string Unescaped(const std::string& t) {
  try {
    return Bytes(HTMLUnescaped(S(t)));
  } catch (const InvalidTextEncoding&) {
    return kRefused;
  }
}

const Case kEscapeCases[] = {
    {"", kSame, ""},
    {"plain", kSame, ""},
    {"\"b\"", kSame, ""},
    {"<c> & d", kSame, ""},
    {"x&", kSame, ""},
    {"&amp;", kSame, ""},
    {"caf\xc3\xa9 <\xe2\x82\xac>", kSame, ""},
    {"tab\there\x01", kSame, ""},
    {"it's", "it's", "the apostrophe is not escaped"},
    {"&#169;", "&#169;", "an ampersand before '#' is kept"},
    {"&#zz", "&#zz", "an ampersand before '#' is kept, valid reference or not"},
    {"a&#", "a&#", "an ampersand before '#' is kept"},
};

const Case kUnescapeCases[] = {
    {"", kSame, ""},
    {"no references", kSame, ""},
    {"&lt;p&gt;", kSame, ""},
    {"&amp;lt;", kSame, ""},
    {"&quot;q&quot; &amp; more", kSame, ""},
    {"&#65;", kSame, ""},
    {"&#0065;", kSame, ""},
    {"&#x41;", "&#x41;", "the standard hexadecimal form with an 'x' is not decoded"},
    {"&#X41;", "&#X41;", "the standard hexadecimal form with an 'x' is not decoded"},
    {"caf&#xe9;", "caf&#xe9;", "the standard hexadecimal form with an 'x' is not decoded"},
    {"&#x41H;", "&#x41H;", "an 'x' is no hexadecimal digit of the \"H;\" form"},
    {"&#233;&#8364;", kSame, ""},
    {"a & b", kSame, ""},
    {"&#;", kSame, ""},
    {"&", kSame, ""},
    {"x&", kSame, ""},
    {"&#4294967296;", "&#4294967296;", "a value beyond 32 bits stays as text"},
    {"&#41H;", "A", "hexadecimal digits closed by \"H;\" are read"},
    {"&#65H;", "e", "hexadecimal digits closed by \"H;\" are read"},
    {"&#41h;", "&#41h;", "only an upper-case H closes the hexadecimal form"},
    {"&#H;", kSame, ""},
    {"&nbsp;", "&nbsp;", "only four named references are understood"},
    {"&apos;", "&apos;", "only four named references are understood"},
    {"&AMP;", "&AMP;", "named references are case-sensitive"},
    {"&lt", "&lt", "a named reference needs its ';'"},
    {"&#12", "&#12", "a numeric reference needs its ';'"},
    {"&#65 and more;", "&#65 and more;", "the first ';' closes the reference"},
    {"&#65&lt;", "&#65<", "the first ';' closes the reference"},
    {"&#55296;", kRefused, "a surrogate is refused"},
    {"&#57343;", kRefused, "a surrogate is refused"},
    {"&#1114112;", kRefused, "beyond the last code point is refused"},
    {"&#1114111;", "\xf4\x8f\xbf\xbf", "noncharacters are kept"},
    {"&#65534;", "\xef\xbf\xbe", "noncharacters are kept"},
};

std::string HexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string BytesOfHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// Python's answers for the inputs, one hex-encoded line each.
std::vector<std::string> Python(const char* function, const std::vector<std::string>& inputs) {
  TempFolder dir;
  std::string lines;
  for (const std::string& in : inputs)
    lines += HexOf(in) + "\n";
  WriteFile(dir.File("inputs"), lines);
  WriteFile(dir.File("peer.py"), R"(
import html, sys
f = html.escape if sys.argv[2] == 'escape' else html.unescape
for line in open(sys.argv[1]):
    text = bytes.fromhex(line.strip()).decode('utf-8')
    print(f(text).encode('utf-8', 'surrogatepass').hex())
)");
  std::istringstream answers(CheckedOutput("python3 " + ShellQuote(dir.File("peer.py")) + " " +
                                           ShellQuote(dir.File("inputs")) + " " + function));
  std::vector<std::string> out;
  for (std::string line; std::getline(answers, line);)
    out.push_back(BytesOfHex(line));
  return out;
}

void CompareWithPython(const char* function, const Case* begin, const Case* end,
                       std::string (*ours)(const std::string&)) {
  ORV_REQUIRE_TOOL("python3");
  std::vector<std::string> inputs;
  for (const Case* c = begin; c != end; ++c)
    inputs.emplace_back(c->input);
  std::vector<std::string> python = Python(function, inputs);
  ASSERT_EQ(python.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Case& c = begin[i];
    std::string answer = ours(inputs[i]);
    if (c.ours == kSame) {
      EXPECT_EQ(answer, python[i]) << function << " of " << inputs[i];
    } else {
      EXPECT_EQ(answer, c.ours) << function << " of " << inputs[i] << " (" << c.why << ")";
      EXPECT_NE(python[i], c.ours) << function << " of " << inputs[i] << " is no difference";
    }
  }
}

TEST(HTMLEscaping, AgreesWithPythonEscapeExceptWhereListed) {
  CompareWithPython("escape", std::begin(kEscapeCases), std::end(kEscapeCases), &Escaped);
}

TEST(HTMLUnescaping, AgreesWithPythonUnescapeExceptWhereListed) {
  CompareWithPython("unescape", std::begin(kUnescapeCases), std::end(kUnescapeCases), &Unescaped);
}

TEST(HTMLUnescaping, ReadsZeroAsAZeroByte) {
  // Python answers U+FFFD here.
  EXPECT_EQ(Unescaped("a&#0;b"), std::string("a\0b", 3));
}

TEST(HTMLEscaping, ShareTheInputWhenNothingIsToBeDone) {
  // Long enough that the text lives in a body of its own, not in a holder's inline room.
  const std::string tail(100, 'x');
  for (const char* text : {"", "plain", "&#169;", "caf\xc3\xa9", "it's"}) {
    inspector_string in = S(text + tail);
    EXPECT_EQ(EscapedHTML(in).Begin(), in.Begin()) << text;
  }
  for (const char* text : {"", "plain", "<b>\"x\"</b>", "caf\xc3\xa9"}) {
    inspector_string in = S(text + tail);
    EXPECT_EQ(HTMLUnescaped(in).Begin(), in.Begin()) << text;
  }
}

TEST(HTMLEscaping, CountsCharactersOfTheNewText) {
  inspector_string e = EscapedHTML(S("\xc3\xa9<"));
  EXPECT_EQ(Bytes(e), "\xc3\xa9&lt;");
  EXPECT_EQ(e.EndCharacter(), 5u);
  inspector_string u = HTMLUnescaped(S("&#1114111;x"));
  EXPECT_EQ(Bytes(u), "\xf4\x8f\xbf\xbfx");
  EXPECT_EQ(u.EndCharacter(), 2u);
}

TEST(HTMLEscaping, UnescapingTheEscapedTextGivesItBack) {
  // Apart from text holding "&#", which escaping keeps as a reference.
  for (const char* text : {"a<b>\"c\" & 'd'", "&amp;lt;", "&&;", "\xe2\x82\xac & <"})
    EXPECT_EQ(Bytes(HTMLUnescaped(EscapedHTML(S(text)))), text);
}

using html_escaping_reference::EscapedByteByByte;

// Our answer for text is the reference's, with the characters of the new text counted as
// for any other string, and the input's own text when nothing changes.
void ExpectByteByByte(const inspector_string& text) {
  const std::string input = Bytes(text);
  const std::string expected = EscapedByteByByte(input);
  inspector_string escaped = EscapedHTML(text);
  ASSERT_EQ(Bytes(escaped), expected) << "escaping of " << HexOf(input);
  EXPECT_EQ(escaped.EndCharacter(), S(expected).EndCharacter()) << HexOf(input);
  // A text of up to 64 bytes lives in its holder, so only a longer one shows the sharing.
  if (expected == input && input.size() > 64) {
    EXPECT_EQ(escaped.Begin(), text.Begin()) << HexOf(input);
  }
}

TEST(HTMLEscaping, AgreesWithTheRulesReadByteByByte) {
  // Every byte that escaping looks at, at every offset of two blocks of 64 and the steps of 16
  // within them, amid plain, multi-byte and broken UTF-8 text; "&#" also across two blocks.
  // The lengths end within the first step, at and around the ends of steps and blocks.
  std::vector<std::size_t> lengths;
  for (std::size_t length = 1; length <= 18; ++length)
    lengths.push_back(length);
  for (std::size_t length : {31, 32, 33, 47, 48, 49, 63, 64, 65, 66, 80, 127, 128, 129, 130, 145})
    lengths.push_back(length);
  for (const std::string filler : {"a", "\xc3\xa9", "\xe2\x82", "\x80"}) {
    for (const std::string stop : {"\"", "<", ">", "&", "&#", "#"}) {
      for (std::size_t length : lengths) {
        std::string plain;
        while (plain.size() < length)
          plain += filler;
        plain.resize(length);
        for (std::size_t at = 0; at + stop.size() <= length; ++at) {
          std::string text = plain;
          text.replace(at, stop.size(), stop);
          ExpectByteByByte(S(text));
        }
      }
    }
  }
  // Random texts over those bytes, dense and sparse in stops.
  const char kBytes[] = {'"', '&',  '#',    '<',    '>',    'a',    ' ',    '\'',
                         ';', '\0', '\x80', '\xa9', '\xc3', '\xe2', '\xf0', '\xff'};
  std::mt19937 random(20261231);
  for (int i = 0; i < 4000; ++i) {
    const std::size_t length = random() % 300;
    const unsigned plainShare = random() % 16;  // out of 16, the bytes that are 'a'
    std::string text;
    for (std::size_t k = 0; k < length; ++k)
      text += random() % 16 < plainShare ? 'a' : kBytes[random() % std::size(kBytes)];
    ExpectByteByByte(S(text));
  }
}

TEST(HTMLEscaping, LooksNoFurtherThanTheEndOfAView) {
  // A view that ends with '&' in a text that goes on with '#': the '&' is the view's last
  // byte, and becomes "&amp;".
  std::mt19937 random(20261231);
  const char kBytes[] = {'"', '&', '#', '<', '>', 'a'};
  for (int i = 0; i < 2000; ++i) {
    std::string body;
    for (std::size_t length = random() % 200; body.size() < length;)
      body += kBytes[random() % std::size(kBytes)];
    const std::size_t last = body.empty() ? 0 : random() % body.size();
    body.insert(last, "&#");
    const std::size_t first = random() % (last + 1);
    // Plain ASCII: character positions are byte offsets.
    inspector_string view(S(body).Text(), first, last + 1);
    ASSERT_EQ(Bytes(view), body.substr(first, last + 1 - first));
    ExpectByteByByte(view);
  }
}

}  // namespace

}  // namespace orv::markup
