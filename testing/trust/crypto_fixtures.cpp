#include "testing/trust/crypto_fixtures.h"

#include <openssl/ssl.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "trust/crypto/bio.h"
#include "trust/crypto/startup.h"

using namespace orv::crypto;
using namespace orv::base;

void StartCryptoForTests() {
  static std::once_flag once;
  std::call_once(once, [] { InitializeOpenSSL(false); });
}

AutoX509 ReadCertificateFile(const std::string& path) {
  std::string pem = ReadFile(path);
  AutoBIO in = NewBIO(ConstData(pem.data(), pem.size()));
  return PEMReadX509(in);
}

AutoEVP_PKEY ReadKeyFile(const std::string& path, const std::string& passPhrase) {
  std::string pem = ReadFile(path);
  AutoBIO in = NewBIO(ConstData(pem.data(), pem.size()));
  return ReadPrivateKey(in, ConstData(passPhrase.data(), passPhrase.size()));
}

std::string MemoryStreamBytes(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

std::string TLSClientHello() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* client = SSL_new(context);
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(client, BIO_new(BIO_s_mem()), out);
  SSL_set_connect_state(client);
  // Its first read starts the handshake, and waits for the server's answer.
  char none = 0;
  SSL_read(client, &none, 1);
  std::string hello = MemoryStreamBytes(out);
  SSL_free(client);
  SSL_CTX_free(context);
  return hello;
}

std::string Openssl(const std::string& arguments) {
  TempFolder scratch;
  std::string errors = scratch.File("stderr");
  try {
    return CheckedOutput("openssl " + arguments + " 2>" + ShellQuote(errors));
  } catch (const std::runtime_error& failure) {
    throw std::runtime_error(std::string(failure.what()) + "\n" + ReadFile(errors));
  }
}

namespace {

std::string RequestConfig(const char* mask) {
  return std::string(
             "[req]\n"
             "distinguished_name = dn\n"
             "string_mask = ") +
         mask +
         "\n"
         "prompt = no\n"
         "[dn]\n"
         "CN = unused\n";
}

}  // namespace

OpensslFolder::OpensslFolder()
    : config_(File("request.cnf")), utf8Config_(File("request-utf8.cnf")) {
  WriteFile(config_, RequestConfig("default"));
  WriteFile(utf8Config_, RequestConfig("utf8only"));
}

std::string OpensslFolder::Write(const std::string& name, const std::string& bytes) {
  std::string path = File(name);
  WriteFile(path, bytes);
  return path;
}

std::string OpensslFolder::MakeKey(const std::string& name, unsigned bits) {
  std::string path = File(name + ".key");
  Openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) + " -out " +
          ShellQuote(path));
  return path;
}

std::string OpensslFolder::MakeCertificate(const std::string& name, const std::string& subject,
                                           const std::string& key, const std::string& extra,
                                           const std::string& config) {
  std::string path = File(name + ".pem");
  Openssl("req -x509 -new -config " + ShellQuote(config.empty() ? config_ : config) + " -key " +
          ShellQuote(key) + " -subj " + ShellQuote(subject) + " -days 30 -sha256 -out " +
          ShellQuote(path) + " " + extra);
  return path;
}

std::string OpensslFolder::MakeIssuedCertificate(const std::string& name,
                                                 const std::string& subject, const std::string& key,
                                                 const std::string& issuerCert,
                                                 const std::string& issuerKey,
                                                 const std::string& extra) {
  std::string request = File(name + ".csr");
  Openssl("req -new -config " + ShellQuote(config_) + " -key " + ShellQuote(key) + " -subj " +
          ShellQuote(subject) + " -out " + ShellQuote(request));
  std::string path = File(name + ".pem");
  Openssl("x509 -req -in " + ShellQuote(request) + " -CA " + ShellQuote(issuerCert) + " -CAkey " +
          ShellQuote(issuerKey) +
          (extra.find("-set_serial") == std::string::npos ? " -set_serial 4660" : "") +
          " -days 30 -sha256 -out " + ShellQuote(path) + " " + extra);
  return path;
}

std::string OpensslFolder::DerOf(const std::string& pemCertificate) {
  std::string der = pemCertificate + ".der";
  Openssl("x509 -in " + ShellQuote(pemCertificate) + " -outform DER -out " + ShellQuote(der));
  return ReadFile(der);
}

const ExampleDeployment& ExampleDeployment::The() {
  static const ExampleDeployment deployment;
  return deployment;
}

ExampleDeployment::ExampleDeployment() : folder_(temporary_.File("deployment")) {
#ifdef ORV_EXAMPLE_DEPLOYMENT
  // Under CTest a set-up test has made the deployment once for the tests that require its
  // fixture (masthead_fixtures requires it in turn). ctest runs that set-up, which makes the
  // folder anew, and its clean-up, which removes it, beside every test that does not: such a
  // test must not read it, whatever it finds there now (ORV_TEST_FIXTURE: orv_add_test's).
  if (const char* fixture = std::getenv("ORV_TEST_FIXTURE");
      fixture != nullptr && std::string(fixture) != "example_deployment" &&
      std::string(fixture) != "masthead_fixtures")
    throw std::runtime_error(
        "this test reads the example deployment, but its program names no fixture that "
        "requires it: give its orv_add_test FIXTURES example_deployment");
  if (RunCommand("test -f " + ShellQuote(std::string(ORV_EXAMPLE_DEPLOYMENT) + "/complete")) == 0) {
    folder_ = ORV_EXAMPLE_DEPLOYMENT;
    return;
  }
#endif
  std::string script = std::string(ORV_SOURCE_ROOT) + "/testing/trust/make_deployment.sh";
  std::string log = temporary_.File("deployment.log");
  if (RunCommand("sh " + ShellQuote(script) + " " + ShellQuote(folder_) + " " +
                 ShellQuote(ORV_EXAMPLE_DEPLOYMENT_BASE) + " >" + ShellQuote(log) + " 2>&1") != 0)
    throw std::runtime_error("the deployment script failed:\n" + ReadFile(log));
}

std::string ExampleDeployment::Bytes(const std::string& name) const {
  return ReadFile(File(name));
}

AutoX509 ExampleDeployment::Certificate(const std::string& name) const {
  return ReadCertificateFile(File(name + ".pem"));
}

AutoEVP_PKEY ExampleDeployment::Key(const std::string& name) const {
  return ReadKeyFile(File(name + ".key"));
}

AutoX509_CRL ExampleDeployment::List(const std::string& name) const {
  std::string der = Bytes(name + ".crl.der");
  AutoX509_CRL list = CreateX509_CRL();
  ConstBuffer in(ConstData(der.data(), der.size()));
  ReadX509_CRL(in, list);
  return list;
}
