#pragma once

// Certificate stacks: the library's STACK_OF(X509) in two kinds of owner, and the operations
// the system performs on them.
//
//   AutoX509Stack           holds one reference to each certificate it holds: every
//                           operation that puts a certificate in takes a new reference (the
//                           caller keeps its own), disposing drops them all, then the stack
//   AutoX509ReferenceStack  points at certificates owned elsewhere, which must outlive it;
//                           disposing frees the stack only
//
//   PushX509, UnshiftX509   at the end, at the front (the certificate must not be null)
//   PopX509, ShiftX509      from the end, from the front: the stack's reference passes to the
//                           returned owner; an empty stack raises
//   PushX509(stack, other)  every non-null certificate of other, in its order (null: none)
//   DuplicateX509Stack      a new stack sharing the certificates (null: a new empty stack)
//   Merge(a, b)             all of a, then all of b, duplicates kept
//   MergeDistinct(a, b)     each certificate once (X509_cmp), in X509_cmp order; of equal
//                           certificates the first met (a before b) stays
//   ReplaceX509             the certificate at an index; the old one loses the stack's
//                           reference
//   AddOrReplaceCertificate appends unless an equal certificate (X509_cmp) is there; whether
//                           it appended
//   FindCertificate         by issuer name and serial; FindIssuerCertificate: the first
//                           certificate that the library's own test says issued cert. Both
//                           borrow (valid while the stack holds it) and raise when none
//   GetCertAsStrongRefAt    an owner with a reference of its own
//   PEMReadOneOrMoreX509    every PEM certificate of a stream, in order, at least one
//
// Encoded form of a stack: the DER of a [1] IMPLICIT SET OF Certificate (identifier 0xA1, a
// DER length, the certificates' encodings in ascending byte order as DER sorts a SET OF; a
// single certificate unchanged). X509StackWrittenSizeBound gives its exact size,
// WriteX509Stack writes it at a buffer's cursor (DataOverflow, writing nothing, when the
// room is smaller), ReadX509Stack appends the certificates of such an encoding at a cursor to
// a stack (the cursor is not moved; bytes after the set are ignored).
//
// Failures derive from OpenSSLError and carry no data. A failed push, pop or replace leaves
// the stack as it was; operations that push many keep what they pushed before a failure.
//
// Threads: certificates are reference counted by the library under its own lock; a stack
// is used by one thread at a time.
//
// Example:
//   AutoX509Stack chain = CreateX509Stack();
//   PushX509(chain, leaf);                        // leaf keeps its own reference too
//   AutoX509Stack both = MergeDistinct(chain, signatureCertificates);
//   X509* issuer = FindIssuerCertificate(both, leaf);

#include <openssl/x509.h>

#include "foundation/base/bytes/data.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/openssl_error.h"
#include "trust/crypto/owner.h"

namespace orv::crypto {

class CreateX509StackFailed : public OpenSSLError {};
class CreateX509ReferenceStackFailed : public OpenSSLError {};
class PushX509Failed : public OpenSSLError {};
class UnshiftX509Failed : public OpenSSLError {};
class PopX509Failed : public OpenSSLError {};
class ShiftX509Failed : public OpenSSLError {};
class ReplaceX509Failed : public OpenSSLError {};
class FindCertificateFailed : public OpenSSLError {};
class FindIssuerCertificateFailed : public OpenSSLError {};
class InvalidIndexForX509Stack : public OpenSSLError {};
class ReadX509StackFailed : public OpenSSLError {};

class AutoX509Stack : public CryptoOwner<STACK_OF(X509), AutoX509Stack> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeX509Stack(STACK_OF(X509) * stack);
  static void Dispose(STACK_OF(X509) * stack) { DisposeX509Stack(stack); }
};

class AutoX509ReferenceStack : public CryptoOwner<STACK_OF(X509), AutoX509ReferenceStack> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeX509ReferenceStack(STACK_OF(X509) * stack);
  static void Dispose(STACK_OF(X509) * stack) { DisposeX509ReferenceStack(stack); }
};

AutoX509Stack CreateX509Stack();
AutoX509ReferenceStack CreateX509ReferenceStack();

void PushX509(AutoX509Stack& stack, X509* certificate);
void UnshiftX509(AutoX509Stack& stack, X509* certificate);
AutoX509 PopX509(AutoX509Stack& stack);
AutoX509 ShiftX509(AutoX509Stack& stack);
void PushX509(AutoX509Stack& stack, const STACK_OF(X509) * other);
AutoX509Stack DuplicateX509Stack(const STACK_OF(X509) * stack);
AutoX509Stack Merge(const STACK_OF(X509) * a, const STACK_OF(X509) * b);
AutoX509Stack MergeDistinct(const STACK_OF(X509) * a, const STACK_OF(X509) * b);
void ReplaceX509(AutoX509Stack& stack, int index, X509* certificate);
bool AddOrReplaceCertificate(AutoX509Stack& stack, X509* certificate);

X509* FindCertificate(STACK_OF(X509) * stack, const X509_NAME* issuer, const ASN1_INTEGER* serial);
X509* FindIssuerCertificate(STACK_OF(X509) * stack, X509* certificate);
AutoX509 GetCertAsStrongRefAt(const STACK_OF(X509) * stack, int index);

AutoX509Stack PEMReadOneOrMoreX509(BIO* bio);

// The number of certificates; 0 for null.
int X509Count(const STACK_OF(X509) * stack);
// The certificate at an index (borrowed); null outside the stack.
X509* X509At(const STACK_OF(X509) * stack, int index);

int X509StackWrittenSizeBound(const STACK_OF(X509) * stack);
void WriteX509Stack(base::Buffer& out, const STACK_OF(X509) * stack);
void ReadX509Stack(base::ConstBuffer& in, STACK_OF(X509) * stack);

// The library's item of the encoded form (for extension methods that carry stacks).
const ASN1_ITEM* X509StackItem();

}  // namespace orv::crypto
