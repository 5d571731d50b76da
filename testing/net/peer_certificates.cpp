/*
 * Makes a set of peer certificates once per process with a shell script and loads two revocation
 * lists into the agent's store. The accessors read from the folder that the script filled, so the
 * first call of The() does the slow work and needs the example deployment. StorePeerRevocations
 * adds one list directly and a second one wrapped by CarrierList, which signs the wrapper with a
 * delegate's key.
 */
#include "testing/net/peer_certificates.h"

#include "testing/trust/crypto_fixtures.h"
#include "trust/secrets/crl_files.h"
#include "trust/signatures/private_extensions.h"
#include "trust/signatures/revocation_store.h"

#include <ctime>
#include <stdexcept>

using namespace orv::crypto;
using namespace orv::secrets;
using namespace orv::signatures;
using namespace orv::files;

const PeerCertificates& PeerCertificates::The() {
  static const PeerCertificates made;
  return made;
}

PeerCertificates::PeerCertificates() {
  const std::string script =
      std::string(ORV_SOURCE_ROOT) + "/testing/net/make_peer_certificates.sh";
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

AutoX509_CRL CarrierList(X509* delegate, EVP_PKEY* delegateKey, X509_CRL* body) {
  AutoX509_CRL list(X509_CRL_new());
  // The value 1 stands for a v2 list, the form that may carry extensions.
  X509_CRL_set_version(list, 1);
  X509_CRL_set_issuer_name(list, X509_get_subject_name(delegate));
  // A minute in the past, so that the list has already begun when it is checked. The set1 call
  // below copies the time, hence the free.
  ASN1_TIME* now = ASN1_TIME_set(nullptr, std::time(nullptr) - 60);
  X509_CRL_set1_lastUpdate(list, now);
  ASN1_TIME_free(now);
  AutoX509Stack supporting = CreateX509Stack();
  PushX509(supporting, delegate);
  AddSupportingCertificatesExtension(list, supporting);
  AddORVIndirectRevocationExtension(list, body);
  // Signing comes last because the signature covers the fields and extensions set above.
  if (X509_CRL_sign(list, delegateKey, EVP_sha256()) <= 0)
    throw std::runtime_error("sign");
  return list;
}

void StorePeerRevocations() {
  const PeerCertificates& p = PeerCertificates::The();
  const ExampleDeployment& d = ExampleDeployment::The();
  // As the site gatherer stores it: the site's certificates are the candidate issuers.
  AutoX509_CRL computers =
      ReadComputersRevokedCRLFile(FileLocation(p.File("ComputersRevoked.crl").c_str()), nullptr);
  AutoX509 owner = d.Certificate("owner");
  AutoX509Stack issuers = CreateX509Stack();
  PushX509(issuers, owner);
  X509RevocationStore::The().Add(computers, issuers);
  AutoX509_CRL body = p.PemList("indirect-body.crl");
  AutoX509_CRL carrier = CarrierList(d.Certificate("operator"), d.Key("operator"), body);
  // No candidate issuers are passed: the carrier brings the operator's certificate in its own
  // extension.
  X509RevocationStore::The().Add(carrier, nullptr);
  if (X509RevocationStore::The().Count() < 2)
    throw std::runtime_error("the peer revocation lists were not stored");
}
