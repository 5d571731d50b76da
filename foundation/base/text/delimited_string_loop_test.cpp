#include "foundation/base/text/delimited_string_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::base {

namespace {

std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

std::vector<std::string> Items(const std::string& list, unsigned char separator = ';',
                               const std::string& fallback = "") {
  DelimitedStringLoop loop;
  const auto* p = reinterpret_cast<const UTF8::Unit*>(list.data());
  const auto* d = reinterpret_cast<const UTF8::Unit*>(fallback.data());
  loop.Start(UStringRef<UTF8>(p, p + list.size()), separator,
             UStringRef<UTF8>(d, d + fallback.size()));
  std::vector<std::string> items;
  for (; loop.HasItems(); loop.Next())
    items.push_back(Text(loop.GetStringItem()));
  return items;
}

using List = std::vector<std::string>;

TEST(DelimitedStringLoop, Items) {
  struct Case {
    const char* list;
    List items;
  } cases[] = {
      {"a; b ;;c", {"a", "b", "", "c"}},
      {"a;", {"a"}},
      {"  sha256 ; sha1  ", {"sha256", "sha1"}},
      {"", {}},
      {" \t\r\n", {}},
      {";a", {"", "a"}},
      {"a\t;b", {"a\t", "b"}},  // only blanks are dropped before a separator
      {"a ;  ; b", {"a", "", "b"}},
      {"one", {"one"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Items(c.list), c.items) << c.list;
  EXPECT_EQ(Items("x,y , z", ','), (List{"x", "y", "z"}));
  EXPECT_EQ(Items("x;y", ','), (List{"x;y"}));
}

TEST(DelimitedStringLoop, DefaultsAndCollecting) {
  EXPECT_EQ(Items("  ", ';', "d1;d2"), (List{"d1", "d2"}));
  EXPECT_EQ(Items("given", ';', "d1;d2"), (List{"given"}));

  DelimitedStringLoop fresh;
  EXPECT_FALSE(fresh.HasItems());
  fresh.StartCommon(';', U8("p;q"));
  std::vector<CopiedUString<UTF8>> all = fresh.GetAllStringItems();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(Text(all[0].Ref()), "p");
  EXPECT_EQ(Text(all[1].Ref()), "q");
  EXPECT_FALSE(fresh.HasItems());
  EXPECT_EQ(fresh.GetStringItem().SizeInUnits(), 0u);
}

TEST(DelimitedStringLoop, Examples) {
  DelimitedStringLoop loop;
  loop.Start(U8(" sha256 ; sha1 "), ';');
  std::vector<std::string> names;
  for (; loop.HasItems(); loop.Next())
    names.push_back(Text(loop.GetStringItem()));
  EXPECT_EQ(names, (List{"sha256", "sha1"}));
}

}  // namespace

}  // namespace orv::base
