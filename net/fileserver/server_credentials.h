#pragma once
// The file server's TLS identity: a certificate and the private key of its public key,
// each owned by the record (deep copies; no library object is shared with anyone).
//
//   GenericEncryptionCredentials(cn)   a throw-away self-signed identity: RSA 4096 (65537),
//                                      version-1 certificate without extensions, subject and
//                                      issuer the one common name, valid from now for 3,650
//                                      days, random 64-bit serial, sha256WithRSAEncryption
//   WriteEncryptionCredentials(c, f)   the file: the unencrypted PKCS#8 key block, then the
//                                      certificate block; the file is owner read/write only,
//                                      also when it existed before
//   ReadEncryptionCredentials(f)       the first key block, then the first certificate after it
//   DataSerialize(out, c) / (in, c)    two string fields: the certificate PEM, the key PEM;
//                                      reading parses the certificate, then the key, each
//                                      replacing its field as it succeeds
//
// Nothing here logs key material. Failures are the crypto layer's exceptions (one per
// failing call); the file operations raise OpenSSLNotInitialized before the library is
// started. No shared state: any thread, each on its own records.
//
// Example:
//   EncryptionCredentials id = GenericEncryptionCredentials();
//   WriteEncryptionCredentials(id, FileLocation("/var/opt/server.pem"));

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/keys.h"
#include "foundation/files/file_location.h"

namespace orv::fileserver {

struct EncryptionCredentials {
  // Declared so that the key is freed first.
  crypto::AutoX509 m_certificate;
  crypto::AutoEVP_PKEY m_privateKey;

  EncryptionCredentials() = default;
  EncryptionCredentials(X509* certificate, EVP_PKEY* privateKey);
};

EncryptionCredentials GenericEncryptionCredentials(
    base::ConstData commonName = base::ConstData("Velkor Server"));
void WriteEncryptionCredentials(const EncryptionCredentials& credentials,
                                const files::FileLocation& file);
EncryptionCredentials ReadEncryptionCredentials(const files::FileLocation& file);

void DataSerialize(base::DataWriter& out, EncryptionCredentials& credentials);
void DataSerialize(base::DataReader& in, EncryptionCredentials& credentials);

}  // namespace orv::fileserver
