#pragma once

// The system's issuer check, installed in verification contexts in place of the library's.
//
// While the library verifies a chain it asks, for each candidate issuer, whether that
// certificate issued the one below it. The library compares names byte for byte and checks
// the authority key identifier. ORV_check_issued accepts an issuer whose subject equals the
// certificate's issuer name under the system's relaxed comparison
// (trust/signatures/name_comparison.h), and when the authority key identifier names the issuer's
// own issuer in a form that differs only in ways that comparison ignores, it repeats the library's
// test with that name adjusted. Certificates re-issued with slightly different names therefore
// still chain.
//
//   1. When the library finds the issuer's subject and the certificate's issuer name
//      different but the relaxed comparison finds them equal, the test runs on a copy of the
//      certificate whose issuer name is the issuer's subject.
//   2. The library's test (X509_check_issued) passes: issued.
//   3. It fails with 31 (authority key identifier issuer or serial mismatch): the identifier's
//      first directory name is compared with the issuer's own issuer name by the relaxed
//      comparison; when equal, the test is repeated on a copy whose identifier carries a
//      byte-exact copy of that name (the serial and key identifier are still tested).
//   4. Otherwise: not issued (0). This library gives the issuer-check callback flag no bit,
//      so the verification callback is never asked here.
//
// Every change is made on a private copy; the certificates of the chain are never changed.
// An exception inside the check (a copy that cannot be made) answers 0; nothing leaves the
// function into the library.
//
// Installed by the chain builders that use the system's rules (trust/signatures/verified_chain.h);
// the base signature policy (trust/signatures/signature_policy.h) keeps the library's own test.
//
// Threads: runs on the verifying thread and uses only that verification's objects.
//
// Example:
//   X509_STORE_set_check_issued(store, ORV_check_issued);

#include <openssl/x509_vfy.h>

extern "C" int ORV_check_issued(X509_STORE_CTX* context, X509* certificate, X509* issuer);
