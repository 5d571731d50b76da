/*
 * Builds signed S/MIME documents from text in memory or from files. Text runs in one pass through
 * a line normalizer into both a string and the digests; the digests are signed, and that same
 * string is written between the MIME rows. Files are read twice, first for the digests and then
 * for the copy, so the input must stay the same between the two passes. Output called from inside
 * the crypto library goes through a guard that holds back a receiver's exception until the library
 * has returned.
 */
#include "trust/signatures/smime_writing.h"

#include <openssl/bio.h>
#include <openssl/objects.h>

#include <string>
#include <vector>

#include "foundation/base/bytes/data_tee.h"
#include "foundation/base/bytes/hex_encoder.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/numbers/ascii.h"
#include "foundation/base_services/file_writer.h"
#include "foundation/base_services/temporary_files.h"
#include "foundation/base/text/text_receivers.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/pkcs7.h"
#include "trust/crypto/random.h"
#include "trust/crypto/startup.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/read_file.h"
#include "trust/signatures/internal/guarded_writer.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace OpenSSLUtility {

namespace {

using trust_internal::GuardedWriter;

// Shared by the in-memory and the file route, so both give the same canonical bytes.
const ConstData kCrLf("\r\n");

// "----" and the upper-case hexadecimal digits of 16 random bytes.
std::string NewBoundary() {
  // Bytes 0A FF ... become "----0AFF...", 36 characters in all, within the 70 that MIME allows for
  // a boundary.
  std::vector<unsigned char> random = SecureRandomBytes(16);
  std::string hex = HexEncode(ConstData(random.data(), random.size()));
  return "----" + Ascii::RaiseCase(ConstData(hex.data(), hex.size()));
}

// A view, not a copy. Passing a temporary is fine within one statement, as in the writes below,
// but the result must not be kept beyond it.
ConstData Bytes(const std::string& s) {
  return ConstData(s.data(), s.size());
}

// Rows 1 to 5, with the boundary and the micalg text.
std::string Head(const std::string& boundary, const HashAlgorithmSet& algorithms) {
  AutoUString<UTF8> micalg = GetHashAlgorithmString(algorithms);
  return "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/signed; protocol=\"application/x-pkcs7-signature\"; "
         "micalg=\"" +
         std::string(reinterpret_cast<const char*>(micalg.begin()), micalg.SizeInUnits()) +
         "\"; boundary=\"" + boundary +
         "\"\r\n"
         "\r\n"
         "This is an S/MIME signed message\r\n"
         "\r\n--" +
         boundary + "\r\n";
}

// Rows 7 to 11.
std::string SignaturePartHead(const std::string& boundary) {
  // The leading CR LF belongs to the delimiter even when the content ends in one. Content "a" CR
  // LF is followed by a second CR LF; a reader removes one and gets back the digested bytes.
  return "\r\n--" + boundary +
         "\r\n"
         "Content-Type: application/x-pkcs7-signature; name=\"smime.p7s\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"smime.p7s\"\r\n"
         "\r\n";
}

// The bytes of a text view.
template <class E>
ConstData BytesOf(const UStringRef<E>& text) {
  // The unit count is used as the byte count, which holds for encodings with one-byte units.
  return ConstData(text.begin(), text.SizeInUnits());
}

// The canonical form of the text (every line break CR LF) into `canonical`, digested by
// `digests` (already bound to its algorithms) in the same pass.
template <class E>
void MIMEProduceHashAndNormString(const UStringRef<E>& text, HashSet& digests,
                                  std::string& canonical) {
  // The chain is built from its end, since each stage takes the one it feeds. Data flows from
  // lines to flattener to tee, and from there to the string and the digests: "a" LF "b" arrives in
  // both as "a" CR LF "b".
  StringReceiver collect(canonical);
  DataTee2 tee(collect, digests);
  LineFlattener flattener(kCrLf, tee);
  LineMaker lines(flattener);
  StartReceiveAndEnd(lines, BytesOf(text));
}

// The document's bytes for the text: canonical form, digests, signature, rows 1 to 13.
template <class E>
std::string MIMESignStringInternal(const UStringRef<E>& text, const SignerList& signers,
                                   EVP_PKEY* key, STACK_OF(X509) * extraCertificates,
                                   const UStringRef<UTF8>& site, bool omitCertificates) {
  CheckOpenSSLInitialized();
  HashAlgorithmSet algorithms = CollectHashAlgorithms(signers);
  HashSet digests;
  // The algorithms must be set before the first byte arrives, because the text passes through just
  // once for all signers.
  digests(algorithms);
  std::string canonical;
  MIMEProduceHashAndNormString(text, digests, canonical);
  AutoPKCS7 signature = Sign(signers, key, digests, extraCertificates, site, omitCertificates);
  std::string document;
  StringReceiver collect(document);
  // Writes the canonical string and not the text received: a text with bare LF breaks would no
  // longer match its digests.
  WriteMIMESignedString(collect, Bytes(canonical), signature, algorithms);
  return document;
}

// Deletes the output file that was opened for the document unless the document was written
// completely. Only that file: the guard is armed once the file is open (never a folder, a
// link or a file that could not be opened).
class OutputFileGuard {
 public:
  // Keeps a reference, so the location must outlive the guard.
  explicit OutputFileGuard(const FileLocation& location) : location_(location) {}
  // A copy would delete the file a second time.
  OutputFileGuard(const OutputFileGuard&) = delete;
  OutputFileGuard& operator=(const OutputFileGuard&) = delete;
  ~OutputFileGuard() {
    if (!armed_)
      return;
    // The destructor may run while another exception is in flight; one escaping from here would
    // end the program.
    try {
      DeleteFile(location_);
    } catch (...) {
      // The signing's own failure is what the caller hears about.
    }
  }
  void Arm() { armed_ = true; }
  void Complete() { armed_ = false; }

 private:
  const FileLocation& location_;
  bool armed_ = false;
};

}  // namespace

AutoUString<UTF8> GetHashAlgorithmString(const HashAlgorithmSet& algorithms) {
  AutoUString<UTF8> text;
  // The order comes from this list and not from the set: a set of SHA-384 and SHA-1 gives
  // "SHA1,SHA384".
  for (int nid : {NID_sha1, NID_sha256, NID_sha384}) {
    if (!algorithms.Contains(nid))
      continue;
    if (text.SizeInUnits() > 0)
      text += U8(",");
    // The name is a constant of the library and is not freed.
    const char* name = OBJ_nid2sn(nid);
    const auto* p = reinterpret_cast<const uint8_t*>(name);
    text += UStringRef<UTF8>(p, p + std::char_traits<char>::length(name));
  }
  return text;
}

void WriteBase64(DataReceiver& output, PKCS7* signature) {
  // Stands outside the try block so that it outlives the BIO chain writing to it and can still be
  // asked for its failure in the handler.
  GuardedWriter guarded(output);
  try {
    // The filter goes in front of the sink: bytes written to the head are encoded first and then
    // reach the receiver.
    AutoBIODeque chain(NewBIO(BIO_f_base64()));
    chain.PushBack(NewWritingBIO(guarded));
    WritePKCS7(chain.Head(), signature);
    // The Base64 filter holds back input that does not yet fill a line or a group of three bytes.
    // The flush writes this rest with its padding; without it the signature would be cut short.
    FlushBIO(chain.Head());
  } catch (...) {
    // The receiver's exception goes first, as the library's error is then a mere consequence. If
    // the receiver did not fail, the library's error is passed on.
    guarded.RethrowFailure();
    throw;
  }
  // Asked again after apparent success, because the library need not report a failed write.
  guarded.RethrowFailure();
}

void WriteMIMESignedString(DataReceiver& output, ConstData content, PKCS7* signature,
                           const HashAlgorithmSet& algorithms) {
  // Made once and used for all three delimiters, which must agree. Content, signature and
  // algorithms are not compared with each other here: the caller must pass the bytes that were
  // digested and the algorithms used.
  std::string boundary = NewBoundary();
  output.Start();
  output << Bytes(Head(boundary, algorithms));
  output << content;
  output << Bytes(SignaturePartHead(boundary));
  WriteBase64(output, signature);
  output << Bytes("\r\n--" + boundary + "--\r\n");
  output.ReceiveEnd();
}

// The text is not made canonical here. If the signature covers "a" CR LF "b", the caller has to
// pass just that and not "a" LF "b".
void WriteMIMESignedString(DataReceiver& output, const UStringRef<UTF8>& content, PKCS7* signature,
                           const HashAlgorithmSet& algorithms) {
  WriteMIMESignedString(output, BytesOf(content), signature, algorithms);
}

void WriteMIMESignedString(DataReceiver& output, const UStringRef<Local8Bit>& content,
                           PKCS7* signature, const HashAlgorithmSet& algorithms) {
  WriteMIMESignedString(output, BytesOf(content), signature, algorithms);
}

// The encoding's name does not appear in the document, so a reader must learn it in another way.
void WriteMIMESignedString(DataReceiver& output, const UStringRef<IANANamedTextEncoding>& content,
                           PKCS7* signature, const HashAlgorithmSet& algorithms) {
  WriteMIMESignedString(output, BytesOf(content), signature, algorithms);
}

AutoUString<UTF8> MIMESignString(const UStringRef<UTF8>& text, const SignerList& signers,
                                 EVP_PKEY* key, STACK_OF(X509) * extraCertificates,
                                 const UStringRef<UTF8>& site, bool omitCertificates) {
  std::string document =
      MIMESignStringInternal(text, signers, key, extraCertificates, site, omitCertificates);
  const auto* p = reinterpret_cast<const uint8_t*>(document.data());
  return MakeUString(UStringRef<UTF8>(p, p + document.size()));
}

AutoUString<IANANamedTextEncoding> MIMESignString(const UStringRef<IANANamedTextEncoding>& text,
                                                  const SignerList& signers, EVP_PKEY* key,
                                                  STACK_OF(X509) * extraCertificates,
                                                  const UStringRef<UTF8>& site,
                                                  bool omitCertificates) {
  std::string document =
      MIMESignStringInternal(text, signers, key, extraCertificates, site, omitCertificates);
  const auto* p = reinterpret_cast<const uint8_t*>(document.data());
  // The rows around the text are ASCII, so the result reads as one text in encodings that contain
  // ASCII.
  return MakeUString(UStringRef<IANANamedTextEncoding>(p, p + document.size(), text.Encoding()));
}

AutoUString<UTF8> MIMESignString(const UStringRef<UTF8>& text, X509* certificate, EVP_PKEY* key,
                                 STACK_OF(X509) * extraCertificates, const UStringRef<UTF8>& site,
                                 bool omitCertificates, HashAlgorithmSet algorithms) {
  // The inner braces make one signer of the certificate and its algorithms, the outer ones a list
  // of that single signer.
  return MIMESignString(text, SignerList{{certificate, algorithms}}, key, extraCertificates, site,
                        omitCertificates);
}

AutoUString<IANANamedTextEncoding> MIMESignString(const UStringRef<IANANamedTextEncoding>& text,
                                                  X509* certificate, EVP_PKEY* key,
                                                  STACK_OF(X509) * extraCertificates,
                                                  const UStringRef<UTF8>& site,
                                                  bool omitCertificates,
                                                  HashAlgorithmSet algorithms) {
  return MIMESignString(text, SignerList{{certificate, algorithms}}, key, extraCertificates, site,
                        omitCertificates);
}

void SignBinaryFile(const FileLocation& input, const FileLocation& output,
                    const SignerList& signers, EVP_PKEY* key, STACK_OF(X509) * extraCertificates,
                    STACK_OF(X509_CRL) * revocationLists, bool omitCertificates) {
  CheckOpenSSLInitialized();
  HashSet digests;
  // First pass: digests alone. The output has not been touched yet, so an unreadable input or a
  // failed signing leaves an existing file as it was.
  ReadFile(input, digests(CollectHashAlgorithms(signers)), 0, nullptr);
  AutoPKCS7 signature = Sign(signers, key, digests, extraCertificates, U8(""), omitCertificates);
  // Can follow the signing because revocation lists lie outside the bytes that a PKCS#7 signature
  // covers.
  if (revocationLists)
    AddRevocationLists(signature, revocationLists);

  FileReadingPath in(input, false);
  FileReader reader(in, 0);
  // Declared before the output path, so it is destroyed after it: the file is closed by the time
  // it is deleted, which some platforms require.
  OutputFileGuard guard(output);
  FileWritingPath out(output, OpenNewFileOrAsNewFile);
  guard.Arm();
  FileWriter writer(out, 0);
  GuardedWriter guarded(writer);
  {
    // The inner block frees both BIOs before the file is closed, so nothing of the library still
    // refers to the reader or the writer.
    AutoBIO content = NewReadingBIO(reader);
    AutoBIO document = NewWritingBIO(guarded);
    // Binary: the library copies the content as it is, the bytes that were digested (it
    // would otherwise rewrite every line break as CR LF).
    int written = SMIME_write_PKCS7(document, signature, content, PKCS7_DETACHED | PKCS7_BINARY);
    // Comes before the check of the result, so a failed write reaches the caller as its own
    // exception and not as SMIMEWritePKCS7Failed.
    guarded.RethrowFailure();
    if (written != 1)
      throw SMIMEWritePKCS7Failed();
  }
  // Close comes before Complete: if closing throws, the guard is still armed and removes the file.
  out.Close();
  guard.Complete();
}

void SignTextFile(const FileLocation& input, const FileLocation& output, const SignerList& signers,
                  EVP_PKEY* key, STACK_OF(X509) * extraCertificates,
                  STACK_OF(X509_CRL) * revocationLists, bool omitCertificates) {
  CheckOpenSSLInitialized();
  // The signing below reads its input twice, so the canonical form goes to a file and need not fit
  // in memory. The output is first opened there, so a failure up to that point leaves it alone.
  TemporaryFileLocation canonical;
  {
    FileWritingPath out(canonical, OpenNewFileOrAsNewFile);
    FileDataSink sink(FileDataSink::LeaveUnflushed);
    LineFlattener flattener(kCrLf, sink(out, 0));
    ReadFile(input, flattener, 0);
    // The canonical file must be complete and closed before it is read back for signing.
    out.Close();
  }
  SignBinaryFile(canonical, output, signers, key, extraCertificates, revocationLists,
                 omitCertificates);
}

}  // namespace OpenSSLUtility

}  // namespace orv::signatures
