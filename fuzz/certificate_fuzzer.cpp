// Certificates and keys as they arrive from outside: DER and PEM certificates, PEM private
// and public keys, and everything the system reads out of a certificate once it decoded
// (the inspectors' certificate data included).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "trust/crypto/bio.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/small_asn1.h"
#include "trust/crypto/startup.h"
#include "trust/signatures/inspector_certificate_data.h"

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;

namespace {

// Runs the readers over one decoded certificate and discards their results. A throw ends only its
// own try block, so a certificate refused by SerialNumber still reaches the validity, inspector
// data and public key steps. Within the first block, a throw from GetVersion skips the name, hash
// and SubjectAltName reads.
void Inspect(X509* certificate) {
  try {
    (void)GetVersion(certificate);
    (void)FirstCommonName(certificate);
    (void)FirstOrganization(certificate);
    (void)SHA1Hash(certificate);
    (void)SubjectAltName(certificate);
  } catch (...) {
  }
  try {
    (void)SerialNumber(certificate);
  } catch (...) {
  }
  try {
    (void)CertificateValidityInterval(certificate);
  } catch (...) {
  }
  try {
    (void)NotAfter(certificate);
  } catch (...) {
  }
  try {
    (void)MakeInspectorCertificateData(certificate);
  } catch (...) {
  }
  try {
    AutoEVP_PKEY key = GetPublicKey(certificate);
    std::vector<unsigned char> out;
    // Encrypting a short text makes the decoded key do real work, beyond being parsed; an empty
    // key has nothing to encrypt with.
    if (!key.IsEmpty())
      RSAEncryptWithPublicKey(ConstData("probe"), out, key);
  } catch (...) {
  }
}

}  // namespace

// libFuzzer calls this once, before the first input, so the library setup is not repeated per
// input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeOpenSSL(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConstData input(data, size);
  try {
    AutoX509 fromDer = CreateX509(input);
    Inspect(fromDer);
  } catch (...) {
  }
  try {
    // Reading advances a BIO, so each PEM parser gets a new one that starts at the input's first
    // byte.
    AutoBIO in = NewBIO(input);
    AutoX509 fromPem = PEMTryReadX509(in);
    if (!fromPem.IsEmpty())
      Inspect(fromPem);
  } catch (...) {
  }
  try {
    AutoBIO in = NewBIO(input);
    AutoEVP_PKEY key = ReadPrivateKey(in, ConstData());
  } catch (...) {
  }
  try {
    AutoBIO in = NewBIO(input);
    AutoEVP_PKEY key = PEMReadPublicKey(in);
  } catch (...) {
  }
  // Refused input also ends here, since exceptions count as normal outcomes.
  return 0;
}
