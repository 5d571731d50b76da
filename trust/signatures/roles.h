#pragma once

// Roles that certificates grant their subjects, and the private certificate extensions that
// carry them.
//
// A role is a kind (the NID of the role's private extension type) and a context (for the
// custom-site roles, the custom site's tag "CustomSite_<name>"). Two roles are equal when
// both kind and context are equal, the context byte for byte.
//
//   kind               NID (trust/crypto/private_oids.h)        accessor / role constructor
//   custom-site owner  ORVRoleCustomSiteOwnerNID          ORVCustomSiteOwnerRoleExtension /
//                      ("ORV Custom Site Owner", .6.1)    CustomSiteOwnerRole
//   custom-site user   ORVRoleCustomSiteUserNID           ORVCustomSiteUserRoleExtension /
//                      ("ORV Custom Site User", .6.2)     CustomSiteUserRole
//
// A role extension has the kind's OID as its identifier and, as its value, the DER encoding
// of an OCTET STRING holding the context's bytes; it is written not critical. A certificate
// may carry several, also several of one kind. The accessors register each kind's extension
// type with the crypto library at their first call (under a lock) and return its NID.
//
// GrantsRole(certificate, role) walks the certificate's extensions of the role's kind in
// order and is true at the first whose value equals the context. A null certificate grants
// nothing; an extension that does not decode ends the walk (it and every later one of that
// kind grant nothing). MakeRoleExtension and AddRoleExtension write a role extension (the
// agent only reads roles; the writers serve deployment tools and tests); their failures are
// the crypto layer's.
//
// Threads: roles are plain values; the accessors may be called from any thread.
//
// Example:
//   ORVRole owner = CustomSiteOwnerRole(U8("CustomSite_Patches"));
//   if (GrantsRole(candidate, owner)) ...

#include <openssl/x509.h>

#include "foundation/base/text/ustring.h"
#include "trust/crypto/x509_extension.h"

namespace orv::signatures {

class ORVRole {
 public:
  ORVRole(int kind, const base::UStringRef<base::UTF8>& context) : kind_(kind), context_(context) {}

  int Kind() const { return kind_; }
  base::UStringRef<base::UTF8> Context() const { return context_.Ref(); }

  bool operator==(const ORVRole& other) const;
  bool operator!=(const ORVRole& other) const { return !(*this == other); }

 private:
  int kind_;
  base::CopiedUString<base::UTF8> context_;
};

int ORVCustomSiteOwnerRoleExtension();
int ORVCustomSiteUserRoleExtension();

ORVRole CustomSiteOwnerRole(const base::UStringRef<base::UTF8>& tag);
ORVRole CustomSiteUserRole(const base::UStringRef<base::UTF8>& tag);

crypto::AutoX509Extension MakeRoleExtension(const ORVRole& role);
void AddRoleExtension(X509* certificate, const ORVRole& role);

bool GrantsRole(X509* certificate, const ORVRole& role);

}  // namespace orv::signatures
