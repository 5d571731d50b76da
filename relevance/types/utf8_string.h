#pragma once
// inspector_utf8_string: the relevance "utf8 string", a borrowed view of UTF-8 bytes that
// the value does not own. Only the type is registered: no property, cast or operator
// yields or takes it (the cast named "utf8 string" of binary strings gives an ordinary
// "string"). Destroying a value leaves the bytes alone; its fingerprint is its bytes, so
// equal bytes at different addresses fingerprint alike.
//
// The bytes must outlive the value.
//
// Example:
//   inspector_utf8_string s{bytes, 5};
//   Fingerprinter f;
//   f << s;

#include <cstdint>

#include "relevance/engine/evaluation_fingerprint.h"

namespace orv::types {

struct inspector_utf8_string {
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0;

  static const char* TypeName() { return "utf8 string"; }
};

inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const inspector_utf8_string& s) {
  Fingerprint_Byte_Range(&fingerprinter, s.data, s.data + s.length);
  return fingerprinter;
}

}  // namespace orv::types
