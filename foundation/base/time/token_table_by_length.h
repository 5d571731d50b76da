#pragma once

// TokenTableByLength<T, N>: a TokenTable (token_table.h) whose rows are also grouped by the
// length of their names, for tables looked up at a high rate with keys that mostly share
// long prefixes (the header fields of every message: "x-...", "action-..."), where
// bisection walks those prefixes a byte at a time at each step. A key is compared only with
// the rows of its own length, eight bytes at a time.
//
//   static constexpr TokenTableAssociation<unsigned> rows[] = {
//       {"content-type", 1}, {"x-offer", 2}, {nullptr, 0},
//   };
//   static constexpr TokenTableByLength<unsigned, std::size(rows)> fields(rows);
//   fields[ConstData("x-offer")];   // 2, as TokenTable<unsigned>(rows) gives it
//
// Contracts:
// - The rows are those of a TokenTable (sorted, ending with the null-named row, checked as
//   there) and must outlive the table; N counts them with the terminator, as std::size
//   does. Every answer equals that of the TokenTable over the same rows: the same pointer
//   into the rows, or the terminator's value.
// - Names are at most `longest` bytes (a longer one stops the constant evaluation that makes
//   the table); a longer key is absent.
// - Case matters, as in a TokenTable. A table never changes after it is made; any number of
//   threads may search it at once. Nothing allocates.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/base/bytes/data.h"
#include "foundation/base/time/token_table.h"

namespace orv::base {

template <typename T, std::size_t N>
class TokenTableByLength {
  static_assert(N >= 1, "the rows end with the terminating row");
  static_assert(N <= 0xFFFF, "row numbers are 16-bit");

 public:
  static constexpr std::size_t longest = 63;

  explicit constexpr TokenTableByLength(const TokenTableAssociation<T> (&rows)[N]) : table_(rows) {
    if (table_.Size() != N - 1)
      throw "the terminating row is not the last";  // stops the constant evaluation
    // Counting sort of the row numbers by name length; within a length, table order.
    std::uint16_t count[longest + 1] = {};
    for (std::size_t r = 0; r + 1 < N; ++r) {
      const std::size_t n = Length(rows[r].name);
      if (n > longest)
        throw "a name is longer than the table indexes";
      ++count[n];
    }
    std::uint16_t at = 0;
    for (std::size_t n = 0; n <= longest; ++n) {
      first_[n] = at;
      at = static_cast<std::uint16_t>(at + count[n]);
    }
    first_[longest + 1] = at;
    std::uint16_t next[longest + 1] = {};
    for (std::size_t n = 0; n <= longest; ++n)
      next[n] = first_[n];
    for (std::size_t r = 0; r + 1 < N; ++r)
      order_[next[Length(rows[r].name)]++] = static_cast<std::uint16_t>(r);
  }

  // The value of the row whose name equals key exactly, or null.
  constexpr const T* LookFor(ConstData key) const {
    const std::uint64_t n = key.Length();
    if (n > longest)
      return nullptr;
    const TokenTableAssociation<T>* rows = table_.begin();
    for (std::uint16_t k = first_[n]; k != first_[n + 1]; ++k) {
      const TokenTableAssociation<T>& row = rows[order_[k]];
      if (Same(row.name, key.Start(), n))
        return &row.value;
    }
    return nullptr;
  }
  // The value for key, or the terminating row's value when key is absent.
  constexpr const T& operator[](ConstData key) const {
    const T* found = LookFor(key);
    return found != nullptr ? *found : table_.Missing();
  }

  // The same rows as a plain TokenTable.
  constexpr const TokenTable<T>& Table() const { return table_; }

 private:
  static constexpr std::size_t Length(const char* name) {
    std::size_t n = 0;
    while (name[n] != '\0')
      ++n;
    return n;
  }

  // The n bytes of a name of n bytes against a key of n bytes, a word at a time (the last
  // word ending with the name, over bytes already compared): a library call costs more
  // than these short names.
  static constexpr bool Same(const char* name, const unsigned char* key, std::uint64_t n) {
    if (n >= 8 && !std::is_constant_evaluated()) {
      for (std::uint64_t i = 0;; i += 8) {
        if (i + 8 > n)
          i = n - 8;
        std::uint64_t a = 0, b = 0;
        std::memcpy(&a, name + i, 8);
        std::memcpy(&b, key + i, 8);
        if (a != b)
          return false;
        if (i + 8 == n)
          return true;
      }
    }
    for (std::uint64_t i = 0; i < n; ++i)
      if (static_cast<unsigned char>(name[i]) != key[i])
        return false;
    return true;
  }

  TokenTable<T> table_;
  // The rows of names of n bytes: order_[first_[n]] up to order_[first_[n + 1]].
  std::uint16_t first_[longest + 2] = {};
  std::uint16_t order_[N] = {};
};

}  // namespace orv::base
