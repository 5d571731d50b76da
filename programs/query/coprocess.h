#pragma once

// The query co-process: `vantel -qc` as the child side of the agent's real-time query
// channel (relevance/engine/child_worker_child.h). The agent writes one query record per
// request on the program's standard input; each is evaluated under the time and processor
// limits it carries and answered on standard output.
//
//   FastQuestionEvaluationData  the query record, in the binary serialisation of the system
//                               (foundation/base/bytes/binary_serialization.h), in this order:
//                               question (text: 4-byte little-endian length, UTF-8 bytes), work
//                               time, sleep time, interrupt seconds, maximum query time (seconds;
//                               unsigned 32-bit each, little-endian), inspector blacklist
//                               (text). Bytes after the record are ignored.
//   VANTELChildRequestHandler   the channel's request handler: collects a request's chunks,
//                               evaluates it after the last one, and hands the answer out in
//                               chunks of at most 65536 bytes
//   VANTELExpressionMessageMaker  the question front end's messages, with an interruption
//                               (time-out or stop) worded "The query running time exceeded
//                               the allowed time."
//
// Answer bytes: "\r\n", then "A: " value "\r\n" for each value, then for a failure one
// "E: " message "\r\n" (after the values produced before it). A question without values is
// answered "\r\n" alone. Values and messages are escaped as the question files' answers are
// (OutputEncoded, high bytes kept): CR, LF, a zero byte and "%" inside one are "%0d", "%0a",
// "%00" and "%25", so each is one line whatever its bytes.
//
// Each request stands alone: the blacklist it carries (possibly empty, which means none) is
// in force for it (the engine's registry is rebuilt only when the text differs from the one
// in force); the interrupter gets the request's slices and time-out (0: none); the
// content items are read again when the site database changed; the per-request hook (the
// process table's refresh) runs before the question is parsed.
//
// Failures: a question that does not parse, coerce or evaluate is an "E: " answer, and the
// co-process goes on. A request whose record cannot be decoded raises FastQuestionDecodeError,
// which goes to the channel (reported to the parent as a failed handler; the channel ends).
//
// Threads: single-threaded; the handler runs on the thread of the channel's work loop.
//
// Example:
//   VANTELEvalContext context;
//   VANTELEvalContext::VantelTimingInspectorInterrupterPortHelper::The().SetDescriptor(0);
//   LinuxVANTEL run;
//   run.EvaluateAsCoprocess(&context);        // until the agent ends the channel

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/ustring.h"
#include "content/evaluation/expression_message_maker.h"
#include "content/evaluation/guard_receivers.h"
#include "relevance/engine/child_worker_child.h"
#include "relevance/engine/inspector_blacklist.h"

namespace orv::vantel {

class VANTELEvalContext;

// The record does not decode; the text says why.
class FastQuestionDecodeError : public base::ExceptionPL {
 public:
  using base::ExceptionPL::ExceptionPL;
};

struct FastQuestionEvaluationData {
  base::AutoUString<base::UTF8> question;
  std::uint32_t workTime = 0;          // ms; the interrupter's work slice
  std::uint32_t sleepTime = 0;         // ms; the interrupter's sleep slice
  std::uint32_t interruptSeconds = 0;  // seconds between interrupting events
  std::uint32_t maximumQueryTime = 0;  // seconds; 0: no time-out
  base::AutoUString<base::UTF8> inspectorBlacklist;

  // Raises FastQuestionDecodeError for a record that ends early or has a text length that
  // runs past the bytes given.
  static FastQuestionEvaluationData Decode(base::ConstData bytes);
  // The record's bytes, as the agent writes them.
  std::string Encode() const;
};

// The co-process keeps no log of its own to list the blocked inspectors in: the agent sent
// the list, and a question that asks a blocked one is answered with its "E: " line.
class NullInspectorBlacklistLog : public relevance_engine::InspectorBlacklistLog {
 public:
  void LogBlacklistedInspector(base::ConstData) override {}  // no log of its own (above)
};

// Appends UTF-8 text to a byte vector.
class ByteVectorStringAppender {
 public:
  explicit ByteVectorStringAppender(std::vector<unsigned char>& bytes) : out(&bytes) {}
  void Append(const base::UStringRef<base::UTF8>& text);
  void Append(base::ConstData bytes);
  void Append(const char* text);
  // The bytes with those below 0x20, "%" and 0x7F as "%hh" (OutputEncoded without the high
  // bytes): a line break or a zero byte inside a value never ends its line.
  void AppendEncoded(base::ConstData bytes);

 private:
  std::vector<unsigned char>* out;
};

class VANTELExpressionMessageMaker : public evaluation::ExpressionMessageMaker {
 public:
  static constexpr char kTimeExceeded[] = "The query running time exceeded the allowed time.";

  VANTELExpressionMessageMaker();
  using evaluation::ExpressionMessageMaker::Handle;
  // A time-out or a stop request ended the evaluation.
  void Handle(const relevance_engine::InspectorInterruption&) override;

 private:
  unsigned char buffer[1024];
};

class VANTELChildRequestHandler : public relevance_engine::ChildWorker::RequestHandler {
 public:
  // Called once per request before the question is parsed (the process table's refresh).
  using PerRequestHook = std::function<void()>;

  // context is borrowed and outlives the handler.
  explicit VANTELChildRequestHandler(VANTELEvalContext* context,
                                     PerRequestHook perRequest = PerRequestHook());
  VANTELChildRequestHandler(const VANTELChildRequestHandler&) = delete;
  VANTELChildRequestHandler& operator=(const VANTELChildRequestHandler&) = delete;
  ~VANTELChildRequestHandler() override;

  void acceptRequestData(const unsigned char* data, unsigned long length, bool last) override;
  bool fetchResponseData() override;
  const std::vector<unsigned char>& peekResponseData() const override { return outgoing; }
  // Nothing to hand over: a response is built whole before the channel fetches it, and the
  // co-process holds no state past its process.
  void prepareForShutdown() override {}

  // The bytes not yet fetched (tests).
  const std::vector<unsigned char>& PendingResponse() const { return pending; }

 private:
  void Answer(const FastQuestionEvaluationData& record, std::vector<unsigned char>& response);
  void InstallBlacklist(const base::AutoUString<base::UTF8>& blacklist);

  VANTELEvalContext* context;
  VANTELExpressionMessageMaker messages;
  evaluation::vantelGuardReceiver guard;
  std::vector<unsigned char> pending;
  std::vector<unsigned char> outgoing;
  NullInspectorBlacklistLog blacklistLog;
  std::vector<unsigned char> request;
  PerRequestHook perRequest;
};

// Runs the channel over the given descriptors until the parent ends it (the program passes
// 0 and 1). perRequest: as for the handler.
void RunQueryCoprocess(VANTELEvalContext* context, int requestDescriptor, int responseDescriptor,
                       VANTELChildRequestHandler::PerRequestHook perRequest);

}  // namespace orv::vantel
