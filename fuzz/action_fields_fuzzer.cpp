// Action message headers as they arrive in content: the input's first byte chooses the
// reader's two switches (every activation, header only), the rest is a message (header
// lines, continuation lines, a body) read by the message parser into the action header
// fields reader (content/evaluation/action_field_receiver.h). The "activate-when" clauses are
// evaluated by the real relevance engine. Checks:
// - the only failure is the MIME parser's InvalidMIMEData (a malformed content type);
// - the record and the outcome are the same whether the message arrives whole, in pieces
//   chosen from the input, or one byte at a time;
// - the record keeps its bounds: the activation count is at most 200, at most 1 without
//   every activation and 0 with header only; no byte buffer holds more than its room; a
//   header-only read leaves every other field empty; the body range is ordered.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "content/evaluation/action_field_receiver.h"
#include "fuzz/fuzz_support.h"
#include "relevance/engine/inspector_expression.h"
#include "foundation/charsets/encoding_startup.h"
#include "trust/transcoding/client_transcode.h"
#include "testing/trust/transcode_services.h"

using namespace orv::evaluation;
using namespace orv::mime;
using namespace orv::transcoding;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;

namespace {

class FuzzContext : public InspectorContext {};

std::string Str(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}
std::string Str(const CopiedUString<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.Ref().begin()), t.SizeInUnits());
}

std::string Dump(const ActionData& d) {
  std::string out;
  for (const CopiedUString<UTF8>* t :
       {&d.siteContext, &d.contentContext, &d.distributor, &d.issuerName, &d.confirmationMessage,
        &d.endUserGroup, &d.userInterfaceName, &d.progressText, &d.progressTitle,
        &d.shortDescription, &d.lockingExempt, &d.postActionMessageText, &d.postActionMessageTitle})
    out += Str(*t) + "\n";
  for (const BufferMaster* b : std::initializer_list<const BufferMaster*>{
           &d.distributionPeriod, &d.userInterface, &d.deadline, &d.postActionShutdown})
    out += Str(b->Used()) + "\n";
  for (unsigned n : {d.allowPostponeSeconds, d.autorunSeconds, d.remoteConsoles, d.requestSave,
                     d.shutdownAllowCancel, d.shutdownPostponeSeconds, unsigned(d.activationCount),
                     unsigned(d.activationFalse), unsigned(d.trivial)})
    out += std::to_string(n) + " ";
  out += std::to_string(d.bodyRange.first) + "-" + std::to_string(d.bodyRange.second) + " ";
  out += std::to_string(unsigned(d.contentType.AsValue())) + "\n";
  for (std::uint32_t i = 0; i < d.parameters.Count(); ++i)
    out += "[" + Str(d.parameters.Item(i).name) + "=" + Str(d.parameters.Item(i).value) +
           (d.parameters.Item(i).secure ? " secure]" : "]");
  return out;
}

struct Run {
  std::string data;
  std::string outcome;
};

Run Read(bool every, bool headerOnly, const std::uint8_t* data, std::size_t size,
         const std::vector<std::size_t>& cuts, ActionData& record) {
  FuzzContext context;
  ActionFieldReceiver fields(record, every, headerOnly, &context);
  MessageMaker message(fields);
  LineMaker lines(message);
  Run run;
  try {
    lines.Start();
    // Read to the end, past the point where the reader wants no more, so that every piece
    // plan sees the same fields.
    fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
      lines.Receive(ConstData(from, to));
    });
    lines.ReceiveEnd();
    run.outcome = "read";
  } catch (const InvalidMIMEData& e) {
    run.outcome = fuzz::Kind(e);
  } catch (const std::exception& e) {
    fuzz::Fail("action fields: a failure the reader does not document", fuzz::Bytes(data, size),
               fuzz::Outcome(e));
  }
  run.data = Dump(record);
  return run;
}

void CheckBounds(const std::string& input, const ActionData& d, bool every, bool headerOnly) {
  fuzz::Check(d.activationCount <= ActionFieldReceiver::maxActivationCount,
              "action fields: the activation count passed 200", input);
  fuzz::Check(every || d.activationCount <= 1,
              "action fields: a second clause counted without every activation", input);
  fuzz::Check(d.distributionPeriod.UsedLength() <= ActionData::distributionPeriodRoom &&
                  d.userInterface.UsedLength() <= ActionData::userInterfaceRoom &&
                  d.deadline.UsedLength() <= ActionData::deadlineRoom &&
                  d.postActionShutdown.UsedLength() <= ActionData::postActionShutdownRoom,
              "action fields: a byte buffer overflowed", input);
  fuzz::Check(d.bodyRange.first <= d.bodyRange.second, "action fields: body range reversed", input);
  if (headerOnly) {
    fuzz::Check(d.activationCount == 0 && !d.activationFalse && !d.trivial,
                "action fields: header only evaluated a clause or set trivial", input);
    fuzz::Check(d.userInterfaceName.SizeInUnits() == 0 && d.userInterface.UsedLength() == 0 &&
                    d.autorunSeconds == 0 && d.endUserGroup.SizeInUnits() == 0,
                "action fields: header only read a user-interface field", input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    InstallGuardExpressionEngine();
    InitializeEncoding("US-ASCII", false);
    // A parameter that does not convert logs through the transcoder's services: no log here.
    static TestTranscodeServices droppedLines(false);
    SetClientTranscodeServices(&droppedLines);
    return true;
  }();
  (void)ready;
  if (size == 0)
    return 0;
  const bool every = (data[0] & 1) != 0;
  const bool headerOnly = (data[0] & 2) != 0;
  ++data;
  --size;
  const std::string input = fuzz::Bytes(data, size);

  ActionData wholeRecord;
  Run whole = Read(every, headerOnly, data, size, {}, wholeRecord);
  CheckBounds(input, wholeRecord, every, headerOnly);

  ActionData pieceRecord;
  Run pieces = Read(every, headerOnly, data, size, fuzz::CutsFor(data, size), pieceRecord);
  fuzz::CheckEqual(whole.outcome, pieces.outcome, "action fields: pieces end otherwise");
  fuzz::CheckEqual(whole.data, pieces.data, "action fields: pieces give another record");

  if (size <= 2048) {
    ActionData byteRecord;
    Run bytes = Read(every, headerOnly, data, size, fuzz::EveryByte(size), byteRecord);
    fuzz::CheckEqual(whole.outcome, bytes.outcome, "action fields: single bytes end otherwise");
    fuzz::CheckEqual(whole.data, bytes.data, "action fields: single bytes give another record");
  }
  return 0;
}
