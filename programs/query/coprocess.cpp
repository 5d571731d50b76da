#include "programs/query/coprocess.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/required_value_would_overflow.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/files/binary8bit.h"
#include "inspectors/system/process_table.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/engine/inspector_string.h"
#include "programs/query/linux_vantel.h"
#include "programs/query/pragle_list.h"
#include "programs/query/vantel_eval_context.h"

using namespace orv::evaluation;
using namespace orv::system;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace orv::vantel {

// ---- The query record ------------------------------------------------------------------

FastQuestionEvaluationData FastQuestionEvaluationData::Decode(ConstData bytes) {
  FastQuestionEvaluationData record;
  ConstDataReader in(bytes);
  try {
    DataSerialize(in, record.question);
    DataSerialize(in, record.workTime);
    DataSerialize(in, record.sleepTime);
    DataSerialize(in, record.interruptSeconds);
    DataSerialize(in, record.maximumQueryTime);
    DataSerialize(in, record.inspectorBlacklist);
  } catch (const NoMoreData&) {
    throw FastQuestionDecodeError("The query record ends early.");
  } catch (const RequiredValueWouldOverflow&) {
    throw FastQuestionDecodeError("The query record holds a text length out of range.");
  }
  return record;
}

std::string FastQuestionEvaluationData::Encode() const {
  std::string bytes;
  StringReceiver out(bytes);
  DataSerialize(out, question.Ref());
  DataSerialize(out, workTime);
  DataSerialize(out, sleepTime);
  DataSerialize(out, interruptSeconds);
  DataSerialize(out, maximumQueryTime);
  DataSerialize(out, inspectorBlacklist.Ref());
  return bytes;
}

// ---- Appender and messages -------------------------------------------------------------

void ByteVectorStringAppender::Append(const UStringRef<UTF8>& text) {
  out->insert(out->end(), text.begin(), text.begin() + text.SizeInUnits());
}

void ByteVectorStringAppender::Append(ConstData bytes) {
  out->insert(out->end(), bytes.Start(), bytes.Start() + bytes.Length());
}

void ByteVectorStringAppender::Append(const char* text) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
  out->insert(out->end(), b, b + std::strlen(text));
}

void ByteVectorStringAppender::AppendEncoded(ConstData bytes) {
  // The escapes of the question files' answers, so that a value or a message is one line
  // and the agent reads it as the question tools write it.
  class Appender : public LineReceiver {
   public:
    explicit Appender(std::vector<unsigned char>& out_) : out(out_) {}
    // One value's text alone is encoded here: it has no start or end of its own to mark.
    void Start(std::uint64_t) override {}
    void Receive(ConstData text) override {
      out.insert(out.end(), text.Start(), text.Start() + text.Length());
    }
    // OutputEncoded escapes every break into the text and adds none, so none comes here.
    void ReceiveLineBreak(Range<unsigned long long>) override {}
    // The caller ends the value's line itself.
    void ReceiveEnd(std::uint64_t) override {}

   private:
    std::vector<unsigned char>& out;
  } appender(*out);
  OutputEncoded(bytes, appender, false);
}

VANTELExpressionMessageMaker::VANTELExpressionMessageMaker()
    : ExpressionMessageMaker(buffer, buffer + sizeof buffer) {}

void VANTELExpressionMessageMaker::Handle(const InspectorInterruption&) {
  Write(kTimeExceeded);
}

// ---- The request handler ---------------------------------------------------------------

VANTELChildRequestHandler::VANTELChildRequestHandler(VANTELEvalContext* context_,
                                                     PerRequestHook perRequest_)
    : context(context_), guard(context_, true), perRequest(std::move(perRequest_)) {}

VANTELChildRequestHandler::~VANTELChildRequestHandler() = default;

namespace {

// As the question front end writes it for a value that is no text.
constexpr char kTranscodingFailure[] = "Transcoding Failure of result";

// The blacklist the global engine context holds now (empty: none). The registry is
// process-wide, so this is too.
CopiedUString<UTF8>& EngineBlacklist() {
  static CopiedUString<UTF8> text;
  return text;
}

}  // namespace

void VANTELChildRequestHandler::InstallBlacklist(const AutoUString<UTF8>& blacklist) {
  CopiedUString<UTF8>& installed = EngineBlacklist();
  if (blacklist.SizeInUnits() == installed.SizeInUnits() &&
      std::equal(blacklist.begin(), blacklist.end(), installed.begin()))
    return;
  Set_Inspector_Blacklist(blacklist.Ref(), &blacklistLog, &TheGlobalEngineContext());
  installed = CopiedUString<UTF8>(blacklist.Ref());
}

void VANTELChildRequestHandler::acceptRequestData(const unsigned char* data, unsigned long length,
                                                  bool last) {
  if (length != 0)
    request.insert(request.end(), data, data + length);
  if (!last)
    return;
  std::vector<unsigned char> bytes;
  bytes.swap(request);
  const FastQuestionEvaluationData record =
      FastQuestionEvaluationData::Decode(ConstData(bytes.data(), bytes.size()));

  std::vector<unsigned char> response;
  Answer(record, response);
  pending.swap(response);
  outgoing.clear();
  guard.Reset();
}

void VANTELChildRequestHandler::Answer(const FastQuestionEvaluationData& record,
                                       std::vector<unsigned char>& response) {
  ByteVectorStringAppender out(response);
  out.Append("\r\n");
  messages.Reset();

  InstallBlacklist(record.inspectorBlacklist);
  VantelPragleList::CheckForChangesOnNextUse();

  const std::uint64_t interruptMs = std::uint64_t(record.interruptSeconds) * 1000;
  context->SetInterruptSleepTimes(record.sleepTime, record.workTime,
                                  std::uint32_t(std::min<std::uint64_t>(
                                      interruptMs, std::numeric_limits<std::uint32_t>::max())),
                                  0, true);
  context->SetTimeout(TimeInterval::Second() * std::int64_t(record.maximumQueryTime));
  context->ResetInterruptionTimer();
  if (perRequest)
    perRequest();

  auto failure = [&] {
    out.Append("E: ");
    out.AppendEncoded(messages.Text());
    out.Append("\r\n");
  };

  bool failed = false;
  try {
    guard.Start();
    guard.ReceiveUTF8(record.question.Ref());
    guard.ReceiveEnd();
  } catch (...) {
    failed = true;
    messages.HandleParsingException();
  }
  if (!guard.Ok() || failed) {
    failure();
    return;
  }
  try {
    guard.CloseExpression();
  } catch (...) {
    failed = true;
    messages.HandleParsingException();
  }
  if (!failed) {
    try {
      guard.evaluator.Coerce("string", "string");
    } catch (...) {
      failed = true;
      messages.HandleCoercionException();
    }
  }
  if (failed) {
    failure();
    return;
  }
  if (!guard.Started())
    return;
  try {
    for (const void* v = guard.evaluator.FirstValue(); v != nullptr;
         v = guard.evaluator.NextValue()) {
      const inspector_string& s = *static_cast<const inspector_string*>(v);
      // A value whose bytes are no UTF-8 (a string of single bytes, "character 233") is no
      // text for the agent's report: the failure line the other modes write takes its place,
      // and the values around it are answered.
      if (!IsUTF8(UStringRef<Binary8Bit>(s.Begin(), s.End()))) {
        out.Append("E: ");
        out.Append(kTranscodingFailure);
        out.Append("\r\n");
        continue;
      }
      out.Append("A: ");
      out.AppendEncoded(ConstData(s.Begin(), s.End()));
      out.Append("\r\n");
    }
  } catch (...) {
    messages.HandleEvaluationException();
    failure();
  }
}

bool VANTELChildRequestHandler::fetchResponseData() {
  outgoing.clear();
  const std::size_t n = std::min<std::size_t>(pending.size(), ChildWorker::kMaxChunkBytes);
  outgoing.assign(pending.begin(), pending.begin() + n);
  pending.erase(pending.begin(), pending.begin() + n);
  return pending.empty();
}

// ---- The mode --------------------------------------------------------------------------

void RunQueryCoprocess(VANTELEvalContext* context, int requestDescriptor, int responseDescriptor,
                       VANTELChildRequestHandler::PerRequestHook perRequest) {
  VANTELChildRequestHandler handler(context, std::move(perRequest));
  ChildWorker::Worker worker(handler);
  FileDescriptor in(requestDescriptor);
  FileDescriptor out(responseDescriptor);
  worker.init(in, out);
  worker.work();
}

void LinuxVANTEL::EvaluateAsCoprocess(VANTELEvalContext* context) {
  ProcessTable& table = ProcessTable::TheProcessTable();
  table.RefreshConfigurationStatistics(
      context->globalLocation().Child(U8(cRESERVED_USAGE_DIRECTORY_STATISTICS)));
  // One refresh of the process table per request, not one per process inspector.
  RunQueryCoprocess(context, 0, 1, [&table] { table.BeginLoopOnFirstUse(); });
}

}  // namespace orv::vantel
