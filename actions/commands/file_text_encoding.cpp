#include "actions/commands/file_text_encoding.h"

#include "foundation/charsets/character_set.h"

namespace orv::commands {

using namespace orv::base;
using namespace orv::charsets;

namespace {

bool IsNamed(const IANANamedTextEncoding& encoding, const char* a, const char* b) {
  IANANamedTextEncoding normal = NormalizeIANAEncoding(encoding);
  return normal.Name() == a || normal.Name() == b;
}

// Drops a leading byte-order mark of the given width (2 or 4 bytes, either order).
void DropByteOrderMark(std::string& bytes, size_t width) {
  static const char* const kMarks2[] = {"\xFE\xFF", "\xFF\xFE"};
  static const std::string kMarks4[] = {std::string("\0\0\xFE\xFF", 4),
                                        std::string("\xFF\xFE\0\0", 4)};
  if (width == 2) {
    for (const char* mark : kMarks2)
      if (bytes.compare(0, 2, mark) == 0)
        return bytes.erase(0, 2), void();
  } else {
    for (const std::string& mark : kMarks4)
      if (bytes.compare(0, 4, mark) == 0)
        return bytes.erase(0, 4), void();
  }
}

}  // namespace

bool EncodeFileText(const UStringRef<UTF8>& text, const IANANamedTextEncoding& encoding,
                    bool specified, bool wantMark, bool substituteInvalid, std::string& out) {
  if (encoding.Length() == 0 || IsNamed(encoding, "utf-8", "utf8")) {
    out.clear();
    if (specified && wantMark)
      out = "\xEF\xBB\xBF";
    out.append(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
    return true;
  }
  CharacterSet set(std::string(encoding.Name()),
                   substituteInvalid ? CharacterSet::SubstituteInvalidCharacters
                                     : CharacterSet::StopOnInvalidCharacter,
                   true);
  AutoUString<Local8Bit> bytes;
  if (!set.ConvertFromUTF8(text, bytes).IsSuccess())
    return false;
  out.assign(reinterpret_cast<const char*>(bytes.begin()), bytes.SizeInUnits());
  if (!wantMark) {
    if (IsNamed(encoding, "utf-16", "utf16"))
      DropByteOrderMark(out, 2);
    else if (IsNamed(encoding, "utf-32", "utf32"))
      DropByteOrderMark(out, 4);
  }
  return true;
}

}  // namespace orv::commands
