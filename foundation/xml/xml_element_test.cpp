/*
 * Checks the trees built from short documents: where text goes, which element an end tag closes,
 * which of several values or roots stays, and which input fails. Most tests parse through Tree and
 * read the result with the element's accessors. HasUTF8Encoding is called directly on hand-made
 * pairs, since tree building does not use it.
 */
#include "foundation/xml/xml_element.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base/errors/exception_pl.h"
#include "testing/foundation/test_support.h"

namespace orv::xml {

using namespace orv::base;
using namespace orv::xml;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

std::unique_ptr<XMLElement> Tree(const std::string& text) {
  return SimpleXML::ParseXMLToTree(TextRef(text));
}

TEST(XMLTree, TextIsJoinedAndKeptApartFromChildren) {
  auto root = Tree("<a>x<b>y</b>z</a>");
  EXPECT_EQ(S(root->Name()), "a");
  EXPECT_EQ(S(root->GetValue()), "xz");
  ASSERT_EQ(root->Children().size(), 1u);
  EXPECT_EQ(S(root->Children()[0].GetValue()), "y");

  // One space from each side of the child gives two in the parent: white space is neither trimmed
  // nor merged.
  auto spaced = Tree("<a> <b></b> </a>");
  EXPECT_EQ(S(spaced->GetValue()), "  ");
  EXPECT_TRUE(spaced->HasChildren());
  EXPECT_EQ(S(spaced->Children()[0].GetValue()), "");
}

TEST(XMLTree, EndTagsCloseByPositionAndTheLastRootWins) {
  // The "</c>" closes b, so "t" belongs to a.
  auto closed = Tree("<a><b></c>t</a>");
  EXPECT_EQ(S(closed->GetValue()), "t");
  ASSERT_EQ(closed->Children().size(), 1u);
  EXPECT_EQ(S(closed->Children()[0].Name()), "b");

  auto open = Tree("<a><b>");
  ASSERT_EQ(open->Children().size(), 1u);
  EXPECT_EQ(S(open->Children()[0].Name()), "b");

  EXPECT_EQ(S(Tree("<a></a><b></b>")->Name()), "b");
}

TEST(XMLTree, ALaterAttributeValueWins) {
  auto root = Tree("<a x=\"1\" x=\"2\" y='3'></a>");
  // The repeated x leaves one entry, which with y makes two; x sorts first, so begin() is x.
  ASSERT_EQ(root->Attributes().size(), 2u);
  EXPECT_EQ(S(root->Attributes().begin()->second.Ref()), "2");
}

TEST(XMLTree, ATextWithoutAnElementIsAFormatError) {
  // None of these texts causes a start event, so no root exists.
  for (const char* text : {"", "only text", "<?xml version=\"1.0\"?>", "<!-- c -->"})
    EXPECT_THROW(Tree(text), FormatError) << text;
}

TEST(XMLTree, TheDeclaredEncodingIsIgnored) {
  // Read as ISO-8859-1, the two bytes would be two characters and come back as four bytes of
  // UTF-8.
  auto root = Tree("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>");
  EXPECT_EQ(S(root->GetValue()), "\xC3\xA9");
}

TEST(XMLTree, HasUTF8EncodingReadsTheFirstEncodingPair) {
  XMLAttributePair version{SharedUString<UTF8>(U8("version")), SharedUString<UTF8>(U8("1.0"))};
  XMLAttributePair utf8{SharedUString<UTF8>(U8("Encoding")), SharedUString<UTF8>(U8("UTF-8"))};
  XMLAttributePair latin{SharedUString<UTF8>(U8("encoding")), SharedUString<UTF8>(U8("latin1"))};
  // The first match decides: the later latin1 pair is not reached here, and in the next check it
  // comes first and gives false.
  EXPECT_TRUE(SimpleXML::SAXParser::HasUTF8Encoding({&version, &utf8, &latin}));
  EXPECT_FALSE(SimpleXML::SAXParser::HasUTF8Encoding({&latin, &utf8}));
  EXPECT_FALSE(SimpleXML::SAXParser::HasUTF8Encoding({&version}));
}

TEST(XMLTree, XMLLoadTakesTheText) {
  auto root = Tree("<a>first&amp;second</a>");
  // Starts filled, to show that XMLLoad replaces the old text instead of appending to it.
  CopiedUString<UTF8> text(U8("old"));
  XMLLoad(*root, text);
  EXPECT_EQ(StringOf(text), "first&second");
}

TEST(XMLTree, AVeryDeepTreeIsBuiltAndFreedWithoutDeepRecursion) {
  std::string text;
  // No tag is closed, so each element becomes the child of the one before it. Counting the root as
  // 1, the walk below must reach 200000.
  for (int i = 0; i < 200000; ++i)
    text += "<a>";
  auto root = Tree(text);
  const XMLElement* e = root.get();
  int depth = 1;
  while (e->HasChildren()) {
    e = &e->Children()[0];
    ++depth;
  }
  EXPECT_EQ(depth, 200000);
  root.reset();  // must not exhaust the stack
}

}  // namespace

}  // namespace orv::xml
