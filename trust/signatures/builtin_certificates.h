#pragma once

// The certificates the program carries built in: the deployment's roots and action-site
// registrars, its trust anchors. Each accessor decodes the certificate anew from DER bytes
// in the program's read-only data and hands the caller its own certificate.
//
//   VelkorCertificate                   the deployment's older root (a 1024-bit key in the
//                                       first deployments)
//   Velkor4096Certificate               the deployment's 4096-bit root
//   ActionSiteRegistrarCertificate      the registrar that issues action-site owner
//                                       certificates
//   ActionSiteRegistrar4096Certificate  the 4096-bit action-site registrar
//   VelkorSarnelRegistarCertificate     the registrar of the sibling endpoint-security
//                                       agent; nothing in the agent uses it
//   TestRootSha1Certificate, TestRegistrarSha1Certificate,
//   TestRootSha256Certificate, TestRegistrarSha256Certificate,
//   TestRootSha384Certificate, TestRegistrarSha384Certificate
//                                       test roots and registrars: each asks
//                                       TestCertificatesEnabled()
//                                       (trust/signatures/site_certificates.h), which is false in
//                                       every build, and returns an empty AutoX509 (no
//                                       certificate). No test certificate is built in at all: there
//                                       is nothing a switch could turn on.
//
// Where the bytes come from is a build setting (trust/signatures/CMakeLists.txt): the CMake
// variable ORV_TRUST_ANCHORS names a folder holding the deployment's five DER files; without it the
// build makes an example deployment with the openssl command line
// (build-aux/make-example-deployment) and builds that in, and the tests sign with it.
//
// Failures: CreateX509Failed when the built-in bytes do not decode (a broken build);
// allocation failures of the crypto library pass through.
//
// Threads: no shared state; any thread may call the accessors.
//
// Example:
//   PKCS7SignaturePolicy& policy = ...;
//   policy.AddTrustedCertificate(Velkor4096Certificate());
//   AutoX509 registrar = ActionSiteRegistrar4096Certificate();
//   X509_get_subject_name(registrar);

#include "trust/crypto/certificate.h"

namespace orv::signatures {

crypto::AutoX509 VelkorCertificate();
crypto::AutoX509 Velkor4096Certificate();
crypto::AutoX509 ActionSiteRegistrarCertificate();
crypto::AutoX509 ActionSiteRegistrar4096Certificate();
crypto::AutoX509 VelkorSarnelRegistarCertificate();

crypto::AutoX509 TestRootSha1Certificate();
crypto::AutoX509 TestRegistrarSha1Certificate();
crypto::AutoX509 TestRootSha256Certificate();
crypto::AutoX509 TestRegistrarSha256Certificate();
crypto::AutoX509 TestRootSha384Certificate();
crypto::AutoX509 TestRegistrarSha384Certificate();

}  // namespace orv::signatures
