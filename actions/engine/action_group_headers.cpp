#include "actions/engine/action_group_headers.h"

#include <cstring>
#include <limits>
#include <utility>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/time/token_table.h"
#include "foundation/files/read_file.h"
#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_startup.h"
#include "trust/registry/site_services.h"

namespace orv::action_engine {

using namespace orv::mime;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;
using namespace orv::settings;

namespace {

enum class Kind : std::uint8_t { Number, Raw, Text, Percent, Content };

struct FieldRow {
  Kind kind;
  unsigned ActionGroupHeaderSet::*number;
  ActionGroupHeaderSet::Raw ActionGroupHeaderSet::*raw;
  CopiedUString<UTF8> ActionGroupHeaderSet::*text;
  CopiedUString<IANANamedTextEncoding> ActionGroupHeaderSet::*content;
};

using S = ActionGroupHeaderSet;
constexpr FieldRow Number(unsigned S::*f) {
  return {Kind::Number, f, nullptr, nullptr, nullptr};
}
constexpr FieldRow RawField(S::Raw S::*f) {
  return {Kind::Raw, nullptr, f, nullptr, nullptr};
}
constexpr FieldRow Text(CopiedUString<UTF8> S::*f) {
  return {Kind::Text, nullptr, nullptr, f, nullptr};
}
constexpr FieldRow Percent(CopiedUString<UTF8> S::*f) {
  return {Kind::Percent, nullptr, nullptr, f, nullptr};
}
constexpr FieldRow Content(CopiedUString<IANANamedTextEncoding> S::*f) {
  return {Kind::Content, nullptr, nullptr, nullptr, f};
}

// ORDER FIELDS: one row per field number.
const FieldRow kFieldRows[] = {
    Text(&S::activationConstraint),                 // 0
    Number(&S::retryLimit),                         // 1
    Number(&S::tryLimit),                           // 2
    Number(&S::uiAllowPostponeSeconds),             // 3
    Number(&S::uiAutorunSeconds),                   // 4
    Number(&S::postActionShutdownAllowCancel),      // 5
    Number(&S::postActionShutdownPostponeSeconds),  // 6
    Number(&S::distributionPeriod),                 // 7
    RawField(&S::retryDelayText),                   // 8
    RawField(&S::startTime),                        // 9
    RawField(&S::componentType),                    // 10
    RawField(&S::activeUserRequirement),            // 11
    RawField(&S::timeRange),                        // 12
    RawField(&S::dayOfWeekConstraint),              // 13
    RawField(&S::ui1),                              // 14
    RawField(&S::postActionShutdown),               // 15
    Text(&S::uiMessageTitle),                       // 16
    Text(&S::uiMessageText),                        // 17
    Text(&S::uiProgressTitle),                      // 18
    Text(&S::uiProgressText),                       // 19
    Text(&S::postActionUiMessageTitle),             // 20
    Text(&S::postActionUiMessageText),              // 21
    RawField(&S::minimumRequiredClientVersion),     // 22
    Number(&S::offerAnnounce),                      // 23
    Text(&S::offerUiCategory),                      // 24
    Text(&S::offerUiHtml),                          // 25
    Percent(&S::uiEndUserGroup),                    // 26
    Content(&S::uiMetaDataRaw),                     // 27
    Content(&S::correlationRaw),                    // 28
    Text(&S::uiName),                               // 29
    Text(&S::distributor),                          // 30
    Text(&S::issuerName),                           // 31
    Number(&S::uiRemoteConsoles),                   // 32
    Text(&S::uiShortDescription),                   // 33
    Number(&S::uiRequestSave),                      // 34
    RawField(&S::uiDeadlineToRun),                  // 35
    Text(&S::uiConfirmationMessage),                // 36
    Number(&S::trivialAction),                      // 37
    Text(&S::lockingExempt),                        // 38
    Number(&S::downloadDuringPrecacheStage),        // 39
    Number(&S::useUtc),                             // 40
};
constexpr unsigned kRetryLimitField = 1;
constexpr unsigned kTryLimitField = 2;
constexpr unsigned kNoField = ~0u;

// ORDER: sorted by name in unsigned byte order.
constexpr TokenTableAssociation<unsigned> kNames[] = {
    {"action-activation-constraint", 0},
    {"action-active-user-requirement", 11},
    {"action-day-of-week-constraint", 13},
    {"action-distribution-period", 7},
    {"action-distributor", 30},
    {"action-download-during-precachestage", 39},
    {"action-issuer-name", 31},
    {"action-retry-delay", 8},
    {"action-retry-limit", 1},
    {"action-start-time", 9},
    {"action-time-range", 12},
    {"action-try-limit", 2},
    {"action-ui-1", 14},
    {"action-ui-allow-postpone-seconds", 3},
    {"action-ui-autorun-seconds", 4},
    {"action-ui-confirmation-message", 36},
    {"action-ui-deadline-to-run", 35},
    {"action-ui-end-user-group", 26},
    {"action-ui-message-text", 17},
    {"action-ui-message-title", 16},
    {"action-ui-metadata", 27},
    {"action-ui-name", 29},
    {"action-ui-progress-text", 19},
    {"action-ui-progress-title", 18},
    {"action-ui-remote-consoles", 32},
    {"action-ui-request-save", 34},
    {"action-ui-short-description", 33},
    {"action-use-utc", 40},
    {"locking-exempt", 38},
    {"offer-announce", 23},
    {"offer-ui-category", 24},
    {"offer-ui-html", 25},
    {"post-action-shutdown", 15},
    {"post-action-ui-message-text", 21},
    {"post-action-ui-message-title", 20},
    {"post-action-ui-shutdown-allow-cancel", 5},
    {"post-action-ui-shutdown-postpone-seconds", 6},
    {"trivial-action", 37},
    {"x-action-component-type", 10},
    {"x-pragle-correlation", 28},
    {"x-velkor-minimum-required-client-version", 22},
    {nullptr, kNoField},
};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == sizeof(kFieldRows) / sizeof(kFieldRows[0]) + 1,
              "one name per field");
constexpr TokenTable<unsigned> kNameTable(kNames);

// ORDER: sorted by text in unsigned byte order; every unit begins with one blank.
constexpr TokenTableAssociation<std::int64_t> kUnits[] = {
    {" day", 86400},   {" days", 86400},   {" hour", 3600}, {" hours", 3600},
    {" minute", 60},   {" minutes", 60},   {" second", 1},  {" seconds", 1},
    {" week", 604800}, {" weeks", 604800}, {nullptr, 0},
};
constexpr TokenTable<std::int64_t> kUnitTable(kUnits);

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t';
}

void Debug(const std::string& line) {
  SiteServices::The().DebugMessage(
      UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(line.data()),
                       reinterpret_cast<const std::uint8_t*>(line.data()) + line.size()));
}

std::string Printable(ConstData d) {
  std::string out;
  for (const unsigned char* p = d.Start(); p != d.Start() + d.Length(); ++p)
    out += (*p >= 0x20 && *p < 0x7F) ? static_cast<char>(*p) : '?';
  return out;
}

UStringRef<UTF8> ToUTF8Once(CopiedUString<IANANamedTextEncoding>& raw, CopiedUString<UTF8>& cache) {
  if (raw.SizeInUnits() != 0) {
    AutoUString<UTF8> converted;
    try {
      CharacterSet set(std::string(GetZQFNamedTextEncoding().Name()),
                       CharacterSet::SubstituteInvalidCharacters, false);
      if (set.ConvertToUTF8(raw.Ref(), converted).IsSuccess())
        cache = converted;
    } catch (...) {
      // An encoding the converter cannot open leaves the cache empty.
    }
    raw = CopiedUString<IANANamedTextEncoding>();
  }
  return cache.Ref();
}

}  // namespace

// ---- ActionGroupHeaderSet -------------------------------------------------------------

const TimeInterval& ActionGroupHeaderSet::ActionRetryDelay() const {
  if (!retryDelayParsed && retryDelayText.UsedLength() != 0 && !ActionRetryDelayIsAfterReboot()) {
    retryDelayParsed = true;
    ActionRetryPeriodMaker maker;
    StartReceiveAndEnd(maker(retryDelay), retryDelayText.Used());
    if (!maker.Readable())
      Debug("Unreadable action-retry-delay \"" + Printable(retryDelayText.Used()) +
            "\": 900 seconds");
  }
  return retryDelay;
}

bool ActionGroupHeaderSet::ActionRetryDelayIsAfterReboot() const {
  static constexpr char kAfterReboot[] = "after reboot";
  const ConstData d = retryDelayText.Used();
  return d.Length() == sizeof kAfterReboot - 1 &&
         std::memcmp(d.Start(), kAfterReboot, sizeof kAfterReboot - 1) == 0;
}

UStringRef<UTF8> ActionGroupHeaderSet::ActionUIMetaData() {
  return ToUTF8Once(uiMetaDataRaw, uiMetaData);
}

UStringRef<UTF8> ActionGroupHeaderSet::PragleCorrelation() {
  return ToUTF8Once(correlationRaw, correlation);
}

void ActionGroupHeaderSet::Clear() {
  *this = ActionGroupHeaderSet();
}

ActionGroupHeaderReceiver::~ActionGroupHeaderReceiver() = default;

// ---- HeaderNumberMaker ---------------------------------------------------------------

DataReceiver& HeaderNumberMaker::operator()(unsigned& target, ConstData name) {
  target_ = &target;
  name_.assign(reinterpret_cast<const char*>(name.Start()), name.Length());
  return *this;
}

void HeaderNumberMaker::Start() {
  value_ = 0;
  digitSeen_ = false;
  failed_ = false;
}

void HeaderNumberMaker::Receive(ConstData d) {
  for (const unsigned char* p = d.Start(); p != d.Start() + d.Length() && !failed_; ++p) {
    if (IsBlank(*p))
      continue;
    if (*p < '0' || *p > '9') {
      failed_ = true;
      break;
    }
    const std::uint64_t next = std::uint64_t{value_} * 10 + (*p - '0');
    if (next > std::numeric_limits<std::uint32_t>::max()) {
      failed_ = true;
      break;
    }
    value_ = static_cast<std::uint32_t>(next);
    digitSeen_ = true;
  }
}

void HeaderNumberMaker::ReceiveEnd() {
  if (Readable()) {
    if (target_ != nullptr)
      *target_ = value_;
    return;
  }
  Debug("Unreadable number in action header " + name_ + ", kept " +
        (target_ != nullptr ? std::to_string(*target_) : std::string("0")));
}

// ---- ActionGroupHeaderSetMaker -------------------------------------------------------

template <class E>
DataReceiver& ActionGroupHeaderSetMaker::TextTarget<E>::operator()(CopiedUString<E>& target,
                                                                   const E& encoding) {
  target_ = &target;
  encoding_ = encoding;
  return *this;
}

template <class E>
void ActionGroupHeaderSetMaker::TextTarget<E>::Receive(ConstData d) {
  bytes_.append(reinterpret_cast<const char*>(d.Start()), d.Length());
}

template <class E>
void ActionGroupHeaderSetMaker::TextTarget<E>::ReceiveEnd() {
  if (target_ == nullptr)
    return;
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes_.data());
  *target_ = CopiedUString<E>(UStringRef<E>(b, b + bytes_.size(), encoding_));
  target_ = nullptr;
}

ActionGroupHeaderSetMaker::ActionGroupHeaderSetMaker() = default;

ActionGroupHeaderReceiver& ActionGroupHeaderSetMaker::operator()(ActionGroupHeaderSet& set) {
  set_ = &set;
  return *this;
}

void ActionGroupHeaderSetMaker::Reset() {
  retryLimitPending_ = false;
  tryLimitPending_ = false;
  if (set_ != nullptr)
    set_->Clear();
}

void ActionGroupHeaderSetMaker::SettleLimit() {
  if (set_ == nullptr)
    return;
  if (retryLimitPending_) {
    retryLimitPending_ = false;
    set_->retryLimitValid = number_.Readable();
  } else if (tryLimitPending_) {
    tryLimitPending_ = false;
    set_->tryLimitValid = number_.Readable();
  }
}

DataReceiver& ActionGroupHeaderSetMaker::StartField(std::uint64_t, ConstData name) {
  SettleLimit();
  const unsigned field = kNameTable[name];
  if (set_ == nullptr || field == kNoField)
    return DataReceiver::Ignore();
  const FieldRow& row = kFieldRows[field];
  switch (row.kind) {
    case Kind::Number:
      retryLimitPending_ = field == kRetryLimitField;
      tryLimitPending_ = field == kTryLimitField;
      return number_(set_->*row.number, name);
    case Kind::Raw:
      return raw_(set_->*row.raw);
    case Kind::Text:
      return text_(set_->*row.text, UTF8());
    case Kind::Percent:
      return percentDecoder_(text_(set_->*row.text, UTF8()));
    case Kind::Content:
      return contentText_(set_->*row.content, GetZQFNamedTextEncoding());
  }
  return DataReceiver::Ignore();
}

void ActionGroupHeaderSetMaker::ReceiveEnd() {
  SettleLimit();
}

// ---- ActionGroupMaker ----------------------------------------------------------------

ActionGroupMaker::ActionGroupMaker() : contentTypeField_(contentType_) {}

MessageReceiver& ActionGroupMaker::operator()(ActionGroupHeaderReceiver& headers,
                                              LineReceiver& body) {
  headers_ = &headers;
  body_ = &body;
  lastType_ = MIMEType::TextPlain;
  contentType_.Reset(MIMEType::TextPlain);
  headers_->Reset();
  return *this;
}

void ActionGroupMaker::Start(std::uint64_t) {
  contentType_.Reset(lastType_ == MIMEType::MultipartDigest ? MIMEType::MessageRFC822
                                                            : MIMEType::TextPlain);
  if (headers_ != nullptr)
    headers_->Reset();
}

DataReceiver& ActionGroupMaker::StartField(std::uint64_t offset, ConstData name) {
  static constexpr char kContentType[] = "content-type";
  if (name.Length() == sizeof kContentType - 1 &&
      std::memcmp(name.Start(), kContentType, sizeof kContentType - 1) == 0)
    return contentTypeField_(contentType_);
  if (headers_ == nullptr)
    return DataReceiver::Ignore();
  return headers_->StartField(offset, name);
}

// Each field's value ends in the receiver StartField handed out: the maker has nothing to close.
void ActionGroupMaker::EndField(std::uint64_t) {}

LineReceiver& ActionGroupMaker::StartBody(std::uint64_t) {
  static constexpr char kActionType[] = "application/x-velkor-devuvazi-action";
  lastType_ = contentType_.Type();
  bool group = lastType_ == MIMEType::MultipartDigest;
  if (lastType_ == MIMEType::MultipartRelated) {
    const UStringRef<UTF8> t = contentType_.TypeParameter();
    if (t.SizeInUnits() == sizeof kActionType - 1) {
      group = true;
      for (std::size_t i = 0; i < sizeof kActionType - 1; ++i) {
        unsigned char c = t.begin()[i];
        if (c >= 'A' && c <= 'Z')
          c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c != static_cast<unsigned char>(kActionType[i]))
          group = false;
      }
    }
  }
  if (!group)
    throw ActionGroupHeaderError();
  if (headers_ != nullptr)
    headers_->ReceiveEnd();
  throw ActionGroupHeadersComplete();
}

void ActionGroupMaker::ReceiveEnd(std::uint64_t) {
  throw ActionGroupHeaderError();
}

void ReadActionGroup(const FileLocation& location, const Range<std::uint64_t>& range,
                     ActionGroupHeaderReceiver& headers) {
  ActionGroupMaker maker;
  try {
    ReadFile(location, maker(headers, LineReceiver::Ignore()), range.first, range.second);
  } catch (const ActionGroupHeadersComplete&) {
    return;
  }
  throw ActionGroupHeaderError();
}

// ---- ActionRetryPeriodMaker ----------------------------------------------------------

DataReceiver& ActionRetryPeriodMaker::operator()(TimeInterval& target) {
  target_ = &target;
  return *this;
}

void ActionRetryPeriodMaker::Start() {
  text_.Clear();
  readable_ = false;
}

void ActionRetryPeriodMaker::Receive(ConstData d) {
  for (const unsigned char* p = d.Start(); p != d.Start() + d.Length() && !text_.IsFull(); ++p)
    text_.Put(*p >= 'A' && *p <= 'Z' ? static_cast<unsigned char>(*p - 'A' + 'a') : *p);
}

void ActionRetryPeriodMaker::ReceiveEnd() {
  const ConstData d = text_.Used();
  const unsigned char* p = d.Start();
  const unsigned char* end = p + d.Length();
  std::uint64_t n = 0;
  bool digits = false;
  bool fits = true;
  for (; p != end && *p >= '0' && *p <= '9'; ++p) {
    digits = true;
    n = n * 10 + (*p - '0');
    if (n > std::numeric_limits<std::uint32_t>::max()) {
      fits = false;
      break;
    }
  }
  const std::int64_t unit =
      fits ? kUnitTable[ConstData(p, static_cast<std::uint64_t>(end - p))] : 0;
  // The longest is 2^32-1 weeks, far beyond what microseconds in 63 bits hold.
  const std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000000;
  readable_ = digits && unit != 0 && static_cast<std::int64_t>(n) <= limit / unit;
  if (target_ != nullptr)
    *target_ =
        readable_ ? TimeInterval(static_cast<std::int64_t>(n) * unit * 1000000) : defaultPeriod;
}

// ---- SettingArray --------------------------------------------------------------------

SettingArray::SettingArray(const UStringRef<UTF8>& sectionName) {
  ReadSettingArray(sectionName, names_);
}

std::uint32_t SettingArray::GetCount() const {
  return names_.Count();
}

UStringRef<UTF8> SettingArray::Get(std::uint32_t index) const {
  if (index >= names_.Count())
    throw SettingArrayIndexError();
  return names_[index].Ref();
}

bool SettingArray::Find(const UStringRef<UTF8>& name) const {
  for (std::uint32_t i = 0; i < names_.Count(); ++i) {
    const UStringRef<UTF8> n = names_[i].Ref();
    if (n.SizeInUnits() == name.SizeInUnits() &&
        std::memcmp(n.begin(), name.begin(), name.SizeInUnits()) == 0)
      return true;
  }
  return false;
}

// ---- QuoteForRelevance ---------------------------------------------------------------

std::string QuoteForRelevance(ConstData value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const unsigned char* p = value.Start(); p != value.Start() + value.Length(); ++p) {
    if (*p == '"' || *p == '%' || *p < 0x20 || *p == 0x7F) {
      out += '%';
      out += kHex[*p >> 4];
      out += kHex[*p & 0xF];
    } else {
      out += static_cast<char>(*p);
    }
  }
  out += '"';
  return out;
}

}  // namespace orv::action_engine
