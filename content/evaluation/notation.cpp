/*
 * Keeps one message's notation in memory and converts it to and from its fixed-layout record. The
 * setters change flags, dates and action state in place; Pack writes the fields at fixed offsets,
 * and Unpack and Transfer read them back, sharing TakeState for the part both take over. The
 * offsets in Pack have to agree with what the buffer's getters read. Dates lose their fraction of
 * a second on the way through a record.
 */
#include "content/evaluation/notation.h"

#include <cstring>
#include <string>

#include "trust/registry/site_services.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::base;

namespace {

// Whole seconds toward zero: what the packed form keeps of a date. A date outside what 32
// unsigned bits hold is clamped, so that it stays before or after every stored date.
std::uint32_t PackedSeconds(const Instant& t) {
  std::int64_t seconds = t.Microseconds() / 1000000;
  // The sign is tested on the microseconds because the division rounds toward zero: -1 microsecond
  // gives 0 seconds and would otherwise pass as in range. 1,999,999 microseconds is stored as 1.
  if (t.Microseconds() >= 0 && seconds <= 0xFFFFFFFFLL)
    return static_cast<std::uint32_t>(seconds);
  std::uint32_t clamped = t.Microseconds() < 0 ? 0u : 0xFFFFFFFFu;
  std::string line = "Notation date of " + std::to_string(t.Microseconds()) +
                     " microseconds lies outside the stored range and is stored as " +
                     std::to_string(clamped) + " seconds";
  const auto* p = reinterpret_cast<const std::uint8_t*>(line.data());
  SiteServices::The().ClientLog(UStringRef<UTF8>(p, p + line.size()));
  return clamped;
}

Instant UnpackedDate(std::uint32_t seconds) {
  return Instant(static_cast<std::int64_t>(seconds) * 1000000);
}

// The report sequence ends at byte 43, and Pack sets nothing in 44 to 47; the 56 raw bytes from
// here end at 103.
constexpr unsigned kActionStateOffset = 48;

}  // namespace

void ActionState::SetRelevant() {
  // The mask drops four bits and keeps the rest: 0x4C20 becomes 0x4421, so 0x800 goes while 0x4000
  // and 0x400 stay.
  actionFlags = static_cast<std::uint16_t>((actionFlags | 0x1) & 0x74FF);
  if (actionCode != 8)
    actionCode = 0;
  // With this counter at 0 the next CountStart counts a new run as well as a try; firstCounter
  // keeps its total.
  secondCounter = 0;
  thirdMoment = 0;
  fourthMoment = 0;
}

void ActionState::SetNewAction() {
  actionFlags = static_cast<std::uint16_t>((actionFlags & 0xF8) | 0x1);
  actionCode = 0;
  secondByte = 0;
  firstCounter = secondCounter = thirdCounter = fourthCounter = 0;
  word = 0;
  firstMoment = secondMoment = thirdMoment = 0;
}

NotationBuffer NotationBuffer5::ToNotationBuffer() const {
  NotationBuffer b;
  std::memcpy(b.bytes, bytes, sizeof bytes);
  std::memset(b.bytes + 44, 0, 4);
  return b;
}

Notation::Notation() : dateChanged(Instant::Now()) {}

Notation::Notation(const unsigned long long& id, const PersistentMessageLocationData& where)
    : contentId(id), dateChanged(Instant::Now()), location(where) {}

// Neither branch moves dateChanged; a caller going through CachedNotation::SettableNotation has
// had it set already. beenRelevant survives the false branch.
void Notation::SetRelevant(bool relevant) {
  if (relevant) {
    actionState.SetRelevant();
    location.flags |= MessageFlag::relevant | MessageFlag::beenRelevant;
    location.flags &= ~MessageFlag::userRead;
    dateTrue = Instant::Now();
  } else {
    location.flags &= ~MessageFlag::relevant;
    dateFalse = Instant::Now();
  }
}

void Notation::SetInTrash(bool inTrash) {
  Put(MessageFlag::inTrash, inTrash);
  dateFalse = inTrash ? Instant::Now() : Instant(0);
}

void Notation::Pack(NotationBuffer& buffer) const {
  buffer = NotationBuffer();
  buffer.Set<std::uint32_t>(0, location.flags);
  buffer.Set<std::uint32_t>(4, location.rangeBegin);
  buffer.Set<std::uint32_t>(8, location.rangeEnd);
  buffer.Set<std::uint32_t>(12, location.parentDistance);
  buffer.Set<std::uint64_t>(16, contentId);
  buffer.Set<std::uint32_t>(24, PackedSeconds(dateTrue));
  buffer.Set<std::uint32_t>(28, PackedSeconds(dateFalse));
  buffer.Set<std::uint32_t>(32, PackedSeconds(dateChanged));
  buffer.Set<std::uint32_t>(36, PackedSeconds(dateAnalyzed));
  buffer.Set<std::uint32_t>(40, reportSequence);
  std::memcpy(buffer.bytes + kActionStateOffset, &actionState, sizeof actionState);
}

void Notation::TakeState(const NotationBuffer& buffer) {
  dateTrue = UnpackedDate(buffer.DateSeconds(0));
  dateFalse = UnpackedDate(buffer.DateSeconds(1));
  dateChanged = UnpackedDate(buffer.DateSeconds(2));
  dateAnalyzed = UnpackedDate(buffer.DateSeconds(3));
  reportSequence = buffer.Get<std::uint32_t>(40);
  std::memcpy(&actionState, buffer.bytes + kActionStateOffset, sizeof actionState);
}

void Notation::Unpack(const NotationBuffer& buffer) {
  // Checked before the first assignment, so a throw leaves the notation as it was. Equal ends fail
  // too: 812 to 812 is empty.
  if (buffer.RangeBegin() >= buffer.RangeEnd())
    throw InvalidNotation();
  location.flags = buffer.Flags();
  location.rangeBegin = buffer.RangeBegin();
  location.rangeEnd = buffer.RangeEnd();
  location.parentDistance = buffer.ParentDistance();
  contentId = buffer.ContentId();
  TakeState(buffer);
}

void Notation::Transfer(const NotationBuffer& buffer) {
  // Of the location words only the flags are taken, so range and parent distance still place this
  // message.
  location.flags = buffer.Flags();
  TakeState(buffer);
}

}  // namespace orv::evaluation
