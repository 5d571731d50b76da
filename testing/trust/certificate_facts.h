#pragma once
// Certificates whose printable fields the tests check, made by the `openssl` command line,
// and what `openssl x509` says about them (test code only).
//
//   OpensslFacts(pem)         the fields of `openssl x509 -noout -subject -issuer -serial
//                             -fingerprint -dates` and of `-text`, brought into the forms
//                             the inspectors give: names printed with the -nameopt
//                             options of the flags 0x2031b, the serial in lower case without
//                             leading zeros, the SHA-1 fingerprint in lower case without
//                             colons, the dates as seconds since 1970 in universal time
//   CertificateFixtures       a folder of certificates for the edge cases:
//                               twoNames     version 3 (a CA), two common names and an
//                                            organization that needs quoting
//                                            ("/CN=First/O=Example, Inc/CN=Second")
//                               noName       no common name
//                               zeroSerial   serial 0x8A1B, encoded with a leading zero byte
//                               negative     serial -5
//                               oldAndFar    version 1, valid from 1995 (UTCTime) to 2051
//                                            (GeneralizedTime), serial 0x0A1B
//                               utf8         UTF-8 names with characters above 127
//                               issued       issued by twoNames, serial 0x1234
// The certificates without extensions are version 1.
//
// Fixtures begin with ORV_REQUIRE_TOOL("openssl").

#include <cstdint>
#include <string>

#include "testing/trust/crypto_fixtures.h"

struct OpensslCertificateFacts {
  std::string subject;
  std::string issuer;
  std::string serial;
  std::string sha1;
  std::int64_t notBefore = 0;
  std::int64_t notAfter = 0;
  long version = 0;
  std::string signatureAlgorithm;
  std::string publicKeyAlgorithm;
};

OpensslCertificateFacts OpensslFacts(const std::string& pem);

class CertificateFixtures : public OpensslFolder {
 public:
  CertificateFixtures();

  std::string twoNames, noName, zeroSerial, negative, oldAndFar, utf8, issued;

 private:
  std::string key_;
};
