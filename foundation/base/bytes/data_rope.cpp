/*
 * Walks the pieces of a rope in order, so that bytes move once, from each piece straight to the
 * destination.
 */
#include "foundation/base/bytes/data_rope.h"

namespace orv::base {

std::uint64_t TotalLength(ConstDataRopeReference rope) {
  std::uint64_t total = 0;
  for (const ConstData& piece : rope)
    total += piece.Length();
  return total;
}

Data operator<<(Data target, ConstDataRopeReference rope) {
  for (const ConstData& piece : rope)
    target = target << piece;
  return target;
}

Buffer& operator<<(Buffer& out, ConstDataRopeReference rope) {
  for (const ConstData& piece : rope)
    out << piece;
  return out;
}

std::string MakeString(ConstDataRopeReference rope) {
  std::string result;
  // With the total reserved first, the appends below never regrow the string.
  result.reserve(TotalLength(rope));
  for (const ConstData& piece : rope) {
    // An empty piece may have a null Start(), which append should not be given.
    if (!piece.IsEmpty())
      result.append(reinterpret_cast<const char*>(piece.Start()), piece.Length());
  }
  return result;
}

}  // namespace orv::base
