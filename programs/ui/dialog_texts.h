#pragma once

// The texts the dialogs hand to their widgets, in the local 8-bit encoding: built-in
// captions through the translations, and the agent's texts (titles, messages, previews).
//
// A caption the encoding cannot hold raises; a text from the agent is shown as
// "<Invalid String>" instead, so one bad title does not end the program.
//
// Example:
//   std::string ok = Translated(U8("OK"));
//   std::string title = Shown(request.title.Ref());

#include <string>

#include "foundation/base/format/format_override.h"
#include "foundation/base/text/local8bit.h"
#include "programs/ui/localized_strings.h"

namespace orv::xorvclientui {

// The local 8-bit text a widget shows, kept while it may show it (the Athena text widget
// does not copy its string).
using LocalText = std::string;

inline LocalText Local(const base::AutoUString<base::Local8Bit>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}
inline LocalText Local(const base::UStringRef<base::UTF8>& text) {
  return Local(base::UnixPlatform::MakeLocalString(text));
}
inline LocalText Shown(const base::UStringRef<base::UTF8>& text) {
  return Local(UnixPlatform::MakePlatformString(MakeUString(text)));
}
// The English caption, or the translation installed for exactly that text.
inline LocalText Translated(const base::UStringRef<base::UTF8>& key) {
  return Local(MakeUString(UFormat(key, key)).Ref());
}

}  // namespace orv::xorvclientui
