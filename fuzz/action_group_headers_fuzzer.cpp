// Action message headers read into the group header set (actions/engine/action_group_headers.h):
// the input is a message (header lines, continuation lines, a body) pushed through the line
// and message parsers into the action group reader. Checks:
// - the reading ends only with the header-complete signal, the not-an-action-group error, or
//   the MIME parser's InvalidMIMEData (a malformed content type);
// - the record and the outcome are the same whether the message arrives whole, in pieces
//   chosen from the input, or one byte at a time;
// - no raw field holds more than 32 bytes, and the retry delay is never the longest
//   interval: an unreadable one is the 15-minute default.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "actions/engine/action_group_headers.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "fuzz/fuzz_support.h"
#include "foundation/charsets/encoding_startup.h"

using namespace orv::action_engine;
using namespace orv::mime;
using namespace orv::base;
using namespace orv::charsets;

namespace {

std::string Str(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}
template <class T>
std::string Str(const T& t) {
  return std::string(reinterpret_cast<const char*>(t.Ref().begin()), t.SizeInUnits());
}

std::string Dump(ActionGroupHeaderSet& h) {
  std::string out;
  for (const ActionGroupHeaderSet::Raw* r :
       {&h.retryDelayText, &h.startTime, &h.componentType, &h.activeUserRequirement, &h.timeRange,
        &h.dayOfWeekConstraint, &h.ui1, &h.postActionShutdown, &h.minimumRequiredClientVersion,
        &h.uiDeadlineToRun})
    out += Str(r->Used()) + "\n";
  for (const CopiedUString<UTF8>* t :
       {&h.uiMessageTitle, &h.uiMessageText, &h.uiProgressTitle, &h.uiProgressText,
        &h.postActionUiMessageTitle, &h.postActionUiMessageText, &h.activationConstraint, &h.uiName,
        &h.distributor, &h.issuerName, &h.offerUiCategory, &h.offerUiHtml, &h.uiEndUserGroup,
        &h.uiShortDescription, &h.uiConfirmationMessage, &h.lockingExempt})
    out += Str(*t) + "\n";
  out += Str(h.uiMetaDataRaw) + "\n" + Str(h.correlationRaw) + "\n";
  for (unsigned n : {h.retryLimit, h.tryLimit, h.uiAllowPostponeSeconds, h.uiAutorunSeconds,
                     h.postActionShutdownAllowCancel, h.postActionShutdownPostponeSeconds,
                     h.distributionPeriod, h.uiRemoteConsoles, h.uiRequestSave, h.offerAnnounce,
                     h.trivialAction, h.downloadDuringPrecacheStage, h.useUtc,
                     unsigned(h.retryLimitValid), unsigned(h.tryLimitValid)})
    out += std::to_string(n) + " ";
  return out;
}

struct Run {
  std::string data;
  std::string outcome;
};

Run Read(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts,
         ActionGroupHeaderSet& record) {
  ActionGroupHeaderSetMaker headers;
  ActionGroupMaker group;
  MessageMaker message(group(headers(record), LineReceiver::Ignore()));
  LineMaker lines(message);
  Run run;
  try {
    lines.Start();
    fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
      lines.Receive(ConstData(from, to));
    });
    lines.ReceiveEnd();
    fuzz::Fail("action group headers: the message ended without a signal", fuzz::Bytes(data, size),
               "returned");
  } catch (const ActionGroupHeadersComplete&) {
    run.outcome = "complete";
  } catch (const ActionGroupHeaderError&) {
    run.outcome = "not a group";
  } catch (const InvalidMIMEData& e) {
    run.outcome = fuzz::Kind(e);
  } catch (const std::exception& e) {
    fuzz::Fail("action group headers: a failure the reader does not document",
               fuzz::Bytes(data, size), fuzz::Outcome(e));
  }
  run.data = Dump(record);
  return run;
}

void CheckRecord(const std::string& input, ActionGroupHeaderSet& h) {
  for (const ActionGroupHeaderSet::Raw* r :
       {&h.retryDelayText, &h.startTime, &h.componentType, &h.activeUserRequirement, &h.timeRange,
        &h.dayOfWeekConstraint, &h.ui1, &h.postActionShutdown, &h.minimumRequiredClientVersion,
        &h.uiDeadlineToRun})
    fuzz::Check(r->UsedLength() <= ActionGroupHeaderSet::rawRoom,
                "action group headers: a raw field overflowed", input);
  const TimeInterval delay = h.ActionRetryDelay();
  fuzz::Check(delay != TimeInterval::Greatest() && delay >= TimeInterval::Zero(),
              "action group headers: the retry delay is the longest interval or negative", input);
  h.ActionUIMetaData();
  h.PragleCorrelation();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    InitializeEncoding("US-ASCII", false);
    return true;
  }();
  (void)ready;
  const std::string input = fuzz::Bytes(data, size);

  ActionGroupHeaderSet wholeRecord;
  Run whole = Read(data, size, {}, wholeRecord);
  CheckRecord(input, wholeRecord);

  ActionGroupHeaderSet pieceRecord;
  Run pieces = Read(data, size, fuzz::CutsFor(data, size), pieceRecord);
  fuzz::CheckEqual(whole.outcome, pieces.outcome, "action group headers: pieces end otherwise");
  fuzz::CheckEqual(whole.data, pieces.data, "action group headers: pieces give another record");

  if (size <= 2048) {
    ActionGroupHeaderSet byteRecord;
    Run bytes = Read(data, size, fuzz::EveryByte(size), byteRecord);
    fuzz::CheckEqual(whole.outcome, bytes.outcome,
                     "action group headers: single bytes end otherwise");
    fuzz::CheckEqual(whole.data, bytes.data,
                     "action group headers: single bytes give another record");
  }
  return 0;
}
