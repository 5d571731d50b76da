#pragma once
// Action message files signed at test time (test code only), as the deployment's signers
// sign them: an S/MIME detached signature whose signed attributes carry the authority to
// issue actions (the command line cannot add that private attribute, so the library signs
// with keys and certificates the command line made).
//
//   std::string file = SignedActionBytes(message, d.File("operator.pem"),
//                                        d.File("operator.key"), d.File("owner-chain.pem"));
//
// authorize: "true", "false" or "" (no attribute). certfile: more certificates for the
// signature ("" none); "none": not even the signer's.

#include <gtest/gtest.h>

#include <string>

#include <openssl/pkcs7.h>

#include "trust/crypto/certificate_files.h"
#include "trust/crypto/private_oids.h"
#include "testing/trust/crypto_fixtures.h"

inline std::string SignedActionBytes(const std::string& content, const std::string& cert,
                                     const std::string& key, const std::string& certfile,
                                     const std::string& authorize = "true") {
  orv::crypto::AutoX509 signer = ReadCertificateFile(cert);
  orv::crypto::AutoEVP_PKEY signingKey = ReadKeyFile(key);
  const int flags = PKCS7_DETACHED | PKCS7_PARTIAL | (certfile == "none" ? PKCS7_NOCERTS : 0);
  PKCS7* p7 = PKCS7_sign(nullptr, nullptr, nullptr, nullptr, flags);
  PKCS7_SIGNER_INFO* si = PKCS7_sign_add_signer(p7, signer, signingKey, EVP_sha256(), flags);
  EXPECT_NE(si, nullptr);
  if (!authorize.empty())
    PKCS7_add_signed_attribute(si, orv::crypto::ORVActionAuthorizationNID(), V_ASN1_BOOLEAN,
                               reinterpret_cast<void*>(authorize == "true" ? 1 : 0));
  if (!certfile.empty() && certfile != "none") {
    orv::crypto::AutoX509Stack chain =
        orv::crypto::ReadMultipleX509FromFile(orv::files::FileLocation(TextRef(certfile)));
    for (int i = 0; i < sk_X509_num(chain.Get()); ++i)
      PKCS7_add_certificate(p7, sk_X509_value(chain.Get(), i));
  }
  BIO* data = BIO_new_mem_buf(content.data(), int(content.size()));
  EXPECT_EQ(PKCS7_final(p7, data, flags), 1);
  BIO_free(data);
  data = BIO_new_mem_buf(content.data(), int(content.size()));
  BIO* out = BIO_new(BIO_s_mem());
  EXPECT_EQ(SMIME_write_PKCS7(out, p7, data, PKCS7_DETACHED), 1);
  std::string message = MemoryStreamBytes(out);
  BIO_free(out);
  BIO_free(data);
  PKCS7_free(p7);
  return message;
}
