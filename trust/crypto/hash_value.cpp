/*
 * Implements the digest value, the table of accepted algorithms and the ways to obtain a value:
 * from stored data, from a live digest stream and from hexadecimal text. Names become NIDs through
 * LookupHashAlgorithmNID, and NIDs given to a value pass SanitizeAlgorithm, so a value holds
 * either 0 or a NID of the table. SetData is where digest bytes enter a value and where their
 * length is limited. The stored form depends on the algorithm, so writer and reader must be
 * changed together.
 */
#include "trust/crypto/hash_value.h"

#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cstring>

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/bytes/encoders.h"
#include "foundation/base/bytes/hex_encoder.h"
#include "foundation/base/format/format.h"
#include "foundation/base/numbers/ascii.h"
#include "foundation/base/text/encoding_cast.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

// Far above the largest digest length of 64, so the first integer read tells the long form from a
// plain sha1 length.
constexpr std::uint32_t kLongFormMarker = 0xFFFFFFFF;
constexpr int kSha1 = NID_sha1;

UStringRef<UTF8> TextOf(const std::string& s) {
  return EncodingCast<UStringRef<UTF8>>(ConstData(s.data(), s.size()));
}

struct AlgorithmName {
  int nid;
  const char* name;
};

// NID checks and names come from this table, but LookupHashAlgorithmNID spells out its names in
// code, so a new algorithm has to be added in both places. No row has NID 0, which leaves 0 free
// to mean "none".
constexpr AlgorithmName kAlgorithms[] = {
    {NID_md5, "md5"},       {NID_sha1, "sha1"},     {NID_sha224, "sha224"},
    {NID_sha256, "sha256"}, {NID_sha384, "sha384"}, {NID_sha512, "sha512"},
};
static_assert(NID_md5 == 4 && NID_sha1 == 64 && NID_sha224 == 675 && NID_sha256 == 672 &&
                  NID_sha384 == 673 && NID_sha512 == 674,
              "the system's stored digests name their algorithms by these numbers");

bool HasPrefixIgnoringCase(ConstData text, const char* prefix) {
  ConstData head(prefix, std::strlen(prefix));
  // BoundedHead takes at most the prefix's length, so a text shorter than the prefix is not read
  // past its end.
  return Ascii::EqualIgnoringCase(text.BoundedHead(head.Length()), head);
}

}  // namespace

OpenSSLNoAlgorithm::OpenSSLNoAlgorithm()
    : ExceptionPL(U8("No algorithm specified in OpenSSLHashValue.")) {}

OpenSSLBadHashValueAlgorithm::OpenSSLBadHashValueAlgorithm(int nid)
    : ExceptionPL(MakeUString(FormatPlusArguments(U8("Bad OpenSSLHashValue algorithm NID ({n})")) +
                              TextOf(std::to_string(nid)))) {}

OpenSSLBadHashValueAlgorithm::OpenSSLBadHashValueAlgorithm(const UStringRef<UTF8>& name)
    : ExceptionPL(
          MakeUString(FormatPlusArguments(U8("Bad OpenSSLHashValue algorithm ({a})")) + name)) {}

InvalidHashAlgorithmNID::InvalidHashAlgorithmNID(int nid)
    : ExceptionPL(MakeUString(FormatPlusArguments(U8("Invalid hash algorithm NID ({nid})")) +
                              TextOf(std::to_string(nid)))) {}

InvalidHashAlgorithmName::InvalidHashAlgorithmName(const UStringRef<UTF8>& name)
    : ExceptionPL(
          MakeUString(FormatPlusArguments(U8("Invalid hash algorithm name ({name})")) + name)) {}

// ---------------------------------------------------------------------------------------
// The algorithm table.

int LookupHashAlgorithmNID(const UStringRef<UTF8>& name) {
  // "PGP-sha-256" becomes "sha-256", then "-256", then "256", and gives 672. One leading "pgp-" or
  // "rsa-" is dropped, so "rsa-pgp-md5" is left as "pgp-md5" and gives 0.
  ConstData rest = EncodingCast<ConstData>(name);
  if (HasPrefixIgnoringCase(rest, "pgp-") || HasPrefixIgnoringCase(rest, "rsa-"))
    rest = ConstData(rest.Start() + 4, rest.End());
  // The length test is needed because the prefix test alone would also accept "md5x".
  if (rest.Length() == 3 && HasPrefixIgnoringCase(rest, "md5"))
    return NID_md5;
  if (!HasPrefixIgnoringCase(rest, "sha"))
    return 0;
  rest = ConstData(rest.Start() + 3, rest.End());
  // The emptiness test keeps a bare "sha" from being indexed. One hyphen is dropped, so "sha--256"
  // leaves "-256" and matches nothing below.
  if (!rest.IsEmpty() && rest[0] == '-')
    rest = ConstData(rest.Start() + 1, rest.End());
  if (rest == ConstData("1"))
    return NID_sha1;
  if (rest == ConstData("224"))
    return NID_sha224;
  if (rest == ConstData("256"))
    return NID_sha256;
  if (rest == ConstData("384"))
    return NID_sha384;
  if (rest == ConstData("512"))
    return NID_sha512;
  return 0;
}

UStringRef<UTF8> LookupHashAlgorithmName(int nid) {
  for (const AlgorithmName& a : kAlgorithms) {
    if (a.nid == nid)
      return EncodingCast<UStringRef<UTF8>>(ConstData(a.name, std::strlen(a.name)));
  }
  throw InvalidHashAlgorithmNID(nid);
}

bool IsValidHashAlgorithmNID(int nid) {
  for (const AlgorithmName& a : kAlgorithms) {
    if (a.nid == nid)
      return true;
  }
  return false;
}

bool IsValidHashAlgorithmName(const UStringRef<UTF8>& name) {
  return LookupHashAlgorithmNID(name) != 0;
}

// The result is not checked against the table: 0 or an unknown NID comes back as it was given.
int GetNID(int nid) {
  switch (nid) {
    case NID_sha1WithRSAEncryption:  // 65
    case NID_sha1WithRSA:            // 115
      return NID_sha1;
    case NID_sha256WithRSAEncryption:  // 668
      return NID_sha256;
    case NID_sha384WithRSAEncryption:  // 669
      return NID_sha384;
    default:
      return nid;
  }
}

// ---------------------------------------------------------------------------------------
// OpenSSLHashValue.

OpenSSLHashValue::OpenSSLHashValue(int nid) : algorithm_(SanitizeAlgorithm(nid)) {}

OpenSSLHashValue::OpenSSLHashValue(const UStringRef<UTF8>& name)
    : algorithm_(GetAlgorithmByName(name)) {}

OpenSSLHashValue::OpenSSLHashValue(ConstData digest, int nid) : OpenSSLHashValue(nid) {
  SetData(digest);
}

OpenSSLHashValue::OpenSSLHashValue(ConstData digest, const UStringRef<UTF8>& name)
    : OpenSSLHashValue(name) {
  SetData(digest);
}

void OpenSSLHashValue::SetData(ConstData digest) {
  std::uint64_t n = digest.Length();
  // Too long a digest is refused, not cut short. The algorithm stays, and the old bytes remain in
  // the array but are out of reach, because Digest covers length_ bytes.
  if (n > kMaximumLength) {
    length_ = 0;
    return;
  }
  // An empty range may have a null start, which memcpy must not be given even for a length of 0.
  if (n > 0)
    std::memcpy(digest_, digest.Start(), n);
  length_ = n;
}

// The check raises before the assignment, so a bad NID leaves the old algorithm in place. The
// digest bytes are kept in either case.
void OpenSSLHashValue::SetAlgorithm(int nid) {
  algorithm_ = SanitizeAlgorithm(nid);
}

void OpenSSLHashValue::SetAlgorithm(const UStringRef<UTF8>& name) {
  algorithm_ = GetAlgorithmByName(name);
}

int OpenSSLHashValue::GetAlgorithm() const {
  if (algorithm_ == 0)
    throw OpenSSLNoAlgorithm();
  return algorithm_;
}

UStringRef<UTF8> OpenSSLHashValue::GetAlgorithmName() const {
  return LookupHashAlgorithmName(algorithm_);
}

AutoUString<UTF8> OpenSSLHashValue::AsHexUString() const {
  return MakeUString(TextOf(AsHexString()));
}

std::string OpenSSLHashValue::AsHexString() const {
  return HexEncode(Digest());
}

// An unknown name arrives here as 0, so the exception reports NID 0 and not the name.
int OpenSSLHashValue::GetAlgorithmByName(const UStringRef<UTF8>& name) {
  return SanitizeAlgorithm(LookupHashAlgorithmNID(name));
}

int OpenSSLHashValue::SanitizeAlgorithm(int nid) {
  if (!IsValidHashAlgorithmNID(nid))
    throw OpenSSLBadHashValueAlgorithm(nid);
  return nid;
}

// An empty value is unequal even to itself, so two failed digests do not pass as a match. Use
// IsEmpty to test for emptiness.
bool operator==(const OpenSSLHashValue& a, const OpenSSLHashValue& b) {
  if (a.IsEmpty() || b.IsEmpty())
    return false;
  return a.algorithm_ == b.algorithm_ && a.Digest() == b.Digest();
}

void DataSerialize(DataWriter& out, const OpenSSLHashValue& value) {
  // Asked first, so that a value without algorithm raises before any byte is written.
  int nid = value.GetAlgorithm();
  // A 20-byte sha1 digest takes 4 + 20 = 24 bytes; a 32-byte sha256 digest takes 4 + 4 + 32 + 4 =
  // 44.
  if (nid != kSha1)
    DataSerialize(out, kLongFormMarker);
  DataSerialize(out, static_cast<std::uint32_t>(value.Length()));
  out << value.Digest();
  if (nid != kSha1)
    DataSerialize(out, static_cast<std::int32_t>(nid));
}

void DataSerialize(DataReader& in, OpenSSLHashValue& value) {
  std::uint32_t n = 0;
  DataSerialize(in, n);
  bool longForm = n == kLongFormMarker;
  if (longForm)
    DataSerialize(in, n);
  // Must come before the bytes are read, since the buffer below holds 64. A second marker in place
  // of the length is refused here too.
  if (n > OpenSSLHashValue::kMaximumLength)
    throw FormatError();
  unsigned char digest[OpenSSLHashValue::kMaximumLength];
  if (n > 0)
    in >> Data(digest, n);
  // The short form stores no NID, so sha1 is implied.
  std::int32_t nid = kSha1;
  if (longForm) {
    DataSerialize(in, nid);
    if (nid == 0)
      throw OpenSSLBadHashValueAlgorithm(0);
  }
  // The target is assigned last, so a failure while reading or checking leaves it unchanged.
  value = OpenSSLHashValue(ConstData(digest, n), nid);
}

// ---------------------------------------------------------------------------------------
// Values from streams and from text.

OpenSSLHashValue MakeOpenSSLHashValue(BIO* digestStream, int nid) {
  // The NID is checked here and labels the result; the bytes come from whatever digest the stream
  // runs, so the caller must pass the matching one.
  OpenSSLHashValue value(nid);
  // The digest of a copy of the stream's context: the stream itself stays unfinished, so
  // that a signature check can still take its digest (PKCS7_signatureVerify finishes a copy
  // of it too).
  EVP_MD_CTX* live = nullptr;
  if (BIO_get_md_ctx(digestStream, &live) < 1 || !live)
    return value;
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  // The tests run in order and stop at the first failure, including a copy that could not be
  // allocated. The value then keeps its algorithm with length 0, which makes it empty.
  if (copy && EVP_MD_CTX_copy_ex(copy, live) && EVP_DigestFinal_ex(copy, digest, &n) && n > 0 &&
      n <= OpenSSLHashValue::kMaximumLength)
    value.SetData(ConstData(digest, static_cast<std::uint64_t>(n)));
  // Reached after success and failure alike; freeing a null context does nothing.
  EVP_MD_CTX_free(copy);
  return value;
}

OpenSSLHashValue MakeOpenSSLHashValue(BIO* digestStream, const UStringRef<UTF8>& name) {
  return MakeOpenSSLHashValue(digestStream, OpenSSLHashValue::GetAlgorithmByName(name));
}

OpenSSLHashValue MakeOpenSSLHashValueFromHex(ConstData hex, int nid) {
  OpenSSLHashValue value(nid);
  unsigned char digest[OpenSSLHashValue::kMaximumLength];
  BufferMaster out(Data(digest, sizeof digest));
  // Decoding stops once the digest is full: the digits after the 128th are not read.
  ConstBuffer in(hex.BoundedHead(2 * OpenSSLHashValue::kMaximumLength));
  HexDecoder decoder;
  decoder(in, out);
  // Takes the bytes actually decoded: "a9993" gives the two bytes a9 and 99. The count is not
  // compared with the algorithm's digest size.
  value.SetData(out.Used());
  return value;
}

OpenSSLHashValue MakeOpenSSLHashValueFromHex(ConstData hex, const UStringRef<UTF8>& name) {
  return MakeOpenSSLHashValueFromHex(hex, OpenSSLHashValue::GetAlgorithmByName(name));
}

// Null covers a NID outside the table as well as a bad digit. Empty text is no failure: it gives a
// value that is present but empty.
NullOr<OpenSSLHashValue> TryMakeOpenSSLHashValueFromHex(ConstData hex, int nid) {
  try {
    return NullOr<OpenSSLHashValue>(MakeOpenSSLHashValueFromHex(hex, nid));
  } catch (...) {
    return NullOr<OpenSSLHashValue>();
  }
}

NullOr<OpenSSLHashValue> TryMakeOpenSSLHashValueFromHex(ConstData hex,
                                                        const UStringRef<UTF8>& name) {
  try {
    // The name is looked up inside the try, so an unknown name gives null too.
    return NullOr<OpenSSLHashValue>(MakeOpenSSLHashValueFromHex(hex, name));
  } catch (...) {
    return NullOr<OpenSSLHashValue>();
  }
}

}  // namespace orv::crypto
