#pragma once

// Owned<T, Disposer>: the owner of one value that has no owner class of its own (a C
// library handle, a descriptor). Destroying it disposes a value that is not empty, by
// Disposer::Dispose(value); the empty value is a null pointer for pointer types and -1 for
// descriptors (int). Copying and assignment hand the value over and leave the source empty;
// assignment first disposes what the target held.
//
// Not locked: one thread at a time; handing it to another thread hands the value over.
//
// Example:
//   struct DisposeByClose { static void Dispose(int fd) { close(fd); } };
//   Owned<int, DisposeByClose> fd(open(path, O_RDONLY | O_CLOEXEC));
//   if (fd.IsEmpty()) return false;
//   read(fd.Get(), ...);            // closed when fd goes

#include <type_traits>
#include <utility>

namespace orv::base {

template <class T, class Disposer>
class Owned {
 public:
  static constexpr T Empty() {
    if constexpr (std::is_pointer_v<T>)
      return nullptr;
    else
      return T(-1);
  }

  Owned() = default;
  explicit Owned(T value) : value_(value) {}
  Owned(Owned& other) noexcept : value_(other.Release()) {}
  Owned(Owned&& other) noexcept : value_(other.Release()) {}
  Owned& operator=(Owned& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  Owned& operator=(Owned&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  ~Owned() { Reset(); }

  bool IsEmpty() const { return value_ == Empty(); }
  explicit operator bool() const { return !IsEmpty(); }
  T Get() const { return value_; }
  operator T() const { return value_; }

  // Gives the value up undisposed; the owner is empty afterwards.
  T Release() noexcept { return std::exchange(value_, Empty()); }
  // Disposes what is held (unless it is value itself) and takes value.
  void Reset(T value = Empty()) noexcept {
    T old = std::exchange(value_, value);
    if (old != Empty() && old != value)
      Disposer::Dispose(old);
  }

 private:
  T value_ = Empty();
};

}  // namespace orv::base
