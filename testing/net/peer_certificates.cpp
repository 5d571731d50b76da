#include "testing/net/peer_certificates.h"

#include "testing/crypto/crypto_fixtures.h"
#include "trust/secrets/crl_files.h"

const PeerCertificates& PeerCertificates::The() {
  static const PeerCertificates made;
  return made;
}

PeerCertificates::PeerCertificates() {
  const std::string script = std::string(ORV_SOURCE_ROOT) + "/testing/net/make_peer_certificates.sh";
  const std::string functions = std::string(ORV_SOURCE_ROOT) + "/build-aux/deployment-functions.sh";
  CheckedOutput("sh " + ShellQuote(script) + " " + ShellQuote(folder_.File("peers")) + " " +
                ShellQuote(ExampleDeployment::The().Folder()) + " " + ShellQuote(functions));
}

AutoX509 PeerCertificates::Certificate(const std::string& name) const {
  return ReadCertificateFile(File(name + ".pem"));
}

AutoEVP_PKEY PeerCertificates::Key(const std::string& name) const {
  return ReadKeyFile(File(name + ".key"));
}

AutoX509_CRL PeerCertificates::PemList(const std::string& name) const {
  return ReadCRLFile(FileLocation(File(name).c_str()));
}
