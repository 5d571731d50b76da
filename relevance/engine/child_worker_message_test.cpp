/*
 * Checks the header composer and parser against literal wire texts and against each other.
 * Compose() gives the complete bytes, while Parse() expects the text without "<" and "/>", so the
 * round trips cut one byte from the front and two from the back. The remaining tests probe the
 * 256-byte limit from both sides and the cutting of an overlong last value.
 */
#include "relevance/engine/child_worker_message.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::relevance_engine {

namespace ChildWorker {
namespace {

std::string Compose(const MsgHeader& header) {
  MsgHeaderBuf buf;
  composeHeader(Parent, header, buf);
  return std::string(reinterpret_cast<const char*>(buf.Bytes()), buf.Size());
}

// The text between "<" and "/>".
MsgHeader Parse(const std::string& text) {
  MsgHeader header;
  parseHeader(Child, text.data(), text.data() + text.size(), header);
  return header;
}

TEST(ChildWorkerMessage, Examples) {
  MsgHeader h("set");
  h.addAttribute("name", "idleTimeout");
  h.addAttribute("value", "5000");
  EXPECT_EQ(Compose(h), "<set name=\"idleTimeout\" value=\"5000\"/>");
  EXPECT_EQ(std::string(kDieBytes).size(), 6u);
  EXPECT_EQ(std::string(kByeBytes).size(), 6u);
}

TEST(ChildWorkerMessage, ParsesValidHeaders) {
  const MsgHeader set = Parse("set name=\"idleTimeout\" value=\"5000\"");
  EXPECT_EQ(set.getName(), "set");
  ASSERT_EQ(set.attributes.size(), 2u);
  EXPECT_EQ(set.attributes[1].first, "value");
  EXPECT_EQ(set.attributes[1].second, "5000");

  // Inside quotes, spaces and "=" are plain data, and an empty value is an attribute with empty
  // text, not a missing one.
  const MsgHeader odd = Parse("error debugInfo=\"\" file=\"a = b c\" x_1=\"1\" x_1=\"2\"");
  EXPECT_EQ(*odd.find("debugInfo"), "");
  EXPECT_EQ(*odd.find("file"), "a = b c");
  EXPECT_EQ(*odd.find("x_1"), "2");  // the later value wins
  EXPECT_EQ(Parse("bye").attributes.size(), 0u);
}

TEST(ChildWorkerMessage, RejectsMalformedHeaders) {
  const char* bad[] = {
      "",                           // no name
      " set",                       // space after "<"
      "set  name=\"a\"",            // two spaces
      "set name=\"a\" ",            // space before "/>"
      "set name='a'",               // single quotes
      "1set",                       // name begins with a digit
      "set 1name=\"a\"",            // attribute name begins with a digit
      "set name=\"a\"value=\"b\"",  // no space between attributes
      "set name = \"a\"",           // spaces around "="
      "set name=\"a",               // no closing quote
      "set =\"a\"",                 // empty attribute name
      "set name",                   // no "="
      "se-t",                       // bad name byte
  };
  for (const char* text : bad) {
    // Starts with a name of its own, so that a parser writing into the result before it has
    // finished would be noticed.
    MsgHeader header("kept");
    EXPECT_THROW(parseHeader(Child, text, text + std::string(text).size(), header), ProtocolError)
        << text;
    EXPECT_EQ(header.getName(), "kept") << text;  // unchanged on failure
  }
}

TEST(ChildWorkerMessage, ValuesWithQuotesAndGreaterThanSurviveEscaping) {
  // Holds the three escaped bytes, a "<" that needs no escape, and a ready-made "&amp;" that must
  // not collapse to "&" on the way back.
  const std::string nasty = "say \"hi\" > & <there> &amp; 100%";
  MsgHeader h("error");
  h.addAttribute(std::string("debugInfo"), nasty);
  const std::string wire = Compose(h);
  EXPECT_EQ(wire.find('>'), wire.size() - 1);  // only the header's own end
  EXPECT_EQ(wire, "<error debugInfo=\"say &quot;hi&quot; &gt; &amp; <there&gt; &amp;amp; 100%\"/>");
  const MsgHeader back = Parse(wire.substr(1, wire.size() - 3));
  EXPECT_EQ(*back.find("debugInfo"), nasty);
  // An "&" that begins no escape is read as it is.
  EXPECT_EQ(*Parse("x v=\"a&b&quo;\"").find("v"), "a&b&quo;");
  EXPECT_EQ(escapeValue("plain = text"), "plain = text");
}

TEST(ChildWorkerMessage, HeaderOf256BytesFitsAnd257DoesNot) {
  // "<x v=\"" is 6 bytes, "\"/>" is 3.
  MsgHeader fits("x");
  // 247 value bytes and the 9 fixed ones make exactly 256; the next header has one byte more and
  // is refused.
  fits.addAttribute(std::string("v"), std::string(256 - 9, 'a'));
  EXPECT_EQ(Compose(fits).size(), 256u);
  MsgHeader over("x");
  over.addAttribute(std::string("v"), std::string(256 - 8, 'a'));
  EXPECT_THROW(Compose(over), ProtocolError);
  // Escapes count as written.
  MsgHeader escaped("x");
  // 243 letters and the 4 bytes of "&gt;" give 247 again, although the value itself has just 244
  // characters.
  escaped.addAttribute(std::string("v"), std::string(256 - 9 - 4, 'a') + ">");
  EXPECT_EQ(Compose(escaped).size(), 256u);
}

TEST(ChildWorkerMessage, TruncatedValueKeepsEscapesAndCharactersWhole) {
  MsgHeaderBuf buf;
  ASSERT_TRUE(buf.Begin("error", 5));
  // The opening up to the value's first byte takes 18 bytes and each quote becomes 6. 39 quotes
  // reach 252, and the closing 3 bytes make 255; a 40th would need 261. The two-byte character at
  // the end lies beyond the cut.
  const std::string text = std::string(300, '"') + "\xC3\xA9";
  ASSERT_TRUE(buf.AddTruncated("debugInfo", 9, text.data(), text.size()));
  ASSERT_TRUE(buf.Finish());
  const std::string wire(reinterpret_cast<const char*>(buf.Bytes()), buf.Size());
  EXPECT_LE(wire.size(), 256u);
  const MsgHeader back = Parse(wire.substr(1, wire.size() - 3));
  const std::string value = *back.find("debugInfo");
  // A cut inside an escape would leave a piece such as "&quo" in the value, which the parser reads
  // literally and this comparison would catch.
  EXPECT_EQ(value, std::string(value.size(), '"'));
  EXPECT_GT(value.size(), 30u);
}

}  // namespace
}  // namespace ChildWorker

}  // namespace orv::relevance_engine
