// The vocabulary of file digests (text_vocabulary.h): one line per registration, in
// registration order. The SHA-2 digests come under two names each.
#include "inspectors/files/text_vocabulary.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/crypto_inspector_context.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using S = inspector_string;
// One function serves the whole table: each digest names the file as its operand, and no other
// input is declared.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// The algorithm is a template argument, so each one has its own instantiation of FileDigest and
// the table needs no switch at run time.
Property<file, S> md5("md5", "md5s", &FileDigest<HashAlgorithm::MD5>, depends);
Property<file, S> sha1("sha1", "sha1s", &FileDigest<HashAlgorithm::SHA1>, depends);
Property<file, S> sha2_224("sha2_224", "sha2_224s", &FileDigest<HashAlgorithm::SHA224>, depends);
Property<file, S> sha2_256("sha2_256", "sha2_256s", &FileDigest<HashAlgorithm::SHA256>, depends);
Property<file, S> sha2_384("sha2_384", "sha2_384s", &FileDigest<HashAlgorithm::SHA384>, depends);
Property<file, S> sha2_512("sha2_512", "sha2_512s", &FileDigest<HashAlgorithm::SHA512>, depends);
// The short names point to the same instantiations as the sha2_ names above: sha2_256 and sha256
// both use FileDigest<HashAlgorithm::SHA256>. Keep the pairs on one algorithm, or the two names
// would answer differently for the same file.
Property<file, S> sha224("sha224", "sha224s", &FileDigest<HashAlgorithm::SHA224>, depends);
Property<file, S> sha256("sha256", "sha256s", &FileDigest<HashAlgorithm::SHA256>, depends);
Property<file, S> sha384("sha384", "sha384s", &FileDigest<HashAlgorithm::SHA384>, depends);
Property<file, S> sha512("sha512", "sha512s", &FileDigest<HashAlgorithm::SHA512>, depends);

}  // namespace

}  // namespace orv::file_inspectors
