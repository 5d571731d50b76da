#include "relevance/engine/tuple_strings.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

UStringRef<UTF8> Ref(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string Str(const UStringRef<UTF8>& r) {
  return std::string(r.begin(), r.end());
}

std::string Build(const std::vector<std::string>& members) {
  TupleStringBuilder builder;
  for (const std::string& m : members)
    builder.AppendMember(Ref(m));
  return Str(builder.Text().Ref());
}

std::vector<std::string> Read(const std::string& text) {
  std::vector<std::string> members;
  for (TupleStringIterator i = TupleStringBegin(Ref(text)); !i.AtEnd(); ++i)
    members.push_back(Str(*i));
  return members;
}

std::vector<std::string> ReadBackwards(const std::string& text) {
  // From the end position: the empty range after the text.
  TupleStringIterator i(Ref(text), UStringRef<UTF8>(Ref(text).end(), Ref(text).end()));
  std::vector<std::string> members;
  for (--i; !i.AtStart(); --i)
    members.insert(members.begin(), Str(*i));
  return members;
}

struct Case {
  std::vector<std::string> members;
  const char* written;
};

const Case kCases[] = {
    {{"1", "a, b", "x"}, "1, ( a, b ), x"},
    {{"(x)"}, "( (x) )"},
    {{"a)b"}, "(( a)b )"},
    {{"a(b"}, "( a(b ))"},
    {{"", "a"}, ", a"},
    {{"f(a, b)", "c"}, "f(a, b), c"},
    {{"()", ")(", "(("}, "( () ), (( )( )), ( (( )))"},
    {{"( x )", "y"}, "( ( x ) ), y"},
    {{"a, (b, c)", "d"}, "( a, (b, c) ), d"},
    {{"\xc3\xa9, \xc3\xa8"}, "( \xc3\xa9, \xc3\xa8 )"},
};

TEST(TupleStringBuilder, WritesAndReadsBack) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(Build(c.members), c.written);
    EXPECT_EQ(Read(c.written), c.members) << c.written;
    if (!c.members.front().empty()) {
      EXPECT_EQ(ReadBackwards(c.written), c.members) << c.written;
    }
  }
}

TEST(TupleStringBuilder, ClearForgetsMembers) {
  TupleStringBuilder builder;
  builder.AppendMember(U8("a"));
  EXPECT_TRUE(builder.HasMembers());
  builder.Clear();
  EXPECT_FALSE(builder.HasMembers());
  builder.AppendMember(U8("b"));
  EXPECT_EQ(Str(builder.Text().Ref()), "b");
}

TEST(TupleStringBuilder, AppendMemberTextWritesExactly) {
  TupleStringBuilder builder;
  builder.AppendMemberText(2, U8("x"), 0);
  builder.AppendMemberText(0, U8(""), 3);
  EXPECT_EQ(Str(builder.Text().Ref()), "(( x )))");
  EXPECT_FALSE(builder.HasMembers());
}

// Any members made of the special bytes round-trip.
TEST(TupleStringBuilder, RandomMembersRoundTrip) {
  std::mt19937 random(20240601);
  const char alphabet[] = {'(', ')', ',', ' ', 'a'};
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> members(1 + random() % 4);
    for (std::string& m : members) {
      m.resize(1 + random() % 6);
      for (char& c : m)
        c = alphabet[random() % sizeof alphabet];
      // A member beginning or ending in a blank next to a wrapping parenthesis reads back
      // the same; only an empty member at the end is indistinguishable from the end.
    }
    std::string text = Build(members);
    SCOPED_TRACE(text);
    EXPECT_EQ(Read(text), members) << text;
    EXPECT_EQ(ReadBackwards(text), members) << text;
  }
}

TEST(TupleStringIterator, RefusesBadText) {
  EXPECT_THROW(Read("1,2"), BadTupleString);
  EXPECT_THROW(UnwrapMember(U8("(a)")), BadTupleString);
  EXPECT_THROW(UnwrapMember(U8("()")), BadTupleString);
  EXPECT_THROW(Read("a)"), MismatchedParentheses);
  EXPECT_THROW(Read("(a"), MismatchedParentheses);
  EXPECT_THROW(LastWrappedMember(U8("a,b")), BadTupleString);
  EXPECT_THROW(LastWrappedMember(U8("a,")), BadTupleString);
  EXPECT_THROW(FirstWrappedMember(U8("a,")), BadTupleString);
}

TEST(TupleStringIterator, EmptyTextHasNoMembers) {
  EXPECT_TRUE(Read("").empty());
}

TEST(TupleStrings, IsSafe) {
  EXPECT_TRUE(IsSafe(ConstData("f(a, b)")));
  EXPECT_TRUE(IsSafe(ConstData("(x)")));
  EXPECT_TRUE(IsSafe(ConstData("")));
  EXPECT_FALSE(IsSafe(ConstData("a, b")));
  EXPECT_FALSE(IsSafe(ConstData("a)")));
  EXPECT_FALSE(IsSafe(ConstData(")(")));
  EXPECT_FALSE(IsSafe(ConstData("(a")));
}

TEST(TupleStrings, AsInspectorStringNormalises) {
  AutoUString<UTF8> text = MakeUString(U8("e\xcc\x81"));
  inspector_string s = AsInspectorString(text);
  EXPECT_EQ(std::string(s.Begin(), s.End()), "\xc3\xa9");
  EXPECT_EQ(s.EndCharacter(), 1u);
  EXPECT_EQ(s.FirstCharacter(), 0u);
  // The owner keeps its text.
  EXPECT_EQ(Str(text.Ref()), "e\xcc\x81");
}

// The examples of the header.
TEST(TupleStrings, Examples) {
  TupleStringBuilder b;
  b.AppendMember(U8("1"));
  b.AppendMember(U8("a, b"));
  EXPECT_EQ(Str(b.Text().Ref()), "1, ( a, b )");
  std::vector<std::string> seen;
  for (TupleStringIterator i = TupleStringBegin(b.Text()); !i.AtEnd(); ++i)
    seen.push_back(Str(*i));
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "a, b"}));
}

}  // namespace

}  // namespace orv::relevance_engine
