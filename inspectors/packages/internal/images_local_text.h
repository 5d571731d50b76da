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
  base::UStringRef<base::Local8Bit> ref(
      reinterpret_cast<const std::uint8_t*>(bytes.data()),
      reinterpret_cast<const std::uint8_t*>(bytes.data() + bytes.size()));
  try {
    base::AutoUString<base::UTF8> utf8 = base::UnixPlatform::ToUTF8(ref);
    (void)Transcode<base::UTF32>(utf8.Ref());
    return relevance_engine::inspector_string(std::move(utf8));
  } catch (const base::UnixPlatform::MultiByteToWideConvertError&) {
    throw base::NoSuchObject();
  } catch (const base::InvalidTextEncoding&) {
    throw base::NoSuchObject();
  }
}

}  // namespace orv::packages
