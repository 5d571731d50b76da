// Signs an action message as the deployment's signers sign actions, for the agent's action
// tests: detached S/MIME over the message with SHA-256 and the signed attribute that
// authorizes actions (the openssl command line cannot add a private signed attribute).
//
//   action_world_test_signer CERT KEY CHAIN IN OUT    (CHAIN: more certificates, PEM)
//
// Exit status 0 when OUT was written.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "crypto/certificate_files.h"
#include "crypto/private_oids.h"
#include "files/file_location.h"
#include "testing/crypto/crypto_fixtures.h"

namespace {

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s CERT KEY CHAIN IN OUT\n", argv[0]);
    return 2;
  }
  StartCryptoForTests();
  AutoX509 signer = ReadCertificateFile(argv[1]);
  AutoEVP_PKEY key = ReadKeyFile(argv[2]);
  AutoX509Stack chain = ReadMultipleX509FromFile(FileLocation(argv[3]));
  const std::string message = ReadAll(argv[4]);
  const int flags = PKCS7_DETACHED | PKCS7_PARTIAL | PKCS7_BINARY;
  PKCS7* p7 = PKCS7_sign(nullptr, nullptr, nullptr, nullptr, flags);
  PKCS7_SIGNER_INFO* si = PKCS7_sign_add_signer(p7, signer, key, EVP_sha256(), flags);
  if (si == nullptr ||
      PKCS7_add_signed_attribute(si, ORVActionAuthorizationNID(), V_ASN1_BOOLEAN,
                                 reinterpret_cast<void*>(1)) != 1) {
    std::fprintf(stderr, "signing failed\n");
    return 1;
  }
  for (int i = 0; i < sk_X509_num(chain.Get()); ++i)
    PKCS7_add_certificate(p7, sk_X509_value(chain.Get(), i));
  BIO* data = BIO_new_mem_buf(message.data(), static_cast<int>(message.size()));
  const bool signedOk = PKCS7_final(p7, data, flags) == 1;
  BIO_free(data);
  data = BIO_new_mem_buf(message.data(), static_cast<int>(message.size()));
  BIO* out = BIO_new(BIO_s_mem());
  const bool written = signedOk && SMIME_write_PKCS7(out, p7, data, flags) == 1;
  const std::string bytes = MemoryStreamBytes(out);
  BIO_free(out);
  BIO_free(data);
  PKCS7_free(p7);
  if (!written) {
    std::fprintf(stderr, "signing failed\n");
    return 1;
  }
  std::ofstream(argv[5], std::ios::binary) << bytes;
  return 0;
}
