#pragma once

// MastheadHeaderSetMaker: turns the header fields of a masthead into the typed values of a
// MastheadHeaderSet (trust/masthead/header_set.h), and hands every "x-relevant-when" value
// to a relevance guard (trust/mime/relevance_guard.h).
//
// Design note. The masthead reader drives a MastheadHeaderReceiver: Reset when the masthead
// message starts, then for each header field StartField(position, name), whose returned
// DataReceiver it starts, feeds the field's value (unfolded, leading white space removed)
// and ends before the next field. Names arrive in lower case. The maker looks the name up in
// its header table and returns the one value receiver the field's type needs, pointed at the
// field; it owns one receiver of each kind and reuses it from field to field:
//
//   buffer filler          the texts of fixed capacity (cut at capacity, last value wins)
//   integer maker          the decimal fields (trust/mime/structured_field.h): blanks
//                          skipped, the field written only by a valid value
//   string receiver        the two unparsed hash-algorithm texts
//   text receiver          "x-orv-tls-ciphers" as UTF-8 text
//   tee to the guard and a text receiver
//                          "x-relevant-when": the guard receives every clause, the field
//                          keeps the last one
//   MastheadPeriodMaker    "x-pragle-site-update-frequency"
//   VersionComparisonMaker "x-pragle-site-masthead-version"
//   MastheadTimeIntervalMaker  the two client-certificate intervals
//   DataReceiver::Ignore() every other name ("content-type" never reaches the maker)
//
// "x-orv-action-lock-omit-site": the value goes to pendingOmitSite; a non-empty pending
// value moves to the end of omitSites when the next such field starts (and the last one
// when MastheadHeaderSet::GetOmitCount is asked).
//
// Value makers, each bound by operator() and returning itself as a DataReceiver:
//
//   MastheadPeriodMaker(target)   the value lower-cased (ASCII), as far as 16 bytes, looked
//                                 up among the period words; any other text (also one with a
//                                 blank around it, or longer) is one day:
//                                   "fifteen minutes" 15 min   "half hour" 30 min
//                                   "hour" 1 h   "eight hours" 8 h   "half day" 12 h
//                                   "day" 1 day   "two days" 2 days   "week" 7 days
//                                   "two weeks" 14 days   "month" 30 days
//                                   "two months" 60 days
//   VersionComparisonMaker(reference, target)
//                                 a decimal value (as the integer maker reads it); none or
//                                 an invalid one changes nothing; the reference version
//                                 makes the target VersionEqual, whatever it held; another
//                                 value sets VersionLower or VersionHigher only while the
//                                 target is VersionNotStated. So one field naming the
//                                 reference wins, and otherwise the first valid one decides.
//   MastheadTimeIntervalMaker(target)
//                                 the base library's interval text ("30 days", "12:00:00",
//                                 "1 day, 1:00:00", signs): the target is set at the end;
//                                 any other text raises ParsingFailure out of Receive or
//                                 ReceiveEnd (the masthead then fails to load), and the
//                                 target keeps its value
//
// No other value fails: long texts are cut, unknown period words give one day, invalid
// numbers and versions leave their fields unchanged.
//
// The guard and the bound set are borrowed and must outlive the maker's use; StartField and
// Reset before the first operator() raise MastheadHeaderSetNotBound. TestRelevance asks the
// guard to judge the clauses it received (a plain GuardReceiverBase answers relevant).
//
// Threads: a maker, its set and its guard are used by one thread at a time. The header and
// period tables are constant data, made at compile time, which any number of readers on any
// threads may search at once.
//
// Example:
//   GuardReceiverBase everything;                    // judges nothing: all relevant
//   MastheadHeaderSet set;
//   MastheadHeaderSetMaker maker(everything);
//   MastheadHeaderReceiver& headers = maker(set, 2);
//   headers.Reset();
//   StartReceiveAndEnd(headers.StartField(0, ConstData("x-pragle-site-name")),
//                      ConstData("Example Site"));
//   StartReceiveAndEnd(headers.StartField(0, ConstData("x-pragle-site-update-frequency")),
//                      ConstData("Week"));
//   set.siteName.Used();                             // "Example Site"
//   set.updateFrequency;                             // 7 days

#include <cstdint>
#include <optional>

#include "foundation/base/bytes/buffer_filler.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/data_tee.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/bytes/stream_text.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/time/instant.h"
#include "foundation/base/time/interval_text.h"
#include "trust/masthead/header_set.h"
#include "trust/mime/relevance_guard.h"
#include "trust/mime/structured_field.h"

namespace orv::masthead {

// A maker asked for a field (or reset) before a header set was bound.
class MastheadHeaderSetNotBound : public base::DebuggableException {};

class MastheadHeaderReceiver {
 public:
  virtual ~MastheadHeaderReceiver();
  // The masthead message starts.
  virtual void Reset() = 0;
  // The receiver of the named field's value; position is where the field starts.
  virtual base::DataReceiver& StartField(std::uint64_t position, base::ConstData name) = 0;
};

class MastheadPeriodMaker : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  MastheadPeriodMaker() = default;
  base::DataReceiver& operator()(base::TimeInterval& target);

  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;

 private:
  base::TimeInterval* target_ = nullptr;
  base::BufferOfSize<16> word_;
};

class VersionComparisonMaker : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  VersionComparisonMaker();
  base::DataReceiver& operator()(std::uint32_t referenceVersion, VersionComparison& target);

  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;

 private:
  std::uint32_t reference_ = 0;
  VersionComparison* target_ = nullptr;
  // The integer maker writes its target only for a valid value. Two of them, over targets
  // that start at 0 and at 1, end equal exactly when the value was written.
  unsigned low_ = 0;
  unsigned high_ = 1;
  mime::IntegerMaker lowReader_;
  mime::IntegerMaker highReader_;
  base::DataTee2 both_;
};

class MastheadTimeIntervalMaker : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  MastheadTimeIntervalMaker() = default;
  base::DataReceiver& operator()(base::TimeInterval& target);

  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;

 private:
  base::TimeInterval* target_ = nullptr;
  base::IntervalTextReceiver reader_;
};

class MastheadHeaderSetMaker : public MastheadHeaderReceiver {
 public:
  explicit MastheadHeaderSetMaker(mime::GuardReceiverBase& guard);
  MastheadHeaderSetMaker(const MastheadHeaderSetMaker&) = delete;
  MastheadHeaderSetMaker& operator=(const MastheadHeaderSetMaker&) = delete;
  ~MastheadHeaderSetMaker() override;

  // Binds the set to fill and stores referenceVersion in it (every masthead reader of the
  // agent passes 2); returns the maker.
  MastheadHeaderReceiver& operator()(MastheadHeaderSet& set, std::uint32_t referenceVersion);

  // Resets the guard and the set: every field empty or zero, updateFrequency one day;
  // referenceVersion stays.
  void Reset() override;
  base::DataReceiver& StartField(std::uint64_t position, base::ConstData name) override;

  // Has the guard judge the clauses it received; whether the masthead is relevant.
  bool TestRelevance();

 private:
  // A UTF-8 text field: the bytes labelled as UTF-8, collected and stored at the end.
  struct TextField {
    explicit TextField(base::CopiedUString<base::UTF8>& target)
        : receiver(target, 256), labeller(receiver) {}
    base::UStringReceiver<base::CopiedUString<base::UTF8>> receiver;
    base::TextEncodingDataLabeller<base::UTF8> labeller;
  };

  MastheadHeaderSet& Set();

  mime::GuardReceiverBase& guard_;
  MastheadHeaderSet* set_ = nullptr;
  VersionComparisonMaker versionMaker_;
  mime::IntegerMaker integerMaker_;
  MastheadPeriodMaker periodMaker_;
  MastheadTimeIntervalMaker intervalMaker_;
  base::BufferFiller bufferFiller_;
  base::StringReceiver stringReceiver_;
  std::optional<TextField> tlsCiphers_;
  std::optional<TextField> relevance_;
  base::DataTee2 relevanceTee_;
};

}  // namespace orv::masthead
