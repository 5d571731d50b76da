#include "ui/agent/relevance_text.h"

#include <cstring>

#include "content/evaluation/expression_message_maker.h"
#include "relevance/engine/inspector_string.h"
#include "trust/mime/relevance_guard.h"

using namespace orv::evaluation;

namespace orv::agent_ui {

using namespace orv::mime;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// The sentences are short; a longer one is cut.
constexpr std::size_t kMessageBytes = 1024;

enum class Phase { Parsing, Coercion, Evaluation };

// Only inside a catch block: the sentence for the exception in flight, raised as the error.
[[noreturn]] void Raise(Phase phase) {
  unsigned char buffer[kMessageBytes];
  ExpressionMessageMaker maker(buffer, buffer + sizeof buffer);
  switch (phase) {
    case Phase::Parsing:
      maker.HandleParsingException();
      break;
    case Phase::Coercion:
      maker.HandleCoercionException();
      break;
    case Phase::Evaluation:
      maker.HandleEvaluationException();
      break;
  }
  const ConstData text = maker.Text();
  throw RelevanceStringEvaluationError(
      RemoveTrailingNulls(UStringRef<UTF8>(text.begin(), text.end())));
}

}  // namespace

EvaluateString_Result EvaluateString(InspectorContext* context, const UStringRef<UTF8>& text,
                                     const char* typeName) {
  RawInspectorEvaluator evaluator(context);
  evaluator.ClearCaches(false);
  try {
    evaluator.AddText(text);
    evaluator.EndText();
  } catch (...) {
    Raise(Phase::Parsing);
  }
  const ConstData precoercion = evaluator.PrecoercionTypeName();
  const std::size_t nameLength = std::strlen(typeName);
  const bool sameType = precoercion.Length() == nameLength &&
                        std::memcmp(precoercion.begin(), typeName, nameLength) == 0;
  if (!sameType) {
    try {
      evaluator.Coerce(typeName, typeName);
    } catch (...) {
      try {
        evaluator.Coerce("string", "string");
        evaluator.Coerce(typeName, typeName);
      } catch (...) {
        Raise(Phase::Coercion);
      }
    }
  }
  try {
    evaluator.Coerce("string", "string");
  } catch (...) {
    Raise(Phase::Coercion);
  }
  EvaluateString_Result result;
  try {
    result.plural = evaluator.Plural();
    for (const void* v = evaluator.FirstValue(result.fingerprint); v != nullptr;
         v = evaluator.NextValue(result.fingerprint)) {
      const inspector_string& s = *static_cast<const inspector_string*>(v);
      result.values.emplace_back(UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(s.Begin()),
                                                  reinterpret_cast<const std::uint8_t*>(s.End())));
    }
  } catch (...) {
    Raise(Phase::Evaluation);
  }
  return result;
}

}  // namespace orv::agent_ui
