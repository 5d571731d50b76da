#pragma once

// The system's private object identifiers, under the product's arc 1.3.6.1.4.1.32473
// (DER content 2B 06 01 04 01 81 FD 59). The crypto library does not know them, so each is
// added to its object tables at its first use; from then on the library's parsers, printers
// and look-ups (by NID, short name, long name) treat it like one of its own.
//
//   function                          OID        long name (the short name is its lower case)
//   ORVIndirectRevocationNID          .4         "ORV Indirect Revocation List"
//   ORVActionAuthorizationNID         .5         "ORV Action Authorized"
//   ORVRoleNID                        .6         "ORV Role"
//   VelkorSupportingCertificatesNID   .7         "ORV CRL Supporting Certificates"
//   ORVIntendedSiteNID                .9         "ORV Intended Site"
//   ORVClientCertificateVersionNID    .13        "ORV Client Certificate Version"
//   ORVRoleCustomSiteOwnerNID         .6.1       "ORV Custom Site Owner"
//   ORVRoleCustomSiteUserNID          .6.2       "ORV Custom Site User"
//
// Each function returns its identifier's NID. The first call in the process takes a new NID
// from the library (once, under a once-guard, so two threads cannot both take one) and
// builds the object from its content bytes and names; every call makes sure the object is
// in the library's tables through AddObjectToOpenSSLTables. The two role members register
// the role arc first. An identifier keeps its NID for the life of the process.
//
// AddObjectToOpenSSLTables adds an object that lives as long as the process to the library's
// tables unless the registration map (a mutex-guarded map from the object's address to its
// NID) says it is there already, and returns its NID. A refused addition raises
// AddObjectToOpenSSLTablesFailed and records nothing, so the next call tries again.
//
// Threads: any thread may call these; the map is read and changed only under its lock.
//
// Example:
//   int nid = ORVIntendedSiteNID();
//   OBJ_ln2nid("ORV Intended Site") == nid;        // true

#include <openssl/asn1.h>

#include "foundation/base/errors/debuggable_exception.h"

namespace orv::crypto {

class AddObjectToOpenSSLTablesFailed : public base::DebuggableException {};

int AddObjectToOpenSSLTables(const ASN1_OBJECT& object);

int ORVIndirectRevocationNID();
int ORVActionAuthorizationNID();
int ORVRoleNID();
int VelkorSupportingCertificatesNID();
int ORVIntendedSiteNID();
int ORVClientCertificateVersionNID();
int ORVRoleCustomSiteOwnerNID();
int ORVRoleCustomSiteUserNID();

}  // namespace orv::crypto
