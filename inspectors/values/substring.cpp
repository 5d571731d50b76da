#include "inspectors/values/substring.h"

#include "base/text/text_ops.h"

inspector_string substring::GetInspectorString() const {
  return inspector_string(MakeUString(Ref()));
}

inspector_string substring::FullText() const {
  return inspector_string(MakeUString(Text().Ref()));
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, const substring& x) {
  Fingerprint_Byte_Range(&fingerprinter, x.Text().begin(), x.Text().end());
  std::uint64_t first = x.FirstCharacter();
  std::uint64_t length = x.ByteLength();
  Fingerprint_Byte_Range(&fingerprinter, &first, &first + 1);
  Fingerprint_Byte_Range(&fingerprinter, &length, &length + 1);
  return fingerprinter;
}

substring preceding_text(const substring& x) {
  std::uint64_t firstByte = std::uint64_t(x.Begin() - x.Text().begin());
  return substring(x.Text(), 0, x.FirstCharacter(), 0, firstByte);
}

substring following_text(const substring& x) {
  UStringRef<UTF8> whole = x.Text().Ref();
  std::uint64_t endByte = std::uint64_t(x.End() - whole.begin());
  UStringRef<UTF8> after(x.End(), whole.end());
  return substring(x.Text(), x.EndCharacter(), x.EndCharacter() + CharLength(after), endByte,
                   whole.SizeInUnits());
}

inspector_string AsString(const substring& x) {
  return x.GetInspectorString();
}

substring AsSubString(const substring& x) {
  return x;
}
