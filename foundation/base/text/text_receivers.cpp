/*
 * Grows the bytes held by UTF8StringBuilder and the target string of StringReceiver. Assignment
 * and append accept views into the builder's own bytes, which are copied aside before the vector
 * changes. StringReceiver writes through a borrowed pointer, so a target must be bound before
 * Start.
 */
#include "foundation/base/text/text_receivers.h"

#include <functional>

namespace orv::base {

namespace {

// Whether text views bytes inside v; vector's assign and insert may not be
// given ranges into the vector itself.
bool PointsInto(const std::vector<char>& v, const UStringRef<UTF8>& text) {
  if (v.empty() || text.SizeInUnits() == 0)
    return false;
  const char* p = reinterpret_cast<const char*>(text.begin());
  // std::less_equal orders pointers into different arrays consistently, where the built-in <= is
  // unspecified.
  std::less_equal<const char*> le;
  return le(v.data(), p) && le(p, v.data() + v.size());
}

}  // namespace

UTF8StringBuilder& UTF8StringBuilder::operator=(const UStringRef<UTF8>& text) {
  const char* p = reinterpret_cast<const char*>(text.begin());
  // Copying first keeps a view into bytes_ readable, and keeps the old bytes if the allocation
  // throws.
  std::vector<char> copy(p, p + text.SizeInUnits());
  bytes_.swap(copy);
  return *this;
}

UTF8StringBuilder& UTF8StringBuilder::operator+=(const UStringRef<UTF8>& text) {
  size_t n = text.SizeInUnits();
  if (n == 0)
    return *this;
  const char* p = reinterpret_cast<const char*>(text.begin());
  if (PointsInto(bytes_, text)) {
    std::vector<char> copy(p, p + n);
    bytes_.insert(bytes_.end(), copy.begin(), copy.end());
  } else {
    bytes_.insert(bytes_.end(), p, p + n);
  }
  return *this;
}

UStringRef<UTF8> UTF8StringBuilder::Ref() const {
  if (bytes_.empty())
    return UStringRef<UTF8>();
  const UTF8::Unit* p = reinterpret_cast<const UTF8::Unit*>(bytes_.data());
  return UStringRef<UTF8>(p, p + bytes_.size());
}

void StringReceiver::Start() {
  target_->clear();
}

void StringReceiver::Receive(ConstData d) {
  if (!d.IsEmpty())
    target_->append(reinterpret_cast<const char*>(d.Start()), d.Length());
}

}  // namespace orv::base
