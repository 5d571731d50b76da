/*
 * Checks the exact output of XMLWriterPL by writing into a receiver that turns line breaks, start
 * and end into visible marks and collects everything in one string. One test instead sends the
 * output through LineFlattener into bytes and parses them with SimpleXML. Attribute lists come
 * from a helper that keeps them alive, so a test can build one inside the call that uses it.
 */
#include "foundation/xml/xml_writer_pl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"
#include "foundation/xml/xml_element.h"

namespace orv::xml {

using namespace orv::base;
using namespace orv::xml;

namespace {

// Writes each signalled line break as "|" so that breaks and bytes are told apart, and
// remembers whether a Receive ever carried a break byte.
class Lines : public LineReceiver {
 public:
  void Start(std::uint64_t) override { text += "[start]"; }
  void Receive(ConstData d) override {
    const std::string piece(reinterpret_cast<const char*>(d.Start()), d.Length());
    // CR counts as well as LF: the writer has to send a CR as a reference and a LF as
    // ReceiveLineBreak, so neither byte may arrive here.
    if (piece.find_first_of("\r\n") != std::string::npos)
      breakByteInLine = true;
    text += piece;
  }
  void ReceiveLineBreak(Range<unsigned long long>) override { text += "|"; }
  void ReceiveEnd(std::uint64_t) override { text += "[end]"; }

  std::string text;
  bool breakByteInLine = false;
};

XMLAttributeListPL* Attributes(std::initializer_list<std::pair<std::string, std::string>> list) {
  // The lists live until the program ends, so a returned pointer never dangles. They are held by
  // unique_ptr because growing the vector then moves only the pointers, not the lists.
  static std::vector<std::unique_ptr<XMLAttributeListPL>> kept;
  kept.push_back(std::make_unique<XMLAttributeListPL>());
  for (const auto& [name, value] : list)
    kept.back()->Append({CopiedUString<UTF8>(TextRef(name)), CopiedUString<UTF8>(TextRef(value))});
  return kept.back().get();
}

TEST(XMLWriterPL, Example) {
  Lines out;
  XMLWriterPL writer(out, XMLWriterPL::TabIndented);
  writer.BeginDocument(U8("R"), U8("UTF-8"));
  writer.WriteString(U8("a&b"));
  writer.BeginElement(U8("C"), *Attributes({{"k", "1"}})).EndElement();
  writer.EndDocument();
  EXPECT_EQ(
      out.text,
      "[start]<?xml version=\"1.0\" encoding=\"UTF-8\"?>|<R>a&amp;b|\t<C k=\"1\"></C>|</R>[end]");
}

TEST(XMLWriterPL, LayoutOfTheStyles) {
  // The end tag of c follows its own start tag and gets no break; that of b follows an end tag and
  // gets one. The t starts a new line without TABs, and the end tag of a stays on it.
  const struct {
    XMLWriterPL::XMLFormatStyle style;
    const char* written;
  } cases[] = {
      {XMLWriterPL::TabIndented, "<?xml version=\"1.0\"?>|<a>|\t<b>|\t\t<c></c>|\t</b>|t</a>"},
      {XMLWriterPL::NewlineSeparated, "<?xml version=\"1.0\"?>|<a>|<b>|<c></c>|</b>|t</a>"},
      {XMLWriterPL::Unformatted, "<?xml version=\"1.0\"?><a><b><c></c></b>t</a>"},
  };
  for (const auto& c : cases) {
    Lines out;
    XMLWriterPL writer(out, c.style);
    writer.BeginDocument(U8("a"), U8(""));
    writer.BeginElement(U8("b")).BeginElement(U8("c")).EndElement().EndElement();
    writer.WriteString(U8("t"));
    writer.EndDocument();
    writer.EndElement();  // nothing open: nothing written
    EXPECT_EQ(out.text, std::string("[start]") + c.written + "[end]") << c.style;
  }
}

TEST(XMLWriterPL, TextIsASCIIWithWholeCharacterReferences) {
  // A reference carries the code point, not the bytes: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
  // Malformed input is replaced one byte at a time and reading resumes at the next byte, so the
  // "(" after a lone C3 survives.
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"\xC3\xA9", "&#xe9;"},
      {"caf\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80", "caf&#xe9; &#x2603; &#x1f600;"},
      {"a&b<c>d\"'", "a&amp;b&lt;c&gt;d\"'"},
      {"x\ry", "x&#xd;y"},
      {"x\ny", "x|y"},
      {"tab\there", "tab\there"},
      {std::string("\x01\x7F", 2), "&#xfffd;&#xfffd;"},
      {"\xC3", "&#xfffd;"},                                      // a sequence cut short
      {"\xC3(", "&#xfffd;("},                                    // a bad continuation byte
      {"\xC0\xAF", "&#xfffd;&#xfffd;"},                          // an overlong form
      {"\xED\xA0\x80", "&#xfffd;&#xfffd;&#xfffd;"},              // a surrogate
      {"\xF4\x90\x80\x80", "&#xfffd;&#xfffd;&#xfffd;&#xfffd;"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    Lines out;
    XMLWriterPL writer(out, XMLWriterPL::Unformatted);
    writer.BeginElement(U8("e")).WriteString(TextRef(c.text)).EndElement();
    EXPECT_EQ(out.text, "<e>" + c.written + "</e>") << c.text;
    EXPECT_FALSE(out.breakByteInLine) << c.text;
  }
}

TEST(XMLWriterPL, AttributeValues) {
  Lines out;
  XMLWriterPL writer(out, XMLWriterPL::Unformatted);
  // BeginElement alone writes the tag up to its ">", so no EndElement is needed before comparing.
  // The lone C3 at the end becomes the bytes EF BF BD, not a reference as in text.
  writer.BeginElement(U8("e"), *Attributes({{"v", "\"<&>'\t\r\n\x01\xC3\xA9\xC3"}}));
  EXPECT_EQ(out.text,
            "<e v=\"&quot;&lt;&amp;&gt;'&#x9;&#xd;&#xa;\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\">");
}

TEST(XMLWriterPL, WhatTheSystemsReaderReadsBack) {
  const std::string texts[] = {
      "caf\xC3\xA9", "\xE2\x98\x83\xF0\x9F\x98\x80", "a&b<c>", "x\r\ny", "\xC3\xA9\xC3\xA9\xC3",
  };
  for (const std::string& text : texts) {
    std::string document;
    StringReceiver bytes(document);
    // Signalled breaks become LF bytes here. In "x\r\ny" the CR travels as a reference; written
    // raw, the pair would be read back as a single LF.
    LineFlattener flat(ConstData("\n"), bytes);
    XMLWriterPL writer(flat, XMLWriterPL::TabIndented);
    writer.BeginDocument(U8("r"), *Attributes({{"a", text}}), NullOr<UStringRef<UTF8>>());
    // The text touches both tags of the root, where TabIndented adds no break; a break there would
    // become part of the value read back.
    writer.WriteString(TextRef(text));
    writer.EndDocument();
    std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(document));
    std::string expected = text;
    if (!expected.empty() && expected.back() == '\xC3')
      expected.replace(expected.size() - 1, 1, "\xEF\xBF\xBD");
    EXPECT_EQ(StringOf(root->GetValue()), expected) << document;
    EXPECT_EQ(StringOf(root->Attributes().begin()->second.Ref()), expected) << document;
  }
}

TEST(XMLWriterPL, NamesAreCheckedBeforeAnythingIsWritten) {
  Lines out;
  XMLWriterPL writer(out, XMLWriterPL::Unformatted);
  try {
    writer.BeginElement(U8("1a"));
    FAIL() << "a name beginning with a digit was written";
  } catch (const InvalidXMLElementName& e) {
    EXPECT_STREQ(e.what(), "Unable to write XML element with invalid element name '1a'");
  }
  try {
    writer.BeginElement(U8("a"), *Attributes({{"ok", "1"}, {"b c", "2"}}));
    FAIL() << "an attribute name with a space was written";
  } catch (const InvalidXMLAttributeName& e) {
    EXPECT_STREQ(e.what(), "Unable to write XML element 'a' with invalid attribute name 'b c'");
  }
  EXPECT_EQ(out.text, "");
  writer.checkNames = false;
  // The refused calls changed no state, so the same writer can go on.
  writer.BeginElement(U8("1a")).EndElement();
  EXPECT_EQ(out.text, "<1a></1a>");

  // C2 B7 is U+00B7, allowed only after the first character. C3 97 and C3 B7 are U+00D7 and
  // U+00F7, the gaps between the letter ranges; E2 98 83 is well-formed but no letter.
  const struct {
    std::string name;
    bool valid;
  } names[] = {{"a", true},         {"_x:y.z-1", true},      {"\xC3\xA9t\xC3\xA9", true},
               {"a\xC2\xB7", true}, {"\xE2\x98\x83", false}, {"", false},
               {"-a", false},       {".a", false},           {"a b", false},
               {"\xC3\x97", false}, {"a\xC3\xB7", false},    {"\xC3", false},
               {"a/b", false}};
  for (const auto& n : names)
    EXPECT_EQ(XMLWriterPL::IsValidName(TextRef(n.name)), n.valid) << n.name;
}

TEST(XMLWriterPL, Comments) {
  Lines out;
  XMLWriterPL writer(out, XMLWriterPL::TabIndented);
  writer.BeginElement(U8("a"));
  // Here the break after "<!-- " is the text's own LF. For "two\nlines" the writer adds one break
  // before the text and one after it. Both comments start on a new line without a TAB, though a is
  // open.
  writer.WriteComment(U8("\nfirst byte only"));
  writer.WriteComment(U8("two\nlines"));
  writer.EndElement();
  EXPECT_EQ(out.text, "|<a>|<!-- |first byte only -->|<!-- |two|lines| --></a>");
  EXPECT_FALSE(out.breakByteInLine);
}

}  // namespace

}  // namespace orv::xml
