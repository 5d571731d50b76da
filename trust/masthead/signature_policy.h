#pragma once

// The signature policy of mastheads: a masthead is trusted only when one of its signers
// chains up to one of the program's built-in roots (trust/signatures/builtin_certificates.h) and
// the chain fits a kind of masthead the reader accepts.
//
//   MastheadSignaturePolicy   the PKCS7SignaturePolicy (trust/signatures/signature_policy.h) every
//                             reader of mastheads hands to the signature set; it builds and
//                             checks the chain as the base does and decides on the chain
//                             through the chain checks of trust/signatures/masthead_policies.h
//   UnacceptableMastheadType  a signer chain that fits none of the accepted kinds (also
//                             every chain when the accepted set is empty); its text is its
//                             class name; copied to other threads like every refusal
//
// Binding, operator()(headers, types), in this order:
//   1. while "sha1" is an allowed signature algorithm (AllowableHashAlgorithms), trust the
//      product's root VelkorCertificate (and, while TestCertificatesEnabled(), which the
//      agent never is, the SHA-1 test root);
//   2. always trust Velkor4096Certificate (and, with test certificates, the SHA-256 test
//      root);
//   3. ignore certificate time errors (PKCS7SignaturePolicy::IgnoreTimeErrors);
//   4. keep a pointer to the header set and a copy of the type set.
// The header set must outlive every authorization made through the policy. Binding again
// adds the roots again (a trusted certificate is kept once) and replaces headers and types.
//
// CheckAuthorization tries, in this order, the kinds the type set holds: consumer
// (ConsumerMastheadSignaturePolicy), enterprise, action, each over the header set's chain
// check fields; the first that accepts the chain decides. Otherwise it throws
// UnacceptableMastheadType; exceptions of a chain check pass unchanged. The signature set
// keeps the last refusal, so the reader then sees NoAuthorizedSignature carrying it.
//
// Threads: bound once, then used as a const object by one reader; no lock.
//
// Example:
//   MastheadSignaturePolicy policy;
//   ReadMasthead(file, maker(headers, 2), locator(parts), signatures,
//                policy(headers, MastheadTypeEnterprise | MastheadTypeAction));

#include "foundation/base/errors/debuggable_exception.h"
#include "trust/masthead/header_set.h"
#include "trust/signatures/signature_policy.h"

namespace orv::masthead {

class UnacceptableMastheadType : public base::DebuggableException {};

class MastheadSignaturePolicy : public signatures::PKCS7SignaturePolicy {
 public:
  MastheadSignaturePolicy() = default;

  signatures::SignatureAcceptancePolicy& operator()(const MastheadHeaderSet& headers,
                                                    const MastheadTypeSet& types);

  void CheckAuthorization(
      const signatures::PKCS7SignaturePolicyParameter& parameter) const override;

 private:
  const MastheadHeaderSet* headers_ = nullptr;
  MastheadTypeSet types_;
};

}  // namespace orv::masthead
