#pragma once

// The rows of the option cache (foundation/settings/option_cache.h) and the four tables that hold
// them. The fixed part of every row (id, name, limits, default, value list, protected name) is
// constant data, built before any code runs (constant initialisation: no static
// initialisation order to mind). The changing part is a set of atomics, so that a read of a
// loaded row needs no lock:
//
//   loaded    false until the first read after a reload mark has stored a value
//   value     the cached value; numbers and booleans inline, texts and locations as a
//             pointer to an immutable value that the cache owns until it is destroyed
//
// Every store into a row (load, set, reload mark) is made under the cache's lock; readers
// that find a row loaded take the value without it (see option_cache.cpp).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/settings/option_ids.h"

namespace orv::settings {

namespace option_rows {

// A constant text with its length, for the views the cache hands out.
struct ConstantText {
  constexpr ConstantText(const char* t) : text(t), length(std::char_traits<char>::length(t)) {}
  base::UStringRef<base::UTF8> Ref() const {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    return base::UStringRef<base::UTF8>(p, p + length);
  }

  const char* text;
  std::size_t length;
};

// The allowed texts of a string option, in table order.
struct ValueList {
  const ConstantText* texts;
  std::size_t count;
};

// A text option's value, never changed once published.
struct StringValue {
  base::CopiedUString<base::UTF8> text;
  bool found = false;
};

struct FileLocationValue {
  files::FileLocation location;
  bool found = false;
};

}  // namespace option_rows

struct NumericOption {
  constexpr NumericOption(NumericOptionId i, const char* n, uint32_t low, uint32_t high,
                          uint32_t otherwise)
      : id(i), name(n), minimum(low), maximum(high), defaultValue(otherwise) {}

  const NumericOptionId id;
  const option_rows::ConstantText name;
  std::atomic<uint32_t> value{0};
  const uint32_t minimum;
  const uint32_t maximum;
  const uint32_t defaultValue;
  std::atomic<bool> loaded{false};
};

struct BooleanOption {
  constexpr BooleanOption(BooleanOptionId i, const char* n, bool otherwise)
      : id(i), name(n), defaultValue(otherwise) {}

  const BooleanOptionId id;
  const option_rows::ConstantText name;
  std::atomic<bool> value{false};
  const bool defaultValue;
  std::atomic<bool> loaded{false};
};

struct StringOption {
  constexpr StringOption(StringOptionId i, const char* n, const char* otherwise,
                         const option_rows::ValueList* allowed, const char* protectedAs)
      : id(i),
        name(n),
        allowedValues(allowed),
        defaultValue(otherwise),
        protectedName(protectedAs != nullptr ? protectedAs : "") {}

  const StringOptionId id;
  const option_rows::ConstantText name;
  // Null: nothing published yet, which reads as the empty text, not found.
  std::atomic<const option_rows::StringValue*> value{nullptr};
  // Null when any text is allowed.
  const option_rows::ValueList* const allowedValues;
  const option_rows::ConstantText defaultValue;
  std::atomic<bool> loaded{false};
  // Empty for every option whose value is not a secret.
  const option_rows::ConstantText protectedName;
};

struct FileLocationOption {
  constexpr FileLocationOption(FileLocationOptionId i, const char* n) : id(i), name(n) {}

  const FileLocationOptionId id;
  const option_rows::ConstantText name;
  std::atomic<const option_rows::FileLocationValue*> value{nullptr};
  // The default of every row is the empty location.
  std::atomic<bool> loaded{false};
};

extern NumericOption numericOptionArray[kNumericOptionCount];
extern BooleanOption booleanOptionArray[kBooleanOptionCount];
extern StringOption stringOptionArray[kStringOptionCount];
extern FileLocationOption fileLocationOptionArray[kFileLocationOptionCount];

}  // namespace orv::settings
