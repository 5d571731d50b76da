/*
 * Scans the bytes for one at or above 0x80; text without any is converted directly, other text
 * goes through NFC, and the byte overload wraps its range and forwards.
 */
#include "relevance/engine/as_inspector_string.h"

#include "foundation/base/text/icu_text.h"

namespace orv::relevance_engine {

using namespace orv::base;

inspector_string AsInspectorString(const UStringRef<UTF8>& text) {
  bool ascii = true;
  for (std::uint8_t byte : text)
    if (byte >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii)
    return inspector_string(MakeUString(text));
  return inspector_string(CanonicalNFC(text));
}

inspector_string AsInspectorString(ConstData bytes) {
  return AsInspectorString(UStringRef<UTF8>(bytes.begin(), bytes.end()));
}

}  // namespace orv::relevance_engine
