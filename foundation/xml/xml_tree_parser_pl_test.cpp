#include "foundation/xml/xml_tree_parser_pl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::xml {

using namespace orv::base;

namespace {

// name{a=v;}"text"[children] of a tree, walked through GetElementList.
std::string Shape(XMLElementPL& e) {
  std::string out = StringOf(e.Name());
  if (!e.Attributes().empty()) {
    out += "{";
    for (const auto& [name, value] : e.Attributes())
      out += StringOf(name.Ref()) + "=" + StringOf(value.Ref()) + ";";
    out += "}";
  }
  if (e.GetText().SizeInUnits() != 0)
    out += "\"" + StringOf(e.GetText()) + "\"";
  if (!e.GetElementList().empty()) {
    out += "[";
    for (XMLElementPL& child : e.GetElementList())
      out += Shape(child) + ",";
    out += "]";
  }
  return out;
}

std::string Parsed(XMLTreeParserPL& parser, const std::string& text) {
  parser.Reset();
  parser.Parse(TextRef(text));
  return parser.Root() ? Shape(*parser.Root()) : "(none)";
}

TEST(XMLTreeParserPL, BuildsTrees) {
  const struct {
    std::string text;
    std::string shape;
  } cases[] = {
      {"<r b=\"2\" a=\"1\"><c>x</c><d/></r>", "r{b=2;a=1;}[c\"x\",]"},  // "<d/>" only closes
      {"<r>\n\t<c>x</c>\n</r>", "r\"\n\t\n\"[c\"x\",]"},
      {"<r><c></wrong>t</r>", "r\"t\"[c,]"},
      {"out<r>in</r>after", "r\"in\""},
      {"<a></a><b></b>", "b"},
      {"<?xml version=\"1.0\"?><r>&#xE9;</r>", "r\"\xC3\xA9\""},
      {"just text", "(none)"},
  };
  for (const auto& c : cases) {
    XMLTreeParserPL parser;
    EXPECT_EQ(Parsed(parser, c.text), c.shape) << c.text;
  }
}

TEST(XMLTreeParserPL, ASecondDocumentReusesTheNodesAndDropsTheLeftovers) {
  XMLTreeParserPL parser;
  EXPECT_EQ(Parsed(parser, "<r><a><x></x><y>1</y></a><b></b><c></c></r>"), "r[a[x,y\"1\",],b,c,]");
  XMLElementPL* first = &parser.Root()->GetElementList().front();

  parser.Reset();
  parser.Parse(TextRef("<s k=\"v\"><n>2</n></s>"));
  EXPECT_EQ(&parser.Root()->GetElementList().front(), first);  // the same node, recycled
  EXPECT_EQ(Shape(*parser.Root()), "s{k=v;}[n\"2\",]");
  EXPECT_EQ(parser.Root()->GetElementList().size(), 1u);
}

TEST(XMLTreeParserPL, ChunksGiveTheSameTree) {
  const std::string text = "<r a='1'><c>x&amp;y</c><![CDATA[<z>]]><d>\xC3\xA9</d></r>";
  XMLTreeParserPL whole;
  const std::string expected = Parsed(whole, text);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    XMLTreeParserPL parser;
    parser.Parse(TextRef(text.substr(0, cut)));
    parser.Parse(TextRef(text.substr(cut)));
    EXPECT_EQ(Shape(*parser.Root()), expected) << cut;
  }
}

TEST(XMLTreeParserPL, OpenElementsAtTheEnd) {
  XMLTreeParserPL parser;
  parser.Parse(TextRef("<r><a>"));
  ASSERT_EQ(parser.OpenElements().size(), 2u);
  EXPECT_EQ(StringOf(parser.OpenElements().back()->Name()), "a");
}

TEST(XMLElementPL, AttributesIgnoreCaseAndCopiesAreDeep) {
  XMLTreeParserPL parser;
  parser.Parse(TextRef("<r Key=\"1\" key=\"2\"><c>t</c></r>"));
  XMLElementPL& root = *parser.Root();
  EXPECT_TRUE(root.HasAttribute(U8("KEY")));
  EXPECT_EQ(StringOf(root.GetAttribute(U8("kEy"))), "1");
  EXPECT_FALSE(root.HasAttribute(U8("other")));
  EXPECT_EQ(root.GetAttribute(U8("other")).SizeInUnits(), 0u);

  XMLElementPL copy(root);
  root.GetElementList().front().AppendText(U8("changed"));
  EXPECT_EQ(Shape(copy), "r{Key=1;key=2;}[c\"t\",]");
  copy = root;
  EXPECT_EQ(Shape(copy), "r{Key=1;key=2;}[c\"tchanged\",]");
}

TEST(XMLElementPL, AVeryDeepTreeIsFreedWithoutDeepRecursion) {
  std::string text;
  for (int i = 0; i < 200000; ++i)
    text += "<a>";
  {
    XMLTreeParserPL parser;
    parser.Parse(TextRef(text));
    parser.Reset();
    parser.Parse(TextRef("<b></b>"));
    EXPECT_TRUE(parser.Root()->GetElementList().empty());  // the old levels dropped
    parser.Reset();
    parser.Parse(TextRef(text));
  }
  SUCCEED();
}

}  // namespace

}  // namespace orv::xml
