#pragma once

// Certificate revocation lists and stacks of them.
//
//   AutoX509_CRL, AutoX509_CRLStack, AutoX509_REVOKED
//                             owners of a list, of a stack that owns its lists, and of one
//                             revoked entry (handed to a list by AddX509_REVOKED)
//   CreateX509_CRL, DuplicateX509_CRL (deep; a null list raises), SetIssuerName,
//   SetLastUpdate, AddExtension (appends a copy), DeleteExtensionsByNID (every extension of
//   the NID, last to first), AddX509_REVOKED, Sort, Sign, IsSignedBy (false for a null key)
//   KeyIDExtension(list)      the decoded authority key identifier, or an empty owner
//   FindIssuingCertificate    the first certificate of a stack whose subject is the list's
//                             issuer, whose subject key identifier (when both have one)
//                             equals the list's key identifier, and whose key verifies the
//                             list; borrowed, or null
//   ShouldReplace(a, b)       whether a supersedes b: a's last update is strictly later (an
//                             unreadable time of a: false; of b: true)
//   ReadX509_CRL              decodes the list at a cursor into the caller's owner (a failure
//                             leaves the owner as it was); the cursor does not move
//
// Stack encoding, the content of the revocation store file: the DER of a [1] IMPLICIT SET
// OF CertificateList, the revocation-list field of PKCS#7 signed data. 0xA1, a DER length,
// then the lists' encodings, in ascending byte order when there are two or more (a single
// list is written unchanged); an empty stack is 0xA1 0x00. No header, count or checksum:
// the size is exactly X509_CRLStackWrittenSizeBound. Reading keeps the encoded order,
// appends to the caller's stack and ignores bytes after the set; an empty or truncated
// input, another outer tag or class, or an element that is not a CertificateList raises
// ReadX509_CRLStackFailed and appends nothing.
//
// Writing into a buffer smaller than the bound raises DataOverflow and writes nothing.
//
// Failures derive from OpenSSLError and carry no data.
//
// Threads: lists and stacks are used by one thread at a time (the revocation store guards
// its own with its lock).
//
// Example:
//   AutoX509_CRLStack lists = CreateX509_CRLStack();
//   AddX509_CRL(lists, DuplicateX509_CRL(crl));
//   std::string bytes = WriteX509_CRLStackString(lists);    // A1 82 ...

#include <openssl/x509.h>

#include <string>

#include "foundation/base/bytes/data.h"
#include "trust/crypto/openssl_error.h"
#include "trust/crypto/owner.h"
#include "trust/crypto/x509_extension.h"

namespace orv::crypto {

class CreateX509_CRL_Failed : public OpenSSLError {};
class DuplicateX509_CRL_Failed : public OpenSSLError {};
class SetCRLIssuerName_Failed : public OpenSSLError {};
class SetCRLLastUpdate_Failed : public OpenSSLError {};
class AddCRLExtension_Failed : public OpenSSLError {};
class DeleteCRLExtensionsByNID_Failed : public OpenSSLError {};
class AddX509_REVOKED_Failed : public OpenSSLError {};
class SortCRL_Failed : public OpenSSLError {};
class SignCRL_Failed : public OpenSSLError {};
class ReadX509_CRLFailed : public OpenSSLError {};
class CreateX509_CRLStackFailed : public OpenSSLError {};
class AddX509_CRLFailed : public OpenSSLError {};
class RemoveX509_CRLFailed : public OpenSSLError {};
class WriteX509_CRLStackFailed : public OpenSSLError {};
class ReadX509_CRLStackFailed : public OpenSSLError {};

class AutoX509_CRL : public CryptoOwner<X509_CRL, AutoX509_CRL> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeX509_CRL(X509_CRL* list);
  static void Dispose(X509_CRL* list) { DisposeX509_CRL(list); }
};

class AutoX509_CRLStack : public CryptoOwner<STACK_OF(X509_CRL), AutoX509_CRLStack> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeX509_CRLStack(STACK_OF(X509_CRL) * stack);
  static void Dispose(STACK_OF(X509_CRL) * stack) { DisposeX509_CRLStack(stack); }
};

class AutoX509_REVOKED : public CryptoOwner<X509_REVOKED, AutoX509_REVOKED> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeX509_REVOKED(X509_REVOKED* entry);
  static void Dispose(X509_REVOKED* entry) { DisposeX509_REVOKED(entry); }
};

AutoX509_CRL CreateX509_CRL();
AutoX509_CRL DuplicateX509_CRL(const X509_CRL* list);
void SetIssuerName(X509_CRL* list, const X509_NAME* name);
void SetLastUpdate(X509_CRL* list, const ASN1_TIME* time);
AutoAuthorityKeyID KeyIDExtension(const X509_CRL* list);
void AddExtension(X509_CRL* list, X509_EXTENSION* extension);
void DeleteExtensionsByNID(X509_CRL* list, int nid);
void AddX509_REVOKED(X509_CRL* list, AutoX509_REVOKED& entry);
void Sort(X509_CRL* list);
void Sign(X509_CRL* list, EVP_PKEY* key, const EVP_MD* digest);
bool IsSignedBy(X509_CRL* list, EVP_PKEY* key);
X509* FindIssuingCertificate(X509_CRL* list, const STACK_OF(X509) * certificates);
bool ShouldReplace(const X509_CRL* first, const X509_CRL* second);

unsigned X509_CRLWrittenSizeBound(const X509_CRL* list);
void WriteX509_CRL(base::Buffer& out, const X509_CRL* list);
void ReadX509_CRL(base::ConstBuffer& in, AutoX509_CRL& list);

AutoX509_CRLStack CreateX509_CRLStack();
AutoX509_CRLStack DuplicateX509_CRLStack(const STACK_OF(X509_CRL) * stack);
void AddX509_CRL(AutoX509_CRLStack& stack, AutoX509_CRL& list);
void AddX509_CRL(AutoX509_CRLStack& stack, AutoX509_CRL&& list);
AutoX509_CRL RemoveX509_CRL(AutoX509_CRLStack& stack, X509_CRL* list);
// The number of lists (0 for null) and the list at an index (borrowed; null outside).
int X509_CRLCount(const STACK_OF(X509_CRL) * stack);
X509_CRL* X509_CRLAt(const STACK_OF(X509_CRL) * stack, int index);

unsigned X509_CRLStackWrittenSizeBound(const STACK_OF(X509_CRL) * stack);
void WriteX509_CRLStack(base::Buffer& out, const STACK_OF(X509_CRL) * stack);
// Empty for a null stack.
std::string WriteX509_CRLStackString(const STACK_OF(X509_CRL) * stack);
void ReadX509_CRLStack(base::ConstBuffer& in, STACK_OF(X509_CRL) * stack);

}  // namespace orv::crypto
