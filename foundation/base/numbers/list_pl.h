#pragma once

// ListPL<T>: the portable layer's singly linked list. Values are appended at the end,
// walked with the list's own enumeration cursor, and sorted in place by a stable merge
// sort under the caller's comparison. The download cache sorts and walks lists of file
// items with it; the XML layer keeps attribute pairs in one.
//
// Contracts:
// - Each node owns a copy of its value; MakeEmpty() and the destructor destroy them all.
//   Lists are not copyable (the nodes have one owner).
// - The cursor names the node the enumeration delivers next. Append leaves it alone (a
//   walk that has run off the end stays there), Sort clears it (restart with ResetEnum),
//   except that lists of 0 or 1 element are left exactly as they are.
// - GetNext() with no node at the cursor throws NoMoreItemsException and changes nothing.
// - The comparison answers a positive number when its first argument orders after its
//   second. Elements that compare equal keep their list order.
//
// Threads: a list and its cursor belong to one thread at a time; even the const
// enumeration changes the cursor.
//
// Example:
//   ListPL<int> list;
//   list.Append(3); list.Append(1); list.Append(2);
//   list.Sort([](const int& a, const int& b) { return a - b; });
//   for (list.ResetEnum(); list.IsNext();) Use(list.GetNext());   // 1, 2, 3

#include <cstdint>
#include <memory>
#include <utility>

#include "foundation/base/errors/exception_pl.h"

namespace orv::base {

class NoMoreItemsException : public ExceptionPL {
 public:
  NoMoreItemsException() : ExceptionPL(U8("A ListPL iterator walked off the end of the list.")) {}
};

template <class T>
class ListPL {
 public:
  struct LinkedListItem {
    explicit LinkedListItem(const T& v) : value(v) {}
    LinkedListItem* next = nullptr;
    T value;
  };
  using Comparison = int (*)(const T&, const T&);

  ListPL() = default;
  ListPL(const ListPL&) = delete;
  ListPL& operator=(const ListPL&) = delete;
  virtual ~ListPL() { MakeEmpty(); }

  // The stored copy; the cursor is not touched.
  virtual T& Append(const T& value) {
    LinkedListItem* node = new LinkedListItem(value);
    if (last_ == nullptr)
      first_ = node;
    else
      last_->next = node;
    last_ = node;
    ++count_;
    return node->value;
  }

  int32_t GetLength() const { return count_; }

  virtual void ResetEnum() const { cursor_ = first_; }
  bool IsNext() const { return cursor_ != nullptr; }
  // The value at the cursor; the cursor moves on. NoMoreItemsException past the end.
  T& GetNext() const {
    if (cursor_ == nullptr)
      throw NoMoreItemsException();
    LinkedListItem* node = cursor_;
    cursor_ = node->next;
    return node->value;
  }

  void Sort(Comparison compare) {
    if (count_ < 2)
      return;
    const unsigned n = static_cast<unsigned>(count_);
    std::unique_ptr<LinkedListItem*[]> items(new LinkedListItem*[n]);
    std::unique_ptr<LinkedListItem*[]> scratch(new LinkedListItem*[n]);
    unsigned i = 0;
    for (LinkedListItem* node = first_; node != nullptr; node = node->next)
      items[i++] = node;
    MergeSort(items.get(), scratch.get(), 0, n - 1, compare);
    first_ = items[0];
    for (i = 0; i + 1 < n; ++i)
      items[i]->next = items[i + 1];
    last_ = items[n - 1];
    last_->next = nullptr;
    cursor_ = nullptr;
  }

  // Sorts items[lo..hi] (inclusive) with scratch, an array of the same size, as room.
  static void MergeSort(LinkedListItem** items, LinkedListItem** scratch, unsigned lo, unsigned hi,
                        Comparison compare) {
    if (hi <= lo)
      return;
    if (hi == lo + 1) {
      if (compare(items[lo]->value, items[hi]->value) > 0)
        std::swap(items[lo], items[hi]);
      return;
    }
    const unsigned mid = lo + (hi - lo) / 2;
    MergeSort(items, scratch, lo, mid, compare);
    MergeSort(items, scratch, mid + 1, hi, compare);
    for (unsigned k = lo; k <= hi; ++k)
      scratch[k] = items[k];
    unsigned left = lo, right = mid + 1, out = lo;
    while (left <= mid && right <= hi) {
      // Ties take the left run: that is what keeps the sort stable.
      if (compare(scratch[left]->value, scratch[right]->value) <= 0)
        items[out++] = scratch[left++];
      else
        items[out++] = scratch[right++];
    }
    while (left <= mid)
      items[out++] = scratch[left++];
    while (right <= hi)
      items[out++] = scratch[right++];
  }

  void MakeEmpty() {
    LinkedListItem* node = first_;
    while (node != nullptr) {
      LinkedListItem* next = node->next;
      delete node;
      node = next;
    }
    count_ = 0;
    first_ = last_ = nullptr;
    cursor_ = nullptr;
  }

 private:
  int32_t count_ = 0;
  LinkedListItem* first_ = nullptr;
  LinkedListItem* last_ = nullptr;
  mutable LinkedListItem* cursor_ = nullptr;
};

}  // namespace orv::base
