/*
 * Turns a string into the hexadecimal text of its digest. The public functions differ in the
 * algorithm they hand to Digest, which does the work: it finds the crypto area of the current
 * context, has it hash the string's bytes and makes a string of the answer.
 */
#include "relevance/types/string_digest.h"

#include <string>

#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/crypto_inspector_context.h"
#include "relevance/engine/inspector_string.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

inspector_string Digest(const inspector_string& s, HashAlgorithm::Type type) {
  // Looked up on every call and not kept, so the digest follows whichever context is current;
  // without the area the call ends here, before any hashing.
  const CryptoInspectorContext& crypto = CurrentContextArea<CryptoInspectorContext>();
  std::string hex = crypto.HashConstData(s.Bytes(), type);
  return AsInspectorString(ConstData(hex.data(), hex.size()));
}

}  // namespace

inspector_string StringMD5(const inspector_string& s) {
  return Digest(s, HashAlgorithm::MD5);
}

inspector_string StringSHA1(const inspector_string& s) {
  return Digest(s, HashAlgorithm::SHA1);
}

inspector_string StringSHA224(const inspector_string& s) {
  return Digest(s, HashAlgorithm::SHA224);
}

inspector_string StringSHA256(const inspector_string& s) {
  return Digest(s, HashAlgorithm::SHA256);
}

inspector_string StringSHA384(const inspector_string& s) {
  return Digest(s, HashAlgorithm::SHA384);
}

inspector_string StringSHA512(const inspector_string& s) {
  return Digest(s, HashAlgorithm::SHA512);
}

}  // namespace orv::types
