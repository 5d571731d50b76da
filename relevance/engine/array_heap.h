#pragma once
// ArrayHeap: an in-place heap sort that allocates nothing.
//
// The type registry rebuilds all of its tables at every validation; sorting them in place
// keeps that free of extra memory. The sort is not stable: callers that need a defined
// order among equal keys add a tie-break to the compare function (the registry uses the
// position of each entry's accessor, which follows registration order).
//
// compare(a, b) answers negative, zero or positive. Afterwards the array is ascending.
//
// Example:
//   int v[] = {3, 1, 2};
//   HeapSort(v, 3, [](int a, int b) { return a - b; });   // 1 2 3

#include <cstdint>
#include <utility>

namespace orv::relevance_engine {

template <class T, class Compare>
class ArrayHeap {
 public:
  // The heap is numbered from 1: element i lives at array[i - 1].
  ArrayHeap(T* array, std::uint32_t count, Compare compare)
      : array_(array), count_(count), compare_(std::move(compare)) {}

  void Sort() {
    for (std::uint32_t i = count_ / 2; i >= 1; --i)
      Sink(i);
    while (count_ > 1) {
      T top = std::move(At(1));
      At(1) = std::move(At(count_));
      --count_;
      if (count_ > 1)
        Sink(1);
      At(count_ + 1) = std::move(top);
    }
  }

 private:
  void Sink(std::uint32_t i) {
    T x = std::move(At(i));
    // 64-bit child index: 2i cannot wrap for any 32-bit count.
    std::uint64_t j = 2 * std::uint64_t{i};
    while (j <= count_) {
      if (j < count_ && compare_(At(j), At(j + 1)) < 0)
        ++j;
      if (compare_(x, At(j)) >= 0)
        break;
      At(i) = std::move(At(j));
      i = static_cast<std::uint32_t>(j);
      j = 2 * std::uint64_t{i};
    }
    At(i) = std::move(x);
  }

  // Element i of the heap, counted from 1.
  T& At(std::uint64_t i) { return array_[i - 1]; }

  T* array_;
  std::uint32_t count_;
  Compare compare_;
};

template <class T, class Compare>
void HeapSort(T* array, std::uint32_t count, Compare compare) {
  if (count > 1)
    ArrayHeap<T, Compare>(array, count, std::move(compare)).Sort();
}

}  // namespace orv::relevance_engine
