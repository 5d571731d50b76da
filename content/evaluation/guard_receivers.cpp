#include "content/evaluation/guard_receivers.h"

#include "foundation/charsets/encoding_validation.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/us_ascii.h"
#include "relevance/engine/evaluation_pacing.h"
#include "relevance/engine/inspector_interruption.h"
#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::evaluation {

using namespace orv::mime;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

UStringRef<UTF8> AsUTF8(ConstData d) {
  return UStringRef<UTF8>(d.Start(), d.Start() + d.Length());
}

}  // namespace

// ---- GuardClauseReceiver -----------------------------------------------------------------

GuardClauseReceiver::GuardClauseReceiver(InspectorContext* context)
    : evaluator(context),
      interrupter(dynamic_cast<InspectorInterrupterPort*>(context)),
      result(BlankGuardResult()) {}

GuardClauseReceiver::~GuardClauseReceiver() = default;

void GuardClauseReceiver::Start() {
  if (!started) {
    if (interrupter != nullptr)
      interrupter->StartTooSoonTimer();
    started = true;
    Receive(ConstData("("));
  } else {
    Receive(ConstData("and("));
  }
}

void GuardClauseReceiver::AddText(const UStringRef<UTF8>& text) {
  if (!ok)
    return;
  try {
    evaluator.AddText(text);
  } catch (...) {
    ok = false;
    throw;
  }
}

void GuardClauseReceiver::Reset() {
  try {
    evaluator.Reset();
  } catch (...) {
    // Reset must leave the receiver blank whatever the evaluator does; it is reset again before its
    // next use.
  }
  result = BlankGuardResult();
  ok = true;
  started = false;
  closed = false;
  ResetPending();
}

void GuardClauseReceiver::CloseExpression() {
  if (closed || !started || !ok)
    return;
  try {
    evaluator.EndText();
    closed = true;
  } catch (...) {
    ok = false;
    throw;
  }
}

bool GuardClauseReceiver::SeemsUnchanged(InspectionFingerprint fingerprint) {
  if (!started || !ok)
    return false;
  try {
    return evaluator.SeemsUnchanged(fingerprint);
  } catch (...) {
    if (IsInspectorInterruption())
      throw;
    return false;
  }
}

// ---- vantelGuardReceiver -----------------------------------------------------------------

vantelGuardReceiver::vantelGuardReceiver(InspectorContext* context, bool clearCaches)
    : GuardClauseReceiver(context) {
  if (clearCaches)
    evaluator.ClearCaches(false);
}

vantelGuardReceiver::~vantelGuardReceiver() = default;

void vantelGuardReceiver::Receive(ConstData text) {
  if (!ok)
    return;
  try {
    // ASCII goes on unconverted only where the content encoding keeps it ASCII.
    if (pending.UsedLength() == 0 && IsUSAscii(text) && GuardContentEncodingKeepsAscii())
      evaluator.AddText(AsUTF8(text));
    else
      pending.Append(text);
  } catch (...) {
    ok = false;
    throw;
  }
}

void vantelGuardReceiver::AddPending() {
  if (pending.UsedLength() == 0)
    return;
  AutoUString<UTF8> text = GuardContentTextAsUTF8(pending.Used());
  pending.Clear();
  evaluator.AddText(text.Ref());
}

void vantelGuardReceiver::ReceiveUTF8(const UStringRef<UTF8>& text) {
  if (!ok)
    return;
  try {
    AddPending();
    evaluator.AddText(text);
  } catch (...) {
    ok = false;
    throw;
  }
}

void vantelGuardReceiver::ReceiveEnd() {
  if (!ok)
    return;
  try {
    AddPending();
    evaluator.AddText(U8(")"));
  } catch (...) {
    ok = false;
    throw;
  }
}

TimeInterval vantelGuardReceiver::SleepTime() const {
  if (interrupter != nullptr)
    return interrupter->SleepTime();
  return TimeInterval::Zero();
}

// ---- StringGuardReceiver -----------------------------------------------------------------

StringGuardReceiver::StringGuardReceiver(InspectorContext* context) : GuardClauseReceiver(context) {
  evaluator.ClearCaches(true);
}

StringGuardReceiver::~StringGuardReceiver() = default;

void StringGuardReceiver::Receive(ConstData text) {
  AddText(AsUTF8(text));
}

void StringGuardReceiver::ReceiveEnd() {
  Receive(ConstData(")"));
}

// ---- OutputEncoded -----------------------------------------------------------------------

namespace {

// Sends data with each byte that escape picks as "%hh".
template <typename Escape>
void OutputEscaped(ConstData data, LineReceiver& output, Escape escape) {
  static const char kHex[] = "0123456789abcdef";
  const unsigned char* run = data.Start();
  const unsigned char* end = data.Start() + data.Length();
  for (const unsigned char* p = run; p != end; ++p) {
    unsigned char b = *p;
    if (!escape(b))
      continue;
    if (p != run)
      output.Receive(ConstData(run, p));
    unsigned char escaped[3] = {'%', static_cast<unsigned char>(kHex[b >> 4]),
                                static_cast<unsigned char>(kHex[b & 0xF])};
    output.Receive(ConstData(escaped, escaped + 3));
    run = p + 1;
  }
  if (run != end)
    output.Receive(ConstData(run, end));
}

}  // namespace

void OutputEncoded(ConstData data, LineReceiver& output, bool encodeHighBytes) {
  OutputEscaped(data, output, [encodeHighBytes](unsigned char b) {
    return b < 0x20 || b == 0x25 || b == 0x7F || (encodeHighBytes && b >= 0x80);
  });
}

void OutputLineSafe(ConstData data, LineReceiver& output) {
  OutputEscaped(data, output, [](unsigned char b) { return b < 0x20 || b == 0x7F; });
}

}  // namespace orv::evaluation
