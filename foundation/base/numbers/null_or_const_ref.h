#pragma once

namespace orv::base {

// NullOrConstRef<T>: an optional reference to a constant object: either null or a reference
// to a T someone else owns. Lookups return it for "the matching item, or none" without
// copying the item.
//
// Contracts: the referred object must outlive every NullOrConstRef to it. *r and r-> need
// a reference (check IsNull() first). Copies refer to the same object. Null() is one shared
// constant, readable from any thread.
//
// Example:
//   NullOrConstRef<Item> found = Find(items, name);
//   if (!found.IsNull()) Use(*found);
//   return NullOrConstRef<Item>::Null();

template <class T>
class NullOrConstRef {
 public:
  constexpr NullOrConstRef() noexcept = default;  // null
  constexpr NullOrConstRef(const T& object) noexcept : p_(&object) {}
  NullOrConstRef(const T&&) = delete;  // no reference to a temporary

  static const NullOrConstRef& Null() noexcept {
    static constexpr NullOrConstRef null;
    return null;
  }

  constexpr bool IsNull() const noexcept { return p_ == nullptr; }
  // The object, or nullptr when null.
  constexpr const T* Get() const noexcept { return p_; }
  constexpr const T& operator*() const noexcept { return *p_; }
  constexpr const T* operator->() const noexcept { return p_; }

 private:
  const T* p_ = nullptr;
};

}  // namespace orv::base
