#pragma once

// BigEndian<N, T>: an integer field written to or read from bytes as N big-endian bytes
// (N = 1, 2 or 4), most significant first, as network protocols and several stored formats
// lay them out.
//
//   buffer << BigEndian<4, unsigned>(value);       // writes 4 bytes, advances the buffer
//   rest = data << BigEndian<2, unsigned>(value);  // writes at the front of a range
//   cursor >> BigEndian<4, unsigned>(variable);    // reads 4 bytes, advances the cursor
//   rest = bytes >> BigEndian<4, unsigned>(variable);
//
// Only the low N bytes of the value are written. A read fills the variable only on success.
// Too little room to write raises DataTooSmall (a DataOverflow), too few bytes to read
// ConstDataTooSmall; in both cases nothing is written or consumed.
//
// A BigEndian built on a variable refers to it (read from when writing, filled when
// reading) and must not outlive it; one built on a constant or temporary holds a copy and
// can only be written.

#include <cassert>
#include <cstdint>
#include <type_traits>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::base {

// Fewer than N bytes of room to write into.
class DataTooSmall : public DataOverflow {};
// Fewer than N bytes left to read.
class ConstDataTooSmall : public DebuggableException {};

template <unsigned N, class T>
class BigEndian {
  static_assert(N == 1 || N == 2 || N == 4, "BigEndian fields are 1, 2 or 4 bytes");
  static_assert(std::is_integral_v<T> && sizeof(T) >= N);

 public:
  explicit BigEndian(T& variable) : target_(&variable) {}
  explicit BigEndian(const T& value) : value_(value) {}

  // Writes N bytes at out (which has room for them).
  void Put(unsigned char* out) const {
    const auto v = static_cast<std::make_unsigned_t<T>>(target_ ? *target_ : value_);
    for (unsigned i = 0; i < N; ++i)
      out[i] = static_cast<unsigned char>(v >> (8 * (N - 1 - i)));
  }
  // Reads N bytes at in into the variable.
  void Get(const unsigned char* in) const {
    assert(target_ != nullptr && "reading needs a variable");
    std::uint32_t v = 0;
    for (unsigned i = 0; i < N; ++i)
      v = (v << 8) | in[i];
    *target_ = static_cast<T>(v);
  }

 private:
  T* target_ = nullptr;
  T value_{};
};

template <unsigned N, class T>
Buffer& operator<<(Buffer& out, const BigEndian<N, T>& field) {
  if (out.RoomLength() < N)
    throw DataTooSmall();
  field.Put(out.Position());
  out.Advance(N);
  return out;
}

// Returns the rest of the range after the N bytes.
template <unsigned N, class T>
Data operator<<(Data out, const BigEndian<N, T>& field) {
  if (out.Length() < N)
    throw DataTooSmall();
  field.Put(out.Start());
  return Data(out.Start() + N, out.Start() + out.Length());
}

template <unsigned N, class T>
ConstBuffer& operator>>(ConstBuffer& in, const BigEndian<N, T>& field) {
  if (in.RestLength() < N)
    throw ConstDataTooSmall();
  field.Get(in.Position());
  in.Advance(N);
  return in;
}

// Returns the rest of the range after the N bytes.
template <unsigned N, class T>
ConstData operator>>(ConstData in, const BigEndian<N, T>& field) {
  if (in.Length() < N)
    throw ConstDataTooSmall();
  field.Get(in.Start());
  return ConstData(in.Start() + N, in.Start() + in.Length());
}

}  // namespace orv::base
