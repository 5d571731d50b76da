#pragma once
// Bytes that package files hold in the local 8-bit encoding as a relevance "string": no
// value (NoSuchObject) for bytes that are no text in that encoding. A UTF-8 locale copies
// the bytes unchecked, so they are checked here.

#include <cstdint>
#include <string_view>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/base/text/transcode.h"
#include "relevance/engine/inspector_string.h"

namespace orv::packages {

inline relevance_engine::inspector_string PackageLocalText(std::string_view bytes) {
  UStringRef<Local8Bit> ref(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            reinterpret_cast<const std::uint8_t*>(bytes.data() + bytes.size()));
  try {
    AutoUString<UTF8> utf8 = UnixPlatform::ToUTF8(ref);
    (void)Transcode<UTF32>(utf8.Ref());
    return relevance_engine::inspector_string(std::move(utf8));
  } catch (const UnixPlatform::MultiByteToWideConvertError&) {
    throw NoSuchObject();
  } catch (const InvalidTextEncoding&) {
    throw NoSuchObject();
  }
}

}  // namespace orv::packages
