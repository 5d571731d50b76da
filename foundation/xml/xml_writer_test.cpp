/*
 * Pins down what XMLWriter sends to its UTextReceiver, in one test piece by piece and otherwise as
 * joined text. A line break is an ordinary LF byte in this output, and a start tag stays open
 * after BeginElement so that AddAttribute can extend it until content, a child or the end tag
 * closes it. The CDATA test also parses the result with SimpleXML to show which characters
 * survive.
 */
#include "foundation/xml/xml_writer.h"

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

// Records every piece the writer hands over, and whether Start and ReceiveEnd came.
class Pieces : public UTextReceiver<UTF8> {
 public:
  void Start(const UTF8&) override { started = true; }
  void Receive(ConstArrayOf<uint8_t> units) override {
    // Copies the units, so a recorded piece does not depend on the range after the call returns.
    pieces.emplace_back(reinterpret_cast<const char*>(units.begin()), units.Length());
  }
  void ReceiveEnd() override { ended = true; }
  std::string Text() const {
    std::string all;
    for (const std::string& p : pieces)
      all += p;
    return all;
  }

  std::vector<std::string> pieces;
  bool started = false;
  bool ended = false;
};

TEST(XMLWriter, ExampleWritesThePiecesInOrder) {
  Pieces out;
  XMLWriter writer(out, XMLWriter::TabIndented);
  writer.BeginDocument(XMLWriter::DeclareUTF8Encoding);
  // The ">" of R is written only once C begins, since R could take another attribute until then.
  // An escape splits its text: "x<y" arrives as "x", "&lt;" and "y".
  writer.BeginElement("R").AddAttribute("a", U8("x<y"));
  writer.BeginElement("C").WriteString(U8("t&u")).EndElement();
  writer.BeginElement("E").EndElement();
  writer.EndElement();
  writer.EndDocument(XMLWriter::EndWithoutLineBreak);
  const std::vector<std::string> expected = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                             "\n",
                                             "<",
                                             "R",
                                             " ",
                                             "a",
                                             "=\"",
                                             "x",
                                             "&lt;",
                                             "y",
                                             "\"",
                                             ">",
                                             "\n",
                                             "\t",
                                             "<",
                                             "C",
                                             ">",
                                             "t",
                                             "&amp;",
                                             "u",
                                             "</",
                                             "C",
                                             ">",
                                             "\n",
                                             "\t",
                                             "<",
                                             "E",
                                             ">",
                                             "</",
                                             "E",
                                             ">",
                                             "\n",
                                             "</",
                                             "R",
                                             ">"};
  // Compares the cuts as well as the bytes, so merging or splitting pieces fails here even when
  // the document stays the same.
  EXPECT_EQ(out.pieces, expected);
  EXPECT_TRUE(out.started);
  EXPECT_TRUE(out.ended);
}

TEST(XMLWriter, StylesDifferOnlyInLineBreaksAndTabs) {
  // The leading LF belongs to the root's start tag, which breaks the line even without a
  // declaration before it. The end tag of R follows another end tag and so gets a break, unlike
  // those of C and E.
  const struct {
    XMLWriter::XMLFormatStyle style;
    const char* text;
  } cases[] = {
      {XMLWriter::TabIndented, "\n<R>\n\t<C>t</C>\n\t<E></E>\n</R>"},
      {XMLWriter::NewlineSeparated, "\n<R>\n<C>t</C>\n<E></E>\n</R>"},
      {XMLWriter::Unformatted, "<R><C>t</C><E></E></R>"},
  };
  for (const auto& c : cases) {
    Pieces out;
    XMLWriter writer(out, c.style);
    writer.BeginElement("R").BeginElement("C").WriteString(U8("t")).EndElement();
    writer.BeginElement("E").EndElement().EndElement();
    EXPECT_EQ(out.Text(), c.text) << c.style;
    EXPECT_FALSE(out.started);  // no BeginDocument, no Start
  }
}

TEST(XMLWriter, TextAfterAChildStartsANewLineAndTheEndTagFollowsIt) {
  Pieces out;
  XMLWriter writer(out, XMLWriter::TabIndented);
  writer.BeginElement("a").BeginElement("b").EndElement().WriteString(U8("z")).EndElement();
  // Nothing follows this call, so the tag stays open and the output stops at "<c". With a closed
  // no element is open, hence a LF but no TAB.
  writer.BeginElement("c");  // a start tag after text still starts a new line
  EXPECT_EQ(out.Text(), "\n<a>\n\t<b></b>\nz</a>\n<c");
}

TEST(XMLWriter, EscapesTextAndAttributesDifferently) {
  Pieces out;
  XMLWriter writer(out, XMLWriter::Unformatted);
  // In a value the double quote, TAB, CR and LF are all escaped; in the text below, of these four,
  // only the CR is.
  writer.BeginElement("a").AddAttribute("v", U8("\"<&>'\t\r\n\x01\xC3\xA9"));
  writer.WriteString(U8("\"<&>'\t\r\n\xC3\xA9"));
  writer.EndElement();
  // A reader normalises white space in values and a bare CR in text: references keep them.
  EXPECT_EQ(out.Text(),
            "<a v=\"&quot;&lt;&amp;&gt;'&#x9;&#xD;&#xA;\xEF\xBF\xBD\xC3\xA9\">"
            "\"&lt;&amp;&gt;'\t&#xD;\n\xC3\xA9</a>");
}

TEST(XMLWriter, ControlCharactersInTextBecomeTheReplacementCharacter) {
  Pieces out;
  XMLWriter writer(out, XMLWriter::Unformatted);
  // The length 4 covers x, 01, y and 7F. The NUL is added as a char because a literal would end at
  // it, and the z shows that the text goes on after it.
  writer.BeginElement("a").WriteString(TextRef(std::string("x\x01y\x7F", 4) + '\0' + "z"));
  writer.EndElement();
  EXPECT_EQ(out.Text(), "<a>x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBDz</a>");
}

TEST(XMLWriter, EmptyContentAndCDataAndSurplusEnds) {
  Pieces out;
  XMLWriter writer(out, XMLWriter::Unformatted);
  writer.BeginElement("a").WriteString(U8("")).EndElement();
  writer.BeginElement("b").WriteCData(U8("<x&>")).EndElement();
  writer.EndElement();  // nothing open: nothing written
  EXPECT_EQ(out.Text(), "<a></a><b><![CDATA[<x&>]]></b>");
}

TEST(XMLWriter, CDataSectionsAreClosedAroundWhatTheyCannotHold) {
  // A section cannot hold its own terminator, so it is cut between "]]" and ">": "a]]>b" becomes a
  // section with "a]]" and one with ">b". References are not recognised inside a section, so the
  // one for CR stands between two sections. "]>]]" holds no terminator and stays whole. The
  // literal with 01 is split because the d after it would otherwise be read as a hex digit of the
  // escape.
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
      {"]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
      {"x\ry<", "<![CDATA[x]]>&#xD;<![CDATA[y<]]>"},
      {std::string("c\x01"
                   "d\x7F",
                   4),
       "<![CDATA[c\xEF\xBF\xBD"
       "d\xEF\xBF\xBD]]>"},
      {"]>]]", "<![CDATA[]>]]]]>"},
  };
  for (const auto& c : cases) {
    Pieces out;
    XMLWriter writer(out, XMLWriter::Unformatted);
    writer.BeginElement("e").WriteCData(TextRef(c.text)).EndElement();
    EXPECT_EQ(out.Text(), "<e>" + c.written + "</e>") << c.text;
    // The system's reader gets the text back, control characters replaced.
    std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(out.Text()));
    // Only 01 and 7F are replaced here; the CR must come back unchanged from its reference.
    std::string expected;
    for (char ch : c.text)
      expected += (ch == '\x01' || ch == '\x7F') ? std::string("\xEF\xBF\xBD") : std::string(1, ch);
    EXPECT_EQ(StringOf(root->GetValue()), expected) << c.text;
  }
}

TEST(XMLWriter, EndDocumentClosesEveryOpenElement) {
  Pieces out;
  XMLWriter writer(out, XMLWriter::TabIndented);
  writer.BeginDocument(XMLWriter::OmitEncodingDeclaration);
  // Elements are closed from the innermost outwards: c ends right after its start tag, then b gets
  // a LF and one TAB, and a gets a LF alone. The final LF comes from EndWithLineBreak.
  writer.BeginElement("a").BeginElement("b").BeginElement("c");
  writer.EndDocument(XMLWriter::EndWithLineBreak);
  EXPECT_EQ(out.Text(), "<?xml version=\"1.0\"?>\n<a>\n\t<b>\n\t\t<c></c>\n\t</b>\n</a>\n");
  EXPECT_TRUE(out.ended);
}

TEST(XMLWriter, WritesAnElementTreeTextFirst) {
  XMLAttributeMap attributes;
  // Insertion order does not count: z goes in first, yet b is written first.
  attributes[SharedUString<UTF8>(U8("z"))] = SharedUString<UTF8>(U8("1"));
  attributes[SharedUString<UTF8>(U8("b"))] = SharedUString<UTF8>(U8("2"));
  XMLElement root(U8("r"), attributes);
  // AddChildElement returns the child, so "x" lands in c. The "t" is added to r after the child
  // and is still written before it.
  root.AddChildElement(XMLElement(U8("c"), XMLAttributeMap())).AppendCharacters(U8("x"));
  root.AppendCharacters(U8("t"));
  Pieces out;
  XMLWriter writer(out, XMLWriter::Unformatted);
  writer.WriteXMLElement(root);
  EXPECT_EQ(out.Text(), "<r b=\"2\" z=\"1\">t<c>x</c></r>");
}

}  // namespace

}  // namespace orv::xml
