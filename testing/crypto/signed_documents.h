#pragma once
// Signed documents for the tests and benchmarks of the trust layer, read the way the
// signed-content readers read them: the multipart/signed message is split
// (trust/multipart_signed.h), the signed part's lines are joined by CR LF and digested with
// the "micalg" algorithms, and the signature part's body (after its own header) is decoded
// from Base64 as PKCS#7.
//
//   SignedDocument doc = ReadSignedDocument(ReadFile(path));
//   SignatureSet set;
//   VerifyAndAuthorize(doc, set, policy);       // raises what ThrowAuthorizationError raises
//
//   RunDeploymentScript(folder, bench)          runs testing/crypto/make_deployment.sh into
//                                               folder from the build's example deployment
//                                               (source root from ORV_SOURCE_ROOT);
//                                               std::runtime_error when it fails
//
// Test-only code; no GoogleTest here, so that benchmarks can use it.

#include <memory>
#include <string>
#include <vector>

#include "crypto/hash_receiver.h"
#include "crypto/pkcs7.h"
#include "trust/signature_policy.h"

struct SignedDocument {
  std::string signedBytes;
  std::unique_ptr<HashSet> digests = std::make_unique<HashSet>();
  std::vector<AutoPKCS7> signatures;
  bool sawSignedPart = false;
};

SignedDocument ReadSignedDocument(const std::string& message);
// Clear, Add of each signature (handed over), VerifySigners, AuthorizeSigners,
// ThrowAuthorizationError.
void VerifyAndAuthorize(SignedDocument& document, SignatureSet& set,
                        const SignatureAcceptancePolicy& policy);

void RunDeploymentScript(const std::string& folder, bool bench);
