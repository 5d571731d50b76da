#pragma once
// Test-only fixtures of the embedded server and the agent's file server:
//   RecordingLogger    a server logger that keeps its lines ("C ", "D ", "A " and the text);
//                      Has(part) tells whether a line contains part (any thread)
//   PeerCertificates   the certificates of make_peer_certificates.sh, made once per process
//                      in a temporary folder under the example deployment (call after
//                      ORV_REQUIRE_TOOL("openssl"))
//   CarrierList        a list of a delegate that carries another issuer's list body in its
//                      indirect revocation extension and the delegate's certificate
//   StorePeerRevocations  the agent's revocation store then holds the site's
//                      "ComputersRevoked.crl" (revoked-peer, directly) and the operator's
//                      carrier of indirect-body.crl (indirect-peer), as the agent holds them
//
//   const PeerCertificates& p = PeerCertificates::The();
//   AutoX509 peer = p.Certificate("peer");
//   std::string path = p.File("peer.key");

#include <mutex>
#include <string>
#include <vector>

#include "trust/crypto/certificate.h"
#include "trust/crypto/crl.h"
#include "trust/crypto/keys.h"
#include "net/server/server_logger.h"
#include "testing/foundation/test_support.h"

class RecordingLogger : public orv::server::HTTPServerLogger {
 public:
  void Critical(const std::string& t) override { Add("C " + t); }
  void Debug(const std::string& t) override { Add("D " + t); }
  void AuditSSL(const std::string& t) override { Add("A " + t); }
  bool Has(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos)
        return true;
    return false;
  }

 private:
  void Add(const std::string& t) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(t);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class PeerCertificates {
 public:
  static const PeerCertificates& The();
  std::string File(const std::string& name) const { return folder_.File("peers/" + name); }
  orv::crypto::AutoX509 Certificate(const std::string& name) const;
  orv::crypto::AutoEVP_PKEY Key(const std::string& name) const;
  // A PEM list of the folder.
  orv::crypto::AutoX509_CRL PemList(const std::string& name) const;

 private:
  PeerCertificates();
  TempFolder folder_;
};

orv::crypto::AutoX509_CRL CarrierList(X509* delegate, EVP_PKEY* delegateKey, X509_CRL* body);
void StorePeerRevocations();
