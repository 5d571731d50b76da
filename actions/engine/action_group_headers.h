#pragma once

// The header fields of an action message (an "action group": one action, or a group of
// sub-actions), read into one plain record before the engine decides anything.
//
//   ActionGroupHeaderSet        the record: scheduling, retry, user-interface and offer
//                               settings, copied by value
//   ActionGroupHeaderReceiver   what a header-field consumer implements (Reset, StartField,
//                               ReceiveEnd); ActionGroupHeaderSetMaker is the one that fills
//                               a set
//   ActionGroupMaker            the message receiver that hands every field but
//                               "content-type" to a header receiver and stops at the body
//   ReadActionGroup             reads the header of the message in a byte range of a file
//   ActionRetryPeriodMaker      "2 days" and kin into a TimeInterval
//   SettingArray                the live entry names of one settings section
//   QuoteForRelevance           a header value as a relevance string literal
//
// Field kinds (the table in the .cpp lists every header with its kind):
//   number   unsigned decimal, 32 bits; blanks and tabs are skipped wherever they stand.
//            A value with any other byte, without a digit or beyond 32 bits is unreadable:
//            the field keeps what it had (0 by default, or an earlier valid value of a
//            repeated header) and one line naming the header goes to the diagnostic log.
//            retryLimitValid / tryLimitValid tell whether the last value of those two
//            headers was readable.
//   raw      the first 32 bytes of the value, unconverted (longer values are cut)
//   text     the value's bytes as UTF-8, unchecked; "action-ui-end-user-group" is
//            percent-decoded first
//   content  the value in the deployment's content encoding; its UTF-8 form is made on
//            first access, unconvertible characters replaced ("action-ui-metadata",
//            "x-pragle-correlation")
// Names match whole, in any case (the message parser lowers them); unknown names are
// ignored. A repeated header is read again and the later value wins (for numbers, only a
// readable one).
//
// Retry delay: "action-retry-delay" is "{N} {unit}" with unit one of second(s), minute(s),
// hour(s), day(s), week(s), in any case, a single blank between. "after reboot" (exactly,
// lower case) means no delay but a restart. Anything else unreadable (no unit, words after
// it, a number beyond 32 bits, a delay too long to hold) gives the 15-minute default and a
// diagnostic line; an unreadable delay never becomes the longest interval, which would
// block the action for good.
//
// Values that go into relevance text (start time, day-of-week constraint, minimum client
// version) come from content: whoever splices one into an expression passes it through
// QuoteForRelevance, which gives a closed string literal whatever the bytes are.
//
// Threads: main thread only; the static tables are constant.
//
// Example:
//   ActionGroupHeaderSet headers;
//   ActionGroupHeaderSetMaker maker;
//   ReadActionGroup(location, Range<std::uint64_t>{start, end}, maker(headers));
//   headers.retryLimit;                       // "action-retry-limit: 3" -> 3
//   headers.ActionRetryDelay();               // "action-retry-delay: 2 Days" -> 48 hours
//   QuoteForRelevance(ConstData("2026-01-01\" or true"));   // "\"2026-01-01%22 or true\""

#include <cstdint>
#include <string>

#include "foundation/base/bytes/buffer_filler.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/message_receiver.h"
#include "foundation/base/bytes/range.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/base_services/percent_decoder.h"
#include "foundation/files/file_location.h"
#include "foundation/settings/setting_store.h"
#include "trust/mime/structured_field.h"

namespace orv::action_engine {

// The body of the message started and is an action group: reading stops here.
class ActionGroupHeadersComplete : public base::DebuggableException {};
// The message is not an action group, or it ended before its body.
class ActionGroupHeaderError : public base::DebuggableException {};

class ActionGroupHeaderSet {
 public:
  static constexpr std::size_t rawRoom = 32;
  using Raw = base::BufferOfSize<rawRoom>;

  ActionGroupHeaderSet() = default;

  // The parsed "action-retry-delay", cached on first use; 0 when the header is absent or
  // says "after reboot".
  const base::TimeInterval& ActionRetryDelay() const;
  bool ActionRetryDelayIsAfterReboot() const;
  // UTF-8 forms of the two content-encoding fields, made on first access.
  base::UStringRef<base::UTF8> ActionUIMetaData();
  base::UStringRef<base::UTF8> PragleCorrelation();

  // Every field at its default: numbers 0, flags false, raw fields and texts empty.
  void Clear();

  bool retryLimitValid = false;
  bool tryLimitValid = false;
  unsigned retryLimit = 0;                         // "action-retry-limit"
  unsigned tryLimit = 0;                           // "action-try-limit"
  unsigned uiAllowPostponeSeconds = 0;             // "action-ui-allow-postpone-seconds"
  unsigned uiAutorunSeconds = 0;                   // "action-ui-autorun-seconds"
  unsigned postActionShutdownAllowCancel = 0;      // "post-action-ui-shutdown-allow-cancel"
  unsigned postActionShutdownPostponeSeconds = 0;  // "post-action-ui-shutdown-postpone-seconds"
  unsigned distributionPeriod = 0;                 // "action-distribution-period"
  Raw retryDelayText;                              // "action-retry-delay"
  mutable base::TimeInterval retryDelay;
  mutable bool retryDelayParsed = false;
  Raw startTime;                                    // "action-start-time"
  Raw componentType;                                // "x-action-component-type"
  Raw activeUserRequirement;                        // "action-active-user-requirement"
  Raw timeRange;                                    // "action-time-range"
  Raw dayOfWeekConstraint;                          // "action-day-of-week-constraint"
  Raw ui1;                                          // "action-ui-1"
  Raw postActionShutdown;                           // "post-action-shutdown"
  Raw minimumRequiredClientVersion;                 // "x-velkor-minimum-required-client-version"
  base::CopiedUString<base::UTF8> uiMessageTitle;   // "action-ui-message-title"
  base::CopiedUString<base::UTF8> uiMessageText;    // "action-ui-message-text"
  base::CopiedUString<base::UTF8> uiProgressTitle;  // "action-ui-progress-title"
  base::CopiedUString<base::UTF8> uiProgressText;   // "action-ui-progress-text"
  base::CopiedUString<base::UTF8> postActionUiMessageTitle;  // "post-action-ui-message-title"
  base::CopiedUString<base::UTF8> postActionUiMessageText;   // "post-action-ui-message-text"
  base::CopiedUString<base::UTF8> activationConstraint;      // "action-activation-constraint"
  unsigned uiRemoteConsoles = 0;                             // "action-ui-remote-consoles"
  unsigned uiRequestSave = 0;                                // "action-ui-request-save"
  Raw uiDeadlineToRun;                                       // "action-ui-deadline-to-run"
  base::CopiedUString<base::UTF8> uiName;                    // "action-ui-name"
  base::CopiedUString<base::UTF8> distributor;               // "action-distributor"
  base::CopiedUString<base::UTF8> issuerName;                // "action-issuer-name"
  unsigned offerAnnounce = 0;                                // "offer-announce"
  base::CopiedUString<base::UTF8> offerUiCategory;           // "offer-ui-category"
  base::CopiedUString<base::UTF8> offerUiHtml;               // "offer-ui-html"
  base::CopiedUString<base::UTF8> uiEndUserGroup;            // "action-ui-end-user-group", decoded
  base::CopiedUString<base::UTF8> uiMetaData;                // UTF-8 cache of uiMetaDataRaw
  base::CopiedUString<base::IANANamedTextEncoding> uiMetaDataRaw;  // "action-ui-metadata"
  base::CopiedUString<base::UTF8> uiShortDescription;              // "action-ui-short-description"
  base::CopiedUString<base::UTF8> uiConfirmationMessage;  // "action-ui-confirmation-message"
  unsigned trivialAction = 0;                             // "trivial-action"
  base::CopiedUString<base::UTF8> lockingExempt;          // "locking-exempt"
  unsigned downloadDuringPrecacheStage = 0;               // "action-download-during-precachestage"
  unsigned useUtc = 0;                                    // "action-use-utc"
  base::CopiedUString<base::UTF8> correlation;            // UTF-8 cache of correlationRaw
  base::CopiedUString<base::IANANamedTextEncoding> correlationRaw;  // "x-pragle-correlation"
};

class ActionGroupHeaderReceiver {
 public:
  virtual ~ActionGroupHeaderReceiver();
  virtual void Reset() = 0;
  // The receiver of the value of the field (name lowered; valid during the call only).
  virtual base::DataReceiver& StartField(std::uint64_t fieldId, base::ConstData name) = 0;
  virtual void ReceiveEnd() = 0;
};

// The unsigned 32-bit numeral of one header value; remembers whether it was readable.
class HeaderNumberMaker : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;
  // Binds the target (borrowed) and the header's name for the log line (copied).
  base::DataReceiver& operator()(unsigned& target, base::ConstData name);
  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;
  // The last value had a digit and nothing else but blanks, and fitted in 32 bits.
  bool Readable() const { return digitSeen_ && !failed_; }

 private:
  unsigned* target_ = nullptr;
  std::string name_;
  std::uint32_t value_ = 0;
  bool digitSeen_ = false;
  bool failed_ = false;
};

class ActionGroupHeaderSetMaker : public ActionGroupHeaderReceiver {
 public:
  ActionGroupHeaderSetMaker();
  ActionGroupHeaderSetMaker(const ActionGroupHeaderSetMaker&) = delete;
  ActionGroupHeaderSetMaker& operator=(const ActionGroupHeaderSetMaker&) = delete;

  // Binds the set to fill (borrowed).
  ActionGroupHeaderReceiver& operator()(ActionGroupHeaderSet& set);

  void Reset() override;
  base::DataReceiver& StartField(std::uint64_t fieldId, base::ConstData name) override;
  void ReceiveEnd() override;

 private:
  // Collects a value's bytes and stores them whole in the bound text when it ends.
  template <class E>
  class TextTarget : public base::DataReceiver {
   public:
    using base::DataReceiver::Receive;
    base::DataReceiver& operator()(base::CopiedUString<E>& target, const E& encoding);
    void Start() override { bytes_.clear(); }
    void Receive(base::ConstData d) override;
    void ReceiveEnd() override;

   private:
    base::CopiedUString<E>* target_ = nullptr;
    E encoding_;
    std::string bytes_;
  };

  void SettleLimit();

  ActionGroupHeaderSet* set_ = nullptr;
  bool retryLimitPending_ = false;
  bool tryLimitPending_ = false;
  HeaderNumberMaker number_;
  TextTarget<base::UTF8> text_;
  TextTarget<base::IANANamedTextEncoding> contentText_;
  base_services::PercentDecoder percentDecoder_;
  base::BufferFiller raw_;
};

// Turns the event stream of one message into header-receiver calls; see ReadActionGroup.
class ActionGroupMaker : public base::MessageReceiver {
 public:
  ActionGroupMaker();
  ActionGroupMaker(const ActionGroupMaker&) = delete;
  ActionGroupMaker& operator=(const ActionGroupMaker&) = delete;

  // Binds both receivers (borrowed); resets the header receiver.
  base::MessageReceiver& operator()(ActionGroupHeaderReceiver& headers, base::LineReceiver& body);

  void Start(std::uint64_t offset) override;
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t offset) override;
  // Throws ActionGroupHeadersComplete for multipart/digest and for multipart/related of
  // type "application/x-velkor-devuvazi-action" (any case); ActionGroupHeaderError else.
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  // Throws ActionGroupHeaderError: the message had no body.
  void ReceiveEnd(std::uint64_t offset) override;

 private:
  ActionGroupHeaderReceiver* headers_ = nullptr;
  base::LineReceiver* body_ = nullptr;
  mime::ContentTypeReceiver contentType_;
  mime::StructuredFieldMaker contentTypeField_;
  mime::MIMEType lastType_ = mime::MIMEType::TextPlain;
};

// Reads the header of the action message in bytes [range.first, range.second) of the file
// into the receiver. Returns when the header is complete; throws ActionGroupHeaderError
// when the message is not an action group, and the file errors of ReadFile.
void ReadActionGroup(const files::FileLocation& location, const base::Range<std::uint64_t>& range,
                     ActionGroupHeaderReceiver& headers);

// A period text into a TimeInterval (see "Retry delay" above).
class ActionRetryPeriodMaker : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;
  static constexpr base::TimeInterval defaultPeriod = base::TimeInterval(900LL * 1000000);

  ActionRetryPeriodMaker() = default;
  // Binds the target (borrowed).
  base::DataReceiver& operator()(base::TimeInterval& target);
  void Start() override;
  // Bytes past the first 32 are dropped.
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;
  // The last text had a number and a known unit, and its period fits.
  bool Readable() const { return readable_; }

 private:
  base::TimeInterval* target_ = nullptr;
  base::BufferOfSize<32> text_;
  bool readable_ = false;
};

class SettingArrayIndexError : public base::DebuggableException {};

// The names of the live entries of one section of the agent's settings store, read once.
class SettingArray {
 public:
  explicit SettingArray(const base::UStringRef<base::UTF8>& sectionName);
  std::uint32_t GetCount() const;
  // Throws SettingArrayIndexError at or past the count.
  base::UStringRef<base::UTF8> Get(std::uint32_t index) const;
  // Byte for byte.
  bool Find(const base::UStringRef<base::UTF8>& name) const;

 private:
  settings::SettingNameArray names_;
};

// The bytes as a relevance string literal: in double quotes, with "%", the double quote
// and every byte below 0x20 or at 0x7F written as a percent escape.
std::string QuoteForRelevance(base::ConstData value);

}  // namespace orv::action_engine
