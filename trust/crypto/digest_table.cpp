/*
 * Hands out the library's digests from one process-wide table and builds the shared digest helpers
 * on it. A name is first turned into a NID, and the NID selects one of six digests or null. The
 * free functions reach the table through The(), so start-up is checked on each request. HashData
 * runs a receiver over the bytes with the chosen digest, and HashAlgorithms keeps names as spelled
 * but compares them by NID.
 */
#include "trust/crypto/digest_table.h"

#include <openssl/obj_mac.h>

#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/encoding_cast.h"
#include "trust/crypto/hash_receiver.h"
#include "trust/crypto/startup.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

// Returns its argument so that registration can be the initialiser of a static: it runs once on
// success, and later requests only read the pointer.
const EVP_MD* Registered(const EVP_MD* digest) {
  if (!EVP_add_digest(digest))
    throw EVP_add_digest_Failed();
  return digest;
}

}  // namespace

// Each digest is registered at its first request; a failed registration throws out of the
// static's initialisation, so the next request tries again.

const EVPInitializer& EVPInitializer::The() {
  // Stands before the static so that it runs on each call; a request before start-up throws and
  // leaves the table unbuilt.
  CheckOpenSSLInitialized();
  static const EVPInitializer table;
  return table;
}

const EVP_MD* EVPInitializer::MD5() const {
  static const EVP_MD* digest = Registered(EVP_md5());
  return digest;
}

const EVP_MD* EVPInitializer::SHA1() const {
  static const EVP_MD* digest = Registered(EVP_sha1());
  return digest;
}

const EVP_MD* EVPInitializer::SHA224() const {
  static const EVP_MD* digest = Registered(EVP_sha224());
  return digest;
}

const EVP_MD* EVPInitializer::SHA256() const {
  static const EVP_MD* digest = Registered(EVP_sha256());
  return digest;
}

const EVP_MD* EVPInitializer::SHA384() const {
  static const EVP_MD* digest = Registered(EVP_sha384());
  return digest;
}

const EVP_MD* EVPInitializer::SHA512() const {
  static const EVP_MD* digest = Registered(EVP_sha512());
  return digest;
}

// Goes through the member functions, so only the digest asked for is registered.
const EVP_MD* EVPInitializer::Get(int nid) const {
  switch (nid) {
    case NID_md5:
      return MD5();
    case NID_sha1:
      return SHA1();
    case NID_sha224:
      return SHA224();
    case NID_sha256:
      return SHA256();
    case NID_sha384:
      return SHA384();
    case NID_sha512:
      return SHA512();
    default:
      return nullptr;
  }
}

const EVP_MD* GetEVP_MD(int nid) {
  return EVPInitializer::The().Get(nid);
}

const EVP_MD* GetEVP_MD(const UStringRef<UTF8>& name) {
  // A name outside the table ends as null only because its lookup gives a NID that Get has no case
  // for.
  return GetEVP_MD(LookupHashAlgorithmNID(name));
}

const EVP_MD* SHA1() {
  return EVPInitializer::The().SHA1();
}
const EVP_MD* MD5() {
  return EVPInitializer::The().MD5();
}
const EVP_MD* SHA224() {
  return EVPInitializer::The().SHA224();
}
const EVP_MD* SHA256() {
  return EVPInitializer::The().SHA256();
}
const EVP_MD* SHA384() {
  return EVPInitializer::The().SHA384();
}
const EVP_MD* SHA512() {
  return EVPInitializer::The().SHA512();
}
const EVP_MD* DefaultNonSecurityHash() {
  return SHA256();
}
// Must name the same algorithm as DefaultNonSecurityHash(); nothing ties the two together but this
// text.
const char* DefaultNonSecurityHashName() {
  return "sha256";
}

void HashAlgorithms::push_back(const UStringRef<UTF8>& name) {
  // Checked before the list is touched, so a refused name leaves it as it was.
  if (!IsValidHashAlgorithmName(name))
    throw InvalidHashAlgorithmName(name);
  names_.emplace_back(MakeUString(name));
}

void HashAlgorithms::AppendUnchecked(const UStringRef<UTF8>& name) {
  names_.emplace_back(MakeUString(name));
}

AutoUString<UTF8> HashAlgorithms::ToString() const {
  AutoUString<UTF8> text;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    // The comma goes before each name but the first. An empty name still keeps its place:
    // "sha256", "" and "sha3-256" give "sha256,,sha3-256".
    if (i > 0)
      text += U8(",");
    text += names_[i].Ref();
  }
  return text;
}

bool operator==(const HashAlgorithms& a, const HashAlgorithms& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Compares NIDs, not text, so "sha1" and "SHA-1" at the same position are equal.
    if (LookupHashAlgorithmNID(a[i]) != LookupHashAlgorithmNID(b[i]))
      return false;
  }
  return true;
}

OpenSSLHashValue HashData(ConstData bytes, const EVP_MD* digest) {
  OpenSSLHashReceiver receiver;
  // The receiver is given its digest first, and its value is read only after the pass has ended.
  StartReceiveAndEnd(receiver(digest), bytes);
  return receiver.Value();
}

OpenSSLHashValue HashData(ConstData bytes, int nid) {
  return HashData(bytes, GetEVP_MD(nid));
}

AutoUString<UTF8> ManyVersionToSHA1(ConstManyVersionRef version) {
  auto text = ManyVersionToDottedText(version);
  return HashData(ConstData(text), NID_sha1).AsHexUString();
}

}  // namespace orv::crypto
