#pragma once

// TokenTable<T>: a constant keyword table searched by bisection. The system's
// keyword tables (reserved words of the small text languages, month and day
// names, header field names, MIME types, encoding aliases) are static arrays of
// rows written once in the source:
//
//   static constexpr TokenTableAssociation<int> rows[] = {
//       {"apr", 4}, {"aug", 8}, {"dec", 12},  // sorted by name, unsigned bytes
//       {nullptr, 0},                          // the terminator and its value
//   };
//   static constexpr TokenTable<int> months(rows);
//   const int* found = months.LookFor(ConstData("aug"));  // points at 8
//   int value = months[ConstData("may")];                  // 0: the terminator's
//
// Contracts:
// - The rows are sorted by name in unsigned byte order (a name that is a
//   prefix of another comes first) and end with a row whose name is null. The
//   table holds pointers into the rows: they must outlive it (static storage).
// - Names are compared with the key byte for byte; case matters, so callers
//   of a case-blind table lower the key first.
// - A table never changes after it is made; any number of threads may search
//   it at once. Nothing allocates.

#include <cassert>
#include <cstdint>

#include "foundation/base/bytes/data.h"

namespace orv::base {

template <typename T>
struct TokenTableAssociation {
  const char* name;  // NUL-terminated; null in the terminating row
  T value;
};

template <typename T>
class TokenTable {
 public:
  using Association = TokenTableAssociation<T>;

  // Counts the rows before the terminator.
  static constexpr std::uint32_t Count(const Association* rows) {
    std::uint32_t n = 0;
    while (rows[n].name != nullptr)
      ++n;
    return n;
  }

  explicit constexpr TokenTable(const Association* rows)
      : first_(rows), end_(rows + Count(rows)), missing_(&end_->value) {
    assert(IsSorted());
  }

  // The value of the row whose name equals key exactly, or null.
  constexpr const T* LookFor(ConstData key) const {
    std::uint32_t low = 0;
    std::uint32_t high = Size();
    while (low < high) {
      const std::uint32_t mid = (low + high) / 2;
      const int order = CompareName(first_[mid].name, key);
      if (order > 0)
        high = mid;
      else if (order < 0)
        low = mid + 1;
      else
        return &first_[mid].value;
    }
    return nullptr;
  }
  // The value for key, or the terminating row's value when key is absent.
  constexpr const T& operator[](ConstData key) const {
    const T* found = LookFor(key);
    return found != nullptr ? *found : *missing_;
  }

  constexpr std::uint32_t Size() const { return static_cast<std::uint32_t>(end_ - first_); }
  constexpr const Association* begin() const { return first_; }
  constexpr const Association* end() const { return end_; }
  // The value a failed lookup gives through operator[].
  constexpr const T& Missing() const { return *missing_; }

  // Rows in strictly ascending order (checked by assert when a table is made).
  constexpr bool IsSorted() const {
    for (const Association* row = first_; row + 1 < end_; ++row) {
      const char* a = row[0].name;
      const char* b = row[1].name;
      while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
      }
      if (static_cast<unsigned char>(*a) >= static_cast<unsigned char>(*b))
        return false;
    }
    return true;
  }

 private:
  // Negative, zero or positive as name orders before, equal to or after key,
  // by unsigned bytes; a proper prefix orders first.
  static constexpr int CompareName(const char* name, ConstData key) {
    const std::uint64_t length = key.Length();
    for (std::uint64_t i = 0;; ++i) {
      const auto a = static_cast<unsigned char>(name[i]);
      if (i == length)
        return a == 0 ? 0 : 1;
      if (a == 0)
        return -1;
      const unsigned char b = key[i];
      if (a != b)
        return a < b ? -1 : 1;
    }
  }

  const Association* first_;
  const Association* end_;  // the terminating row
  const T* missing_;
};

}  // namespace orv::base
