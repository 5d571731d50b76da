// The vocabulary of the substring type (substring.h), as far as the core types need it:
// one line per registration, in registration order.
#include "inspectors/values/substring.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/inspector_string.h"

namespace {

using X = substring;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

S SubstringAsString(const X& x) {
  return AsString(x);
}

DerivedType<X, S, FingerprintingChoice::ByBytes> substringType;
Property<X, X> precedingText("preceding text", "preceding texts", &preceding_text, depends);
Property<X, X> followingText("following text", "following texts", &following_text, depends);
Cast<X, S> substringAsString("string", &SubstringAsString, depends);
Cast<X, X> substringAsSubstring("substring", &AsSubString, depends);

}  // namespace
