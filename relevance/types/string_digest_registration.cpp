// The vocabulary of string digests (string_digest.h): one line per registration, in
// registration order. The SHA-2 digests come under two names each.
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/string_digest.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Property<S, S> md5("md5", "md5s", &StringMD5, depends);
Property<S, S> sha1("sha1", "sha1s", &StringSHA1, depends);
Property<S, S> sha2_224("sha2_224", "sha2_224s", &StringSHA224, depends);
Property<S, S> sha2_256("sha2_256", "sha2_256s", &StringSHA256, depends);
Property<S, S> sha2_384("sha2_384", "sha2_384s", &StringSHA384, depends);
Property<S, S> sha2_512("sha2_512", "sha2_512s", &StringSHA512, depends);
Property<S, S> sha224("sha224", "sha224s", &StringSHA224, depends);
Property<S, S> sha256("sha256", "sha256s", &StringSHA256, depends);
Property<S, S> sha384("sha384", "sha384s", &StringSHA384, depends);
Property<S, S> sha512("sha512", "sha512s", &StringSHA512, depends);

}  // namespace

}  // namespace orv::types
