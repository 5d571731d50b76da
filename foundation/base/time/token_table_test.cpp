#include "foundation/base/time/token_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sorted by unsigned bytes: a prefix first, upper case before lower case,
// bytes above 0x7F last.
constexpr TokenTableAssociation<int> rows[] = {
    {"Z", 1},      {"a", 2},   {"ab", 3},
    {"abc", 4},    {"abd", 5}, {"b", 6},
    {"mar", 7},    {"may", 8}, {"\xC3\xA9t\xC3\xA9", 9},
    {nullptr, -1},
};

TEST(TokenTable, FindsEveryRowAndNothingElse) {
  TokenTable<int> table(rows);
  EXPECT_EQ(TokenTable<int>::Count(rows), 9u);
  EXPECT_EQ(table.Size(), 9u);
  EXPECT_TRUE(table.IsSorted());
  for (const auto& row : table) {
    const int* found = table.LookFor(ConstData(row.name, std::char_traits<char>::length(row.name)));
    ASSERT_NE(found, nullptr) << row.name;
    EXPECT_EQ(*found, row.value);
    EXPECT_EQ(found, &row.value);  // the row's own value, not a copy
  }
  struct Case {
    std::string key;
  } absent[] = {{""},    {"z"},    {"A"}, {"aa"},   {"abcd"},
                {"ma"},  {"mayo"}, {"c"}, {"\xC3"}, {std::string("ab\0", 3)},
                {"\xFF"}};
  for (const Case& c : absent) {
    EXPECT_EQ(table.LookFor(ConstData(c.key.data(), c.key.size())), nullptr) << c.key;
    EXPECT_EQ(table[ConstData(c.key.data(), c.key.size())], -1) << c.key;
  }
  EXPECT_EQ(table[ConstData("may")], 8);
  EXPECT_EQ(table.Missing(), -1);
}

TEST(TokenTable, EmptyTableFindsNothing) {
  static constexpr TokenTableAssociation<const char*> none[] = {{nullptr, "default"}};
  TokenTable<const char*> table(none);
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(table.LookFor(ConstData("x")), nullptr);
  EXPECT_STREQ(table[ConstData("x")], "default");
}

// Usable as a constant: tables are made during static initialisation.
constexpr TokenTableAssociation<int> constantRows[] = {{"one", 1}, {"two", 2}, {nullptr, 0}};
constexpr TokenTable<int> constantTable(constantRows);
static_assert(constantTable.Size() == 2);
static_assert(constantTable.IsSorted());

TEST(TokenTable, ConstantTable) {
  EXPECT_EQ(constantTable[ConstData("two")], 2);
  EXPECT_EQ(constantTable[ConstData("three")], 0);
}

}  // namespace
