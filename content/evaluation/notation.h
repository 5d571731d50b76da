#pragma once

// Notation: the persistent state of one content message in memory (its flags word, the
// moments its relevance became true, false, changed and was analysed, the report sequence
// of its last reported change, its content id, the action engine's 56-byte action state
// and the four words that place the message in its file), and its packed forms
// NotationBuffer (104 bytes, trust/registry/notation_buffer.h) and NotationBuffer5
// (96 bytes, the earlier form without the last action-state word).
//
// Packing keeps every field bit for bit except the four notation dates, which are stored
// as whole seconds (the microsecond count divided by 1,000,000 toward zero) in 32 bits
// and read back as unsigned seconds. A date before 1970 is stored as 0 and one after the
// last second that fits (in 2106) as 0xFFFFFFFF, each with a client-log line: never
// wrapped into another date. The action state is copied raw to offsets 48..103.
//
// Failures: Unpack raises InvalidNotation (and changes nothing) for a buffer whose range
// begin is not below its range end, which includes the all-zero buffer a reader yields for
// a missing row. Nothing else throws.
//
// Threads: main thread only; plain values, no locks.
//
// Example:
//   Notation n(id, PersistentMessageLocationData{0x10, 0, 812, 0});
//   n.SetRelevant(true);                 // 0x108 set, 0x1 cleared, date true = now
//   NotationBuffer packed;
//   n.Pack(packed);
//   Notation back;
//   back.Unpack(packed);                 // same fields, dates in whole seconds

#include <cstdint>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/time/instant.h"
#include "trust/registry/notation_buffer.h"

namespace orv::evaluation {

// The flags word of a message (the index entry's and the notation's copy are the same
// word).
using MessageFlags = std::uint32_t;

namespace MessageFlag {
inline constexpr MessageFlags userRead = 0x1;
inline constexpr MessageFlags inTrash = 0x2;
inline constexpr MessageFlags analysis = 0x4;
inline constexpr MessageFlags relevant = 0x8;
inline constexpr MessageFlags leaf = 0x10;
inline constexpr MessageFlags complete = 0x20;
inline constexpr MessageFlags userNotify = 0x40;
inline constexpr MessageFlags urgent = 0x80;
inline constexpr MessageFlags beenRelevant = 0x100;
inline constexpr MessageFlags multiActionGroup = 0x200;
inline constexpr MessageFlags expired = 0x400;
inline constexpr MessageFlags failed = 0x800;
inline constexpr MessageFlags beenTargeted = 0x1000;
inline constexpr MessageFlags offer = 0x2000;
inline constexpr MessageFlags actionContent70 = 0x4000;
inline constexpr MessageFlags suppressReporting = 0x8000;
inline constexpr MessageFlags applicable = 0x10000;
inline constexpr MessageFlags becameApplicable = 0x20000;
inline constexpr MessageFlags failedValid = 0x40000;
inline constexpr MessageFlags includeApplicability = 0x80000;
inline constexpr MessageFlags beenReceived = 0x100000;
inline constexpr MessageFlags beenAccepted = 0x200000;
}  // namespace MessageFlag

// The part of an index entry kept with the notation.
struct PersistentMessageLocationData {
  MessageFlags flags = 0;
  std::uint32_t rangeBegin = 0;
  std::uint32_t rangeEnd = 0;
  std::uint32_t parentDistance = 0;
};

// The action engine's state of a message, carried raw (56 bytes, this field order, no
// padding). Only the operations below change it here.
struct ActionState {
  std::uint16_t actionFlags = 1;
  std::uint8_t actionCode = 0;
  std::uint8_t secondByte = 0;
  std::uint16_t firstCounter = 0;
  std::uint16_t secondCounter = 0;
  std::uint16_t thirdCounter = 0;
  std::uint16_t fourthCounter = 0;
  std::uint32_t word = 0;
  std::int64_t firstMoment = 0;
  std::int64_t secondMoment = 0;
  std::int64_t thirdMoment = 0;
  std::int64_t fourthMoment = 0;
  std::uint64_t lastWord = 0;

  // The run's fields by what they mean to the action engine.
  // Run count: the relevant periods in which the action started (one more with the first
  // start of a period).
  std::uint16_t RunCount() const { return firstCounter; }
  void SetRunCount(std::uint16_t count) { firstCounter = count; }
  // Try count: the starts of the current relevant period, 0 until it first starts (a new
  // relevant period sets it to 0).
  std::uint16_t TryCount() const { return secondCounter; }
  void SetTryCount(std::uint16_t count) { secondCounter = count; }
  // A start: the first of its relevant period counts a run, every one a try.
  void CountStart() {
    if (secondCounter == 0)
      ++firstCounter;
    ++secondCounter;
  }
  // Current line: the script line running; for a group leader the number (from 1) of the
  // group's current member.
  std::uint16_t CurrentLine() const { return thirdCounter; }
  void SetCurrentLine(std::uint16_t line) { thirdCounter = line; }
  // End line: the current line when the action last became inactive; for a group leader
  // the group marker (not 0 while the group runs).
  std::uint16_t EndLine() const { return fourthCounter; }
  void SetEndLine(std::uint16_t line) { fourthCounter = line; }
  // The exit code of the last run (valid with action flag 0x4000).
  std::int32_t ExitCode() const { return static_cast<std::int32_t>(word); }
  void SetExitCode(std::int32_t code) { word = static_cast<std::uint32_t>(code); }
  // Start time: the last start; end time: the last time the action became inactive; run
  // at: the time a scheduled run waits for (0: none).
  base::Instant StartTime() const { return base::Instant(firstMoment); }
  void SetStartTime(base::Instant t) { firstMoment = t.Microseconds(); }
  base::Instant EndTime() const { return base::Instant(secondMoment); }
  void SetEndTime(base::Instant t) { secondMoment = t.Microseconds(); }
  base::Instant RunAt() const { return base::Instant(thirdMoment); }
  void SetRunAt(base::Instant t) { thirdMoment = t.Microseconds(); }

  // The download gate's two fields: the distribution start it drew (the fourth moment; 0
  // while none is drawn, and again with each new relevant period) and the largest download
  // size it saw (the last word; 0 in a record of the earlier form).
  base::Instant DistributionStart() const { return base::Instant(fourthMoment); }
  void SetDistributionStart(base::Instant start) { fourthMoment = start.Microseconds(); }
  std::uint64_t LargestDownloadSize() const { return lastWord; }
  void SetLargestDownloadSize(std::uint64_t size) { lastWord = size; }

  // A new relevant period: sets flag 0x1, clears 0x100, 0x200, 0x800 and 0x8000; the
  // action code becomes 0 unless it is 8; the second counter and the third and fourth
  // moments become 0.
  void SetRelevant();
  // A new message: the flags keep their content-kind bits 3..7 and get bit 0; both code
  // bytes, the four counters, the word and the first three moments become 0; the fourth
  // moment and the last word stay.
  void SetNewAction();
};
static_assert(sizeof(ActionState) == 56, "the action state is packed raw at offset 48");

// A packed notation whose range is empty or reversed. Text: the class name.
class InvalidNotation : public base::DebuggableException {};

// The 96-byte earlier packed form: offsets 0..95 as in NotationBuffer.
struct NotationBuffer5 {
  unsigned char bytes[96] = {};
  // Every field at the same offset; bytes 44..47 and the last word become 0.
  registry::NotationBuffer ToNotationBuffer() const;
};

class Notation {
 public:
  // The format of stored notations a conversion reads: 0..4 legacy per-file layouts,
  // 5 NotationBuffer5, 6 the current layout.
  enum NotationBufferType : unsigned { type0, type1, type2, type3, type4, type5, type6 };

  // Content id 0, dates 0 but date changed = now, report sequence 0, a fresh action state,
  // flags and location 0.
  Notation();
  Notation(const unsigned long long& contentId, const PersistentMessageLocationData& location);
  ~Notation() = default;

  // Plain stores.
  void SetDateTrue(const base::Instant& t) { dateTrue = t; }
  void SetDateFalse(const base::Instant& t) { dateFalse = t; }
  void SetDateChanged(const base::Instant& t) { dateChanged = t; }
  void SetDateAnalyzed(const base::Instant& t) { dateAnalyzed = t; }
  void SetReportSequence(unsigned sequence) { reportSequence = sequence; }
  void SetPragleID(const unsigned long long& id) { contentId = id; }

  // Flag setters: true sets the bit, false clears it.
  void SetUserRead(bool on) { Put(MessageFlag::userRead, on); }
  void SetAnalysis(bool on) { Put(MessageFlag::analysis, on); }
  void SetLeaf(bool on) { Put(MessageFlag::leaf, on); }
  void SetUserNotify(bool on) { Put(MessageFlag::userNotify, on); }
  void SetMultiActionGroup(bool on) { Put(MessageFlag::multiActionGroup, on); }
  void SetExpired(bool on) { Put(MessageFlag::expired, on); }
  void SetFailed(bool on) { Put(MessageFlag::failed, on); }
  void SetOffer(bool on) { Put(MessageFlag::offer, on); }
  void SetActionContent70(bool on) { Put(MessageFlag::actionContent70, on); }
  void SetSuppressReporting(bool on) { Put(MessageFlag::suppressReporting, on); }
  void SetApplicable(bool on) { Put(MessageFlag::applicable, on); }
  void SetBecameApplicable(bool on) { Put(MessageFlag::becameApplicable, on); }
  void SetFailedValid(bool on) { Put(MessageFlag::failedValid, on); }
  void SetIncludeApplicability(bool on) { Put(MessageFlag::includeApplicability, on); }
  // These only set.
  void SetBeenTargeted() { Put(MessageFlag::beenTargeted, true); }
  void SetBeenReceived() { Put(MessageFlag::beenReceived, true); }
  void SetBeenAccepted() { Put(MessageFlag::beenAccepted, true); }
  // True: a new relevant period of the action state, 0x8 and 0x100 set, date true = now,
  // 0x1 cleared (unread again). False: 0x8 cleared, date false = now.
  void SetRelevant(bool relevant);
  // True also sets date false to now, false sets it to 0.
  void SetInTrash(bool inTrash);

  void Pack(registry::NotationBuffer& buffer) const;
  // InvalidNotation (nothing changed) unless range begin < range end.
  void Unpack(const registry::NotationBuffer& buffer);
  // Takes over another message's flags, dates, report sequence and action state; keeps this
  // notation's content id and location words. No range check.
  void Transfer(const registry::NotationBuffer& buffer);

  unsigned long long ContentId() const { return contentId; }
  const base::Instant& DateTrue() const { return dateTrue; }
  const base::Instant& DateFalse() const { return dateFalse; }
  const base::Instant& DateChanged() const { return dateChanged; }
  const base::Instant& DateAnalyzed() const { return dateAnalyzed; }
  unsigned ReportSequence() const { return reportSequence; }
  const ActionState& GetActionState() const { return actionState; }
  ActionState& GetActionState() { return actionState; }
  MessageFlags Flags() const { return location.flags; }
  const PersistentMessageLocationData& Location() const { return location; }

 private:
  void Put(MessageFlags bit, bool on) {
    location.flags = on ? (location.flags | bit) : (location.flags & ~bit);
  }
  // The dates, report sequence and action state of a packed notation.
  void TakeState(const registry::NotationBuffer& buffer);

  unsigned long long contentId = 0;
  base::Instant dateTrue;
  base::Instant dateFalse;
  base::Instant dateChanged;
  base::Instant dateAnalyzed;
  unsigned reportSequence = 0;
  ActionState actionState;
  PersistentMessageLocationData location;
};

}  // namespace orv::evaluation
