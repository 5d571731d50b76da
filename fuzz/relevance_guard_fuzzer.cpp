// Relevance clauses through the relevance guard, as a content reader hands them over.
//
// The input is a list of clauses, one per line ("\n" between them; at most 16), in the
// content encoding, which is set to a multi-byte set (windows-932) so that characters cut
// between pieces are exercised. The guard is fed the clauses in one piece each, in the
// pieces of a cut plan taken from the input, and one byte at a time (the same guard after
// Reset), and tested with the fingerprint; the three verdicts (failed or not, relevant,
// the fingerprint, or the interruption) must be the same. Then:
// - a clause that does not parse on its own must fail the guard;
// - a relevant verdict means that every clause, evaluated on its own, gave only true;
// - no clause at all is relevant;
// - a test of the previous result either takes it over unchanged or evaluates again to the
//   same verdict.
//
// A long evaluation is ended by the context's interrupter after a fixed number of checks,
// counted from the start of each test, so that every run ends the same way.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "foundation/charsets/encoding_validation.h"
#include "foundation/base/text/us_ascii.h"
#include "fuzz/fuzz_support.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"
#include "fuzz/relevance_budget_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "foundation/charsets/encoding_startup.h"
#include "trust/mime/relevance_guard.h"

using namespace orv::mime;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;

namespace {

using fuzz::BudgetContext;

constexpr std::size_t kMaxClauses = 16;
constexpr unsigned kMaxValues = 200;

BudgetContext& Context() {
  static BudgetContext* context = [] {
    InstallGuardExpressionEngine();
    InitializeEncoding("windows-932", false);
    return new BudgetContext;
  }();
  return *context;
}

struct Clause {
  const std::uint8_t* begin;
  const std::uint8_t* end;
};

std::vector<Clause> SplitClauses(const std::uint8_t* data, std::size_t size) {
  std::vector<Clause> clauses;
  if (size == 0)
    return clauses;
  const std::uint8_t* from = data;
  for (const std::uint8_t* p = data; p <= data + size && clauses.size() < kMaxClauses; ++p) {
    if (p == data + size || *p == '\n') {
      clauses.push_back({from, p});
      from = p + 1;
    }
  }
  return clauses;
}

std::string Verdict(GuardReceiver& guard, BudgetContext& context, bool fingerprinted) {
  context.Restart();
  try {
    if (fingerprinted)
      guard.TestFingerprinted();
    else
      guard.Test();
  } catch (const std::exception& e) {
    return fuzz::Outcome(e);
  }
  const GuardResult& r = guard.Result();
  return std::string(guard.Valid() ? "valid" : "failed") + (r.relevant ? " relevant" : "") +
         (r.unchanged ? " unchanged" : "") + " " + std::to_string(r.fingerprint.path) + " " +
         std::to_string(r.fingerprint.sum) + " " + std::to_string(r.fingerprint.globals) + " " +
         std::to_string(r.fingerprint.check);
}

// Feeds every clause, each in the pieces that cutsOf gives it.
template <class Cuts>
void Feed(GuardReceiver& guard, const std::vector<Clause>& clauses, Cuts&& cutsOf) {
  guard.Reset();
  for (std::size_t i = 0; i < clauses.size(); ++i) {
    const Clause& c = clauses[i];
    std::size_t size = std::size_t(c.end - c.begin);
    guard.Start();
    fuzz::ForEachPiece(c.begin, size, cutsOf(c.begin, size, i),
                       [&](const std::uint8_t* from, const std::uint8_t* to) {
                         guard.Receive(ConstData(from, to));
                       });
    guard.ReceiveEnd();
  }
}

// The clause as UTF-8, as the guard hands it to the engine; false when it does not convert.
bool ClauseText(const Clause& c, std::string& text) {
  if (IsUSAscii(c.begin, c.end)) {
    text.assign(c.begin, c.end);
    return true;
  }
  try {
    UStringRef<IANANamedTextEncoding> named(c.begin, c.end, GetZQFNamedTextEncoding());
    AutoUString<UTF8> u =
        Transcoder<UTF8, IANANamedTextEncoding>()(named, CharacterSet::SubstituteInvalidCharacters);
    text.assign(u.begin(), u.end());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

UStringRef<UTF8> Ref(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

bool ParsesAlone(BudgetContext& context, const std::string& text) {
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  bool parsed = true;
  try {
    Add_Text_To_Inspector_Expression(e, Ref(text));
    End_Text_Of_Inspector_Expression(e);
  } catch (const std::exception&) {
    parsed = false;
  }
  Delete_Inspector_Expression(e);
  return parsed;
}

// 1: every value true; 0: a false value or an error; -1: interrupted.
int HoldsAlone(BudgetContext& context, const std::string& text) {
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  int holds = 1;
  try {
    Add_Text_To_Inspector_Expression(e, U8("("));
    Add_Text_To_Inspector_Expression(e, Ref(text));
    Add_Text_To_Inspector_Expression(e, U8(")"));
    End_Text_Of_Inspector_Expression(e);
    Coerce_Inspector_Expression(e, "boolean", "boolean");
    context.Restart();
    unsigned n = 0;
    for (const void* v = First_Value_Of_Inspector_Expression(e); v != nullptr && n < kMaxValues;
         v = Next_Value_Of_Inspector_Expression(e), ++n) {
      if (*static_cast<const unsigned char*>(v) == 0)
        holds = 0;
    }
  } catch (const std::exception&) {
    holds = IsInspectorInterruption() ? -1 : 0;
  }
  Delete_Inspector_Expression(e);
  return holds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BudgetContext& context = Context();
  std::vector<Clause> clauses = SplitClauses(data, size);

  GuardReceiver guard(&context);
  Feed(guard, clauses,
       [](const std::uint8_t*, std::size_t, std::size_t) { return std::vector<std::size_t>{}; });
  std::string whole = Verdict(guard, context, true);

  GuardReceiver cutGuard(&context);
  Feed(cutGuard, clauses, [](const std::uint8_t* begin, std::size_t n, std::size_t i) {
    return fuzz::CutsFor(begin, n, i);
  });
  fuzz::CheckEqual(whole, Verdict(cutGuard, context, true),
                   "relevance guard: pieces answer otherwise than whole clauses");

  Feed(guard, clauses,
       [](const std::uint8_t*, std::size_t n, std::size_t) { return fuzz::EveryByte(n); });
  fuzz::CheckEqual(whole, Verdict(guard, context, true),
                   "relevance guard: bytes after Reset answer otherwise");
  const GuardResult previous = guard.Result();
  const bool valid = guard.Valid();

  if (clauses.empty())
    fuzz::Check(previous.relevant && valid, "relevance guard: no clause is not relevant");

  // The decision the guard is built on: no clause reaches beyond its own group.
  for (const Clause& c : clauses) {
    std::string text;
    if (!ClauseText(c, text) || !ParsesAlone(context, text)) {
      fuzz::Check(!valid && !previous.relevant,
                  "relevance guard: a clause that does not parse did not fail the guard",
                  std::string(c.begin, c.end), whole);
    } else if (previous.relevant && !previous.unchanged) {
      fuzz::Check(HoldsAlone(context, text) != 0,
                  "relevance guard: relevant, but a clause alone does not hold",
                  std::string(c.begin, c.end), whole);
    }
  }

  // The previous result: taken over as it was, or evaluated to the same verdict.
  Feed(guard, clauses,
       [](const std::uint8_t*, std::size_t, std::size_t) { return std::vector<std::size_t>{}; });
  context.Restart();
  try {
    guard.Test(previous);
    const GuardResult& r = guard.Result();
    if (r.unchanged)
      fuzz::Check(r.relevant == previous.relevant && r.fingerprint == previous.fingerprint,
                  "relevance guard: an unchanged result differs from the previous one");
    else
      fuzz::Check(r.relevant == previous.relevant,
                  "relevance guard: evaluated again, the verdict changed");
  } catch (const std::exception& e) {
    fuzz::Check(IsInspectorInterruption(), "relevance guard: a test threw", fuzz::Outcome(e));
  }
  return 0;
}
