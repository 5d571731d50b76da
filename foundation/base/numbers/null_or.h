#pragma once

// NullOr<T>: the system's optional value: either null or one T, held through a
// pointer to a separately allocated T.
//
// Contracts:
// - Copies are deep: copying or assigning makes a new T (none when null) and
//   frees the old one; assigning an object to itself does nothing. Moves hand
//   the allocation over and leave the source null.
// - Reset and destruction free the value.
// - *n and n-> require a value (check IsNull() first).
// - Equality: two nulls are equal, a null and a value are not, two values are
//   equal when their T values are. Ordering (NullOrLessThan): values compare
//   as T values, every value is less than null, two nulls are not less than
//   each other, so sorted lists put the values first and the nulls last.
// - Not locked; an object is used by one thread at a time. Null() is a
//   shared constant and may be read from any thread.
//
// Example:
//   NullOr<unsigned> none;
//   NullOr<unsigned> three(3u);
//   none.IsNull();                  // true
//   *three;                         // 3
//   three == NullOr<unsigned>(3u);  // true
//   NullOrLessThan(three, none);    // true: values before nulls

#include <memory>
#include <utility>

namespace orv::base {

template <class T>
class NullOr {
 public:
  // Null.
  NullOr() = default;
  explicit NullOr(const T& value) : value_(new T(value)) {}
  explicit NullOr(T&& value) : value_(new T(std::move(value))) {}
  NullOr(const NullOr& other) : value_(other.value_ ? new T(*other.value_) : nullptr) {}
  NullOr(NullOr&& other) noexcept = default;
  NullOr& operator=(const NullOr& other) {
    if (this != &other) {
      // The copy first: a throwing copy leaves this value as it was.
      std::unique_ptr<T> copy(other.value_ ? new T(*other.value_) : nullptr);
      value_ = std::move(copy);
    }
    return *this;
  }
  NullOr& operator=(NullOr&& other) noexcept = default;
  ~NullOr() = default;

  // The shared null.
  static const NullOr& Null() {
    static const NullOr null;
    return null;
  }

  bool IsNull() const { return value_ == nullptr; }
  // The value, or nullptr when null.
  const T* Get() const { return value_.get(); }
  T* Get() { return value_.get(); }
  const T& operator*() const { return *value_; }
  T& operator*() { return *value_; }
  const T* operator->() const { return value_.get(); }
  T* operator->() { return value_.get(); }

  // Frees the value; the object becomes null.
  void Reset() { value_.reset(); }

 private:
  std::unique_ptr<T> value_;
};

template <class T>
bool NullOrEqual(const NullOr<T>& a, const NullOr<T>& b) {
  if (a.IsNull() || b.IsNull())
    return a.IsNull() && b.IsNull();
  return *a == *b;
}

template <class T>
bool NullOrLessThan(const NullOr<T>& a, const NullOr<T>& b) {
  if (a.IsNull())
    return false;
  if (b.IsNull())
    return true;
  return *a < *b;
}

template <class T>
bool operator==(const NullOr<T>& a, const NullOr<T>& b) {
  return NullOrEqual(a, b);
}

template <class T>
bool operator!=(const NullOr<T>& a, const NullOr<T>& b) {
  return !NullOrEqual(a, b);
}

}  // namespace orv::base
