#pragma once

// MessageLocation: one entry of the message index (content/evaluation/advice_list.h): where
// one content message lies (its message file, its ordinal in the file, counted from 0, its
// byte range), its content id, its place among the messages around it (the distance back to
// the multipart message that contains it), the flags word the agent asks about most often,
// the fingerprint of its last relevance evaluation, the display flags, and the cached
// message header and cached notation made for it.
//
// The caches and the location point at each other: a cache sets the location's pointer
// when it makes an entry and clears it when the entry goes. Whoever moves a location in
// memory uses Transfer, which tells both cached entries their new creator. A location
// outlives its cached notation: whoever destroys locations releases their file's cached
// notations first (NotationCache::ReleaseAll); a cached message still in use when its
// location goes is detached from it and destroyed with its last reference.
//
// State changes (the setters below) keep the entry's flags word and the message's
// notation in step: each takes a reference to the notation, changes the notation only when
// its copy of the flag differs (so an unchanged notation is not rewritten), and always sets
// the entry's bit. Errors of the notation store pass through.
//
// Main thread only.

#include <cstdint>

#include "foundation/base/time/instant.h"
#include "content/evaluation/notation.h"
#include "relevance/engine/evaluation_interface.h"

namespace orv::registry {
class MessageFile;
}  // namespace orv::registry

namespace orv::evaluation {

class AdviceList;
class CachedMessage;
class CachedNotation;

// Why a relevance change is logged: it selects the wording of the client-log line.
enum RelevanceReason : std::uint32_t {
  kRelevanceEvaluated = 0,
  kRelevanceDeleted = 1,
  kRelevanceRestricted = 2,
  kRelevanceMonitoringAction = 3,
};

// Display flags of an entry (memory only).
namespace DisplayFlag {
inline constexpr std::uint8_t inDisplay = 0x1;
inline constexpr std::uint8_t initial = 0x4;
// A relevant message held back from the action engine.
inline constexpr std::uint8_t heldBack = 0x10;
// The same bit for an action the engine's list holds: the index does not hand it over
// again until the engine drops it or the message stops being relevant.
inline constexpr std::uint8_t inActionList = heldBack;
}  // namespace DisplayFlag

// The fingerprint that no evaluation yields: the next evaluation always runs.
inline constexpr relevance_engine::InspectionFingerprint kNoFingerprint{0, 1, 1, 1};

class MessageLocation {
 public:
  MessageLocation(registry::MessageFile& file, std::uint32_t ordinal,
                  const PersistentMessageLocationData& data, unsigned long long contentId = 0)
      : file_(&file), ordinal_(ordinal), data_(data), contentId_(contentId) {}
  MessageLocation(const MessageLocation&) = delete;
  MessageLocation& operator=(const MessageLocation&) = delete;
  // A cached message goes back to the message cache (detached when still in use).
  ~MessageLocation();

  registry::MessageFile& File() const { return *file_; }
  std::uint32_t Ordinal() const { return ordinal_; }
  const PersistentMessageLocationData& LocationData() const { return data_; }
  PersistentMessageLocationData& LocationData() { return data_; }
  MessageFlags Flags() const { return data_.flags; }
  bool Has(MessageFlags bits) const { return (data_.flags & bits) == bits; }
  std::uint32_t RangeBegin() const { return data_.rangeBegin; }
  std::uint32_t RangeEnd() const { return data_.rangeEnd; }
  void SetRangeEnd(std::uint32_t end) { data_.rangeEnd = end; }
  std::uint32_t ParentDistance() const { return data_.parentDistance; }
  unsigned long long ContentId() const { return contentId_; }
  const relevance_engine::InspectionFingerprint& Fingerprint() const { return fingerprint_; }
  void SetFingerprint(const relevance_engine::InspectionFingerprint& f) { fingerprint_ = f; }
  std::uint8_t DisplayFlags() const { return displayFlags_; }
  void SetDisplayFlags(std::uint8_t flags) { displayFlags_ = flags; }

  CachedNotation* GetCachedNotation() const { return notation_; }
  void SetNotation(CachedNotation* notation) { notation_ = notation; }
  CachedMessage* GetCachedMessage() const { return message_; }
  void SetMessage(CachedMessage* message) { message_ = message; }
  bool IsCached() const { return message_ != nullptr || notation_ != nullptr; }

  // The index that holds this entry (null for a location outside any index).
  AdviceList* List() const { return list_; }
  void SetList(AdviceList* list) { list_ = list; }

  // Takes over every field of another entry (which keeps none of the cache pointers) and
  // tells the cached message and notation that their creator moved here.
  void Transfer(MessageLocation& from);

  // ---- State changes (content/evaluation/message_state.cpp).
  void SetUserRead(bool on);
  void SetInTrash(bool on, bool unused);
  void SetAnalysis(bool on);
  void SetUserNotify(bool on);
  // Marks the message for the next report (also when it is marked already) and gives the
  // mark a new serial, so a report that carried the earlier state does not clear it
  // (content/evaluation/report_marks.h).
  void MarkForReport();
  // The serial of the last marking; 0: not marked since the index was made.
  std::uint64_t ReportMarkSerial() const { return reportMarkSerial_; }
  // index: this entry's position in the index; reason selects the client-log wording.
  void SetRelevant(bool relevant, std::uint32_t index, RelevanceReason reason);
  void SetMultiActionGroup(bool on);
  void SetExpired(bool on);
  void SetFailed(bool on);
  void SetFailedValid(bool on);
  void SetOffer(bool on);
  void SetIncludeApplicability(bool on);
  void SetActionContent70(bool on);
  void SetSuppressReporting(bool on);
  void SetApplicable(bool on);
  void SetBecameApplicable(bool on);
  void SetBeenTargeted();
  void SetBeenReceived();
  void SetBeenAccepted();
  // Stores the id in the entry (and the index's id look-up) and, when it differs, in the
  // notation.
  void SetPragleID(const unsigned long long& id);
  // Always changes the notation (its dates untouched but this one).
  void SetDateAnalyzed(const base::Instant& date);
  // The whole flags word of the entry; the notation is left alone.
  void PatchFlags(MessageFlags flags) { StoreFlags(flags); }

 private:
  friend class AdviceList;
  // The common pattern of the flag setters: notation changed only when its bit differs.
  void SetFlag(MessageFlags bit, bool on, void (Notation::*set)(bool));
  void SetOnly(MessageFlags bit, void (Notation::*set)());
  // Every change of the flags word goes through here, so that the index's counts of what
  // the content-item inspectors look for follow it.
  void StoreFlags(MessageFlags flags);

  registry::MessageFile* file_;
  std::uint32_t ordinal_;
  PersistentMessageLocationData data_;
  unsigned long long contentId_;
  relevance_engine::InspectionFingerprint fingerprint_ = kNoFingerprint;
  std::uint8_t displayFlags_ = DisplayFlag::initial;
  CachedMessage* message_ = nullptr;
  CachedNotation* notation_ = nullptr;
  AdviceList* list_ = nullptr;
  std::uint64_t reportMarkSerial_ = 0;
};

}  // namespace orv::evaluation
