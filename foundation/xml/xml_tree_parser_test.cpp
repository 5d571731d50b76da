// The tree builder under the XML reader: event streams and documents to element trees.
#include <gtest/gtest.h>

#include <string>

#include "testing/foundation/test_support.h"
#include "foundation/xml/xml_element.h"

namespace orv::xml {

using namespace orv::base;
using namespace orv::xml;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

// A tree written compactly: name, {attributes}, "text", [children].
std::string Shape(const XMLElement& e) {
  std::string out = S(e.Name());
  if (!e.Attributes().empty()) {
    out += "{";
    for (const auto& [name, value] : e.Attributes())
      out += S(name.Ref()) + "=" + S(value.Ref()) + ";";
    out += "}";
  }
  if (e.GetValue().SizeInUnits() != 0)
    out += "\"" + S(e.GetValue()) + "\"";
  if (e.HasChildren()) {
    out += "[";
    for (const XMLElement& child : e.Children())
      out += Shape(child) + ",";
    out += "]";
  }
  return out;
}

// The canonical form (as xmllint --c14n writes it) of a tree whose elements hold either
// text or children, without whitespace between elements.
std::string Escaped(const std::string& text, bool attribute) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += attribute ? ">" : "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
  return out;
}
std::string Canonical(const XMLElement& e) {
  std::string out = "<" + S(e.Name());
  for (const auto& [name, value] : e.Attributes())
    out += " " + S(name.Ref()) + "=\"" + Escaped(S(value.Ref()), true) + "\"";
  out += ">" + Escaped(S(e.GetValue()), false);
  for (const XMLElement& child : e.Children())
    out += Canonical(child);
  return out + "</" + S(e.Name()) + ">";
}

XMLAttributeMap NoAttributes() {
  return XMLAttributeMap();
}

}  // namespace

TEST(XMLTreeParser, DocumentsToTrees) {
  struct Case {
    const char* text;
    const char* shape;
  } cases[] = {
      {"<a/>", nullptr},  // an empty-element tag is only an end: no element at all
      {"<a></a>", "a"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><n>1</n><n>2</n></r>", "r[n\"1\",n\"2\",]"},
      {"<r k=\"v\" a='b'>t</r>", "r{a=b;k=v;}\"t\""},
      {"<r>x<c>y</c>z</r>", "r\"xz\"[c\"y\",]"},
      {"<r>&lt;&amp;&gt;&quot;</r>", "r\"<&>\"\""},
      {"<r><![CDATA[<b>]]></r>", "r\"<b>\""},
      {"<r><!-- note --><c></c></r>", "r[c,]"},
      {"lead<r>in</r>trail<", "r\"in\""},        // text outside every element is dropped
      {"<a>1</a><b>2</b>", "b\"2\""},            // the last root wins
      {"<r></r></r></x>", "r"},                  // extra ends are ignored
      {"<r><a><b></a>t</r>", "r[a\"t\"[b,],]"},  // ends close by position, not by name
      {"<r><c>", "r[c,]"},                       // open elements stay in the tree
      {"<r>caf\xc3\xa9</r>", "r\"caf\xc3\xa9\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    XMLTreeParser builder;
    SimpleXML::SAXParser parser(builder);
    parser.Parse(TextRef(c.text));
    std::unique_ptr<XMLElement> root = builder.TakeRoot();
    if (!c.shape) {
      EXPECT_EQ(root, nullptr);
      continue;
    }
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Shape(*root), c.shape);
  }
}

TEST(XMLTreeParser, EventsOutsideElementsAndChildrenAfterText) {
  XMLTreeParser builder;
  builder.Characters(U8("dropped"));
  builder.EndElement();  // nothing open: ignored
  builder.StartElement(U8("r"), NoAttributes());
  builder.Characters(U8("before "));
  builder.StartElement(U8("c"), NoAttributes());
  builder.Characters(U8("inner"));
  builder.EndElement();
  builder.Characters(U8("after"));
  builder.EndElement();
  builder.Characters(U8("dropped too"));
  builder.EndElement();
  std::unique_ptr<XMLElement> root = builder.TakeRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Shape(*root), "r\"before after\"[c\"inner\",]");
  EXPECT_EQ(builder.TakeRoot(), nullptr);  // taken once
}

// Every open element stays valid while its later siblings are added.
TEST(XMLTreeParser, DeepAndWideTrees) {
  std::string text;
  const int depth = 200, width = 20;
  for (int d = 0; d < depth; ++d) {
    text += "<e>";
    for (int w = 0; w < width; ++w)
      text += "<s>" + std::to_string(w) + "</s>";
  }
  for (int d = 0; d < depth; ++d)
    text += "t</e>";
  std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(text));
  const XMLElement* e = root.get();
  for (int d = 0; d < depth; ++d) {
    ASSERT_EQ(e->Children().size(), size_t(d + 1 < depth ? width + 1 : width)) << d;
    EXPECT_EQ(S(e->GetValue()), "t");
    EXPECT_EQ(S(e->Children()[width - 1].GetValue()), std::to_string(width - 1));
    if (d + 1 < depth)
      e = &e->Children()[width];
  }
}

// Well-formed documents against libxml2's reading of them.
TEST(XMLTreeParser, TreesMatchXmllint) {
  ORV_REQUIRE_TOOL("xmllint");
  const char* documents[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><n>1</n><n>2</n></r>",
      "<r b=\"2\" a=\"x&amp;y\"><c d='q&quot;'>v&lt;w&gt;</c></r>",
      "<list><item><name>a</name><value>caf\xc3\xa9</value></item><item></item></list>",
      "<r><![CDATA[a<b&c]]></r>",
      "<r z=\"1\" m=\"2\" a=\"3\"><x>1</x><x>2</x></r>",
  };
  TempFolder dir;
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    WriteFile(dir.File("doc.xml"), document);
    std::string expected = CheckedOutput("xmllint --c14n " + ShellQuote(dir.File("doc.xml")));
    std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(TextRef(document));
    EXPECT_EQ(Canonical(*root), expected);
  }
}

}  // namespace orv::xml
