/*
 * Runs the parser over short documents, writes down every callback as one line of text and
 * compares the list with the expected one. Events is the recording handler, and Parse gives each
 * text its own parser and recorder, so no state passes between cases. Comparing whole lists checks
 * the order and the splitting of the callbacks as well as their content. The last test feeds one
 * document in two pieces and expects the callbacks of the undivided one.
 */
#include "foundation/xml/simple_xml_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::xml {

using namespace orv::base;
using namespace orv::xml;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  // A copy is needed because the view ends with the callback, while the events are compared after
  // the parse.
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

// Every callback as one line of text.
class Events : public XMLHandler {
 public:
  void StartElement(const UStringRef<UTF8>& name, const XMLAttributeList& attributes) override {
    events.push_back("start " + S(name) + Attributes(attributes));
  }
  void EndElement(const UStringRef<UTF8>& name) override { events.push_back("end " + S(name)); }
  void Characters(const UStringRef<UTF8>& text) override { events.push_back("text " + S(text)); }
  void DoProcessingInstructionElement(const UStringRef<UTF8>& name,
                                      const XMLAttributeList& attributes) override {
    events.push_back("pi " + S(name) + Attributes(attributes));
  }

  std::vector<std::string> events;

 private:
  // Each pair brings its own leading space, so a tag without attributes adds nothing: "start a",
  // and for an empty name "start " with the space left at the end.
  static std::string Attributes(const XMLAttributeList& attributes) {
    std::string text;
    for (const XMLAttributePair* pair : attributes)
      text += " " + S(pair->first.Ref()) + "=" + S(pair->second.Ref());
    return text;
  }
};

std::vector<std::string> Parse(const std::string& text) {
  // Declared before the parser, which borrows it, so that it is destroyed after it.
  Events events;
  SimpleXMLParserPL parser(events);
  parser.Parse(TextRef(text));
  return events.events;
}

using List = std::vector<std::string>;

TEST(SimpleXMLParser, CallbacksOfTheExampleAndTheDeclaration) {
  EXPECT_EQ(Parse("<a b=\"1\">x&amp;y</a>"),
            (List{"start a b=1", "text x", "text &", "text y", "end a"}));
  // The line break stands outside every element and is still reported; dropping such text is left
  // to the handler.
  EXPECT_EQ(Parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r/>"),
            (List{"pi ?xml version=1.0 encoding=UTF-8", "text \n", "end r"}));
}

TEST(SimpleXMLParser, Cases) {
  // The refused references sit at the edges: 0xD800 is the first surrogate, 0x110000 is one past
  // the last character, "&#x;" has no digit, and 99999999999 does not fit in 32 bits. In the
  // comment case the ">" after "x" must not end the comment, although "<!--" already held two
  // hyphens.
  const struct {
    const char* name;
    std::string text;
    List events;
  } cases[] = {
      {"cdata", "<a><![CDATA[<b>&x]]></a>", {"start a", "text <b>&x", "end a"}},
      {"comment", "<a><!-- x > y -- -->z</a>", {"start a", "text z", "end a"}},
      {"unknown entity", "<a>&nbsp;&#6x5;</a>", {"start a", "text &nbsp;", "text &#6x5;", "end a"}},
      {"decimal and apostrophe",
       "<a>&#65;&apos;&#233;</a>",
       {"start a", "text A", "text '", "text \xC3\xA9", "end a"}},
      {"hex references are whole characters",
       "<a>&#x41;&#xE9;&#x100;&#x2603;&#x1F600;</a>",
       {"start a", "text A", "text \xC3\xA9", "text \xC4\x80", "text \xE2\x98\x83",
        "text \xF0\x9F\x98\x80", "end a"}},
      {"characters XML refuses stay text",
       "<a>&#0;&#xD800;&#x110000;&#x;&#99999999999;</a>",
       {"start a", "text &#0;", "text &#xD800;", "text &#x110000;", "text &#x;",
        "text &#99999999999;", "end a"}},
      {"reference in a value", "<a v=\"&#xE9;&apos;\">", {"start a v=\xC3\xA9'"}},
      {"single quotes", "<a v='say \"hi\"'>", {"start a v=say \"hi\""}},
      {"value reference", "<a v=\"1&lt;2\">", {"start a v=1<2"}},
      {"empty name", "<>", {"start "}},
      {"empty element", "<a/>", {"end a"}},
      {"tab is part of the name", "<a\tb=\"1\">", {"start a\tb=\"1\""}},
      {"text after the last tag", "<a>tail", {"start a"}},
      {"whitespace text", "<a> <b/> </a>", {"start a", "text  ", "end b", "text  ", "end a"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Parse(c.text), c.events) << c.name;
}

TEST(SimpleXMLParser, ADocumentCutAnywhereGivesTheSameCallbacks) {
  const std::string text =
      "<?xml version=\"1.0\"?><r a='1' b=\"x&amp;y\"><![CDATA[c]]]><!--n-->t&lt;u<e/></r>";
  // The expected list comes from the parser itself, so this test shows only that cutting changes
  // nothing, not that the callbacks are right.
  const List whole = Parse(text);
  // Both ends are included, so an empty first piece and an empty second piece are tried too.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    Events events;
    SimpleXMLParserPL parser(events);
    parser.Parse(TextRef(text.substr(0, cut)));
    parser.Parse(TextRef(text.substr(cut)));
    EXPECT_EQ(events.events, whole) << cut;
  }
}

}  // namespace

}  // namespace orv::xml
