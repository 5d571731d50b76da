// The vocabulary of the substring type and of string slicing (substring.h): one line per
// registration, in registration order.
#include "inspectors/values/substring.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/structured_types.h"
#include "relevance/types/reflection_support.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using X = substring;
using S = inspector_string;
using Pair = InspectorTuple2<integer, integer>;
// Handed to the property and cast registrations below: a result follows from the parameters alone,
// so the fingerprint needs no outside state.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// Gives the cast registration a plain function of the shape S(const X&), so that its address names
// exactly one function.
S SubstringAsString(const X& x) {
  return AsString(x);
}

// Objects in one file are initialised in the order they are written, so the type is constructed
// before the properties and casts that use it.
DerivedType<X, S, FingerprintingChoice::ByBytes> substringType;
// The phrase "first" is registered twice, here with a number and again with a string as its
// parameter; the parameter's type tells the two apart.
NumberedProperty<S, X> firstCharacters("first", "firsts", &first_characters, depends);
NumberedProperty<S, X> lastCharacters("last", "lasts", &last_characters, depends);
// The pair of integers selects one slice by position, while the later "substring" registration
// takes a string and iterates.
NamedProperty<S, X, Pair> substringByPosition("substring", "substrings", &Substring, depends);
NamedProperty<S, X, S> firstMatch("first", "firsts", &first_match, depends);
NamedProperty<S, X, S> lastMatch("last", "lasts", &last_match, depends);
// Takes a substring, not a plain string, and gives a substring again, so these two properties can
// be applied to each other's results.
Property<X, X> precedingText("preceding text", "preceding texts", &preceding_text, depends);
Property<X, X> followingText("following text", "following texts", &following_text, depends);
NumberedProperty<S, X> oneCharacter("character", "characters", &character, depends);
// Without a number the same phrase yields the characters one after another, through the iterator's
// First and then Next.
IteratedPropertyOf<character_iterator, S, X> allCharacters("character", "characters",
                                                           &character_iterator::First,
                                                           &character_iterator::Next, depends);
IteratedPropertyByIndexOf<substring_iterator, S, X, S> occurrences("substring", "substrings",
                                                                   &substring_iterator::First,
                                                                   &substring_iterator::Next,
                                                                   depends);
Cast<X, S> substringAsString("string", &SubstringAsString, depends);
Cast<X, X> substringAsSubstring("substring", &AsSubString, depends);

}  // namespace

}  // namespace orv::values
