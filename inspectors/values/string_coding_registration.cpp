// The vocabulary of Base64 and percent coding (string_coding.h): one line per
// registration, in registration order.
#include "inspectors/values/string_coding.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/binary_string.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using S = inspector_string;
using B = binary_string;
// Passed to every registration below, declaring that a result depends on the operand alone.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

NamedGlobalProperty<S, S> base64Encode("base64 encode", "base64 encodes", &Base64Encoded, depends);
// Bytes outside the Base64 alphabet are skipped, so "Y Q" decodes like "YQ".
NamedGlobalProperty<S, S> base64Decode("base64 decode", "base64 decodes", &Base64Decoded, depends);
NamedGlobalProperty<S, S> percentEncode("percent encode", "percent encodes", &PercentEncoded,
                                        depends);
// Undecodable text comes back as it was, whereas percent encode of a string raises an error for a
// character it cannot convert.
NamedGlobalProperty<S, S> percentDecode("percent decode", "percent decodes", &PercentDecoded,
                                        depends);
// Shares its name with the string form above; the operand type, binary string or string, tells the
// two apart.
NamedGlobalProperty<S, B> percentEncodeBinary("percent encode", "percent encodes",
                                              &PercentEncodedBinary, depends);

}  // namespace

}  // namespace orv::values
