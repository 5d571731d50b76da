// A translation file of XORVClientUI: any bytes. Every entry read has a key that is not
// empty and holds no TAB or line end, a value without them, and is what a lookup of its key
// through the installed set answers (for a key listed twice, the one the set itself gives).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "programs/ui/translations.h"

using namespace orv::xorvclientui;
using namespace orv::base;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FormatFile file(std::string(reinterpret_cast<const char*>(data), size));
  FormatOverrideContext context;
  FormatOverrideScope active(file.Set(), context);
  auto has = [](const UStringRef<UTF8>& t, uint8_t c) {
    for (const uint8_t* p = t.begin(); p != t.begin() + t.SizeInUnits(); ++p)
      if (*p == c)
        return true;
    return false;
  };
  for (const FormatBinding& entry : file.Set().Entries()) {
    if (entry.first.SizeInUnits() == 0)
      abort();
    for (uint8_t c : {uint8_t('\t'), uint8_t('\r'), uint8_t('\n')})
      if (has(entry.first, c) || has(entry.second, c))
        abort();
    if (!context.HasOverride(entry.first))
      abort();
    UStringRef<UTF8> got = context.Override(entry.first);
    UStringRef<UTF8> own = file.Set().GetOverride(entry.first);
    if (got.begin() != own.begin() || got.SizeInUnits() != own.SizeInUnits())
      abort();
  }
  return 0;
}
