#pragma once
// Test-only: the peer certificates of make_peer_certificates.sh, made once per process in a
// temporary folder under the example deployment (call after ORV_REQUIRE_TOOL("openssl")).
//
//   const PeerCertificates& p = PeerCertificates::The();
//   AutoX509 peer = p.Certificate("peer");
//   std::string path = p.File("peer.key");

#include <string>

#include "crypto/certificate.h"
#include "crypto/crl.h"
#include "crypto/keys.h"
#include "testing/base/test_support.h"

class PeerCertificates {
 public:
  static const PeerCertificates& The();
  std::string File(const std::string& name) const { return folder_.File("peers/" + name); }
  AutoX509 Certificate(const std::string& name) const;
  AutoEVP_PKEY Key(const std::string& name) const;
  // A PEM list of the folder.
  AutoX509_CRL PemList(const std::string& name) const;

 private:
  PeerCertificates();
  TempFolder folder_;
};
