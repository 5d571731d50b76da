#include "foundation/base/time/token_table.h"
#include "foundation/base/time/token_table_by_length.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace orv::base {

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

// Names of one length side by side, names sharing long prefixes, names of eight bytes and
// more (compared a word at a time), a prefix of another name, bytes above 0x7F.
constexpr TokenTableAssociation<int> fieldRows[] = {
    {"Z", 1},
    {"action-try-delay", 2},
    {"action-try-limit", 3},
    {"content-type", 4},
    {"site-context", 5},
    {"x-offer", 6},
    {"x-relevance-evaluation-period", 7},
    {"x-relevant-when", 8},
    {"x-relevant-whenever", 9},
    {"\xC3\xA9t\xC3\xA9", 10},
    {nullptr, -1},
};
constexpr TokenTableByLength<int, std::size(fieldRows)> byLength(fieldRows);

// Every key gives what the plain table gives: the row's own value or the terminator's.
TEST(TokenTableByLength, AnswersAsThePlainTable) {
  const TokenTable<int>& plain = byLength.Table();
  EXPECT_EQ(plain.Size(), 10u);
  std::vector<std::string> keys = {"",
                                   "z",
                                   "Content-Type",
                                   "content-typ",
                                   "content-typex",
                                   "site-contexu",
                                   "x-relevant-wheN",
                                   std::string("x-relevant-when\0", 16),
                                   "action-try-delaz",
                                   "\xC3\xA9t\xC3",
                                   std::string(64, 'x'),
                                   std::string(200, 'a')};
  for (const auto& row : plain) {
    const std::string name = row.name;
    keys.push_back(name);
    // One byte changed at each place, inside and after the first word.
    for (std::size_t at = 0; at < name.size(); ++at) {
      std::string other = name;
      other[at] = static_cast<char>(other[at] ^ 0x01);
      keys.push_back(other);
    }
  }
  for (const std::string& key : keys) {
    const ConstData k(key.data(), key.size());
    EXPECT_EQ(byLength.LookFor(k), plain.LookFor(k)) << key;
    EXPECT_EQ(byLength[k], plain[k]) << key;
  }
  for (const auto& row : plain)
    EXPECT_EQ(byLength.LookFor(ConstData(row.name, std::char_traits<char>::length(row.name))),
              &row.value);
}

// Names of the greatest length the table indexes, the last group: found, and keys of that
// length that are absent are not, nor is a key one byte longer.
constexpr TokenTableAssociation<int> longestRows[] = {
    {"x-a", 1},
    {"x-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 2},
    {"x-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", 3},
    {nullptr, -1},
};
constexpr TokenTableByLength<int, std::size(longestRows)> byLongest(longestRows);

TEST(TokenTableByLength, NamesOfTheGreatestLength) {
  static_assert(TokenTableByLength<int, 1>::longest == 63);
  const std::string a(longestRows[1].name), b(longestRows[2].name);
  ASSERT_EQ(a.size(), 63u);
  ASSERT_EQ(b.size(), 63u);
  EXPECT_EQ(byLongest.LookFor(ConstData(a.data(), a.size())), &longestRows[1].value);
  EXPECT_EQ(byLongest.LookFor(ConstData(b.data(), b.size())), &longestRows[2].value);
  for (const std::string& key : {std::string("x-") + std::string(61, 'c'), a.substr(0, 62) + "z",
                                 std::string(63, 'x'), a + "a", std::string("x-b")}) {
    EXPECT_EQ(byLongest.LookFor(ConstData(key.data(), key.size())), nullptr) << key;
    EXPECT_EQ(byLongest[ConstData(key.data(), key.size())], -1) << key;
  }
}

TEST(TokenTableByLength, EmptyTableFindsNothing) {
  static constexpr TokenTableAssociation<int> none[] = {{nullptr, 7}};
  static constexpr TokenTableByLength<int, 1> table(none);
  EXPECT_EQ(table.LookFor(ConstData("")), nullptr);
  EXPECT_EQ(table[ConstData("x")], 7);
}

}  // namespace

}  // namespace orv::base
