#pragma once

// IANANamedTextEncoding: the encoding tag of text whose encoding is known only at run time
// (a file read in a given character set, a "charset" of a message header). It is a small
// value holding the encoding's name: up to 48 bytes inline, always followed by two NUL
// bytes, so the name is also a C string. It never allocates, so every view and string of a
// named encoding carries its encoding by value.
//
// The name is copied as given (no case change, no trimming) and is not checked: whether a
// converter exists for it is found out only when one is opened. Two values compare equal
// when their names denote the same encoding after normalisation (lower case, and the IANA
// aliases of US-ASCII and ISO-8859-1 mapped to those names; "utf8" is not "utf-8"). The
// normalisation and the helpers built on it are in foundation/base/text/named_encoding.h.
//
// This header is included by foundation/base/text/ustring.h and so may include neither the byte
// ranges nor any exception header: the members that take or give a `ConstData`, and those
// that can throw, are defined in named_encoding.cpp; calling them needs
// foundation/base/bytes/data.h.
//
// Threads: values are immutable once built and may be read from any thread.
//
// Example:
//   IANANamedTextEncoding latin("Latin1");
//   latin.Name();                                     // "Latin1"
//   latin == IANANamedTextEncoding("ISO_8859-1");     // true
//   IANANamedTextEncoding(std::string(49, 'x'));      // throws ConstDataCapacityExceeded

#include <cstdint>
#include <string>
#include <string_view>

namespace orv::base {

class ConstData;

struct IANANamedTextEncoding {
  using Unit = uint8_t;
  static constexpr uint64_t kCapacity = 48;

  // The empty name.
  IANANamedTextEncoding() noexcept = default;
  // Each copies the name's bytes (a null pointer is the empty name) and throws
  // ConstDataCapacityExceeded, copying nothing, beyond 48 bytes.
  explicit IANANamedTextEncoding(ConstData name);
  explicit IANANamedTextEncoding(const char* name);
  explicit IANANamedTextEncoding(const std::string& name);

  // The stored bytes, as a byte range over this object.
  operator ConstData() const;
  std::string_view Name() const { return std::string_view(name_, size_t(length_)); }
  const char* CName() const { return name_; }  // NUL-terminated
  uint64_t Length() const { return length_; }

 private:
  void Assign(const char* bytes, uint64_t length);

  uint64_t length_ = 0;
  char name_[kCapacity + 2] = {};
};

// Same encoding after normalisation of both names; see foundation/base/text/named_encoding.h.
bool operator==(const IANANamedTextEncoding& a, const IANANamedTextEncoding& b);

}  // namespace orv::base
