/*
 * Holds a bounded set of inspection fingerprints for something side-lined and tells whether they
 * all still seem to hold; also converts a fingerprint to and from 16 bytes.
 */
#include "sites/registry/side_lined_state.h"

#include "base/bytes/big_endian.h"

void SideLinedState::AddInspectorFingerPrint(const InspectionFingerprint& fingerprint) {
  // Duplicates are looked for before the limit is checked, so a known fingerprint is accepted even
  // when the set is full.
  for (unsigned i = 0; i < count_; ++i)
    if (prints_[i] == fingerprint)
      return;
  if (count_ >= cMaxSideLinedPrints)
    throw SideLinedStateTooManyFingerprints();
  prints_[count_++] = fingerprint;
}

InspectionFingerprint SideLinedState::GetInspectionFingerprint(unsigned i) const {
  if (i >= count_)
    throw SideLinedStateBadIndex();
  return prints_[i];
}

bool SideLinedState::SeemsUnchanged(InspectorContext* context) const {
  // With nothing recorded there is no evidence of sameness, so the answer is false.
  if (count_ == 0)
    return false;
  for (unsigned i = 0; i < count_; ++i)
    if (!Fingerprint_Seems_Unchanged(&prints_[i], context))
      return false;
  return true;
}

ConstDataOfCapacity<16> Flatten(const InspectionFingerprint& f) {
  unsigned char bytes[16];
  const uint32_t words[4] = {f.path, f.sum, f.globals, f.check};
  // Most significant byte first: the word 0x01020304 becomes 01 02 03 04.
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b)
      bytes[4 * w + b] = static_cast<unsigned char>(words[w] >> (8 * (3 - b)));
  return ConstDataOfCapacity<16>(ConstData(bytes, sizeof bytes));
}

InspectionFingerprint ReadInspectionFingerprint(ConstBuffer& in) {
  // Checked up front, so a short buffer throws before any byte is consumed.
  if (in.RestLength() < 16)
    throw ConstDataTooSmall();
  uint32_t words[4] = {};
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b)
      words[w] = (words[w] << 8) | in.Get();
  return InspectionFingerprint{words[0], words[1], words[2], words[3]};
}
