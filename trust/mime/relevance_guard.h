#pragma once

// The relevance guard: the stream receiver to which a content reader hands the relevance
// clauses of the content it reads (a masthead's "x-relevant-when" values, the clauses of a
// content message, an action, a site constraint), and which then judges whether the
// content is relevant to this computer.
//
//   GuardResult            the verdict of one test: relevant, taken over unchanged, and
//                          the fingerprint of what the evaluation depended on
//   RawInspectorEvaluator  owns one engine expression and calls the engine's plain
//                          functions on it with a chosen engine context current
//   GuardReceiverBase      the guard every content reader takes; this plain form ignores
//                          what it receives and calls all content relevant
//   GuardReceiver          the evaluating guard: joins the clauses with "and" and has the
//                          relevance engine evaluate the whole as one boolean
//
// Call order (what every reader does, for each content):
//   Reset();
//   for each clause: Start(); Receive(...) or ReceiveUTF8(...) any number of times;
//                    ReceiveEnd();
//   one test: Test(), or on a GuardReceiver TestFingerprinted() or Test(previous);
//   then IsRelevant() or Result().
//
// Joining. The engine receives "(" first clause ")" and for every further clause
// "and(" clause ")": the guard gathers a clause's text with its joining text and passes it
// on at the clause's end (or once 1 KiB is gathered), so that a short clause costs the
// engine one piece instead of three. A clause cannot close the
// parenthesis of its own group and reach into the conjunction: while its text passes, the
// guard follows the lexemes that span text (quoted strings, "/* */" comments) and the
// parentheses outside them, and a clause that closes more than it opened, ends inside a
// string or comment, leaves a parenthesis open or holds no lexeme at all fails the guard at
// ReceiveEnd. So the clauses "true) or (false" and "(1 = 1" fail the guard instead of
// changing the verdict. Every other clause is one parenthesised group of the joined text,
// which then parses (and binds) exactly when each clause does on its own; one that does not
// fails the guard when the joined text is taken or ended. For the same reason text received
// outside a clause (before Start, after ReceiveEnd) and a clause never ended fail the guard.
//
// Text. Bytes handed to Receive are text in the content encoding
// (GetZQFNamedTextEncoding, foundation/charsets/encoding_startup.h): pure US-ASCII goes to the
// engine as it is; from the first byte above 0x7F on, the rest of the clause is held until the
// clause ends (or UTF-8 text follows) and is then transcoded to UTF-8 in one piece, so
// that a character cut between two pieces converts as a whole. Characters that the
// encoding cannot map become substitution characters and do not fail the guard.
// ReceiveUTF8 takes text that is already UTF-8.
//
// Failures. Nothing that goes wrong while clauses are collected, joined, ended or coerced
// to boolean reaches the reader: the guard is then failed, ignores all further input, and
// every test leaves the result as Reset left it (not relevant) until the next Reset. An
// error while evaluating is dropped the same way. Only an InspectorInterruption (or
// another interruption of the engine, relevance/engine/inspector_interruption.h) raised
// during a test reaches its caller, and a failed Reset passes its exception on (the guard
// then stays failed).
//
// Fingerprints. TestFingerprinted records what the evaluation depended on in the result;
// a reader that stored such a result passes it to Test(previous) for the next content:
// when the engine judges that nothing the earlier result depended on changed, the earlier
// verdict is taken over with `unchanged` set, without evaluating.
//
// Threads: a guard is used by one thread at a time and takes no lock. Every engine call
// runs on the calling thread with the evaluator's engine context current (null: the
// process-wide one) and the thread's earlier engine context restored afterwards. The
// inspector context must outlive the guard.
//
// Example:
//   GuardReceiver guard(&agentContext);
//   guard.Reset();
//   guard.Start(); guard.Receive(ConstData("version of client >= \"10\"")); guard.ReceiveEnd();
//   guard.Start(); guard.ReceiveUTF8(U8("exists true")); guard.ReceiveEnd();
//   guard.TestFingerprinted();
//   if (guard.IsRelevant()) Keep(guard.Result());    // Result().fingerprint for next time
//   ...
//   guard.Reset(); /* the same clauses */ guard.Test(kept);   // Result().unchanged when
//                                                              // nothing changed

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/ustring.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"

namespace orv::relevance_engine {
class EngineContext;
class InspectorExpressionVisitor;
class InspectorInterrupterPort;
}  // namespace orv::relevance_engine

namespace orv::mime {

// The fingerprint of a result that was not fingerprinted: it never seems unchanged.
constexpr relevance_engine::InspectionFingerprint BlankInspectionFingerprint() {
  return relevance_engine::InspectionFingerprint{0, 1, 1, 1};
}

// The verdict of one test; a plain value.
struct GuardResult {
  bool relevant = false;   // the content is relevant
  bool unchanged = false;  // taken over from an earlier result without evaluation
  relevance_engine::InspectionFingerprint fingerprint =
      BlankInspectionFingerprint();  // what it depended on

  friend bool operator==(const GuardResult&, const GuardResult&) = default;
};

// Not relevant, not unchanged, the blank fingerprint.
constexpr GuardResult BlankGuardResult() {
  return GuardResult{};
}

// Guard text in the content (ZQF) encoding as UTF-8, characters the encoding cannot hold
// substituted, as every guard receiver converts what it was given in that encoding.
base::AutoUString<base::UTF8> GuardContentTextAsUTF8(base::ConstData bytes);

// Whether the content encoding maps each of the 128 ASCII bytes to that same character, so
// that a piece of ASCII bytes may go on unconverted (windows-932 maps 0x1C to U+007F).
// Decided by converting them, once per encoding and thread.
bool GuardContentEncodingKeepsAscii();

// The owner of one engine expression. Every operation makes engineContext current for the
// calling thread for the length of the call and calls the engine's plain function of the
// same name (evaluation_interface.h) on the expression; the engine's exceptions pass
// through unchanged. Not copied or moved.
class RawInspectorEvaluator {
 public:
  // Creates the expression over context (borrowed; it must outlive the evaluator).
  // engineContext, when not null, is borrowed too.
  explicit RawInspectorEvaluator(relevance_engine::InspectorContext* context,
                                 const relevance_engine::EngineContext* engineContext = nullptr);
  RawInspectorEvaluator(const RawInspectorEvaluator&) = delete;
  RawInspectorEvaluator& operator=(const RawInspectorEvaluator&) = delete;
  ~RawInspectorEvaluator();

  void AddText(const base::UStringRef<base::UTF8>& text);
  void EndText();
  void Coerce(const char* typeName, const char* castName);
  // EndText, then Coerce("boolean", "boolean"), in one call: the registry's boolean type is
  // taken as the registry keeps it, without a look-up by name.
  void EndTextAsBoolean();
  // Null when there is no (further) value.
  const void* FirstValue();
  const void* NextValue();
  // The same, adding what the values depend on to fingerprint.
  const void* FirstValue(relevance_engine::InspectionFingerprint& fingerprint);
  const void* NextValue(relevance_engine::InspectionFingerprint& fingerprint);
  bool SeemsUnchanged(const relevance_engine::InspectionFingerprint& fingerprint);
  void Reset();
  // Clears the inspector caches of the context (all: every cached value).
  void ClearCaches(bool all);
  // The type name of the result before coercion (after EndText).
  base::ConstData PrecoercionTypeName() const;
  // Whether the result is a list of values rather than one (after EndText).
  bool Plural() const;
  // Lets visitor visit the compiled expression (nothing before the text has ended).
  void VisitInspectorExpression(relevance_engine::InspectorExpressionVisitor& visitor) const;

  relevance_engine::InspectorContext* Context() const { return context; }
  const relevance_engine::EngineContext* GetEngineContext() const { return engineContext; }

 private:
  relevance_engine::InspectorExpression* expression;
  relevance_engine::InspectorContext* context;
  const relevance_engine::EngineContext* engineContext;
};

// The guard of readers that do not judge relevance, and the interface of every guard.
class GuardReceiverBase : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;  // the rope form

  GuardReceiverBase() = default;
  ~GuardReceiverBase() override;

  // One clause: Start, any number of Receive or ReceiveUTF8, ReceiveEnd.
  void Start() override {}
  void Receive(base::ConstData) override {}
  void ReceiveEnd() override {}
  // Ready for the clauses of the next content.
  virtual void Reset() {}
  virtual void ReceiveUTF8(const base::UStringRef<base::UTF8>&) {}
  // Judges what was received.
  virtual void Test() {}
  // The verdict of the last test; the plain guard always answers true.
  virtual bool IsRelevant() const { return true; }
};

// The evaluating guard (see the top of this file).
class GuardReceiver : public GuardReceiverBase {
 public:
  using GuardReceiverBase::Receive;

  // context: the inspector context the clauses are evaluated in (borrowed). When it is also
  // an InspectorInterrupterPort, the port's too-soon timer starts at the first clause.
  // The engine's exceptions on creating the expressions pass through.
  explicit GuardReceiver(relevance_engine::InspectorContext* context);
  GuardReceiver(const GuardReceiver&) = delete;
  GuardReceiver& operator=(const GuardReceiver&) = delete;
  ~GuardReceiver() override;

  void Start() override;
  void Receive(base::ConstData data) override;
  void ReceiveEnd() override;
  // The blank result, not failed, no clause. When the engine's reset throws, the guard is
  // failed (with started and closed set) and the exception goes on.
  void Reset() override;
  void ReceiveUTF8(const base::UStringRef<base::UTF8>& text) override;
  // Evaluates; the fingerprint stays blank. No clause at all: relevant.
  void Test() override;
  bool IsRelevant() const override { return result.relevant; }

  // Evaluates, recording the fingerprint in the result.
  virtual void TestFingerprinted();
  // Takes previous over (with unchanged set) when the engine judges that nothing its
  // fingerprint depended on changed; else evaluates as TestFingerprinted.
  virtual void Test(GuardResult previous);

  // The steps the tests share. SeemsUnchanged: false unless at least one clause was
  // received and the guard is not failed. CloseExpression: ends the joined text and
  // coerces it to boolean, once; any number of calls.
  bool SeemsUnchanged(relevance_engine::InspectionFingerprint fingerprint);
  void CloseExpression();

  // The verdict of the last test (the blank result after a reset).
  const GuardResult& Result() const { return result; }
  // False once something failed since the last reset.
  bool Valid() const { return valid; }

 private:
  // Where the open clause's text stands: what the lexer would be inside at its end, and its
  // parentheses outside strings and comments. Clear at Start.
  struct ClauseScan {
    enum class Inside : std::uint8_t { text, string, comment };
    std::uint32_t depth = 0;  // parentheses open
    Inside inside = Inside::text;
    bool slash = false;       // the last byte of text was "/" (a comment may open)
    bool star = false;        // the last byte of a comment was "*" (it may close)
    bool overclosed = false;  // a ")" closed more than the clause opened
    bool lexeme = false;      // some lexeme besides white space and comments
    void Take(base::ConstData text);
    // Takes text up to its first byte above 0x7F; returns where it stopped (the end of text
    // when it is all US-ASCII).
    const std::uint8_t* TakeAscii(base::ConstData text);
    // The two above: sixteen bytes a step where text is as long, else byte by byte.
    template <bool asciiOnly>
    const std::uint8_t* Scan(const std::uint8_t* p, const std::uint8_t* end);
    template <bool asciiOnly>
    const std::uint8_t* ScanBytes(const std::uint8_t* p, const std::uint8_t* end);
    // One byte of text.
    void Step(std::uint8_t c);
    // One of the bytes that matter in text outside strings and comments: '"', '(', ')' or
    // '/'.
    void TakeMark(std::uint8_t c);
    // The clause is one whole group of the joined text.
    bool Closed() const;
  };

  // Adds UTF-8 text of the open clause to the joined expression and to the clause scan.
  void AddClauseText(const base::UStringRef<base::UTF8>& text);
  // Transcodes and adds the held bytes of the open clause.
  void FlushHeldBytes();
  // Fails the guard when the open clause is not one whole group (see ClauseScan).
  void CheckClause();
  void Evaluate(bool fingerprinted);
  void Fail() noexcept;
  // Adds UTF-8 text to what the engine gets next; passes it on once kGatheredLimit is reached.
  void Gather(base::ConstData text);
  // Hands the gathered text to the engine.
  void PassGathered();

  static constexpr std::uint64_t kGatheredLimit = 1024;

  RawInspectorEvaluator evaluator;
  relevance_engine::InspectorInterrupterPort* interrupter;
  GuardResult result;
  bool valid = true;
  bool started = false;
  bool closed = false;

  ClauseScan scan;
  bool clauseOpen = false;  // Start was called and ReceiveEnd not yet
  bool joining = false;     // Start is passing the joining text to Receive
  // Bytes of the open clause from its first byte above 0x7F on, still to be transcoded.
  base::ExpandableBuffer<64> held;
  // Joined text not yet handed to the engine.
  base::ExpandableBuffer<256> gathered;
};

}  // namespace orv::mime
