#pragma once

// Writing S/MIME signed messages: a "multipart/signed" MIME document whose first part is the
// signed content and whose second part is the detached PKCS#7 signature
// (trust/signatures/signer_info.h) in Base64, "smime.p7s". The relay reads them;
// trust/signatures/signed_message.h reads them back.
//
// The document, byte for byte (CRLF is 0x0D 0x0A, B the boundary, M the micalg text):
//    1  "MIME-Version: 1.0" CRLF
//    2  "Content-Type: multipart/signed; protocol="application/x-pkcs7-signature";
//       micalg="M"; boundary="B"" CRLF                                      (one line)
//    3  CRLF
//    4  "This is an S/MIME signed message" CRLF
//    5  CRLF "--" B CRLF
//    6  the content, exactly the bytes that were digested (no headers, no line end added)
//    7  CRLF "--" B CRLF                          (the CRLF is not part of the content)
//    8  "Content-Type: application/x-pkcs7-signature; name="smime.p7s"" CRLF
//    9  "Content-Transfer-Encoding: base64" CRLF
//   10  "Content-Disposition: attachment; filename="smime.p7s"" CRLF
//   11  CRLF
//   12  the DER of the signature in Base64: lines of 64 characters, each ended by one LF,
//       the last (shorter) line too, as the crypto library's Base64 filter writes them
//   13  CRLF "--" B "--" CRLF
// B is "----" and 32 upper-case hexadecimal digits of 16 fresh random bytes, new for every
// document and not compared with the content. M names SHA-1, SHA-256 and SHA-384 of the
// algorithm set, in that order, by the library's short names ("SHA1", "SHA256", "SHA384"),
// joined by "," without spaces; other digests (SHA-512, SHA-224) are signed with but never
// named, and a set of none of the three gives an empty M. The streaming signer of reports
// (trust/signatures/pkcs7_signer.h) writes the same rows with its own boundary and micalg.
//
// Text is signed in canonical form: every line break (CR, LF or CR LF, as LineMaker cuts
// lines) becomes CR LF; nothing else changes and a last line without a break stays so.
//
//   OpenSSLUtility::WriteMIMESignedString(out, content, signature, algorithms)
//        rows 1 to 13: Start, the rows, ReceiveEnd. Text content is written in its own bytes
//   OpenSSLUtility::WriteBase64(out, signature)
//        row 12 alone, without Start or ReceiveEnd
//   OpenSSLUtility::GetHashAlgorithmString(algorithms)     M
//   OpenSSLUtility::MIMESignString(text, signers, key, extra, site, omitCertificates)
//        the canonical text signed by every signer with its algorithms, as one document in
//        the text's own encoding; the one-certificate forms sign with a set that defaults to
//        SHA-1 alone
//   OpenSSLUtility::SignBinaryFile(input, output, signers, key, extra, lists, omit)
//        the file's bytes, written by the library's S/MIME writer (its own layout, with the
//        content copied unchanged); revocation lists, when given, travel in the signature
//   OpenSSLUtility::SignTextFile(...)  the same over the file's canonical text
//
// Failures. Nothing is written before the signature is built, so a signer that fails
// (no public key in a certificate: ExceptionPL "Could not find public keys in signing
// certificate."; a key of another certificate: CertificateDoesNotMatchPrivateKey; the
// library's failures) leaves the output unstarted. Every write is checked: an exception of
// the output passes to the caller unchanged, also when the library's Base64 filter would
// have taken it for a partial write, and the output is then never ended, so a document
// that failed never looks complete. A file signer that fails after it opened its output file
// deletes that file.
// Before crypto start-up everything raises OpenSSLNotInitialized.
//
// Threads: no state; the caller owns the receivers, keys and certificates for the call.
//
// Example:
//   AutoUString<UTF8> document = OpenSSLUtility::MIMESignString(
//       U8("line one\nline two"), certificate, key, nullptr, U8(""), false,
//       HashAlgorithmSet(NID_sha256));
//   // `openssl smime -verify -binary` accepts it; the signed bytes are
//   // "line one" CRLF "line two"

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <openssl/obj_mac.h>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/ustring.h"
#include "trust/crypto/hash_receiver.h"
#include "trust/crypto/openssl_error.h"
#include "foundation/files/file_location.h"
#include "trust/signatures/signer_info.h"

namespace orv::signatures {

// The library's S/MIME writer failed (the file signers).
class SMIMEWritePKCS7Failed : public crypto::OpenSSLError {};

namespace OpenSSLUtility {

base::AutoUString<base::UTF8> GetHashAlgorithmString(const crypto::HashAlgorithmSet& algorithms);

void WriteBase64(base::DataReceiver& output, PKCS7* signature);

void WriteMIMESignedString(base::DataReceiver& output, base::ConstData content, PKCS7* signature,
                           const crypto::HashAlgorithmSet& algorithms);
void WriteMIMESignedString(base::DataReceiver& output, const base::UStringRef<base::UTF8>& content,
                           PKCS7* signature, const crypto::HashAlgorithmSet& algorithms);
void WriteMIMESignedString(base::DataReceiver& output,
                           const base::UStringRef<base::Local8Bit>& content, PKCS7* signature,
                           const crypto::HashAlgorithmSet& algorithms);
void WriteMIMESignedString(base::DataReceiver& output,
                           const base::UStringRef<base::IANANamedTextEncoding>& content,
                           PKCS7* signature, const crypto::HashAlgorithmSet& algorithms);

base::AutoUString<base::UTF8> MIMESignString(const base::UStringRef<base::UTF8>& text,
                                             const SignerList& signers, EVP_PKEY* key,
                                             STACK_OF(X509) * extraCertificates,
                                             const base::UStringRef<base::UTF8>& site,
                                             bool omitCertificates);
base::AutoUString<base::IANANamedTextEncoding> MIMESignString(
    const base::UStringRef<base::IANANamedTextEncoding>& text, const SignerList& signers,
    EVP_PKEY* key, STACK_OF(X509) * extraCertificates, const base::UStringRef<base::UTF8>& site,
    bool omitCertificates);
base::AutoUString<base::UTF8> MIMESignString(
    const base::UStringRef<base::UTF8>& text, X509* certificate, EVP_PKEY* key,
    STACK_OF(X509) * extraCertificates, const base::UStringRef<base::UTF8>& site,
    bool omitCertificates,
    crypto::HashAlgorithmSet algorithms = crypto::HashAlgorithmSet(NID_sha1));
base::AutoUString<base::IANANamedTextEncoding> MIMESignString(
    const base::UStringRef<base::IANANamedTextEncoding>& text, X509* certificate, EVP_PKEY* key,
    STACK_OF(X509) * extraCertificates, const base::UStringRef<base::UTF8>& site,
    bool omitCertificates,
    crypto::HashAlgorithmSet algorithms = crypto::HashAlgorithmSet(NID_sha1));

void SignBinaryFile(const files::FileLocation& input, const files::FileLocation& output,
                    const SignerList& signers, EVP_PKEY* key, STACK_OF(X509) * extraCertificates,
                    STACK_OF(X509_CRL) * revocationLists, bool omitCertificates);
void SignTextFile(const files::FileLocation& input, const files::FileLocation& output,
                  const SignerList& signers, EVP_PKEY* key, STACK_OF(X509) * extraCertificates,
                  STACK_OF(X509_CRL) * revocationLists, bool omitCertificates);

}  // namespace OpenSSLUtility

}  // namespace orv::signatures
