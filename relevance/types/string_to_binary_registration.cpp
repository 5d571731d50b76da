// The casts from "string" to "binary_string": the last registrations of the string
// vocabulary, linked right after string_registration.cpp (see CMakeLists.txt), one line
// per registration, in registration order.
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/binary_string.h"
#include "relevance/engine/inspector_string.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

using B = binary_string;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Cast<S, B> stringToBinaryString("binary_string", &AsBinaryString, depends);
Cast<S, B> stringToBinaryUTF8String("utf8 binary_string", &AsBinaryUTF8String, depends);
Cast<S, B> stringToBinaryUTF16String("utf16 binary_string", &AsBinaryUTF16String, depends);
Cast<S, B> stringToBinaryLocalString("local binary_string", &AsBinaryLocalString, depends);
Cast<S, B> stringToBinaryZqfString("zqf binary_string", &AsBinaryZqfString, depends);

}  // namespace

}  // namespace orv::types
