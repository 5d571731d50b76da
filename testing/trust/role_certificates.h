#pragma once

// Role certificates over the example deployment (testing/trust/crypto_fixtures.h), issued
// with `openssl ca` at test time, for the tests of roles and the custom-site policy.
//
//   RoleCertificates rc;                      after ORV_REQUIRE_TOOL("openssl")
//   X509* c = rc.Get("worker-user");          a certificate below, kept for rc's life
//   std::string pem = rc.Pem("worker");       its PEM file (NAME.key beside it, when made)
//   rc.Sign("worker", {"owner", "worker-user", "operator"})
//                                             the deployment's document.txt signed detached
//                                             by NAME with `openssl smime -sign -md sha256`,
//                                             carrying the named certificates
//   AutoX509_CRL list = rc.Revoke("operator", "worker-revoked")
//                                             the issuer's list revoking the certificate
//                                             (and all it revoked before); List(issuer) the
//                                             issuer's current list; Key(name) a private key
//
// Identities (subjects under "O=Example Org"): from the deployment root, registrar, owner
// (the master operator, a chain of 3), operator (an administrator: no "Type:" entry, issued
// by the owner) and deputy (issued by the operator, a chain of 5). Made here, issued by the
// owner: worker and delegate (operators: "name=Type:Operator"); signing-admin, an
// administrator whose key usage forbids certificate signing; expired-worker, an
// administrator whose validity ended in 2021. stranger is an administrator under a root of
// its own (stranger-root).
// Role certificates "HOLDER-ROLE[-BY]" name HOLDER's subject and carry ROLE for the tag
// "CustomSite_Patches" (owner, user), or another tag (user-other):
//   worker-user          by operator          worker-owner     by operator
//   worker-user-other    by operator          worker-user-critical  by operator, with an
//                                                                   unknown critical extension
//   worker-user-nosign   by signing-admin     worker-user-by-delegate   by delegate
//   worker-user-md5      by operator, signed with MD5
//   worker-user-case     by operator, for worker's subject in capitals
//   worker-owner-by-delegate  by delegate     worker-user-by-stranger   by stranger
//   delegate-owner       by operator          stranger-user    stranger's subject, by operator
//   worker-revoked       a user role by operator, and delegate-owner-revoked an owner role by
//                        operator, for revocation tests
//
// Test-only code.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "trust/crypto/certificate.h"
#include "trust/crypto/crl.h"
#include "trust/crypto/keys.h"
#include "testing/trust/crypto_fixtures.h"

class RoleCertificates {
 public:
  RoleCertificates();

  X509* Get(const std::string& name) const;
  std::string Pem(const std::string& name) const;
  std::string Sign(const std::string& signer, const std::vector<std::string>& carried,
                   const std::string& extra = "") const;
  orv::crypto::AutoX509_CRL Revoke(const std::string& issuer, const std::string& name) const;
  orv::crypto::AutoX509_CRL List(const std::string& issuer) const;
  orv::crypto::AutoEVP_PKEY Key(const std::string& name) const;

 private:
  void CaFolder(const std::string& name, const std::string& pem, const std::string& key,
                int serial);
  void Issue(const std::string& name, const std::string& subject, const std::string& issuer,
             const std::string& section, const std::string& dates = "");

  mutable OpensslFolder dir_;
  std::map<std::string, std::string> pems_;
  mutable std::map<std::string, orv::crypto::AutoX509> certificates_;
  mutable int lists_ = 0;
  mutable std::set<std::string> revoked_;
};
