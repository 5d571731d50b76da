/*
 * Takes an st_mode word apart with shifts and masks and renders it as text. A mode yields one
 * mode_mask per class, and the mask readers test single bits of that. The text forms build an
 * ASCII std::string first and convert it through Text. Nothing here keeps state, so calls may come
 * in any order.
 */
#include "inspectors/files/mode.h"

#include <string>

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

inspector_string Text(const std::string& text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  return inspector_string(MakeUString(UStringRef<UTF8>(p, p + text.size())));
}

// Tests just the low three bits, so callers shift a class down without masking it. The special bit
// changes the execute letter alone: 01755 ends in "r-t", 01644 in "r-T".
void AppendClass(std::string& out, std::uint32_t bits, bool special, char small, char capital) {
  out += (bits & 4) != 0 ? 'r' : '-';
  out += (bits & 2) != 0 ? 'w' : '-';
  bool execute = (bits & 1) != 0;
  if (special)
    out += execute ? small : capital;
  else
    out += execute ? 'x' : '-';
}

}  // namespace

boolean setuid_of_mode(const mode& m) {
  return (m.Bits() & 04000) != 0;
}
boolean setgid_of_mode(const mode& m) {
  return (m.Bits() & 02000) != 0;
}
boolean sticky_of_mode(const mode& m) {
  return (m.Bits() & 01000) != 0;
}
// Higher bits may remain after the shift; the mode_mask constructor cuts them off: 0104755 >> 6 is
// 01047, which becomes 7.
mode_mask usermask_of_mode(const mode& m) {
  return mode_mask(m.Bits() >> 6);
}
mode_mask groupmask_of_mode(const mode& m) {
  return mode_mask(m.Bits() >> 3);
}
mode_mask othermask_of_mode(const mode& m) {
  return mode_mask(m.Bits());
}
boolean read_of_mask(const mode_mask& k) {
  return (k.Bits() & 4) != 0;
}
boolean write_of_mask(const mode_mask& k) {
  return (k.Bits() & 2) != 0;
}
boolean execute_of_mask(const mode_mask& k) {
  return (k.Bits() & 1) != 0;
}

inspector_string AsString(const mode& m) {
  std::uint32_t b = m.Bits();
  std::string out;
  AppendClass(out, b >> 6, (b & 04000) != 0, 's', 'S');
  AppendClass(out, b >> 3, (b & 02000) != 0, 's', 'S');
  AppendClass(out, b, (b & 01000) != 0, 't', 'T');
  return Text(out);
}

inspector_string AsOctalString(const mode& m) {
  std::uint32_t b = m.Bits();
  std::string out;
  // Starts at the special bits; & 7 drops the file-type bits above them, so 0100644 gives "0644"
  // with its leading zero.
  for (int shift = 9; shift >= 0; shift -= 3)
    out += char('0' + ((b >> shift) & 7));
  return Text(out);
}

integer AsInteger(const mode_mask& k) {
  return integer(k.Bits());
}

inspector_string AsString(const mode_mask& k) {
  std::string out;
  AppendClass(out, k.Bits(), false, 'x', 'x');
  return Text(out);
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, const mode& m) {
  std::uint32_t bits = m.Bits();
  Fingerprint_Byte_Range(&fingerprinter, &bits, &bits + 1);
  return fingerprinter;
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, const mode_mask& k) {
  std::uint8_t bits = k.Bits();
  Fingerprint_Byte_Range(&fingerprinter, &bits, &bits + 1);
  return fingerprinter;
}

}  // namespace orv::file_inspectors
