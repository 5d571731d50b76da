#pragma once

// Digest values and the names of digest algorithms.
//
// The system names a digest algorithm by the crypto library's numeric identifier (NID) and
// carries every digest as an OpenSSLHashValue: the algorithm and up to 64 digest bytes,
// kept inline and copied freely. Six algorithms exist; every other NID is invalid:
//
//   NID  name     names accepted (a leading "pgp-" or "rsa-" in any case is dropped once)
//     4  md5      "md5" in any case
//    64  sha1     "sha" in any case, an optional "-", then exactly "1"
//   675  sha224   ... "224"
//   672  sha256   ... "256"
//   673  sha384   ... "384"
//   674  sha512   ... "512"
//
// Names are checked against this table, never by asking the library (which knows more
// spellings than the system accepts).
//
// A value is empty when its length or its algorithm is 0; two values are equal when
// neither is empty and algorithm, length and bytes agree.
//
// Serialised form (32-bit integers little-endian):
//   sha1:    length, digest bytes
//   others:  0xFFFFFFFF, length, digest bytes, NID (signed)
//
// Threads: values are plain data; the name table is constant.
//
// Example:
//   OpenSSLHashValue v = MakeOpenSSLHashValueFromHex(ConstData("a9993e36..."), U8("sha1"));
//   v.GetAlgorithm();        // 64
//   v.AsHexString();         // "a9993e36..."
//   LookupHashAlgorithmNID(U8("PGP-sha-256"));   // 672

#include <openssl/bio.h>

#include <cstdint>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/numbers/null_or.h"
#include "foundation/base/text/ustring.h"

namespace orv::crypto {

// GetAlgorithm of a value without algorithm (so also writing it).
class OpenSSLNoAlgorithm : public base::ExceptionPL {
 public:
  OpenSSLNoAlgorithm();
};
// An algorithm outside the table given to a value.
class OpenSSLBadHashValueAlgorithm : public base::ExceptionPL {
 public:
  // "Bad OpenSSLHashValue algorithm NID ({n})"
  explicit OpenSSLBadHashValueAlgorithm(int nid);
  // "Bad OpenSSLHashValue algorithm ({a})"
  explicit OpenSSLBadHashValueAlgorithm(const base::UStringRef<base::UTF8>& name);
};
// "Invalid hash algorithm NID ({nid})"
class InvalidHashAlgorithmNID : public base::ExceptionPL {
 public:
  explicit InvalidHashAlgorithmNID(int nid);
};
// "Invalid hash algorithm name ({name})"
class InvalidHashAlgorithmName : public base::ExceptionPL {
 public:
  explicit InvalidHashAlgorithmName(const base::UStringRef<base::UTF8>& name);
};

class OpenSSLHashValue {
 public:
  static constexpr std::size_t kMaximumLength = 64;

  // Empty, without algorithm.
  OpenSSLHashValue() = default;
  // Without digest; the algorithm must be in the table (OpenSSLBadHashValueAlgorithm).
  explicit OpenSSLHashValue(int nid);
  explicit OpenSSLHashValue(const base::UStringRef<base::UTF8>& name);
  // The algorithm is checked before anything is copied.
  OpenSSLHashValue(base::ConstData digest, int nid);
  OpenSSLHashValue(base::ConstData digest, const base::UStringRef<base::UTF8>& name);

  // Copies up to 64 bytes; a longer range leaves the value with length 0.
  void SetData(base::ConstData digest);
  void SetAlgorithm(int nid);
  void SetAlgorithm(const base::UStringRef<base::UTF8>& name);

  // The NID; OpenSSLNoAlgorithm when there is none.
  int GetAlgorithm() const;
  // The table's name; InvalidHashAlgorithmNID without algorithm.
  base::UStringRef<base::UTF8> GetAlgorithmName() const;
  // The digest bytes in lower-case hexadecimal; empty for an empty digest.
  base::AutoUString<base::UTF8> AsHexUString() const;
  std::string AsHexString() const;

  base::ConstData Digest() const { return base::ConstData(digest_, length_); }
  std::uint64_t Length() const { return length_; }
  // The NID or 0, without raising.
  int Algorithm() const { return algorithm_; }
  bool IsEmpty() const { return length_ == 0 || algorithm_ == 0; }

  // SanitizeAlgorithm(LookupHashAlgorithmNID(name)).
  static int GetAlgorithmByName(const base::UStringRef<base::UTF8>& name);
  // The NID when it is in the table, else OpenSSLBadHashValueAlgorithm.
  static int SanitizeAlgorithm(int nid);

  friend bool operator==(const OpenSSLHashValue& a, const OpenSSLHashValue& b);

 private:
  unsigned char digest_[kMaximumLength] = {};
  std::uint64_t length_ = 0;
  std::int32_t algorithm_ = 0;
};

void DataSerialize(base::DataWriter& out, const OpenSSLHashValue& value);
// FormatError for a length above 64; OpenSSLBadHashValueAlgorithm for a stored NID outside
// the table (0 included); the reader's own failure when it ends early.
void DataSerialize(base::DataReader& in, OpenSSLHashValue& value);

// The finished digest of a digest stream (trust/crypto/bio.h), with the algorithm given; the
// algorithm is checked first. When the library gives no digest the value is empty. The
// stream is left unfinished (a copy of its state is finished), so it may go on digesting and
// a signature check may still read it.
OpenSSLHashValue MakeOpenSSLHashValue(BIO* digestStream, int nid);
OpenSSLHashValue MakeOpenSSLHashValue(BIO* digestStream, const base::UStringRef<base::UTF8>& name);
// Pairs of hexadecimal digits (either case), at most 64 bytes: digits after the 128th are
// not read, a last single digit is dropped, and a non-digit before that raises
// InvalidHexDigit.
OpenSSLHashValue MakeOpenSSLHashValueFromHex(base::ConstData hex, int nid);
OpenSSLHashValue MakeOpenSSLHashValueFromHex(base::ConstData hex,
                                             const base::UStringRef<base::UTF8>& name);
// The same; any failure gives null.
base::NullOr<OpenSSLHashValue> TryMakeOpenSSLHashValueFromHex(base::ConstData hex, int nid);
base::NullOr<OpenSSLHashValue> TryMakeOpenSSLHashValueFromHex(
    base::ConstData hex, const base::UStringRef<base::UTF8>& name);

// The NID of a name, 0 for a name outside the table; never raises.
int LookupHashAlgorithmNID(const base::UStringRef<base::UTF8>& name);
// The table's name of a NID (a view of a static text); InvalidHashAlgorithmNID outside it.
base::UStringRef<base::UTF8> LookupHashAlgorithmName(int nid);
bool IsValidHashAlgorithmNID(int nid);
bool IsValidHashAlgorithmName(const base::UStringRef<base::UTF8>& name);
// The digest NID of a signature NID: 65 and 115 give 64, 668 gives 672, 669 gives 673;
// every other NID is returned unchanged.
int GetNID(int nid);

}  // namespace orv::crypto
