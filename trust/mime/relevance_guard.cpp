#include "trust/mime/relevance_guard.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/charsets/encoding_validation.h"
#include "foundation/base/text/named_encoding.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/evaluation_pacing.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/inspector_interruption.h"
#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::mime {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;

namespace {

// Makes an evaluator's engine context current for one call; null clears the thread's
// context, so that the engine works with its process-wide one. The maintainer takes a
// mutable context because the engine reads its registry through it; the evaluator only
// names it.
class EngineScope {
 public:
  explicit EngineScope(const EngineContext* context)
      : maintainer_(const_cast<EngineContext*>(context)) {}

 private:
  EngineContextMaintainer maintainer_;
};

UStringRef<UTF8> AsUTF8(ConstData d) {
  return UStringRef<UTF8>(d.Start(), d.Start() + d.Length());
}

// The bytes of clause text that the scan of a clause steps over: all but the quote, the
// parentheses, the slash that may open a comment, and white space.
constexpr std::array<bool, 256> kPlainClauseByte = [] {
  std::array<bool, 256> plain{};
  for (unsigned c = 0; c < 256; ++c)
    plain[c] = c != '"' && c != '(' && c != ')' && c != '/' && c != ' ' && c != '\t' && c != '\n' &&
               c != '\r';
  return plain;
}();

// The same without the bytes above 0x7F, at which a scan of US-ASCII text stops.
constexpr std::array<bool, 256> kPlainAsciiClauseByte = [] {
  std::array<bool, 256> plain = kPlainClauseByte;
  for (unsigned c = 0x80; c < 256; ++c)
    plain[c] = false;
  return plain;
}();

// "(" and "and(" pass through the guard's own virtual Receive as the joining text; this
// marks them for the length of that call, also when an override throws.
class JoiningScope {
 public:
  explicit JoiningScope(bool& joining) : joining_(joining) { joining_ = true; }
  JoiningScope(const JoiningScope&) = delete;
  JoiningScope& operator=(const JoiningScope&) = delete;
  ~JoiningScope() { joining_ = false; }

 private:
  bool& joining_;
};

}  // namespace

// ---- RawInspectorEvaluator ---------------------------------------------------------------

RawInspectorEvaluator::RawInspectorEvaluator(InspectorContext* context_,
                                             const EngineContext* engineContext_)
    : expression(nullptr), context(context_), engineContext(engineContext_) {
  EngineScope scope(engineContext);
  expression = Create_New_Inspector_Expression(context);
}

RawInspectorEvaluator::~RawInspectorEvaluator() {
  EngineScope scope(engineContext);
  Delete_Inspector_Expression(expression);
}

void RawInspectorEvaluator::AddText(const UStringRef<UTF8>& text) {
  EngineScope scope(engineContext);
  Add_Text_To_Inspector_Expression(expression, text);
}

void RawInspectorEvaluator::EndText() {
  EngineScope scope(engineContext);
  End_Text_Of_Inspector_Expression(expression);
}

void RawInspectorEvaluator::Coerce(const char* typeName, const char* castName) {
  EngineScope scope(engineContext);
  Coerce_Inspector_Expression(expression, typeName, castName);
}

void RawInspectorEvaluator::EndTextAsBoolean() {
  EngineScope scope(engineContext);
  End_Text_Of_Inspector_Expression(expression);
  const GuardType* boolean = relevance_engine::GetEngineContext().GetTypeRegistry().Boolean();
  if (boolean == nullptr)
    Coerce_Inspector_Expression(expression, "boolean", "boolean");
  else
    expression->Coerce(boolean, ConstData("boolean"));
}

const void* RawInspectorEvaluator::FirstValue() {
  EngineScope scope(engineContext);
  return First_Value_Of_Inspector_Expression(expression);
}

const void* RawInspectorEvaluator::NextValue() {
  EngineScope scope(engineContext);
  return Next_Value_Of_Inspector_Expression(expression);
}

const void* RawInspectorEvaluator::FirstValue(InspectionFingerprint& fingerprint) {
  EngineScope scope(engineContext);
  return First_Value_Of_Inspector_Expression_With_Fingerprint(expression, &fingerprint);
}

const void* RawInspectorEvaluator::NextValue(InspectionFingerprint& fingerprint) {
  EngineScope scope(engineContext);
  return Next_Value_Of_Inspector_Expression_With_Fingerprint(expression, &fingerprint);
}

bool RawInspectorEvaluator::SeemsUnchanged(const InspectionFingerprint& fingerprint) {
  EngineScope scope(engineContext);
  return Inspector_Expression_Seems_Unchanged(expression, &fingerprint);
}

void RawInspectorEvaluator::Reset() {
  EngineScope scope(engineContext);
  Reset_Inspector_Expression(expression);
}

void RawInspectorEvaluator::ClearCaches(bool all) {
  EngineScope scope(engineContext);
  Clear_Inspector_Caches(context, all);
}

ConstData RawInspectorEvaluator::PrecoercionTypeName() const {
  EngineScope scope(engineContext);
  ConstData name;
  Precoercion_Type_Name_Of_Inspector_Expression(expression, &name);
  return name;
}

bool RawInspectorEvaluator::Plural() const {
  EngineScope scope(engineContext);
  return Is_Inspector_Expression_Plural(expression);
}

void RawInspectorEvaluator::VisitInspectorExpression(InspectorExpressionVisitor& visitor) const {
  EngineScope scope(engineContext);
  if (auto* guarded = dynamic_cast<const GuardInspectorExpression*>(expression))
    guarded->Accept(visitor);
}

// ---- GuardReceiverBase -------------------------------------------------------------------

GuardReceiverBase::~GuardReceiverBase() = default;

// ---- GuardReceiver -----------------------------------------------------------------------

GuardReceiver::GuardReceiver(InspectorContext* context)
    : evaluator(context),
      interrupter(dynamic_cast<InspectorInterrupterPort*>(context)),
      result(BlankGuardResult()) {}

GuardReceiver::~GuardReceiver() = default;

void GuardReceiver::Fail() noexcept {
  valid = false;
  held.Clear();
  gathered.Clear();
}

void GuardReceiver::Gather(ConstData text) {
  // A clause and its joining text nearly always fit the room left: copied in line.
  const std::uint64_t n = text.Length();
  if (n <= gathered.RoomLength()) {
    if (n != 0)
      std::memcpy(gathered.Position(), text.Start(), static_cast<std::size_t>(n));
    gathered.Advance(n);
  } else {
    gathered.Append(text);
  }
  if (gathered.UsedLength() >= kGatheredLimit)
    PassGathered();
}

void GuardReceiver::PassGathered() {
  if (gathered.UsedLength() == 0)
    return;
  evaluator.AddText(AsUTF8(gathered.Used()));
  gathered.Clear();
}

void GuardReceiver::Start() {
  if (closed)
    return;
  if (clauseOpen) {
    // The clause before was never ended, so it was never checked as a whole.
    Fail();
    return;
  }
  if (started) {
    JoiningScope scope(joining);
    Receive(ConstData("and("));
  } else {
    if (interrupter != nullptr)
      interrupter->StartTooSoonTimer();
    started = true;
    JoiningScope scope(joining);
    Receive(ConstData("("));
  }
  clauseOpen = true;
  scan = ClauseScan();
}

AutoUString<UTF8> GuardContentTextAsUTF8(ConstData bytes) {
  UStringRef<IANANamedTextEncoding> named(bytes.Start(), bytes.Start() + bytes.Length(),
                                          GetZQFNamedTextEncoding());
  return Transcoder<UTF8, IANANamedTextEncoding>()(named,
                                                   CharacterSet::SubstituteInvalidCharacters);
}

bool GuardContentEncodingKeepsAscii() {
  // The content encoding is fixed at start-up; tests change it, so the answer is kept with
  // the name it was found for. Plain thread-local bytes, which need no wrapper call to reach,
  // hold the name (the names of character sets are short; a longer one is not kept).
  thread_local char knownName[64];
  thread_local std::size_t knownLength = 0;
  thread_local bool known = false;
  thread_local bool keeps = false;
  const std::string& name = GetZQFEncodingName();
  if (known && name.size() == knownLength && std::memcmp(name.data(), knownName, knownLength) == 0)
    return keeps;
  std::uint8_t ascii[128];
  for (unsigned i = 0; i < sizeof ascii; ++i)
    ascii[i] = std::uint8_t(i);
  AutoUString<UTF8> text = GuardContentTextAsUTF8(ConstData(ascii, ascii + sizeof ascii));
  UStringRef<UTF8> converted = text.Ref();
  keeps = converted.end() - converted.begin() == std::ptrdiff_t(sizeof ascii) &&
          std::equal(converted.begin(), converted.end(), ascii);
  known = name.size() <= sizeof knownName;
  if (known) {
    std::memcpy(knownName, name.data(), name.size());
    knownLength = name.size();
  }
  return keeps;
}

inline void GuardReceiver::ClauseScan::TakeMark(std::uint8_t c) {
  switch (c) {
    case '"':
      inside = Inside::string;
      lexeme = true;
      break;
    case '(':
      ++depth;
      lexeme = true;
      break;
    case ')':
      if (depth == 0)
        overclosed = true;
      else
        --depth;
      lexeme = true;
      break;
    default:  // "/"
      slash = true;
  }
}

void GuardReceiver::ClauseScan::Step(std::uint8_t c) {
  // The lexer's rules (relevance/engine/relevance_lexer.h): a string runs from a double
  // quote to the next one, a comment from "/*" to the next "*/"; neither has escapes that
  // could hide its end.
  switch (inside) {
    case Inside::string:
      if (c == '"')
        inside = Inside::text;
      return;
    case Inside::comment:
      if (star && c == '/')
        inside = Inside::text;
      star = c == '*';
      return;
    case Inside::text:
      break;
  }
  if (slash) {
    slash = false;
    if (c == '*') {
      inside = Inside::comment;
      star = false;
      return;
    }
    lexeme = true;  // "/" was the division operator
  }
  switch (c) {
    case '"':
    case '(':
    case ')':
    case '/':
      TakeMark(c);
      break;
    case ' ':
    case '\t':
    case '\n':
    case '\r':
      break;
    default:
      lexeme = true;
  }
}

template <bool asciiOnly>
const std::uint8_t* GuardReceiver::ClauseScan::ScanBytes(const std::uint8_t* p,
                                                         const std::uint8_t* end) {
  const std::array<bool, 256>& plain = asciiOnly ? kPlainAsciiClauseByte : kPlainClauseByte;
  while (p != end) {
    if (inside == Inside::string) {
      // Nothing but the closing quote matters inside a string.
      if constexpr (asciiOnly) {
        while (*p != '"') {
          if (*p >= 0x80)
            return p;
          if (++p == end)
            return end;
        }
        ++p;
      } else {
        const void* quote = std::memchr(p, '"', static_cast<std::size_t>(end - p));
        if (quote == nullptr)
          return end;
        p = static_cast<const std::uint8_t*>(quote) + 1;
      }
      inside = Inside::text;
      continue;
    }
    if (inside == Inside::text && !slash && plain[*p]) {
      // A run of bytes that open, close and hide nothing: one lexeme at least.
      do
        ++p;
      while (p != end && plain[*p]);
      lexeme = true;
      continue;
    }
    if (asciiOnly && *p >= 0x80)
      return p;
    Step(*p++);
  }
  return end;
}

template <bool asciiOnly>
const std::uint8_t* GuardReceiver::ClauseScan::Scan(const std::uint8_t* p,
                                                    const std::uint8_t* end) {
#if defined(__SSE2__)
  if (end - p < 16)
    return ScanBytes<asciiOnly>(p, end);
  // Each step loads the sixteen bytes from p, or the last sixteen of text, its bits for the
  // bytes before p masked off, so no load reaches past the end. In text outside strings and
  // comments only the quote, the parentheses and the slash stop a step (and, for the
  // lexeme flag, any byte but white space); in a string only the quote. A pending slash and
  // comments go byte by byte.
  const __m128i quotes = _mm_set1_epi8('"');
  const __m128i parens = _mm_set1_epi8(')');  // "(" with its low bit set is ")"
  const __m128i ones = _mm_set1_epi8(1);
  const __m128i slashes = _mm_set1_epi8('/');
  const __m128i spaces = _mm_set1_epi8(' ');
  const __m128i tabs = _mm_set1_epi8('\t');
  const __m128i lfs = _mm_set1_epi8('\n');
  const __m128i crs = _mm_set1_epi8('\r');
  while (p != end) {
    if (slash || inside == Inside::comment) {
      if (asciiOnly && *p >= 0x80)
        return p;
      Step(*p++);
      continue;
    }
    const std::uint8_t* const q = end - p >= 16 ? p : end - 16;
    const unsigned ahead = (0xFFFFu << (p - q)) & 0xFFFFu;  // the bytes from p on
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const unsigned high = asciiOnly ? static_cast<unsigned>(_mm_movemask_epi8(block)) & ahead : 0;
    __m128i stops = _mm_cmpeq_epi8(block, quotes);
    if (inside == Inside::text) {
      stops = _mm_or_si128(stops, _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(block, ones), parens),
                                               _mm_cmpeq_epi8(block, slashes)));
    }
    const unsigned stop = (static_cast<unsigned>(_mm_movemask_epi8(stops)) & ahead) | high;
    if (inside == Inside::text && !lexeme) {
      const __m128i blanks =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, spaces), _mm_cmpeq_epi8(block, tabs)),
                       _mm_or_si128(_mm_cmpeq_epi8(block, lfs), _mm_cmpeq_epi8(block, crs)));
      const unsigned before = stop == 0 ? ahead : ahead & ((stop & -stop) - 1);
      if ((before & ~static_cast<unsigned>(_mm_movemask_epi8(blanks))) != 0)
        lexeme = true;
    }
    if (stop == 0) {
      p = q + 16;
      continue;
    }
    const std::uint8_t* const at = q + __builtin_ctz(stop);
    if (asciiOnly && (high & (stop & -stop)) != 0)
      return at;
    p = at + 1;
    if (inside == Inside::string) {
      inside = Inside::text;
      continue;
    }
    TakeMark(*at);
  }
  return end;
#else
  return ScanBytes<asciiOnly>(p, end);
#endif
}

void GuardReceiver::ClauseScan::Take(ConstData text) {
  Scan<false>(text.Start(), text.Start() + text.Length());
}

const std::uint8_t* GuardReceiver::ClauseScan::TakeAscii(ConstData text) {
  return Scan<true>(text.Start(), text.Start() + text.Length());
}

bool GuardReceiver::ClauseScan::Closed() const {
  return inside == Inside::text && depth == 0 && !overclosed && (lexeme || slash);
}

void GuardReceiver::AddClauseText(const UStringRef<UTF8>& text) {
  const ConstData bytes(text.begin(), text.end());
  Gather(bytes);
  scan.Take(bytes);
}

void GuardReceiver::FlushHeldBytes() {
  if (held.UsedLength() == 0)
    return;
  AutoUString<UTF8> text = GuardContentTextAsUTF8(held.Used());
  held.Clear();
  AddClauseText(text.Ref());
}

void GuardReceiver::Receive(ConstData data) {
  if (!valid)
    return;
  try {
    if (joining) {
      Gather(data);
      return;
    }
    if (!clauseOpen) {
      Fail();
      return;
    }
    if (held.UsedLength() != 0 || !GuardContentEncodingKeepsAscii()) {
      // Where ASCII bytes are not ASCII characters every byte waits for the conversion.
      held.Append(data);
    } else {
      // From the first byte above 0x7F on, the clause is held: a character of a multi-byte
      // set may go on in the next piece. The scan stops there, and what it took is gathered.
      const std::uint8_t* const stop = scan.TakeAscii(data);
      if (stop != data.Start())
        Gather(ConstData(data.Start(), stop));
      if (stop != data.End())
        held.Append(ConstData(stop, data.End()));
    }
  } catch (...) {
    Fail();
  }
}

void GuardReceiver::ReceiveUTF8(const UStringRef<UTF8>& text) {
  if (!valid)
    return;
  try {
    if (!clauseOpen) {
      Fail();
      return;
    }
    FlushHeldBytes();
    AddClauseText(text);
  } catch (...) {
    Fail();
  }
}

void GuardReceiver::CheckClause() {
  if (!scan.Closed())
    Fail();
}

void GuardReceiver::ReceiveEnd() {
  if (!valid)
    return;
  try {
    if (!clauseOpen) {
      Fail();
      return;
    }
    FlushHeldBytes();
    CheckClause();
    if (!valid)
      return;
    clauseOpen = false;
    Gather(ConstData(")"));
    PassGathered();
  } catch (...) {
    Fail();
  }
}

void GuardReceiver::CloseExpression() {
  if (!valid || !started || closed)
    return;
  try {
    if (clauseOpen) {
      Fail();
      return;
    }
    PassGathered();
    evaluator.EndTextAsBoolean();
    closed = true;
  } catch (...) {
    Fail();
  }
}

void GuardReceiver::Evaluate(bool fingerprinted) {
  CloseExpression();
  if (!valid)
    return;
  if (!started) {
    result = GuardResult{true, false, BlankInspectionFingerprint()};
    return;
  }
  try {
    InspectionFingerprint fingerprint{};
    bool relevant = true;
    const void* value = fingerprinted ? evaluator.FirstValue(fingerprint) : evaluator.FirstValue();
    while (value != nullptr) {
      // A boolean is one byte, non-zero for true; the remaining values are still taken.
      if (*static_cast<const unsigned char*>(value) == 0)
        relevant = false;
      value = fingerprinted ? evaluator.NextValue(fingerprint) : evaluator.NextValue();
    }
    result =
        GuardResult{relevant, false, fingerprinted ? fingerprint : BlankInspectionFingerprint()};
  } catch (...) {
    if (IsInspectorInterruption())
      throw;
  }
}

void GuardReceiver::Test() {
  Evaluate(false);
}

void GuardReceiver::TestFingerprinted() {
  Evaluate(true);
}

bool GuardReceiver::SeemsUnchanged(InspectionFingerprint fingerprint) {
  CloseExpression();
  if (!started || !valid)
    return false;
  try {
    return evaluator.SeemsUnchanged(fingerprint);
  } catch (...) {
    if (IsInspectorInterruption())
      throw;
    return false;
  }
}

void GuardReceiver::Test(GuardResult previous) {
  if (SeemsUnchanged(previous.fingerprint)) {
    result = previous;
    result.unchanged = true;
  } else {
    TestFingerprinted();
  }
}

void GuardReceiver::Reset() {
  clauseOpen = false;
  held.Clear();
  gathered.Clear();
  result = BlankGuardResult();
  try {
    evaluator.Reset();
  } catch (...) {
    valid = false;
    started = true;
    closed = true;
    throw;
  }
  valid = true;
  started = false;
  closed = false;
}

}  // namespace orv::mime
