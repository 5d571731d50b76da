#include "foundation/base/numbers/list_pl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace orv::base {

namespace {

template <class T>
std::vector<T> Walk(const ListPL<T>& list) {
  std::vector<T> out;
  for (list.ResetEnum(); list.IsNext();)
    out.push_back(list.GetNext());
  return out;
}

int Ascending(const int& a, const int& b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

using Pair = std::pair<int, std::string>;
int ByNumber(const Pair& a, const Pair& b) {
  return a.first - b.first;
}

TEST(ListPL, EmptyList) {
  ListPL<int> list;
  EXPECT_EQ(list.GetLength(), 0);
  EXPECT_FALSE(list.IsNext());
  EXPECT_THROW(list.GetNext(), NoMoreItemsException);
  try {
    list.GetNext();
  } catch (const NoMoreItemsException& e) {
    EXPECT_STREQ(e.what(), "A ListPL iterator walked off the end of the list.");
  }
}

TEST(ListPL, AppendAndWalkInOrder) {
  ListPL<std::string> list;
  std::string& stored = list.Append("a");
  list.Append("b");
  list.Append("c");
  stored += "!";  // the reference is to the list's own copy
  EXPECT_EQ(list.GetLength(), 3);
  list.ResetEnum();
  EXPECT_EQ(list.GetNext(), "a!");
  EXPECT_EQ(list.GetNext(), "b");
  EXPECT_EQ(list.GetNext(), "c");
  EXPECT_FALSE(list.IsNext());
  EXPECT_THROW(list.GetNext(), NoMoreItemsException);
  EXPECT_EQ(list.GetLength(), 3);  // unchanged by the failed call
}

TEST(ListPL, SortClearsTheCursor) {
  ListPL<int> list;
  for (int v : {3, 1, 2})
    list.Append(v);
  list.ResetEnum();
  list.Sort(&Ascending);
  EXPECT_FALSE(list.IsNext());
  EXPECT_EQ(Walk(list), (std::vector<int>{1, 2, 3}));
  list.Append(4);  // last node is still linked right after sorting
  EXPECT_EQ(Walk(list), (std::vector<int>{1, 2, 3, 4}));
}

TEST(ListPL, SortIsStable) {
  ListPL<Pair> list;
  for (const Pair& p : std::vector<Pair>{{2, "a"}, {1, "b"}, {2, "c"}, {1, "d"}})
    list.Append(p);
  list.Sort(&ByNumber);
  EXPECT_EQ(Walk(list), (std::vector<Pair>{{1, "b"}, {1, "d"}, {2, "a"}, {2, "c"}}));
}

TEST(ListPL, SortMatchesStableSortOnRandomLists) {
  std::mt19937 random(7);
  for (int size : {2, 3, 5, 16, 17, 100, 1000}) {
    ListPL<Pair> list;
    std::vector<Pair> expected;
    for (int i = 0; i < size; ++i) {
      Pair p(int(random() % 10), std::to_string(i));
      list.Append(p);
      expected.push_back(p);
    }
    list.Sort(&ByNumber);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Pair& a, const Pair& b) { return a.first < b.first; });
    EXPECT_EQ(Walk(list), expected) << size;
  }
}

TEST(ListPL, SortOfOneElementKeepsTheCursor) {
  ListPL<int> list;
  list.Append(9);
  list.ResetEnum();
  list.Sort(&Ascending);
  ASSERT_TRUE(list.IsNext());
  EXPECT_EQ(list.GetNext(), 9);
}

TEST(ListPL, MakeEmptyStartsAfresh) {
  ListPL<std::string> list;
  for (int i = 0; i < 5; ++i)
    list.Append(std::string(100, char('a' + i)));  // heap values: leaks show under ASan
  list.ResetEnum();
  list.MakeEmpty();
  EXPECT_EQ(list.GetLength(), 0);
  EXPECT_FALSE(list.IsNext());
  list.Append("x");
  EXPECT_EQ(Walk(list), (std::vector<std::string>{"x"}));
}

}  // namespace

}  // namespace orv::base
