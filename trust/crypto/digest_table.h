#pragma once

// The process-wide digest table and the small digest helpers the system shares.
//
//   EVPInitializer::The()   the table; raises OpenSSLNotInitialized before crypto start-up
//   EVPInitializer::SHA256() and kin
//                           the library's digest, registered with the library's digest
//                           table on first use (EVP_add_digest_Failed when that fails; the
//                           next call tries again)
//   EVPInitializer::Get(nid), GetEVP_MD(nid), GetEVP_MD(name)
//                           the digest of a NID or name of the system's table
//                           (trust/crypto/hash_value.h); null for anything else, so that the
//                           caller's digest stream fails when it starts
//   SHA1() ... SHA512(), DefaultNonSecurityHash()
//                           the same digests as free functions
//   HashAlgorithms          an ordered, validated list of algorithm names
//   HashData                the digest of a byte range in one call
//   ManyVersionToSHA1       the SHA-1 text of a multi-part version's dotted text
//
// Threads: the first use of each digest may come from any thread (function-level statics).
//
// Example:
//   const EVP_MD* md = GetEVP_MD(U8("SHA-256"));     // EVP_sha256()
//   HashData(ConstData("abc"), 64).AsHexString();    // "a9993e36..."
//   HashAlgorithms names;
//   names.push_back(U8("sha1"));
//   names.push_back(U8("sha256"));
//   names.ToString();                                // "sha1,sha256"

#include <openssl/evp.h>

#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/numbers/version.h"
#include "foundation/base/text/ustring.h"
#include "trust/crypto/hash_value.h"
#include "trust/crypto/openssl_error.h"

namespace orv::crypto {

class EVP_add_digest_Failed : public OpenSSLError {};

class EVPInitializer {
 public:
  static const EVPInitializer& The();

  const EVP_MD* MD5() const;
  const EVP_MD* SHA1() const;
  const EVP_MD* SHA224() const;
  const EVP_MD* SHA256() const;
  const EVP_MD* SHA384() const;
  const EVP_MD* SHA512() const;
  // The digest of a NID of the system's table, null for any other.
  const EVP_MD* Get(int nid) const;

 private:
  EVPInitializer() = default;
};

const EVP_MD* GetEVP_MD(int nid);
const EVP_MD* GetEVP_MD(const base::UStringRef<base::UTF8>& name);

const EVP_MD* SHA1();
const EVP_MD* MD5();
const EVP_MD* SHA224();
const EVP_MD* SHA256();
const EVP_MD* SHA384();
const EVP_MD* SHA512();
// SHA-256, for digests that protect nothing.
const EVP_MD* DefaultNonSecurityHash();
// "sha256"
const char* DefaultNonSecurityHashName();

// Algorithm names in the order they were added, duplicates allowed, each a name of the
// system's table unless it was appended unchecked.
class HashAlgorithms {
 public:
  // Appends a copy; InvalidHashAlgorithmName (nothing appended) for a name outside the
  // table.
  void push_back(const base::UStringRef<base::UTF8>& name);
  // Appends a copy of any name, an empty or unknown one too: for a list read as written
  // from outside (a masthead header) whose users check the names themselves
  // (AllowableHashAlgorithms::SetAlgorithms keeps only the valid ones).
  void AppendUnchecked(const base::UStringRef<base::UTF8>& name);
  // The names joined by ",", no spaces; empty for no names.
  base::AutoUString<base::UTF8> ToString() const;

  std::size_t size() const { return names_.size(); }
  bool empty() const { return names_.empty(); }
  const base::CopiedUString<base::UTF8>& operator[](std::size_t i) const { return names_[i]; }
  auto begin() const { return names_.begin(); }
  auto end() const { return names_.end(); }

  // Same length, and the names at each position denote the same algorithm.
  friend bool operator==(const HashAlgorithms& a, const HashAlgorithms& b);

 private:
  std::vector<base::CopiedUString<base::UTF8>> names_;
};

// One pass of an OpenSSLHashReceiver over the bytes.
OpenSSLHashValue HashData(base::ConstData bytes, const EVP_MD* digest);
OpenSSLHashValue HashData(base::ConstData bytes, int nid);

// The 40 lower-case hexadecimal digits of the SHA-1 of the version's dotted text.
base::AutoUString<base::UTF8> ManyVersionToSHA1(base::ConstManyVersionRef version);

}  // namespace orv::crypto
