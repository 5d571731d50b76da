/*
 * Wraps OpenSSL's certificate calls: new objects come back inside an owner, and a failed library
 * call is turned into a typed exception by the setters, the signing step and the throwing readers
 * and writers. The setters and extension functions change the certificate in place, so Sign has to
 * run after the last of them. The RSA part works in two layers: the whole-message functions check
 * the key and cut the input into pieces, and the one-block functions pad and process each piece
 * into a scratch buffer whose bytes are appended to the caller's vector.
 */
#include "trust/crypto/certificate.h"

#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstring>

#include "foundation/base/numbers/owned.h"
#include "foundation/base/text/encoding_cast.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/internal/ip_text.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/small_asn1.h"
#include "trust/crypto/x509_extension.h"
#include "trust/crypto/x509_name.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

// The OAEP limit with SHA-1: the input must leave 42 bytes of the modulus free.
constexpr std::uint64_t kOaepOverhead = 42;

struct DisposePKEYContext {
  static void Dispose(EVP_PKEY_CTX* context) { EVP_PKEY_CTX_free(context); }
};
using AutoPKEYContext = Owned<EVP_PKEY_CTX*, DisposePKEYContext>;

// ASN1_STRING_to_UTF8 allocates its result with OpenSSL's allocator, so it has to be released with
// OPENSSL_free and not with delete or free.
struct DisposeLibraryText {
  static void Dispose(unsigned char* text) { OPENSSL_free(text); }
};

// A validity time that is missing or was never set.
bool Absent(const ASN1_TIME* time) {
  // X509_new creates time fields that exist but hold no characters, so a null test alone would let
  // an unset time through.
  return !time || ASN1_STRING_length(time) == 0;
}

// The modulus size of an RSA key, or 0 for a key that is not RSA.
std::uint64_t RSAModulusSize(EVP_PKEY* key) {
  // RSA-PSS keys have a base id of their own and count as not RSA here; they are for signatures
  // and cannot encrypt.
  if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
    return 0;
  // For RSA this is the modulus in bytes: a 2048-bit key gives 256.
  int size = EVP_PKEY_get_size(key);
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

// Prepares one OAEP operation, or returns an empty owner on any failure so that each caller throws
// its own error. The init call must come first, because padding can be set only once the operation
// is known. The digest stays at the library's default, SHA-1, and kOaepOverhead depends on that: 2
// * 20 + 2 = 42.
AutoPKEYContext OAEPContext(EVP_PKEY* key, bool encrypting) {
  AutoPKEYContext context(EVP_PKEY_CTX_new(key, nullptr));
  if (context.IsEmpty())
    return context;
  int ready = encrypting ? EVP_PKEY_encrypt_init(context) : EVP_PKEY_decrypt_init(context);
  if (ready <= 0 || EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) <= 0)
    context.Reset();
  return context;
}

}  // namespace

// X509_free gives up one reference; the memory goes when the last reference does.
void AutoX509::DisposeX509(X509* certificate) {
  if (certificate)
    X509_free(certificate);
}

// ---------------------------------------------------------------------------------------
// Creation and fields.

AutoX509 CreateX509() {
  X509* certificate = X509_new();
  if (!certificate)
    throw CreateX509Failed();
  return AutoX509(certificate);
}

AutoX509 CreateX509(ConstData der) {
  // The decoder moves this local pointer past what it read, so the caller's view is left as it
  // was.
  const unsigned char* cursor = der.Start();
  // The length is capped at INT_MAX before the narrowing cast; for longer input the decoder is
  // offered just the first INT_MAX bytes.
  long length = der.Length() > static_cast<std::uint64_t>(INT_MAX)
                    ? INT_MAX
                    : static_cast<long>(der.Length());
  X509* certificate = d2i_X509(nullptr, &cursor, length);
  if (!certificate)
    throw CreateX509Failed();
  return AutoX509(certificate);
}

// Null gives an empty owner, while a copy that fails throws, so an empty result always means there
// was no input.
AutoX509 DuplicateX509(X509* certificate) {
  if (!certificate)
    return AutoX509();
  X509* copy = X509_dup(certificate);
  if (!copy)
    throw DuplicateX509_Failed();
  return AutoX509(copy);
}

long GetVersion(const X509* certificate) {
  return X509_get_version(certificate) + 1;
}

// Takes the stored number, which is one less than GetVersion reports. Copying a version therefore
// needs GetVersion(from) - 1: a version 3 certificate reads as 3 and is stored as 2.
void SetVersion(X509* certificate, long version) {
  if (!X509_set_version(certificate, version))
    throw SetX509Version_Failed();
}

// The library stores its own copy of the serial, and likewise of the names and times in the
// setters below, so the caller still owns what it passed.
void SetSerialNumber(X509* certificate, ASN1_INTEGER* serial) {
  if (!X509_set_serialNumber(certificate, serial))
    throw SetX509SerialNumber_Failed();
}

void SetIssuerName(X509* certificate, const X509_NAME* name) {
  if (!X509_set_issuer_name(certificate, name))
    throw SetX509IssuerName_Failed();
}

void SetSubjectName(X509* certificate, const X509_NAME* name) {
  if (!X509_set_subject_name(certificate, name))
    throw SetX509SubjectName_Failed();
}

void SetNotBefore(X509* certificate, const ASN1_TIME* time) {
  if (!X509_set1_notBefore(certificate, time))
    throw SetX509NotBefore_Failed();
}

void SetNotAfter(X509* certificate, const ASN1_TIME* time) {
  if (!X509_set1_notAfter(certificate, time))
    throw SetX509NotAfter_Failed();
}

// The certificate gets the public half of the key, encoded as its key info; the caller keeps its
// own reference to the key.
void SetPublicKey(X509* certificate, EVP_PKEY* key) {
  if (!X509_set_pubkey(certificate, key))
    throw SetX509PublicKey_Failed();
}

Instant NotAfter(const X509* certificate) {
  const ASN1_TIME* notAfter = X509_get0_notAfter(certificate);
  if (Absent(notAfter))
    throw MissingNotAfterValue();
  return Instant(ReadASN1_TIME(notAfter));
}

// Both ends are checked before either is converted; when both are absent, the missing start is the
// one reported.
TimeInterval CertificateValidityInterval(const X509* certificate) {
  const ASN1_TIME* notBefore = X509_get0_notBefore(certificate);
  if (Absent(notBefore))
    throw MissingNotBeforeValue();
  const ASN1_TIME* notAfter = X509_get0_notAfter(certificate);
  if (Absent(notAfter))
    throw MissingNotAfterValue();
  return Instant(ReadASN1_TIME(notAfter)) - Instant(ReadASN1_TIME(notBefore));
}

// The position -1 means after the last extension. Nothing is replaced, so changing an extension
// takes DeleteExtensionsByNID first; otherwise the certificate carries two of the same kind.
void AddExtension(X509* certificate, X509_EXTENSION* extension) {
  if (!X509_add_ext(certificate, extension, -1))
    throw AddCertificateExtension_Failed();
}

// The library's cached key usage is not written: it is computed from the extension the
// first time the library needs it, in the library's own order.
void AddKeyUsageExtension(X509* certificate, unsigned long bits) {
  // AddExtension stores a copy, so this owner can free its extension on return.
  AutoX509Extension usage = MakeKeyUsageExtension(bits);
  AddExtension(certificate, usage);
}

void DeleteExtensionsByNID(X509* certificate, int nid) {
  const ASN1_OBJECT* kind = OBJ_nid2obj(nid);
  if (!kind)
    throw DeleteCertificateExtensionsByNID_Failed();
  // Runs from the last index down because a deletion moves later extensions one place forward.
  // With matches at 1 and 2 of three, it deletes 2 and then 1; counting up would delete 1 and step
  // over the one that moved into its place. X509_delete_ext hands the removed extension to the
  // caller, hence the free.
  for (int i = X509_get_ext_count(certificate); i-- > 0;) {
    if (OBJ_cmp(X509_EXTENSION_get_object(X509_get_ext(certificate, i)), kind) == 0)
      X509_EXTENSION_free(X509_delete_ext(certificate, i));
  }
}

// The signature covers the fields as they are at this moment, so any later change to the
// certificate needs a new call. X509_sign returns the signature's size, and 0 on failure.
void Sign(X509* certificate, EVP_PKEY* key, const EVP_MD* digest) {
  if (!X509_sign(certificate, key, digest))
    throw SignX509_Failed();
}

// X509_verify answers 0 for a wrong signature and may answer a negative number when it cannot
// check one, so only a positive result counts. Names, dates and extensions play no part.
bool IsSignedBy(X509* certificate, EVP_PKEY* key) {
  return certificate && key && X509_verify(certificate, key) > 0;
}

// Compares the public key in the certificate with the public part of the given key; null on either
// side is a mismatch.
bool CertificateMatchesPrivateKey(const X509* certificate, const EVP_PKEY* key) {
  return certificate && key && X509_check_private_key(certificate, key) != 0;
}

void CheckCertificateMatchesPrivateKey(const X509* certificate, const EVP_PKEY* key) {
  if (!CertificateMatchesPrivateKey(certificate, key))
    throw CertificateDoesNotMatchPrivateKey();
}

// Serials too long for the result all read as -1, so use SerialNumbersAreEqual to compare
// certificates.
long SerialNumber(X509* certificate) {
  const ASN1_INTEGER* serial = X509_get_serialNumber(certificate);
  if (!serial)
    throw SerialNumberFailed();
  return AsLong(serial);
}

long RandomSerialNumber() {
  unsigned char bytes[8];
  // RAND_bytes reports failure as 0 or -1, so anything but 1 is refused before the bytes are used.
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw RandomSerialNumberFailed();
  long value;
  // Stops the build where long is not 8 bytes, as on 64-bit Windows; there the copy would not
  // match the buffer.
  static_assert(sizeof value == sizeof bytes);
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The result points into the certificate's subject name, so it must not be used after the
// certificate is freed or its subject replaced.
ConstData FirstNameEntry(const X509* certificate, int nid) {
  if (!certificate)
    return ConstData();
  return FirstNameEntry(X509_get_subject_name(certificate), nid);
}

ConstData FirstCommonName(const X509* certificate) {
  return FirstNameEntry(certificate, NID_commonName);
}

ConstData FirstOrganization(const X509* certificate) {
  return FirstNameEntry(certificate, NID_organizationName);
}

OpenSSLHashValue SHA1Hash(X509* certificate) {
  // With the derived values cached, the library answers its cached SHA-1 digest.
  CacheExtensions(certificate);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  // Starts without digest bytes and is returned that way if X509_digest fails; no exception is
  // thrown.
  OpenSSLHashValue value(NID_sha1);
  if (X509_digest(certificate, EVP_sha1(), digest, &length))
    value.SetData(ConstData(digest, length));
  return value;
}

// ---------------------------------------------------------------------------------------
// Comparisons.

bool SerialNumbersAreEqual(X509* a, X509* b) {
  if (!a || !b)
    return false;
  const ASN1_INTEGER* sa = X509_get_serialNumber(a);
  const ASN1_INTEGER* sb = X509_get_serialNumber(b);
  // Compares sign and full magnitude, so serials longer than 8 bytes are told apart here.
  return sa && sb && ASN1_INTEGER_cmp(sa, sb) == 0;
}

bool PublicKeysAreEqual(X509* a, X509* b) {
  if (!a || !b)
    return false;
  X509_PUBKEY* ka = X509_get_X509_PUBKEY(a);
  X509_PUBKEY* kb = X509_get_X509_PUBKEY(b);
  if (!ka || !kb)
    return false;
  // With a null output, i2d only measures. Different sizes settle the answer without encoding
  // anything.
  int la = i2d_X509_PUBKEY(ka, nullptr);
  int lb = i2d_X509_PUBKEY(kb, nullptr);
  if (la <= 0 || la != lb)
    return false;
  std::vector<unsigned char> both(static_cast<std::size_t>(la) * 2);
  unsigned char* p = both.data();
  // Each call moves p past what it wrote, so the second encoding lands right after the first: two
  // key infos of 294 bytes fill 0 to 293 and 294 to 587 of the 588-byte buffer.
  if (i2d_X509_PUBKEY(ka, &p) != la || i2d_X509_PUBKEY(kb, &p) != lb)
    return false;
  return std::memcmp(both.data(), both.data() + la, static_cast<std::size_t>(la)) == 0;
}

// MD5 collisions are cheap: a certificate signed with it proves nothing about its contents.
bool IsSignedWithMD5(const X509* certificate) {
  // False also covers null and a signature whose details the library cannot work out. The cast
  // below is needed because the library call takes a non-const certificate, whose cached values it
  // may fill.
  int digest = NID_undef;
  if (!certificate ||
      !X509_get_signature_info(const_cast<X509*>(certificate), &digest, nullptr, nullptr, nullptr))
    return false;
  return digest == NID_md5 || digest == NID_md5_sha1;
}

bool IdenticalForCertificateLookup(X509* a, X509* b) {
  if (!SameX509Name(X509_get_subject_name(a), X509_get_subject_name(b)) ||
      !SameX509Name(X509_get_issuer_name(a), X509_get_issuer_name(b)) ||
      ASN1_INTEGER_cmp(X509_get_serialNumber(a), X509_get_serialNumber(b)) != 0)
    return false;
  // The key identifiers are read from the cached extension values, so both certificates are cached
  // first. An identifier missing on either side does not count as a difference.
  CacheExtensions(a);
  CacheExtensions(b);
  const ASN1_OCTET_STRING* ka = X509_get0_subject_key_id(a);
  const ASN1_OCTET_STRING* kb = X509_get0_subject_key_id(b);
  return !ka || !kb || ASN1_OCTET_STRING_cmp(ka, kb) == 0;
}

// ---------------------------------------------------------------------------------------
// Encoding.

int X509WrittenSizeBound(const X509* certificate) {
  // Measures without writing; a negative result means the certificate cannot be encoded, and
  // WriteX509 tests for it.
  return i2d_X509(certificate, nullptr);
}

void WriteX509(Buffer& out, const X509* certificate) {
  int bound = X509WrittenSizeBound(certificate);
  // i2d_X509 is not told where the buffer ends, so the room must be checked before it writes.
  if (bound < 0 || out.RoomLength() < static_cast<std::uint64_t>(bound))
    throw DataOverflow();
  unsigned char* p = out.Position();
  int written = i2d_X509(certificate, &p);
  if (written > 0)
    out.Advance(static_cast<std::uint64_t>(written));
}

SizedAutoArray<unsigned char> WriteX509(const X509* certificate) {
  int bound = X509WrittenSizeBound(certificate);
  // A failed measurement gives an empty array here, and the WriteX509 call below then throws
  // DataOverflow.
  SizedAutoArray<unsigned char> bytes =
      CreateArray<unsigned char>(bound > 0 ? static_cast<std::size_t>(bound) : 0);
  Buffer out(bytes.Start(), bytes.End());
  WriteX509(out, certificate);
  return bytes;
}

AutoX509 PEMReadX509(BIO* bio) {
  AutoX509 certificate = PEMTryReadX509(bio);
  if (certificate.IsEmpty())
    throw PEMReadX509Failed();
  return certificate;
}

// Reads on from the stream's current position, so repeated calls walk through its blocks. Empty
// means either no further block or one that does not decode.
AutoX509 PEMTryReadX509(BIO* bio) {
  return AutoX509(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
}

void PEMWriteX509(BIO* bio, X509* certificate) {
  if (!PEM_write_bio_X509(bio, certificate))
    throw PEMWriteX509Failed();
}

void PEMWriteX509WithText(BIO* bio, X509* certificate) {
  // A key that does not decode is left out of the dump. The dump's own result is not looked at;
  // only a failure to write the PEM block throws.
  bool keyDecodes = !GetPublicKey(certificate).IsEmpty();
  X509_print_ex(bio, certificate, 0, keyDecodes ? 0 : X509_FLAG_NO_PUBKEY);
  PEMWriteX509(bio, certificate);
}

AutoUString<UTF8> SubjectAltName(const X509* certificate) {
  AutoUString<UTF8> text;
  if (!certificate)
    return text;
  Owned<GENERAL_NAMES*, DisposerFor_GENERAL_NAME> names(static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
  if (names.IsEmpty())
    return text;
  for (int i = 0, n = sk_GENERAL_NAME_num(names); i < n; ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    if (!name)
      throw GetSubjectAltName_Failed();
    if (name->type == GEN_DNS) {
      unsigned char* utf8 = nullptr;
      int length = ASN1_STRING_to_UTF8(&utf8, name->d.dNSName);
      // Takes ownership before the checks, so the text is freed when they throw.
      Owned<unsigned char*, DisposeLibraryText> kept(utf8);
      // Refuses a name with a zero byte inside: "a", zero, "b" has length 3 but strlen gives 1.
      if (length < 0 || !utf8 ||
          std::strlen(reinterpret_cast<const char*>(utf8)) != static_cast<std::size_t>(length))
        throw GetSubjectAltName_Failed();
      // The comma depends on the text so far and not on the index, so skipped kinds of name leave
      // no stray comma.
      text += text.SizeInUnits() == 0 ? U8("DNS:") : U8(",DNS:");
      text += UStringRef<UTF8>(utf8, utf8 + length);
    } else if (name->type == GEN_IPADD) {
      ConstData address = AsConstData(name->d.iPAddress);
      // 4 bytes for IPv4 or 16 for IPv6; any other length fails the whole call.
      if (address.Length() != 4 && address.Length() != 16)
        throw GetSubjectAltName_Failed();
      std::string rendered = crypto_internal::IPAddressText(address);
      text += text.SizeInUnits() == 0 ? U8("IP:") : U8(",IP:");
      text += EncodingCast<UStringRef<UTF8>>(ConstData(rendered.data(), rendered.size()));
    }
  }
  return text;
}

// ---------------------------------------------------------------------------------------
// RSA.

void RSAEncryptWithPublicKeyInternal(ConstData plain, Buffer& out, EVP_PKEY* key) {
  std::uint64_t modulus = RSAModulusSize(key);
  if (modulus == 0)
    throw NotAnRSAPublicKey();
  // With a 256-byte modulus, 214 bytes pass (214 + 42 = 256) and 215 are refused.
  if (plain.Length() + kOaepOverhead > modulus)
    throw RSAEncryptInputTooLong();
  // The encrypted block is as long as the modulus however short the input is.
  if (out.RoomLength() < modulus)
    throw RSAEncryptOutputTooShort();
  AutoPKEYContext context = OAEPContext(key, true);
  std::size_t length = out.RoomLength();
  if (context.IsEmpty() ||
      EVP_PKEY_encrypt(context, out.Position(), &length, plain.Start(), plain.Length()) <= 0)
    throw RSA_public_encrypt_failed();
  out.Advance(length);
}

void RSADecryptWithPrivateKeyInternal(ConstData cipher, Buffer& out, EVP_PKEY* key) {
  std::uint64_t modulus = RSAModulusSize(key);
  if (modulus == 0)
    throw NotAnRSAPrivateKey();
  // Asks for a full modulus of room although the recovered text is at least 42 bytes shorter.
  if (out.RoomLength() < modulus)
    throw RSADecryptOutputTooShort();
  AutoPKEYContext context = OAEPContext(key, false);
  // Goes in as the room available and comes back as the bytes written, by which the cursor then
  // moves.
  std::size_t length = out.RoomLength();
  if (context.IsEmpty() ||
      EVP_PKEY_decrypt(context, out.Position(), &length, cipher.Start(), cipher.Length()) <= 0)
    throw RSA_private_decrypt_failed();
  out.Advance(length);
}

namespace {

// Runs block on successive pieces of at most chunk bytes and appends each result to out. Empty
// input appends nothing, and a failure part way leaves the earlier results in out. The input must
// not lie inside out, because inserting may move its storage.
template <class Block>
void ProcessInBlocks(ConstData input, std::vector<unsigned char>& out, EVP_PKEY* key,
                     std::uint64_t modulus, std::uint64_t chunk, Block block) {
  ExpandableBuffer<512> work(modulus);
  for (ConstBuffer rest(input); !rest.IsEmpty();) {
    ConstData piece = rest.Rest().BoundedHead(chunk);
    rest.Advance(piece.Length());
    // Without this, the next append would repeat the earlier blocks.
    work.Clear();
    block(piece, work, key);
    out.insert(out.end(), work.Used().begin(), work.Used().end());
  }
}

}  // namespace

void RSAEncryptWithPublicKey(ConstData plain, std::vector<unsigned char>& out, EVP_PKEY* key) {
  std::uint64_t modulus = RSAModulusSize(key);
  // Also refuses a modulus of 42 bytes or less, where the subtraction below would give a chunk of
  // 0 or wrap around. With 256 bytes the chunk is 214, so 500 bytes are cut into 214, 214 and 72
  // and become 768.
  if (modulus <= kOaepOverhead)
    throw NotAnRSAPublicKey();
  ProcessInBlocks(plain, out, key, modulus, modulus - kOaepOverhead,
                  RSAEncryptWithPublicKeyInternal);
}

void RSADecryptWithPrivateKey(ConstData cipher, std::vector<unsigned char>& out, EVP_PKEY* key) {
  std::uint64_t modulus = RSAModulusSize(key);
  if (modulus == 0)
    throw NotAnRSAPrivateKey();
  // Here a chunk is one whole encrypted block; if the length is not a multiple of the modulus, the
  // last piece is passed on short.
  ProcessInBlocks(cipher, out, key, modulus, modulus, RSADecryptWithPrivateKeyInternal);
}

}  // namespace orv::crypto
