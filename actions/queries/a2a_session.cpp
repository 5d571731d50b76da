/*
 * Runs the agent's side of the agent-to-agent channel: it authenticates a peer from its handshake
 * request, creates a session key, and seals and opens the messages that follow.
 * LoadA2ATrustMaterial fills the store, chain and private key that PerformA2AHandshake then uses.
 * The response goes out through SealA2AHandshakeResponse in the clear; SealA2AMessage and
 * OpenA2AMessage use encryption once the channel state is active. That state holds the key and one
 * sequence number for each direction, and the numbers move only when a message is produced or
 * accepted.
 */
#include "actions/queries/a2a_session.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <vector>

#include "actions/queries/formatted_text.h"
#include "foundation/base/bytes/message_receiver.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/certificate_files.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/hash_value.h"
#include "trust/crypto/random.h"
#include "trust/crypto/x509_stack.h"
#include "trust/masthead/header_set.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/masthead/masthead_reading.h"
#include "trust/masthead/signature_policy.h"
#include "trust/mime/relevance_guard.h"
#include "trust/secrets/private_key_file.h"
#include "trust/signatures/builtin_certificates.h"
#include "trust/signatures/site_certificates.h"
#include "trust/signatures/symmetric_cipher.h"
#include "trust/signatures/verified_chain.h"

namespace orv::queries {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::secrets;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr char kClientIdPrefix[] = "Client ID:";
constexpr char kProductPrefix[] = "Client Product Certificate:";
constexpr std::size_t kBlock = 16;

// Declared apart from its definition to carry the attribute that lets the compiler check the
// arguments against the format, as it does for printf.
std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  AutoUString<UTF8> text;
  // Formatting can throw, and va_end has to run on that path too. The fallback is the bare format
  // string, so the caller still gets a line to log.
  try {
    text = MakeFormattedStringV(format, arguments);
  } catch (...) {
    va_end(arguments);
    return format;
  }
  va_end(arguments);
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

// Copies by length, so a zero byte inside the name stays in the result and takes part in later
// comparisons.
std::string CommonName(X509* certificate) {
  const ConstData cn = FirstCommonName(certificate);
  return std::string(reinterpret_cast<const char*>(cn.Start()), cn.Length());
}

bool StartsWith(std::string_view text, std::string_view prefix, bool ignoreCase) {
  if (text.size() < prefix.size())
    return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (ignoreCase) {
      if (a >= 'A' && a <= 'Z')
        a = static_cast<char>(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z')
        b = static_cast<char>(b - 'A' + 'a');
    }
    if (a != b)
      return false;
  }
  return true;
}

void AppendHalf(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

// Writes a DER length. Below 0x80 it is one byte; from there on a count byte with the top bit set
// comes first and then the length, high byte first. 300 is 0x012c and becomes 82 01 2c.
void AppendLength(std::string& out, std::size_t length) {
  if (length < 0x80) {
    out.push_back(static_cast<char>(length));
    return;
  }
  std::string bytes;
  for (std::size_t n = length; n; n >>= 8)
    bytes.insert(bytes.begin(), static_cast<char>(n & 0xff));
  out.push_back(static_cast<char>(0x80 | bytes.size()));
  out += bytes;
}

std::string PemOf(X509* certificate) {
  AutoBIO out = NewBIO(BIO_s_mem());
  PEMWriteX509(out, certificate);
  // The pointer refers to the BIO's own memory, so the bytes are copied into the string before the
  // BIO goes out of scope.
  char* bytes = nullptr;
  const long length = BIO_get_mem_data(out.Get(), &bytes);
  return length > 0 ? std::string(bytes, static_cast<std::size_t>(length)) : std::string();
}

// Frees the context on every return path. Creation can fail and leave it null, so the users test
// it before the first call. Copying is disabled because two owners would free it twice.
struct PKeyContext {
  explicit PKeyContext(EVP_PKEY* key) : context(EVP_PKEY_CTX_new(key, nullptr)) {}
  ~PKeyContext() { EVP_PKEY_CTX_free(context); }
  PKeyContext(const PKeyContext&) = delete;
  PKeyContext& operator=(const PKeyContext&) = delete;
  EVP_PKEY_CTX* context;
};

// PKCS #1 v1.5 over a DigestInfo the caller made: the library pads what it is given.
bool RsaSign(EVP_PKEY* key, const std::string& digestInfo, std::string& signature) {
  PKeyContext c(key);
  // The buffer starts at the modulus size, the most a signature can take, and is cut at the end to
  // the length that the library reports.
  std::size_t length = static_cast<std::size_t>(EVP_PKEY_get_size(key));
  signature.assign(length, '\0');
  if (!c.context || EVP_PKEY_sign_init(c.context) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(c.context, RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_sign(c.context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                    reinterpret_cast<const unsigned char*>(digestInfo.data()),
                    digestInfo.size()) <= 0)
    return false;
  signature.resize(length);
  return true;
}

// The check RSA_verify makes: the recovered DigestInfo equals the expected one byte for byte.
bool RsaVerify(EVP_PKEY* key, const std::string& digestInfo, std::string_view signature) {
  PKeyContext c(key);
  const std::size_t size = static_cast<std::size_t>(EVP_PKEY_get_size(key));
  // An RSA signature is as long as the modulus, 256 bytes for a 2048-bit key, so another length is
  // refused before any key operation.
  if (!c.context || signature.size() != size)
    return false;
  std::string recovered(size, '\0');
  std::size_t length = size;
  if (EVP_PKEY_verify_recover_init(c.context) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(c.context, RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_verify_recover(c.context, reinterpret_cast<unsigned char*>(recovered.data()),
                              &length, reinterpret_cast<const unsigned char*>(signature.data()),
                              signature.size()) <= 0) {
    // A bad signature leaves entries in OpenSSL's error queue; left there, they could be reported
    // by a later ERR_get_error as the cause of something else.
    ERR_clear_error();
    return false;
  }
  recovered.resize(length);
  return recovered == digestInfo;
}

// PKCS #1 v1.5 padding takes at least 11 bytes, so a modulus too small for the session key plus
// the padding makes the encryption fail and the function return false.
bool RsaEncrypt(EVP_PKEY* key, const A2ASessionKey& plain, std::string& out) {
  PKeyContext c(key);
  std::size_t length = static_cast<std::size_t>(EVP_PKEY_get_size(key));
  out.assign(length, '\0');
  if (!c.context || EVP_PKEY_encrypt_init(c.context) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(c.context, RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_encrypt(c.context, reinterpret_cast<unsigned char*>(out.data()), &length,
                       plain.data(), plain.size()) <= 0)
    return false;
  out.resize(length);
  return true;
}

std::string ErrorText(unsigned long code) {
  const char* reason = ERR_reason_error_string(code);
  return reason ? Line("A2AThread: response signing failed: %s", reason)
                : Line("A2AThread: response signing failed: %lu", code);
}

// A leaf that states its uses must allow the two the handshake makes of its key.
bool LeafUsageAllowsHandshake(X509* leaf) {
  // Without a key usage extension nothing is restricted. With one, both bits are needed: the peer
  // signs its request with this key, and the session key is encrypted to it.
  if (!(X509_get_extension_flags(leaf) & EXFLAG_KUSAGE))
    return true;
  const std::uint32_t usage = X509_get_key_usage(leaf);
  return (usage & KU_DIGITAL_SIGNATURE) && (usage & KU_KEY_ENCIPHERMENT);
}

// Copies the key and IV into the form that the cipher calls take. iv must point at 16 readable
// bytes, as A2AHeader's iv and the local array in SealA2AMessage do.
SymmetricKeyAndIV Secret(const A2ASessionKey& key, const std::uint8_t* iv) {
  return SymmetricKeyAndIV(EVP_aes_256_cbc(), std::vector<unsigned char>(key.begin(), key.end()),
                           std::vector<unsigned char>(iv, iv + kBlock));
}

std::string StringOf(const std::vector<unsigned char>& v) {
  return std::string(v.begin(), v.end());
}

// Overwrites four bytes in place, low byte first. The string must already reach at + 4.
void PutWord(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// Leaves the length and IV zero. The callers write the length at offset 0 once the full size is
// known.
std::string Header(std::uint32_t sequence, std::uint32_t type) {
  A2AHeader h;
  h.magic = kA2AMagic;
  h.sequence = sequence;
  h.type = type;
  std::string bytes(kA2AHeaderSize, '\0');
  WriteA2AHeader(h, reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes;
}

}  // namespace

// OpenSSL calls this during verification, and a return of 0 ends it. Only a time error of a
// certificate that is itself in the store can be passed over: an expired deployment certificate
// reaches the last line, while an expired peer leaf that is not in the store fails. C linkage
// matches the library's callback type.
extern "C" int A2AIgnoreTimeErrorsOfTrustedCertificates(int ok, X509_STORE_CTX* context) {
  if (ok)
    return 1;
  const int error = X509_STORE_CTX_get_error(context);
  if (error != X509_V_ERR_CERT_NOT_YET_VALID && error != X509_V_ERR_CERT_HAS_EXPIRED)
    return 0;
  // The peer's certificates authenticate it now; the deployment's sign content that
  // outlives them.
  X509* current = X509_STORE_CTX_get_current_cert(context);
  if (!current || !X509_STOREContains(X509_STORE_CTX_get0_store(context), current))
    return 0;
  return IgnoreTimeErrorsWhenVerifying(ok, context);
}

// Verification contexts take their callback from the store, so setting it here applies the time
// rule to the chains checked against this store.
AutoX509_STORE NewA2ATrustedStore() {
  AutoX509_STORE store = NewX509_STORE();
  X509_STORE_set_verify_cb(store, A2AIgnoreTimeErrorsOfTrustedCertificates);
  return store;
}

// Builds a DER sequence of the algorithm bytes and the digest as an octet string. For a 32-byte
// digest the octet string takes 2 + 32 = 34 bytes and the algorithm 10, and the 2-byte outer
// header brings the total to 46.
std::string A2ADigestInfo(std::string_view digest) {
  static constexpr char kAlgorithm[] = "\x30\x08\x06\x04\x55\x08\x01\x01\x05\x00";
  std::string octets = "\x04";
  AppendLength(octets, digest.size());
  octets += digest;
  // The explicit size keeps the zero byte that ends the algorithm bytes and drops the literal's
  // own terminator.
  const std::string inner = std::string(kAlgorithm, sizeof kAlgorithm - 1) + octets;
  std::string out = "\x30";
  AppendLength(out, inner.size());
  return out + inner;
}

// Store and chain are built in locals and moved to trust only when complete, so a failure up to
// then leaves trust unchanged. A key that cannot be read also returns false, but by then the new
// store and chain are in place.
bool LoadA2ATrustMaterial(const FileLocation& masthead, const FileLocation& keyStorage,
                          A2ATrustMaterial& trust, const A2ALog& log) {
  AutoX509_STORE store;
  std::string chain;
  try {
    store = NewA2ATrustedStore();
    GuardReceiverBase guard;
    MastheadHeaderSetMaker maker(guard);
    MastheadHeaderSet headers;
    MastheadSignaturePolicy policy;
    SignatureSet signatures;
    ReadMasthead(masthead, maker(headers, 2), MessageReceiver::Ignore(), signatures,
                 policy(headers, MastheadTypeSet(7u)));
    const AutoX509 productRoot = Velkor4096Certificate();
    for (unsigned i = 0; i < signatures.AuthorizedSignerCount(); ++i) {
      STACK_OF(X509)* signer = signatures.AuthorizedSigner(i);
      X509* root = RootCertificate(signer);
      // A signer counts only if its root equals the built-in product root; X509_cmp gives zero for
      // equal certificates.
      if (!root || X509_cmp(root, productRoot) != 0)
        continue;
      for (X509* c : {root, RegistrarCertificate(signer), OwnerCertificate(signer)})
        if (c)
          AddToX509_STOREIfNecessary(store, c);
      // The chain meant for the peer starts with the client certificate and the client CA
      // certificate, and the signer's certificates follow.
      chain = PemOf(ReadX509File(keyStorage.Child(U8("__ClientCertificate.crt"))));
      chain += PemOf(ReadX509File(keyStorage.Child(U8("__ClientCACertificate.crt"))));
      const int count = sk_X509_num(signer);
      // Stops before the last certificate in the signer's stack: of three, the first two are
      // added.
      for (int k = 0; k + 1 < count; ++k) {
        X509* c = sk_X509_value(signer, k);
        log(Line("A2AThread: Adding cert to chain; CN=%s", CommonName(c).c_str()));
        chain += PemOf(c);
      }
    }
  } catch (...) {
    log("A2AThread: Failed to set up trusted certificate store");
    return false;
  }
  trust.trusted = std::move(store);
  trust.chain = std::move(chain);
  const FileLocation keyFile = keyStorage.Child(U8("__ClientKey.pvk"));
  try {
    trust.privateKey = ReadSecurePrivateKey(keyFile, true);
  } catch (...) {
    log(Line("A2AThread: Failed to read private key from %s", "__ClientKey.pvk"));
    return false;
  }
  return true;
}

// The steps go from field checks to certificate checks, then to the peer's signature, and only
// then to the session key. ok is set at the very end, and a late failure such as signing can
// return with a partly built response, so the caller must go by ok.
A2AHandshakeResult PerformA2AHandshake(std::string_view payload, const A2ATrustMaterial& trust,
                                       const A2ALog& log, const X509RevocationStore& revocations) {
  A2AHandshakeResult r;
  r.request = ReadA2AHandshakeRequest(payload);
  const A2AHandshakeRequest& q = r.request;
  // Field errors before the magic is confirmed are the magic's own.
  if (q.error == "A2AThread: handshake magic check failure") {
    log(q.error);
    return r;
  }
  log("A2AThread: header magic matches");
  log(Line("A2AThread: len: %u", static_cast<unsigned>(payload.size() + kA2AHeaderSize)));

  // Negotiated before field errors are reported. A 21-byte payload with the right magic leaves the
  // versions at zero, so it ends below as a version failure and not as a capability one.
  r.range = NegotiateA2AVersions(q);
  log(Line("A2AThread: minimumVersion sent: %u", q.lowestVersion));
  if (q.highestVersion == 0 && q.alternativeHighest == 0)
    log("A2AThread: maximumVersion sent: UNKNOWN");
  else
    log(Line("A2AThread: maximumVersion sent: %d",
             q.highestVersion ? q.highestVersion : q.alternativeHighest));
  log(Line("A2AThread: final effective interface range: %d, %d", r.range.lowest, r.range.highest));
  if (!r.range.acceptable) {
    log("A2AThread: version check failure");
    return r;
  }
  // Field lengths the reader refused come after the version check; certificates missing
  // altogether come after the store's.
  const bool noCertificates = q.error == "A2AThread: invalid BIO length";
  if (!q.error.empty() && !noCertificates) {
    log(q.error);
    return r;
  }
  // Only the low 32 bits of the 64-bit nonce are logged.
  std::uint32_t nonce = static_cast<std::uint32_t>(q.nonce);
  log(Line("A2AThread: nonce sent: 0x%x", nonce));
  log(Line("A2AThread: capability mask sent: 0x%x", q.capabilityMask));
  log(Line("A2AThread: remote agent %s quarantine",
           (q.capabilityMask & 2) ? "supports" : "does not support"));
  log(Line("A2AThread: Capability String len = %d, value = [%s].",
           static_cast<int>(q.capabilities.size()), q.capabilities.c_str()));
  log(Line("A2AThread: client_product_len: %d, client_product: %.*s",
           static_cast<int>(q.product.size()), static_cast<int>(q.product.size()),
           q.product.data()));
  log(Line("A2AThread: client_id_len: %d, client_id: %.*s", static_cast<int>(q.clientId.size()),
           static_cast<int>(q.clientId.size()), q.clientId.data()));
  log(Line("A2AThread: client_sig_len: %d", static_cast<int>(q.signature.size())));
  if (!trust.trusted.Get()) {
    log("A2AThread: no cert store");
    return r;
  }
  if (noCertificates) {
    log(q.error);
    return r;
  }
  log(Line("A2AThread: create BIO len %u", static_cast<unsigned>(q.certificates.size())));

  try {
    log("A2AThread: Loading cert chain from handshake msg...");
    AutoX509Stack presented = CreateX509Stack();
    {
      AutoBIO in = NewBIO(ConstData(q.certificates.data(), q.certificates.size()));
      // Reads certificates until a read gives none. Whatever that last read leaves in the error
      // queue is cleared after the loop.
      for (int index = 0;; ++index) {
        AutoX509 c = PEMTryReadX509(in);
        if (c.IsEmpty())
          break;
        log(Line("A2AThread:     cert %d: CN=%s", index, CommonName(c).c_str()));
        PushX509(presented, c);
      }
      ERR_clear_error();
    }
    if (sk_X509_num(presented) < 1) {
      log("A2AThread: Invalid Certificate");
      return r;
    }
    // The last certificate presented is taken as the leaf. Popping it hands its ownership to this
    // function and leaves the others in presented.
    AutoX509 leaf(sk_X509_pop(presented));
    AutoX509 productHolder;
    X509* product = nullptr;
    X509* clientIdCertificate = nullptr;
    const std::string leafName = CommonName(leaf);
    if (StartsWith(leafName, kClientIdPrefix, false)) {
      // These pointers borrow from leaf and presented, which both outlive them. Of three
      // certificates, the third is the client ID leaf and the second becomes the product
      // certificate.
      clientIdCertificate = leaf;
      const int n = sk_X509_num(presented);
      if (n > 0)
        product = sk_X509_value(presented, n - 1);
      log(Line("A2AThread: Cert to verify: CN=%s (client ID)", leafName.c_str()));
    } else if (StartsWith(leafName, kProductPrefix, false)) {
      product = leaf;
      log(Line("A2AThread: Cert to verify: CN=%s (product)", leafName.c_str()));
    } else {
      log("A2AThread: Invalid Certificate");
      return r;
    }

    // These certificates only help to build a path from the leaf; trust comes from the store
    // passed beside them.
    AutoX509Stack untrusted = CreateX509Stack();
    PushX509(untrusted, Velkor4096Certificate());
    for (int i = 0; i < sk_X509_num(presented); ++i)
      PushX509(untrusted, sk_X509_value(presented, i));
    try {
      // Any purpose is accepted here, so the leaf's key usage is checked separately below.
      AutoX509Stack verified =
          BuildVerifiedChain(trust.trusted.Get(), leaf, untrusted, X509_PURPOSE_ANY);
      CheckRevocation(verified, revocations);
    } catch (const X509VerifyGenericError& e) {
      log(Line("A2AThread: Certificate verification failed: %s",
               X509_verify_cert_error_string(e.code)));
      return r;
    } catch (const CertificateRevoked& e) {
      log(Line("A2AThread: Certificate CRL check failed: %s", e.what()));
      return r;
    } catch (...) {
      log("A2AThread: Certificate check failed");
      return r;
    }
    if (!LeafUsageAllowsHandshake(leaf)) {
      log("A2AThread: Certificate check failed");
      return r;
    }
    log("A2AThread: Certificate verification succeeded");

    if (clientIdCertificate) {
      const std::string cn = CommonName(clientIdCertificate);
      if (!StartsWith(cn, kClientIdPrefix, true)) {
        log(Line("A2AThread: No Client ID in client ID cert CN=\"%s\"", cn.c_str()));
        return r;
      }
      // sizeof counts the terminator, so one less is the prefix length: "Client ID:77" leaves
      // "77", which must equal the request's id exactly.
      const std::string named = cn.substr(sizeof kClientIdPrefix - 1);
      if (named != q.clientId) {
        log(Line("A2AThread: Client ID mismatch; supplied with \"%s\" but cert has \"%s\"",
                 q.clientId.c_str(), named.c_str()));
        return r;
      }
      log("A2AThread: Client ID matches");
    }
    if (!product) {
      log("A2AThread: No Product Certificate");
      return r;
    }
    const std::string productName = CommonName(product);
    // For a client ID leaf this is the first look at the product certificate's name, as the branch
    // above tested only the leaf's.
    if (!StartsWith(productName, kProductPrefix, true)) {
      log(Line("A2AThread: No Product ID in product cert CN=\"%s\"", productName.c_str()));
      return r;
    }
    const std::string namedProduct = productName.substr(sizeof kProductPrefix - 1);
    if (namedProduct != q.product) {
      log(Line("A2AThread: Product ID mismatch; supplied with \"%s\" but cert has \"%s\"",
               q.product.c_str(), namedProduct.c_str()));
      return r;
    }
    log("A2AThread: Product ID matches");

    AutoEVP_PKEY peerKey = GetPublicKey(leaf);
    if (peerKey.IsEmpty()) {
      log("A2AThread: unable to extract public key from passed cert");
      return r;
    }
    log("A2AThread: extracted public key from passed cert");
    // The signature check and the key encryption below both use RSA padding, so other key types
    // stop here.
    if (EVP_PKEY_get_base_id(peerKey) != EVP_PKEY_RSA) {
      log("A2AThread: key to RSA failed");
      return r;
    }
    log("A2AThread: key to RSA succeeded");
    if (!RsaVerify(peerKey, A2ADigestInfo(payload.substr(0, q.signedLength)), q.signature)) {
      log(Line("A2AThread: data failed signature check, data len: %d, sig_len: %d",
               static_cast<int>(q.signedLength), static_cast<int>(q.signature.size())));
      return r;
    }
    log("A2AThread: data is properly signed");

    try {
      // Drawn only after the request's signature has passed, so a refused peer costs no key.
      RandomBytes(r.sessionKey.data(), static_cast<std::int32_t>(r.sessionKey.size()));
    } catch (...) {
      log("A2AThread: RAND_bytes() failure; unable to create session key");
      return r;
    }
    log("A2AThread: session key created");
    // The modulus size in bytes is also the length of the encrypted key, which the response stores
    // in 16 bits. 32767 keeps it positive when read as a signed number.
    const int modulus = EVP_PKEY_get_size(peerKey);
    std::string encryptedKey;
    if (modulus < 1 || modulus > 32767) {
      log("A2AThread: invalid session key length");
      return r;
    }
    if (!RsaEncrypt(peerKey, r.sessionKey, encryptedKey)) {
      ERR_clear_error();
      log("A2AThread: unable to encrypt session key");
      return r;
    }
    log(Line("A2AThread: session key encrypted; key len %d", modulus));

    std::string& out = r.response;
    AppendHalf(out, r.range.lowest);
    AppendHalf(out, r.range.highest);
    AppendHalf(out, static_cast<std::uint16_t>(encryptedKey.size()));
    out += encryptedKey;
    std::string signature;
    if (trust.privateKey.Get()) {
      // Hashed at this point because the signature covers the versions, the key length and the
      // encrypted key, and nothing after them: 6 + 256 = 262 bytes with a 2048-bit peer key.
      const OpenSSLHashValue digest = HashData(ConstData(out.data(), out.size()), EVP_sha256());
      const ConstData d = digest.Digest();
      log(Line("A2AThread: response msg digest created, digest length: %u",
               static_cast<unsigned>(d.Length())));
      const std::string digestBytes(reinterpret_cast<const char*>(d.Start()), d.Length());
      if (!RsaSign(trust.privateKey.Get(), A2ADigestInfo(digestBytes), signature)) {
        log(ErrorText(ERR_get_error()));
        ERR_clear_error();
        return r;
      }
      const auto* s = reinterpret_cast<const unsigned char*>(signature.data());
      log(Line("A2AThread: response successfully signed, length: %u: %x:%x:%x:%x...",
               static_cast<unsigned>(signature.size()), s[0], s[1], s[2], s[3]));
    } else {
      // The handshake can still succeed without a key: the signature stays empty and its length is
      // written as 0.
      log("A2AThread: no private key specified, can't sign response");
    }
    if (signature.size() > 32767) {
      log("A2AThread: invalid signature length");
      return r;
    }
    AppendHalf(out, static_cast<std::uint16_t>(signature.size()));
    out += signature;
    log(Line("A2AThread: ORV cert chain len = %lu",
             static_cast<unsigned long>(trust.chain.size())));
    out += trust.chain;
    log(Line("A2AThread: rsp_len = %lu", static_cast<unsigned long>(out.size())));
  } catch (...) {
    ERR_clear_error();
    log("A2AThread: Certificate check failed");
    // Drops whatever was appended before the exception, so no partial response is left.
    r.response.clear();
    return r;
  }
  // Parsed only for an accepted peer; the earlier returns leave the capabilities at their
  // defaults.
  r.capabilities = ParseA2ACapabilities(q.capabilities);
  r.ok = true;
  return r;
}

std::optional<std::string> SealA2AMessage(A2AChannelState& state, std::uint32_t type,
                                          std::string_view payload, std::string& error) {
  error.clear();
  // Types the channel never sends are refused without a line of their own; the caller
  // treats that as a failed write.
  if (!IsA2ASendable(type, payload))
    return std::nullopt;
  // Keeps the 32-bit length from overflowing: 20 clear bytes, 12 of magic, sequence and type, and
  // up to 16 of padding add at most 48 to the payload.
  if (payload.size() > 0xffffffffu - 12 - kA2AProtectedOffset - kBlock) {
    error = "A2AThread: failed to encrypt due to too long message";
    return std::nullopt;
  }
  std::string plain = Header(state.sendSequence + 1, type);
  plain.append(payload);
  if (!state.active) {
    ++state.sendSequence;
    PutWord(plain, 0, static_cast<std::uint32_t>(plain.size()));
    return plain;
  }
  const std::string_view protectedPart = std::string_view(plain).substr(kA2AProtectedOffset);
  // The peer's cipher yields nothing for less than one block, so neither side sends it.
  if (protectedPart.size() < kBlock) {
    // The protected part is 12 bytes plus the payload, so on an active channel a payload under 4
    // bytes ends here.
    error = "A2AThread: failed to encrypt payload text";
    return std::nullopt;
  }
  // A fresh IV for each message keeps equal payloads from giving equal ciphertext under the same
  // key.
  std::uint8_t iv[kBlock];
  try {
    RandomBytes(iv, kBlock);
  } catch (...) {
    error = "A2AThread: failed to create IV for encrypting payload";
    return std::nullopt;
  }
  std::string sealed;
  try {
    sealed = StringOf(
        Encrypt(ConstData(protectedPart.data(), protectedPart.size()), Secret(state.key, iv)));
  } catch (...) {
    ERR_clear_error();
    error = "A2AThread: failed to finalize cipher CTX for encrypting payload";
    return std::nullopt;
  }
  ++state.sendSequence;
  // The first 20 bytes stay readable because the receiver needs the length and the IV before it
  // can decrypt.
  std::string out = plain.substr(0, kA2AProtectedOffset);
  std::memcpy(out.data() + 4, iv, kBlock);
  out += sealed;
  // Written last, since padding makes the sealed part longer: 11 payload bytes give 23 protected
  // ones, padded to 32, and so a length of 52.
  PutWord(out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

// Sent in the clear whatever state.active says, because the peer learns the session key from this
// very message. It uses up a sequence number like other messages.
std::string SealA2AHandshakeResponse(A2AChannelState& state, std::string_view payload) {
  std::string out = Header(++state.sendSequence, kA2AHandshakeResponse);
  out.append(payload);
  PutWord(out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

// The receive number moves only after the magic and sequence checks pass, so a refused message
// leaves the state as it was and the same number is still expected.
A2AOpened OpenA2AMessage(A2AChannelState& state, std::string_view bytes) {
  A2AOpened o;
  const std::optional<A2AHeader> header = ReadA2AHeader(bytes);
  if (!header) {
    o.error = "A2AThread: unable to decrypt msg received from client";
    return o;
  }
  // Bytes after the stated length are ignored. ReadA2AHeader has shown that the length is at least
  // 36, so the cut at 20 lies within the message.
  const std::string_view message = bytes.substr(0, header->length);
  std::string plain(message.substr(0, kA2AProtectedOffset));
  if (state.active) {
    const std::string_view sealed = message.substr(kA2AProtectedOffset);
    try {
      plain +=
          StringOf(Decrypt(ConstData(sealed.data(), sealed.size()), Secret(state.key, header->iv)));
    } catch (...) {
      ERR_clear_error();
      o.error = "A2AThread: unable to decrypt msg received from client";
      return o;
    }
    // At least 12 decrypted bytes are needed for magic, sequence and type, because the loop below
    // reads them without a check.
    if (plain.size() < kA2AHeaderSize) {
      o.error = "A2AThread: unable to decrypt msg received from client";
      return o;
    }
    PutWord(plain, 0, static_cast<std::uint32_t>(plain.size()));
  } else {
    plain.assign(message);
  }
  A2AHeader& h = o.header;
  // On an active channel the last three words copied here are still ciphertext, so the values from
  // plain replace them. The length stays the one received.
  h = *header;
  std::uint32_t words[3];
  for (int i = 0; i < 3; ++i) {
    words[i] = 0;
    for (int b = 3; b >= 0; --b)
      words[i] =
          (words[i] << 8) | static_cast<std::uint8_t>(
                                plain[kA2AProtectedOffset + 4 * i + static_cast<std::size_t>(b)]);
  }
  h.magic = words[0];
  h.sequence = words[1];
  h.type = words[2];
  o.error = CheckA2AReceived(h, state.receiveSequence);
  if (!o.error.empty())
    return o;
  state.receiveSequence = h.sequence;
  o.payload = plain.substr(kA2AHeaderSize);
  return o;
}

}  // namespace orv::queries
