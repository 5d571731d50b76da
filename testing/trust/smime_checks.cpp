/*
 * Gives S/MIME tests their checks: a document goes to the openssl command line through a temporary
 * folder, or is cut at its multipart boundaries into exact pieces. MessageDigestOfSMIME builds on
 * SignatureOfSMIME, which decodes and parses the Base64 piece from SMIMEParts, so a document of
 * another shape throws from all three. RecordingReceiver stands at the end of a stream and writes
 * down what reaches it and in which order.
 */
#include "testing/trust/smime_checks.h"

#include <openssl/obj_mac.h>

#include <stdexcept>
#include <vector>

#include "foundation/base/bytes/encoders.h"
#include "trust/crypto/bio.h"

#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"

using namespace orv::crypto;
using namespace orv::base;

std::string OpensslVerifySMIME(const std::string& document, const std::string& extra) {
  const ExampleDeployment& d = ExampleDeployment::The();
  TempFolder dir;
  WriteFile(dir.File("message"), document);
  // The command takes intermediate certificates only from the message or the trusted file:
  // the registrar joins the root there, and chains still end at the root.
  WriteFile(dir.File("trusted.pem"),
            ReadFile(d.File("root.pem")) + ReadFile(d.File("registrar.pem")));
  // dir is destroyed only after this expression has run, so the command still finds both files.
  // extra is appended unquoted and can hold several options.
  return Openssl("smime -verify -binary -in " + ShellQuote(dir.File("message")) + " -CAfile " +
                 ShellQuote(dir.File("trusted.pem")) + " " + extra);
}

std::string OpensslPrintSMIME(const std::string& document) {
  TempFolder dir;
  WriteFile(dir.File("message"), document);
  return Openssl("cms -cmsout -print -inform SMIME -in " + ShellQuote(dir.File("message")));
}

// Each search starts behind the match before it, and the cuts leave no gap: head + content +
// signatureHead + base64 + closing gives the document again. boundary repeats bytes that head
// holds.
SMIMEPartsOf SMIMEParts(const std::string& document) {
  const std::string preamble = "\r\nThis is an S/MIME signed message\r\n\r\n--";
  std::size_t p = document.find(preamble);
  if (p == std::string::npos)
    throw std::runtime_error("no preamble");
  std::size_t boundaryStart = p + preamble.size();
  std::size_t boundaryEnd = document.find("\r\n", boundaryStart);
  if (boundaryEnd == std::string::npos)
    throw std::runtime_error("no first delimiter");
  SMIMEPartsOf parts;
  parts.boundary = document.substr(boundaryStart, boundaryEnd - boundaryStart);
  parts.head = document.substr(0, boundaryEnd + 2);
  std::string delimiter = "\r\n--" + parts.boundary + "\r\n";
  std::size_t second = document.find(delimiter, boundaryEnd + 2);
  if (second == std::string::npos)
    throw std::runtime_error("no second delimiter");
  // The CR LF before a delimiter belongs to the delimiter, so content stops short of it. With
  // boundaryEnd 100 and second 150, content is the 48 bytes from 102 to 149.
  parts.content = document.substr(boundaryEnd + 2, second - boundaryEnd - 2);
  std::size_t bodyStart = document.find("\r\n\r\n", second + delimiter.size());
  if (bodyStart == std::string::npos)
    throw std::runtime_error("no signature part");
  parts.signatureHead = document.substr(second, bodyStart + 4 - second);
  std::string closing = "\r\n--" + parts.boundary + "--\r\n";
  std::size_t end = document.find(closing, bodyStart + 4);
  if (end == std::string::npos)
    throw std::runtime_error("no closing delimiter");
  parts.base64 = document.substr(bodyStart + 4, end - bodyStart - 4);
  parts.closing = document.substr(end);
  return parts;
}

void RecordingReceiver::Start() {
  events += bytes.empty() ? "S" : "S(late)";
}

void RecordingReceiver::Receive(ConstData d) {
  if (events.find('E') != std::string::npos)
    events += "(after end)";
  std::string piece = MakeString(d);
  // An exact fit passes. With failAfter 10 and 8 bytes held, a piece of 5 makes 13: two bytes are
  // kept, "F" is recorded and Full is thrown.
  if (bytes.size() + piece.size() > failAfter) {
    bytes += piece.substr(0, failAfter - bytes.size());
    events += "F";
    if (failOnce)
      failAfter = std::string::npos;
    throw Full();
  }
  bytes += piece;
}

void RecordingReceiver::ReceiveEnd() {
  events += "E";
}

AutoPKCS7 SignatureOfSMIME(const std::string& document) {
  std::string base64 = SMIMEParts(document).base64;
  std::vector<unsigned char> der = Base64Decode(ConstData(base64.data(), base64.size()));
  AutoBIO in = NewBIO(ConstData(der.data(), der.size()));
  return ReadPKCS7(in);
}

std::string MessageDigestOfSMIME(const std::string& document, int signer) {
  AutoPKCS7 signature = SignatureOfSMIME(document);
  PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(SignerInfos(signature), signer);
  // OpenSSL answers null for an index outside the stack, so a signer that does not exist ends in
  // the empty string too.
  ASN1_TYPE* value = si ? PKCS7_get_signed_attribute(si, NID_pkcs9_messageDigest) : nullptr;
  if (!value || value->type != V_ASN1_OCTET_STRING)
    return "";
  const ASN1_OCTET_STRING* digest = value->value.octet_string;
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(digest)),
                     static_cast<std::size_t>(ASN1_STRING_length(digest)));
}
