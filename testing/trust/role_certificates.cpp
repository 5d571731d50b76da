/*
 * Builds a small certificate world on disk with the openssl command line and serves its
 * certificates, keys, revocation lists and signatures by name. The constructor does all the
 * issuing: CaFolder turns a certificate and its key into an issuer, and Issue has such an issuer
 * sign a new certificate. Both rely on pems_, which maps a name to its PEM path, and on the rule
 * that a key lies beside its certificate with .key in place of .pem. The const methods still
 * change state, since the cache, the revocation record, the list counter and the folder are
 * mutable.
 */
#include "testing/trust/role_certificates.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace orv::crypto;
using namespace orv::base;

namespace {

// Issue names one of these sections to choose what a certificate may do. The nosign section says
// CA:TRUE but leaves certificate signing out of its key usage, so only a check of key usage tells
// it from admin. The owner and user sections differ in the last number of the extension that holds
// the tag.
const char kExtensions[] = R"([admin]
basicConstraints = critical,CA:TRUE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[nosign]
basicConstraints = critical,CA:TRUE
keyUsage = critical,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf]
basicConstraints = CA:FALSE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[owner]
basicConstraints = CA:FALSE
authorityKeyIdentifier = keyid
1.3.6.1.4.1.32473.6.1 = ASN1:OCTETSTRING:CustomSite_Patches
[user]
basicConstraints = CA:FALSE
authorityKeyIdentifier = keyid
1.3.6.1.4.1.32473.6.2 = ASN1:OCTETSTRING:CustomSite_Patches
[user-other]
basicConstraints = CA:FALSE
authorityKeyIdentifier = keyid
1.3.6.1.4.1.32473.6.2 = ASN1:OCTETSTRING:CustomSite_Other
[user-critical]
basicConstraints = CA:FALSE
authorityKeyIdentifier = keyid
1.3.6.1.4.1.32473.6.2 = ASN1:OCTETSTRING:CustomSite_Patches
1.3.6.1.4.1.32473.99 = critical,ASN1:NULL
)";

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

// Role certificates reuse these exact subjects with a new key, so holder and role certificate are
// tied by subject and not by key.
const char kWorker[] = "/CN=Example Worker/O=Example Org/name=Type:Operator";
const char kDelegate[] = "/CN=Example Delegate/O=Example Org/name=Type:Operator";
const char kStranger[] = "/CN=Example Stranger/O=Example Org";

}  // namespace

// The order matters: Issue needs roles.cnf and the issuer's CA folder, and CaFolder needs the
// certificate and key that Issue made. So the owner's folder comes first, then the delegate's
// certificate, then the delegate's folder, and last the roles that the delegate issues.
RoleCertificates::RoleCertificates() {
  StartCryptoForTests();
  const ExampleDeployment& d = ExampleDeployment::The();
  dir_.Write("roles.cnf", kExtensions);
  // Each issuer starts 100 above the one before: root 7100, owner 7300, operator 7400. openssl
  // reads the serial file as hexadecimal, so an issuer has 256 numbers before it reaches the next
  // one's range.
  int serial = 7000;
  for (const char* name : {"root", "registrar", "owner", "operator", "deputy"}) {
    pems_[name] = d.File(std::string(name) + ".pem");
    CaFolder(name, d.File(std::string(name) + ".pem"), d.File(std::string(name) + ".key"),
             serial += 100);
  }
  Issue("worker", kWorker, "owner", "leaf");
  Issue("expired-worker", "/CN=Example Expired Worker/O=Example Org", "owner", "leaf",
        "-startdate 20200101000000Z -enddate 20210101000000Z");
  Issue("delegate", kDelegate, "owner", "admin");
  Issue("signing-admin", "/CN=Example Signing Admin/O=Example Org", "owner", "nosign");
  std::string strangerRootKey = dir_.MakeKey("stranger-root");
  std::string strangerRoot =
      dir_.MakeCertificate("stranger-root", "/CN=Stranger Root", strangerRootKey,
                           "-addext basicConstraints=critical,CA:TRUE");
  // This root does not come from Issue, so its path is entered by hand for Get and Pem to find it.
  pems_["stranger-root"] = strangerRoot;
  CaFolder("stranger-root", strangerRoot, strangerRootKey, serial += 100);
  Issue("stranger", kStranger, "stranger-root", "admin");
  for (const char* name : {"delegate", "signing-admin", "stranger", "worker"})
    CaFolder(name, Pem(name), dir_.File(std::string(name) + ".key"), serial += 100);

  Issue("worker-user", kWorker, "operator", "user");
  Issue("worker-owner", kWorker, "operator", "owner");
  Issue("worker-user-other", kWorker, "operator", "user-other");
  Issue("worker-user-critical", kWorker, "operator", "user-critical");
  Issue("worker-user-nosign", kWorker, "signing-admin", "user");
  // The last argument is pasted into the openssl command as it stands, so it can carry any option;
  // here it overrides the sha256 default of the CA configuration.
  Issue("worker-user-md5", kWorker, "operator", "user", "-md md5");
  Issue("worker-user-case", "/CN=EXAMPLE WORKER/O=Example Org/name=Type:Operator", "operator",
        "user");
  Issue("worker-user-by-delegate", kWorker, "delegate", "user");
  Issue("worker-owner-by-delegate", kWorker, "delegate", "owner");
  Issue("worker-user-by-stranger", kWorker, "stranger", "user");
  Issue("delegate-owner", kDelegate, "operator", "owner");
  Issue("stranger-user", kStranger, "operator", "user");
  // Revocation gets certificates of its own, so that worker-user and delegate-owner stay off the
  // operator's lists.
  Issue("worker-revoked", kWorker, "operator", "user");
  Issue("delegate-owner-revoked", kDelegate, "operator", "owner");
}

// Lays out the files that openssl ca keeps between runs: the index of issued and revoked
// certificates, the next serial and the next list number. A name can have only one such folder,
// because copy_file throws when its target exists.
void RoleCertificates::CaFolder(const std::string& name, const std::string& pem,
                                const std::string& key, int serial) {
  std::string ca = dir_.File(name + ".ca");
  std::filesystem::create_directories(ca + "/new");
  WriteBytes(ca + "/index.txt", "");
  WriteBytes(ca + "/serial", std::to_string(serial) + "\n");
  WriteBytes(ca + "/crlnumber", "01\n");
  std::filesystem::copy_file(pem, ca + "/cert.pem");
  std::filesystem::copy_file(key, ca + "/key.pem");
  // unique_subject = no lets one issuer sign many certificates for the same subject, as the
  // operator does for the worker. preserve = yes keeps the subject's attributes in the order of
  // the request.
  WriteBytes(dir_.File(name + ".ca.cnf"),
             "[ca]\ndefault_ca = issuer\n[issuer]\ndir = " + ca +
                 "\ndatabase = $dir/index.txt\nnew_certs_dir = $dir/new\nserial = $dir/serial\n"
                 "crlnumber = $dir/crlnumber\ncertificate = $dir/cert.pem\n"
                 "private_key = $dir/key.pem\ndefault_md = sha256\ndefault_days = 3650\n"
                 "default_crl_days = 30\npolicy = anything\nunique_subject = no\npreserve = yes\n"
                 "email_in_dn = no\n[anything]\ncommonName = optional\n"
                 "organizationName = optional\nname = optional\n[crl_ext]\n"
                 "authorityKeyIdentifier = keyid\n");
}

// Makes a fresh key and a request for the subject, then lets the issuer's CA sign it with the
// chosen extension section. The name is entered in pems_ only once openssl is done.
void RoleCertificates::Issue(const std::string& name, const std::string& subject,
                             const std::string& issuer, const std::string& section,
                             const std::string& dates) {
  std::string key = dir_.MakeKey(name);
  std::string request = dir_.File(name + ".csr");
  Openssl("req -new -config " + ShellQuote(dir_.Config()) + " -key " + ShellQuote(key) + " -subj " +
          ShellQuote(subject) + " -out " + ShellQuote(request));
  std::string pem = dir_.File(name + ".pem");
  Openssl("ca -batch -notext -config " + ShellQuote(dir_.File(issuer + ".ca.cnf")) + " -extfile " +
          ShellQuote(dir_.File("roles.cnf")) + " -extensions " + section + " -in " +
          ShellQuote(request) + " -out " + ShellQuote(pem) + " " + dates + " 2>/dev/null");
  pems_[name] = pem;
}

// Reads a certificate at its first use and keeps it in the map, which owns it. Map entries do not
// move, so the pointer holds for the life of this object. An unknown name throws in Pem before
// anything is inserted.
X509* RoleCertificates::Get(const std::string& name) const {
  auto found = certificates_.find(name);
  if (found == certificates_.end())
    found = certificates_.emplace(name, ReadCertificateFile(Pem(name))).first;
  return found->second;
}

std::string RoleCertificates::Pem(const std::string& name) const {
  auto found = pems_.find(name);
  if (found == pems_.end())
    throw std::runtime_error("no test certificate " + name);
  return found->second;
}

// Joins the carried certificates into one PEM file for -certfile; openssl adds the signer's own
// certificate as well. With none carried, -nocerts leaves out even the signer's.
std::string RoleCertificates::Sign(const std::string& signer,
                                   const std::vector<std::string>& carried,
                                   const std::string& extra) const {
  std::string bundle;
  for (const std::string& name : carried) {
    std::ifstream in(Pem(name), std::ios::binary);
    bundle.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string certfile = dir_.Write(signer + "-carried.pem", bundle);
  // Cuts the four characters of .pem, so worker.pem gives worker.key.
  std::string key = Pem(signer).substr(0, Pem(signer).size() - 4) + ".key";
  return Openssl(
      "smime -sign -md sha256 -in " + ShellQuote(ExampleDeployment::The().File("document.txt")) +
      " -signer " + ShellQuote(Pem(signer)) + " -inkey " + ShellQuote(key) +
      (carried.empty() ? std::string(" -nocerts") : " -certfile " + ShellQuote(certfile)) + " " +
      extra);
}

AutoEVP_PKEY RoleCertificates::Key(const std::string& name) const {
  std::string pem = Pem(name);
  return ReadKeyFile(pem.substr(0, pem.size() - 4) + ".key");
}

// openssl ca refuses to revoke a certificate twice, so the set remembers each pair, such as
// operator/worker-revoked, and a repeated call only makes a new list.
AutoX509_CRL RoleCertificates::Revoke(const std::string& issuer, const std::string& name) const {
  if (revoked_.insert(issuer + "/" + name).second)
    Openssl("ca -batch -config " + ShellQuote(dir_.File(issuer + ".ca.cnf")) + " -revoke " +
            ShellQuote(Pem(name)) + " 2>/dev/null");
  return List(issuer);
}

// Has the issuer write a new list from its index, so it holds all revocations made so far through
// this object. The counter gives each call its own files, whichever the issuer: operator-0.crl,
// then owner-1.crl.
AutoX509_CRL RoleCertificates::List(const std::string& issuer) const {
  std::string config = dir_.File(issuer + ".ca.cnf");
  std::string list = dir_.File(issuer + "-" + std::to_string(lists_++) + ".crl");
  Openssl("ca -batch -config " + ShellQuote(config) + " -gencrl -crlexts crl_ext -out " +
          ShellQuote(list) + " 2>/dev/null");
  std::string der = list + ".der";
  // The list is converted to DER before it is read into the CRL object.
  Openssl("crl -in " + ShellQuote(list) + " -outform DER -out " + ShellQuote(der));
  std::ifstream in(der, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  AutoX509_CRL crl = CreateX509_CRL();
  ConstBuffer buffer(ConstData(bytes.data(), bytes.size()));
  ReadX509_CRL(buffer, crl);
  return crl;
}
