#pragma once

// Guard receivers of question answering and of string evaluation, and the escaping writer
// of answer text.
//
//   vantelGuardReceiver  takes question text in the content (zqf) encoding (Receive) or in
//                        UTF-8 (ReceiveUTF8); the question front end, the analysis
//                        properties and the query tools' co-process mode use it
//   StringGuardReceiver  takes UTF-8 text only; action substitution, the compliance
//                        interface and real-time queries use it
//   OutputEncoded        writes a value's bytes to a line receiver with the bytes that
//                        would break a line-oriented answer text escaped as "%hh"
//   OutputLineSafe       the same for a message, which keeps its "%"
//
// Call order, for each expression:
//   guard.Reset();
//   for each clause: guard.Start(); guard.Receive(...) any number of times; guard.ReceiveEnd();
//   guard.CloseExpression();                    // compiles, once
//   guard.evaluator.Coerce("string", "string"); then FirstValue()/NextValue()
// The clauses form one expression "(first)and(second)...": their conjunction.
//
// Text (vantelGuardReceiver): a chunk that is pure US-ASCII while nothing is pending goes
// to the engine at once; from the first chunk holding a byte above 0x7F on, the text is
// held until ReceiveEnd or ReceiveUTF8, then converted from the content encoding to UTF-8
// in one piece (invalid characters substituted, never an error), so that a character cut
// between chunks converts whole.
//
// Failures: an exception while text is added, closed or compiled clears `ok` and goes to
// the caller (which words it with ExpressionMessageMaker); until the next Reset all further
// text is ignored and CloseExpression does nothing. SeemsUnchanged answers false for any
// error except an interruption (relevance/engine/inspector_interruption.h), which passes.
//
// Threads: one thread at a time; the inspector context is borrowed and must outlive the
// receiver.
//
// Example:
//   vantelGuardReceiver guard(&context, true);
//   guard.Reset();
//   guard.Start(); guard.Receive(ConstData("1 + 1")); guard.ReceiveEnd();
//   guard.CloseExpression();
//   guard.evaluator.Coerce("string", "string");
//   const void* v = guard.evaluator.FirstValue();     // an inspector_string "2"
//   OutputEncoded(ConstData("a\tb"), lines, false);   // lines receives "a%09b"

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"
#include "trust/mime/relevance_guard.h"

namespace orv::relevance_engine {
class InspectorInterrupterPort;
}  // namespace orv::relevance_engine

namespace orv::evaluation {

// What both guard receivers share: the evaluator that collects the clauses, the interrupter
// port of the context (if it is one), and where the collection stands.
class GuardClauseReceiver : public base::DataReceiver {
 public:
  GuardClauseReceiver(const GuardClauseReceiver&) = delete;
  GuardClauseReceiver& operator=(const GuardClauseReceiver&) = delete;
  ~GuardClauseReceiver() override;

  // Opens a clause: "(" for the first since Reset, "and(" for every later one.
  void Start() override;
  // Ready for the next expression (an exception of the evaluator's reset is swallowed).
  void Reset();
  // Compiles the collected text once; nothing without a clause or after a failure.
  void CloseExpression();
  bool SeemsUnchanged(relevance_engine::InspectionFingerprint fingerprint);

  bool Ok() const { return ok; }
  bool Started() const { return started; }
  bool Closed() const { return closed; }
  const mime::GuardResult& Result() const { return result; }

  mime::RawInspectorEvaluator evaluator;

 protected:
  explicit GuardClauseReceiver(relevance_engine::InspectorContext* context);
  // Adds UTF-8 text to the evaluator; a failure marks the expression failed and passes on.
  void AddText(const base::UStringRef<base::UTF8>& text);
  // Text that waits for conversion is the content-encoded receiver's (below); UTF-8 clauses
  // hold none.
  virtual void ResetPending() {}

  relevance_engine::InspectorInterrupterPort* interrupter;
  mime::GuardResult result;
  bool ok = true;
  bool started = false;
  bool closed = false;
};

class vantelGuardReceiver : public GuardClauseReceiver {
 public:
  using base::DataReceiver::Receive;

  // clearCaches: clear the context's inspector caches once (ClearCaches(false)).
  vantelGuardReceiver(relevance_engine::InspectorContext* context, bool clearCaches);
  ~vantelGuardReceiver() override;

  // Content-encoded text.
  void Receive(base::ConstData text) override;
  // Converts pending content text, then closes the clause with ")".
  void ReceiveEnd() override;
  virtual void ReceiveUTF8(const base::UStringRef<base::UTF8>& text);

  // The interrupter port's accumulated sleep time, or a zero interval.
  base::TimeInterval SleepTime() const;

 private:
  void AddPending();
  void ResetPending() override { pending.Clear(); }

  base::ExpandableBuffer<64> pending;  // content-encoded text not yet converted
};

class StringGuardReceiver : public GuardClauseReceiver {
 public:
  using base::DataReceiver::Receive;

  // Clears the context's inspector caches (ClearCaches(true)).
  explicit StringGuardReceiver(relevance_engine::InspectorContext* context);
  ~StringGuardReceiver() override;

  // UTF-8 text.
  void Receive(base::ConstData text) override;
  void ReceiveEnd() override;
};

// Sends data to output's Receive, each byte below 0x20, 0x25 ("%") and 0x7F (and with
// encodeHighBytes every byte from 0x80 on) as "%" and two lower-case hex digits. No line
// break is added; nothing is sent for empty data.
void OutputEncoded(base::ConstData data, base::LineReceiver& output, bool encodeHighBytes);

// Sends a message (an error's text) to output's Receive with only the bytes that would break
// the answer's line escaped (below 0x20 and 0x7F); "%" stays "%", since a message is read
// as it is, not decoded.
void OutputLineSafe(base::ConstData data, base::LineReceiver& output);

}  // namespace orv::evaluation
