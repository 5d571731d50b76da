#pragma once

// AutoPtr<T>: a single owner of one object made with new. Copying the pointer hands the
// object over and leaves the source empty (so an AutoPtr can be returned, stored and passed
// on like a value while there is never more than one owner); destruction deletes the
// object. Used where ownership travels: a copied exception
// (foundation/base/errors/caught_exception.h) carried to another thread.
//
// Contracts: *p and p-> need an object (check IsNull() first). Not locked; an AutoPtr is
// used by one thread at a time, and handing it to another thread hands the object over.
//
// Example:
//   AutoPtr<Base> a(new Derived);
//   AutoPtr<Base> b(a);      // a is now empty
//   b->Work();
//   Base* raw = b.Release(); // b is empty; the caller deletes raw

#include <type_traits>
#include <utility>

namespace orv::base {

template <class T>
class AutoPtr {
 public:
  AutoPtr() noexcept = default;
  explicit AutoPtr(T* owned) noexcept : p_(owned) {}
  AutoPtr(AutoPtr& other) noexcept : p_(other.Release()) {}
  AutoPtr(AutoPtr&& other) noexcept : p_(other.Release()) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> AutoPtr(AutoPtr<U>& other)
  noexcept : p_(other.Release()) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> AutoPtr(AutoPtr<U>&& other)
  noexcept : p_(other.Release()) {}
  AutoPtr& operator=(AutoPtr& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  AutoPtr& operator=(AutoPtr&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  ~AutoPtr() { delete p_; }

  bool IsNull() const noexcept { return p_ == nullptr; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  T* Get() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  T* operator->() const noexcept { return p_; }

  // Gives the object up without deleting it; the pointer becomes empty.
  T* Release() noexcept { return std::exchange(p_, nullptr); }
  // Deletes the object held (unless it is `owned` itself) and takes `owned`.
  void Reset(T* owned = nullptr) noexcept {
    T* old = std::exchange(p_, owned);
    if (old != owned)
      delete old;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace orv::base
