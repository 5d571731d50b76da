#pragma once
// Test fixtures of the crypto layer, made by the `openssl` command line at test time so that
// every key, certificate and digest a test checks comes from a tool we did not write.
//
//   StartCryptoForTests()        starts the crypto library (normal mode) once per process
//   Openssl(arguments)           runs `openssl arguments` and returns its standard output;
//                                throws std::runtime_error (with its error output) when it
//                                fails
//   OpensslFolder                a temporary folder with the helpers below; fixtures that use
//                                it begin with ORV_REQUIRE_TOOL("openssl")
//
//   OpensslFolder dir;
//   std::string key = dir.MakeKey("signer", 2048);
//   std::string cert = dir.MakeCertificate("signer", "/CN=Signer/O=Example", key);
//   std::string text = Openssl("x509 -noout -serial -in " + ShellQuote(cert));
//
//   ExampleDeployment::The()     the example deployment of testing/trust/make_deployment.sh
//                                (root, registrar, owner, operator, the signed documents, the
//                                revocation lists and the refused variants): the keys and
//                                certificates the build made (and, without ORV_TRUST_ANCHORS,
//                                built in) with what the script signs with them, made once per
//                                process in a temporary folder removed at exit (under CTest,
//                                once per run by the set-up test "example_deployment_setup"
//                                into the build folder, removed by its clean-up test: a
//                                test program that reads it names the fixture,
//                                orv_add_test(... FIXTURES example_deployment), and under
//                                CTest one that does not throws here); call it after
//                                ORV_REQUIRE_TOOL("openssl")
//
//   const ExampleDeployment& d = ExampleDeployment::The();
//   AutoX509 root = d.Certificate("root");
//   std::string message = d.Bytes("action.smime");
//
// Test-only code.

#include <string>

#include "trust/crypto/certificate.h"
#include "trust/crypto/crl.h"
#include "trust/crypto/keys.h"
#include "testing/foundation/test_support.h"

void StartCryptoForTests();

// The first certificate of a PEM file, and the private key of a PEM file (through the
// crypto layer's own readers).
orv::crypto::AutoX509 ReadCertificateFile(const std::string& path);
orv::crypto::AutoEVP_PKEY ReadKeyFile(const std::string& path, const std::string& passPhrase = "");
// The bytes of a memory stream (BIO_s_mem) written so far.
std::string MemoryStreamBytes(BIO* bio);
// A TLS client's first flight (its client hello), as the library's client sends it; after
// StartCryptoForTests.
std::string TLSClientHello();

// `openssl arguments` through /bin/sh; arguments are given as shell text (quote paths).
std::string Openssl(const std::string& arguments);

class OpensslFolder : public TempFolder {
 public:
  OpensslFolder();

  // The path of the request configuration every certificate is made with: no prompts,
  // names stored in the library's default string types (PrintableString where the text
  // allows it).
  const std::string& Config() const { return config_; }
  // The same configuration storing every name entry as UTF8String.
  const std::string& Utf8Config() const { return utf8Config_; }

  // A new RSA key "<name>.key" (PEM, unencrypted); returns its path.
  std::string MakeKey(const std::string& name, unsigned bits = 2048);
  // A self-signed certificate "<name>.pem" for the key with the subject (openssl -subj
  // form) and extra `openssl req` arguments (extensions with -addext, -set_serial...),
  // made with Config() unless another configuration is given.
  std::string MakeCertificate(const std::string& name, const std::string& subject,
                              const std::string& key, const std::string& extra = "",
                              const std::string& config = "");
  // A certificate "<name>.pem" for the key, issued by the issuer's certificate and key,
  // with extra `openssl x509 -req` arguments (serial number 4660 unless they set one).
  std::string MakeIssuedCertificate(const std::string& name, const std::string& subject,
                                    const std::string& key, const std::string& issuerCert,
                                    const std::string& issuerKey, const std::string& extra = "");
  // The DER form of a PEM certificate, written beside it as "<file>.der"; returns the bytes.
  std::string DerOf(const std::string& pemCertificate);
  // Writes bytes to "<name>" in the folder and returns the path.
  std::string Write(const std::string& name, const std::string& bytes);

 private:
  std::string config_;
  std::string utf8Config_;
};

class ExampleDeployment {
 public:
  static const ExampleDeployment& The();

  const std::string& Folder() const { return folder_; }
  std::string File(const std::string& name) const { return folder_ + "/" + name; }
  std::string Bytes(const std::string& name) const;
  // NAME.pem and NAME.key of the folder.
  orv::crypto::AutoX509 Certificate(const std::string& name) const;
  orv::crypto::AutoEVP_PKEY Key(const std::string& name) const;
  // NAME.crl.der of the folder.
  orv::crypto::AutoX509_CRL List(const std::string& name) const;

 private:
  ExampleDeployment();
  TempFolder temporary_;
  std::string folder_;
};
