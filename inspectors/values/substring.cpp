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
  return substring(x.Text(), 0, x.FirstCharacter());
}

substring following_text(const substring& x) {
  return substring(x.Text(), x.EndCharacter(), CharLength(x.Text().Ref()));
}

inspector_string AsString(const substring& x) {
  return x.GetInspectorString();
}

substring AsSubString(const substring& x) {
  return x;
}
