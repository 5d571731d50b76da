// The vocabulary of the binary string type: one line per registration, in registration
// order. The casts from "string" to "binary_string" belong to the string vocabulary
// (string_to_binary_registration.cpp).
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/binary_string.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

using B = binary_string;
using S = inspector_string;
// Handed to every property, relation and cast below; only the type object is registered without
// it.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// The templates take a function address, so the operators and byte functions are wrapped in
// functions with one exact signature.
boolean Equal(const B& a, const B& b) {
  return a == b;
}
boolean Less(const B& a, const B& b) {
  return a < b;
}
boolean LessOrEqual(const B& a, const B& b) {
  return a <= b;
}
// The argument order matters: a is the string examined and b the prefix sought. The two wrappers
// below follow the same order.
boolean StartsWithBytes(const B& a, const B& b) {
  return StartsWith(a, b);
}
boolean EndsWithBytes(const B& a, const B& b) {
  return EndsWith(a, b);
}
boolean ContainsBytes(const B& a, const B& b) {
  return Contains(a, b);
}
B ConcatenateBytes(const B& a, const B& b) {
  return Concatenate(a, b);
}
integer LengthOf(const B& b) {
  return length_of(b);
}
boolean IsUtf8(const B& b) {
  return IsValidUTF8(b);
}

// Objects of one source file are constructed in the order they are written, so moving a line
// changes the registration order. The type comes first.
Type<binary_string, FingerprintingChoice::ByBytes> binary_string_type;
NamedGlobalProperty<B, S> makeString("binary_string", "binary_strings", &binary_string_of, depends);
// Takes 0 to 255; 256 raises NoSuchObject instead of wrapping to 0.
NumberedGlobalProperty<B> makeCharacter("byte", "bytes", &byte_of, depends);
Property<B, integer> getLength("length", "lengths", &LengthOf, depends);
Property<B, boolean> IsString("representable", "representables", &IsValidString, depends);
Property<B, boolean> IsStringUtf8("representable in utf8", "representables in utf8", &IsUtf8,
                                  depends);
Property<B, boolean> IsStringUtf16("representable in utf16", "representables in utf16",
                                   &IsValidUTF16, depends);
// The string argument is a list of encodings separated by semicolons. One fitting entry is enough:
// byte e9 passes " utf-8 ; latin1 " through the second entry.
NamedProperty<B, boolean, S> IsEncodingMulti("representable in", "representables in",
                                             &TestMultiEncoding, depends);
RelationEqual<B, B, boolean> operatorEqual(&Equal, depends);
RelationLess<B, B, boolean> lessx(&Less, depends);
RelationLessOrEqual<B, B, boolean> lessOrEqual(&LessOrEqual, depends);
RelationStartsWith<B, B, boolean> startsWith(&StartsWithBytes, depends);
RelationEndsWith<B, B, boolean> endsWith(&EndsWithBytes, depends);
RelationContains<B, B, boolean> contains(&ContainsBytes, depends);
OperatorConcatenate<B, B, B> concatenate(&ConcatenateBytes, depends);
Cast<B, S> binary_stringAs8String("string", &BinaryStringAsString, depends);
Cast<B, S> binary_stringAsUtf8String("utf8 string", &BinaryStringAsUTF8String, depends);
Cast<B, S> binary_stringAsUtf16String("utf16 string", &BinaryStringAsUTF16String, depends);
Cast<B, S> binary_stringAsLocalString("local string", &BinaryStringAsLocalString, depends);
// Bytes the content encoding cannot read are substituted here, while the utf8 and utf16 casts
// throw.
Cast<B, S> binary_stringAsZqfString("zqf string", &BinaryStringAsZqfString, depends);
// Uses the first listed encoding that fits, so order decides the text. It throws when none fits,
// where "representable in" answers false.
NamedProperty<B, S, S> AsEncodingMulti("representation in", "representations in", &TranscodingMulti,
                                       depends);

}  // namespace

}  // namespace orv::types
