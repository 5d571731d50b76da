#pragma once
// S/MIME documents the system wrote, read back by the `openssl` command line (callers begin
// with ORV_REQUIRE_TOOL("openssl")):
//
//   OpensslVerifySMIME(document)   `openssl smime -verify -binary` against the example
//                                  deployment's root (with the registrar, which the command
//                                  takes from nowhere else when the message lacks it); the
//                                  signed content as openssl gives it back, every line break
//                                  of the signed part as CR LF (the command reads the part
//                                  line by line), and only then digested.
//                                  Throws std::runtime_error, with openssl's error output,
//                                  when openssl refuses the document.
//   OpensslPrintSMIME(document)    `openssl cms -cmsout -print` of the document's signature
//   SMIMEParts(document)           the document cut at its rows: head (rows 1 to 5), content,
//                                  signature head (rows 7 to 11), Base64 body and closing
//                                  delimiter, for byte-exact checks; throws when the document
//                                  does not have that shape
//
//   SignatureOfSMIME(document)     the PKCS#7 structure of the document's Base64 body
//   MessageDigestOfSMIME(document, i)
//                                  the message-digest attribute of signer information i
//                                  (empty without one)
//   RecordingReceiver              an output that records its bytes and its stream events
//                                  ("S" Start, "E" ReceiveEnd, "F" a failure), and can fail
//                                  once a number of bytes arrived, as a full disk would
//                                  (throwing RecordingReceiver::Full); with failOnce it takes
//                                  bytes again after that one failure
//
//   std::string content = OpensslVerifySMIME(message);
//   EXPECT_NE(OpensslPrintSMIME(message).find("signingTime"), std::string::npos);
//
// Test-only code.

#include <cstddef>
#include <string>

#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "trust/crypto/pkcs7.h"

std::string OpensslVerifySMIME(const std::string& document, const std::string& extra = "");
std::string OpensslPrintSMIME(const std::string& document);

struct SMIMEPartsOf {
  std::string boundary;
  std::string head;
  std::string content;
  std::string signatureHead;
  std::string base64;
  std::string closing;
};

// The boundary is taken from the first part delimiter after the preamble.
SMIMEPartsOf SMIMEParts(const std::string& document);

orv::crypto::AutoPKCS7 SignatureOfSMIME(const std::string& document);
std::string MessageDigestOfSMIME(const std::string& document, int signer = 0);

class RecordingReceiver : public orv::base::DataReceiver {
 public:
  using orv::base::DataReceiver::Receive;
  class Full : public orv::base::DebuggableException {};

  std::string bytes;
  std::string events;
  std::size_t failAfter = std::string::npos;
  bool failOnce = false;

  void Start() override;
  void Receive(orv::base::ConstData d) override;
  void ReceiveEnd() override;
};
