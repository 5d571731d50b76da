#include "relevance/types/reflection_support.h"

#include <cstdint>
#include <cstring>

#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;

ConstData NameText(const char* text) {
  if (text == nullptr)
    return ConstData();
  return ConstData(text, text + std::strlen(text));
}

bool SameText(ConstData bytes, const char* name) {
  return bytes == NameText(name);
}

bool SameText(const inspector_string& value, const char* name) {
  return SameText(value.Bytes(), name);
}

inspector_string JoinInArena(std::initializer_list<ConstData> pieces) {
  std::uint64_t total = 0;
  for (ConstData piece : pieces)
    total += piece.Length();
  auto buffer = static_cast<unsigned char*>(Allocate_Inspector_Memory(total));
  unsigned char* at = buffer;
  for (ConstData piece : pieces) {
    if (piece.Length() != 0)
      std::memcpy(at, piece.begin(), piece.Length());
    at += piece.Length();
  }
  return AsInspectorString(ConstData(buffer, at));
}

}  // namespace orv::types
