#pragma once
// The three value types the relevance language stands on.
//
//   world      the type "" : the root object of every expression. A property written
//              without "of" is a property of the world; its one value is never examined.
//   boolean    the type "boolean": one byte, 1 True and 0 False; the type of every
//              condition and relation. Its text is "True" or "False".
//   undefined  the type "undefined": no value of it is ever made. "null", "nil" and
//              "error" have it as their result type.
//
// The names are fixed: the type registry finds these types by name after linking.
//
// Functions (the getters of boolean_registration.cpp, callable by other modules):
//   boolean_of(result, text)  True for "true", False for "false" (ASCII case ignored, whole
//                             text, no trimming); false (and nothing stored) otherwise
//   asBoolean(text)           the same, NoSuchObject for any other text
//   asString(boolean)         "True" or "False"
//   MakeError(text)           throws UserDefinedInspectionError with the text (its first
//                             1024 bytes are kept)
//   NoResults(), AsString(undefined)   throw NoSuchObject
//
// Example:
//   boolean b = asBoolean(AsInspectorString(U8("TRUE")));   // True
//   asString(b) == AsInspectorString(U8("True"));           // True

#include <cstdint>

#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/registration_templates.h"

namespace orv::relevance_engine {

class inspector_string;

class world {
 public:
  static const char* TypeName() { return ""; }
};

class undefined {
 public:
  static const char* TypeName() { return "undefined"; }
};

class boolean {
 public:
  constexpr boolean() = default;
  constexpr boolean(bool value) : value_(value ? 1 : 0) {}  // NOLINT: bool in, bool out

  constexpr explicit operator bool() const { return value_ != 0; }
  // The stored byte (1 or 0).
  constexpr std::uint8_t Byte() const { return value_; }

  static const char* TypeName() { return "boolean"; }

  friend constexpr boolean operator==(boolean a, boolean b) { return a.value_ == b.value_; }

 private:
  std::uint8_t value_ = 0;
};

static_assert(sizeof(boolean) == 1);

// Feeds the value's one byte to the fingerprinter.
inline Fingerprinter& operator<<(Fingerprinter& fingerprinter, boolean value) {
  std::uint8_t byte = value.Byte();
  Fingerprint_Byte_Range(&fingerprinter, &byte, &byte + 1);
  return fingerprinter;
}

bool boolean_of(InspectorResult<boolean> result, const inspector_string& text);
boolean asBoolean(const inspector_string& text);
inspector_string asString(const boolean& value);
boolean booleanAsBoolean(const boolean& value);

boolean true_of();
boolean false_of();

[[noreturn]] undefined NoResults();
[[noreturn]] undefined MakeError(const inspector_string& text);
[[noreturn]] inspector_string AsString(const undefined& value);

}  // namespace orv::relevance_engine
