// The vocabulary of binary substrings and binary positions (binary_substring.h): one line
// per registration, in registration order, substrings first.
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/structured_types.h"
#include "relevance/types/binary_string.h"
#include "relevance/types/binary_substring.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/types/reflection_support.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

using B = binary_string;
using U = binary_substring;
using P = binary_position;
using S = inspector_string;
using Pair = InspectorTuple2<integer, integer>;
// Passed to every property and cast below; the two types take a FingerprintingChoice instead.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// Gives the cast to string a function of exactly the type it needs. A cut that splits a character
// has no text form, and the conversion then ends in an error.
S SubstringAsString(const U& u) {
  return AsString(u);
}

// With binary_string as parent, a substring can be used wherever a string is expected, so a cut
// can be cut again. The objects here are constructed from top to bottom, which puts the type
// before the properties that use it.
DerivedType<U, B, FingerprintingChoice::ByBytes> binarySubstringType;
NumberedProperty<B, U> firstBytes("first", "firsts", &first_bytes, depends);
NumberedProperty<B, U> lastBytes("last", "lasts", &last_bytes, depends);
// Shares its name with the search for occurrences below; the index decides. A pair of integers is
// a start and a length, so (1, 2) of abc is bc, while a binary_string is looked for.
NamedProperty<B, U, Pair> substring("binary_substring", "binary_substrings", &Binary_substring,
                                    depends);
// Defined on substrings, not on plain strings, since it needs a cut to look back from. Its result
// is again a substring of the same parent, so it can be chained.
Property<U, U> precedingBytes("preceding binary_string", "preceding binary_strings",
                              &preceding_bytes, depends);
Property<U, U> followingBytes("following binary_string", "following binary_strings",
                              &following_bytes, depends);
NumberedProperty<B, U> oneByte("byte", "bytes", &byte, depends);
// The same words as the numbered form above, but without a number: it walks over all bytes in
// order.
IteratedPropertyOf<byte_iterator, B, U> allBytes("byte", "bytes", &byte_iterator::First,
                                                 &byte_iterator::Next, depends);
IteratedPropertyByIndexOf<binary_substring_iterator, B, U, B> occurrences(
    "binary_substring", "binary_substrings", &binary_substring_iterator::First,
    &binary_substring_iterator::Next, depends);
Cast<U, S> substringAsString("string", &SubstringAsString, depends);
Cast<U, U> substringAsSubstring("binary_substring", &AsSubString, depends);

// Derived from integer, so positions can be compared, added and subtracted: the end minus the
// start of a cut is its length.
DerivedType<P, integer, FingerprintingChoice::ByBytes> binaryPositionType;
NumberedProperty<B, P> positionOf("position", "positions", &position, depends);
Property<U, P> startOf("start", "starts", &start, depends);
Property<U, P> endOf("end", "ends", &end, depends);
Property<P, U> precedingText("preceding binary_string", "preceding binary_strings", &preceding_text,
                             depends);
Property<P, U> followingText("following binary_string", "following binary_strings", &following_text,
                             depends);
// Goes one past the last byte: abc has positions 0 to 3, and an empty string has just 0.
IteratedPropertyOf<binary_position_iterator, B, P> allPositions("position", "positions",
                                                                &binary_position_iterator::First,
                                                                &binary_position_iterator::Next,
                                                                depends);

}  // namespace

}  // namespace orv::types
