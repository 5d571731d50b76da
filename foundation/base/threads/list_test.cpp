#include "foundation/base/threads/list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orv::base {

namespace {

struct Item : ListNode {
  explicit Item(int v) : value(v) {}
  int value;
};

int ValueOf(ListNode* node) {
  return static_cast<Item*>(node)->value;
}

std::vector<int> Contents(const List& list) {
  std::vector<int> values;
  for (ListNode* node = list.First(); node != nullptr; node = node->Next()) {
    values.push_back(ValueOf(node));
  }
  // The backward links must agree with the forward ones.
  std::vector<int> backwards;
  for (ListNode* node = list.Last(); node != nullptr; node = node->Previous()) {
    backwards.insert(backwards.begin(), ValueOf(node));
  }
  EXPECT_EQ(values, backwards);
  EXPECT_EQ(values.size(), list.Count());
  return values;
}

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 5; ++i) {
      items.push_back(std::make_unique<Item>(i));
      list.Add(*items.back(), AfterEnd());
    }
  }
  void TearDown() override { list.RemoveAll(); }

  Item& At(int i) { return *items[i]; }

  List list;
  std::vector<std::unique_ptr<Item>> items;
};

TEST(List, AddPlacesNodes) {
  Item a(1), b(2), c(3), d(4), e(5);
  List list;
  list.Add(b, AfterEnd());
  list.Add(a, BeforeStart());
  list.Add(d, AfterEnd());
  list.Add(c, Before(), d);
  list.Add(e, After(), d);
  EXPECT_EQ(Contents(list), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(c.Owner(), &list);
  list.Remove(c);
  EXPECT_EQ(c.Owner(), nullptr);
  EXPECT_EQ(c.Next(), nullptr);
  EXPECT_EQ(c.Previous(), nullptr);
  EXPECT_EQ(Contents(list), (std::vector<int>{1, 2, 4, 5}));
  list.RemoveAll();
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(a.Owner(), nullptr);
}

TEST(List, EmptyList) {
  List list;
  EXPECT_EQ(list.Count(), 0u);
  list.RemoveAll();
  EXPECT_EQ(list.First(), nullptr);
  List::Loop loop(list);
  EXPECT_TRUE(loop.Done());
  EXPECT_EQ(loop.Current(), nullptr);
}

TEST(List, DestroyedNodeLeavesList) {
  List list;
  Item a(1), c(3);
  list.Add(a, AfterEnd());
  {
    Item b(2);
    list.Add(b, AfterEnd());
    list.Add(c, AfterEnd());
    EXPECT_EQ(list.Count(), 3u);
  }
  EXPECT_EQ(Contents(list), (std::vector<int>{1, 3}));
  {
    Item last(4);
    list.Add(last, AfterEnd());
  }
  EXPECT_EQ(list.Last(), &c);
  EXPECT_EQ(list.First(), &a);
  list.RemoveAll();
}

TEST(List, DestroyedListDetachesItsNodes) {
  Item a(1);
  {
    List list;
    list.Add(a, AfterEnd());
  }
  EXPECT_EQ(a.Owner(), nullptr);
  List other;
  other.Add(a, AfterEnd());  // a may join another list
  EXPECT_EQ(other.Count(), 1u);
  other.RemoveAll();
}

TEST_F(ListTest, RemovingCurrentContinuesWithSuccessor) {
  std::vector<int> seen;
  for (List::Loop loop(list); !loop.Done(); ++loop) {
    seen.push_back(ValueOf(loop.Current()));
    if (ValueOf(loop.Current()) == 2) {
      list.Remove(*loop.Current());
      EXPECT_EQ(loop.Current(), nullptr);
      EXPECT_FALSE(loop.Done());
      EXPECT_EQ(loop.Next(), &At(3));
      EXPECT_EQ(loop.Previous(), &At(1));
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Contents(list), (std::vector<int>{0, 1, 3, 4}));
}

TEST_F(ListTest, RemovingEveryNodeVisitsEachOnce) {
  std::vector<int> seen;
  for (List::Loop loop(list); !loop.Done(); ++loop) {
    seen.push_back(ValueOf(loop.Current()));
    list.Remove(*loop.Current());
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(list.Empty());
}

TEST_F(ListTest, RemovingSavedSuccessorSkipsIt) {
  std::vector<int> seen;
  for (List::Loop loop(list); !loop.Done(); ++loop) {
    int v = ValueOf(loop.Current());
    seen.push_back(v);
    if (v == 1) {
      list.Remove(At(1));
      list.Remove(At(2));  // the gap's successor
      EXPECT_EQ(loop.Next(), &At(3));
      list.Remove(At(0));  // the gap's predecessor
      EXPECT_EQ(loop.Previous(), nullptr);
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 3, 4}));
}

TEST_F(ListTest, InsertionsAroundAGap) {
  Item ahead(10), behind(11);
  std::vector<int> seen;
  for (List::Loop loop(list); !loop.Done(); ++loop) {
    int v = ValueOf(loop.Current());
    seen.push_back(v);
    if (v == 2) {
      list.Remove(At(2));
      list.Add(ahead, Before(), At(3));  // before the saved successor: visited
      list.Add(behind, After(), At(1));  // after the saved predecessor: not visited
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 10, 3, 4}));
  EXPECT_EQ(Contents(list), (std::vector<int>{0, 1, 11, 10, 3, 4}));
}

TEST_F(ListTest, InsertionsAtTheEndsOfAGap) {
  // Remove everything in the loop's first step, then add at both ends.
  Item front(20), back(21);
  std::vector<int> seen;
  for (List::Loop loop(list); !loop.Done(); ++loop) {
    int v = ValueOf(loop.Current());
    seen.push_back(v);
    if (v == 0) {
      list.RemoveAll();
      list.Add(front, BeforeStart());  // behind the loop
      list.Add(back, AfterEnd());      // ahead of the loop
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 21}));
  list.RemoveAll();
}

TEST_F(ListTest, AddRelativeToLoop) {
  Item b1(30), a1(31), b2(32), a2(33);
  std::vector<int> seen;
  for (List::Loop loop(list); !loop.Done(); ++loop) {
    int v = ValueOf(loop.Current());
    seen.push_back(v);
    if (v == 1) {
      list.Add(b1, Before(), loop);  // before current: passed
      list.Add(a1, After(), loop);   // after current: next
    }
    if (v == 3) {
      list.Remove(At(3));
      list.Add(b2, Before(), loop);  // after saved predecessor: passed
      list.Add(a2, After(), loop);   // before saved successor: next
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 31, 2, 3, 33, 4}));
  EXPECT_EQ(Contents(list), (std::vector<int>{0, 30, 1, 31, 2, 32, 33, 4}));
}

TEST_F(ListTest, FinishedLoopStaysFinished) {
  List::Loop loop(list);
  while (!loop.Done())
    ++loop;
  Item late(40);
  list.Add(late, AfterEnd());
  EXPECT_TRUE(loop.Done());
  ++loop;
  EXPECT_TRUE(loop.Done());
  EXPECT_EQ(loop.Current(), nullptr);
}

TEST_F(ListTest, NestedLoopsEachAdjusted) {
  // An inner loop removes the successor of the node the outer loop stands on.
  std::vector<std::string> trace;
  for (List::Loop outer(list); !outer.Done(); ++outer) {
    if (outer.Current() == nullptr)
      continue;
    int v = ValueOf(outer.Current());
    for (List::Loop inner(list); !inner.Done(); ++inner) {
      if (inner.Current() == nullptr)
        continue;
      int w = ValueOf(inner.Current());
      if (w == v + 1)
        list.Remove(*inner.Current());
    }
    trace.push_back(std::to_string(v));
  }
  // 0 removes 1, 2 removes 3, 4 removes nothing.
  EXPECT_EQ(trace, (std::vector<std::string>{"0", "2", "4"}));
  EXPECT_EQ(Contents(list), (std::vector<int>{0, 2, 4}));
}

TEST(ListOf, DownCastFindsTheLink) {
  std::string x = "x", y = "y";
  ListLink<std::string> lx(&x), ly(&y);
  ListOf<std::string> list;
  list.Add(lx, AfterEnd());
  list.Add(ly, AfterEnd());
  std::vector<std::string> seen;
  for (List::Loop loop(list); !loop.Done(); ++loop) {
    ListLink<std::string>* link = ListOf<std::string>::DownCast(loop.Current());
    seen.push_back(*link->item);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(list.FirstLink(), &lx);
  list.RemoveAll();
}

}  // namespace

}  // namespace orv::base
