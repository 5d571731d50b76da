/*
 * Keeps certificates in OpenSSL stacks and converts them from PEM and to and from a DER set. An
 * AutoX509Stack holds one reference to each certificate: adding takes a new one, popping or
 * shifting hands it to the returned owner, and disposal releases the rest. An
 * AutoX509ReferenceStack frees only the stack itself, so its certificates must be kept alive
 * elsewhere. X509Count and X509At accept a null stack, which lets the copying and merging
 * functions treat null as an empty list.
 */
#include "trust/crypto/x509_stack.h"

#include <openssl/asn1t.h>
#include <openssl/pem.h>

#include <climits>
#include <set>

namespace orv::crypto {

using namespace orv::base;

// The encoded form: [1] IMPLICIT SET OF Certificate.
ASN1_ITEM_TEMPLATE(ORV_X509_SET1) = ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF | ASN1_TFLG_IMPTAG |
                                                              ASN1_TFLG_CONTEXT,
                                                          1, Certificates, X509)
    ASN1_ITEM_TEMPLATE_END(ORV_X509_SET1)

        namespace {
  // Lengths above INT_MAX are cut to it, so 3000000000 becomes 2147483647, which fits the
  // decoder's signed length.
  long CountOf(std::uint64_t length) {
    return length > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<long>(length);
  }

}  // namespace

const ASN1_ITEM* X509StackItem() {
  return ORV_X509_SET1_it();
}

void AutoX509Stack::DisposeX509Stack(STACK_OF(X509) * stack) {
  if (stack)
    sk_X509_pop_free(stack, X509_free);
}

void AutoX509ReferenceStack::DisposeX509ReferenceStack(STACK_OF(X509) * stack) {
  if (stack)
    sk_X509_free(stack);
}

AutoX509Stack CreateX509Stack() {
  STACK_OF(X509)* stack = sk_X509_new_null();
  if (!stack)
    throw CreateX509StackFailed();
  return AutoX509Stack(stack);
}

AutoX509ReferenceStack CreateX509ReferenceStack() {
  STACK_OF(X509)* stack = sk_X509_new_null();
  if (!stack)
    throw CreateX509ReferenceStackFailed();
  return AutoX509ReferenceStack(stack);
}

void PushX509(AutoX509Stack& stack, X509* certificate) {
  if (!certificate || !sk_X509_push(stack, certificate))
    throw PushX509Failed();
  // Taken only after the push succeeded, so a failed push leaves the certificate's reference count
  // as it was.
  X509_up_ref(certificate);
}

void UnshiftX509(AutoX509Stack& stack, X509* certificate) {
  if (!certificate || !sk_X509_unshift(stack, certificate))
    throw UnshiftX509Failed();
  X509_up_ref(certificate);
}

AutoX509 PopX509(AutoX509Stack& stack) {
  X509* certificate = stack.IsEmpty() ? nullptr : sk_X509_pop(stack);
  if (!certificate)
    throw PopX509Failed();
  // The stack's reference passes to the returned owner, so the count does not change.
  return AutoX509(certificate);
}

AutoX509 ShiftX509(AutoX509Stack& stack) {
  X509* certificate = stack.IsEmpty() ? nullptr : sk_X509_shift(stack);
  if (!certificate)
    throw ShiftX509Failed();
  return AutoX509(certificate);
}

void PushX509(AutoX509Stack& stack, const STACK_OF(X509) * other) {
  for (int i = 0; i < X509Count(other); ++i) {
    if (X509* certificate = X509At(other, i))
      PushX509(stack, certificate);
  }
}

AutoX509Stack DuplicateX509Stack(const STACK_OF(X509) * stack) {
  AutoX509Stack copy = CreateX509Stack();
  PushX509(copy, stack);
  return copy;
}

AutoX509Stack Merge(const STACK_OF(X509) * a, const STACK_OF(X509) * b) {
  AutoX509Stack merged = DuplicateX509Stack(a);
  PushX509(merged, b);
  return merged;
}

AutoX509Stack MergeDistinct(const STACK_OF(X509) * a, const STACK_OF(X509) * b) {
  // Ordering by X509_cmp lets the set drop equal certificates: X, Y merged with Y gives X and Y
  // once each. The result follows this order and not that of the inputs. The set holds plain
  // pointers, which stay valid because a and b keep their certificates meanwhile.
  auto before = [](X509* x, X509* y) { return X509_cmp(x, y) < 0; };
  std::set<X509*, decltype(before)> ordered(before);
  for (const STACK_OF(X509) * stack : {a, b}) {
    for (int i = 0; i < X509Count(stack); ++i) {
      if (X509* certificate = X509At(stack, i))
        ordered.insert(certificate);
    }
  }
  AutoX509Stack merged = CreateX509Stack();
  for (X509* certificate : ordered)
    PushX509(merged, certificate);
  return merged;
}

void ReplaceX509(AutoX509Stack& stack, int index, X509* certificate) {
  X509* old = X509At(stack, index);
  if (!old || !certificate || !sk_X509_set(stack, index, certificate))
    throw ReplaceX509Failed();
  // Taken before the old reference is released: if both are the same certificate, the release
  // could otherwise drop its last reference.
  X509_up_ref(certificate);
  X509_free(old);
}

// An equal certificate already in the stack gives false and leaves the stack unchanged; otherwise
// the certificate is appended and the result is true.
bool AddOrReplaceCertificate(AutoX509Stack& stack, X509* certificate) {
  for (int i = 0; i < X509Count(stack); ++i) {
    if (X509_cmp(X509At(stack, i), certificate) == 0)
      return false;
  }
  PushX509(stack, certificate);
  return true;
}

// The result is borrowed: the stack keeps its reference, so the caller must not free it.
X509* FindCertificate(STACK_OF(X509) * stack, const X509_NAME* issuer, const ASN1_INTEGER* serial) {
  X509* found = stack && issuer && serial
                    ? X509_find_by_issuer_and_serial(stack, const_cast<X509_NAME*>(issuer),
                                                     const_cast<ASN1_INTEGER*>(serial))
                    : nullptr;
  if (!found)
    throw FindCertificateFailed();
  return found;
}

// Gives the first certificate that fits as issuer by name, key identifiers and key usage; no
// signature is verified here. A self-signed certificate can be found as its own issuer. The result
// is borrowed from the stack.
X509* FindIssuerCertificate(STACK_OF(X509) * stack, X509* certificate) {
  if (stack && certificate) {
    for (int i = 0; i < X509Count(stack); ++i) {
      X509* candidate = X509At(stack, i);
      if (candidate && X509_check_issued(candidate, certificate) == X509_V_OK)
        return candidate;
    }
  }
  throw FindIssuerCertificateFailed();
}

AutoX509 GetCertAsStrongRefAt(const STACK_OF(X509) * stack, int index) {
  if (index < 0 || index >= X509Count(stack))
    throw InvalidIndexForX509Stack();
  X509* certificate = X509At(stack, index);
  if (!certificate)
    throw InvalidIndexForX509Stack();
  X509_up_ref(certificate);
  return AutoX509(certificate);
}

AutoX509Stack PEMReadOneOrMoreX509(BIO* bio) {
  AutoX509Stack stack = CreateX509Stack();
  AutoX509 first = PEMReadX509(bio);
  PushX509(stack, first);
  while (!BIO_eof(bio)) {
    AutoX509 next = PEMTryReadX509(bio);
    // An empty result ends the list without an error, and the certificates read so far are
    // returned.
    if (next.IsEmpty())
      break;
    PushX509(stack, next);
  }
  return stack;
}

int X509Count(const STACK_OF(X509) * stack) {
  return stack ? sk_X509_num(stack) : 0;
}

X509* X509At(const STACK_OF(X509) * stack, int index) {
  if (index < 0 || index >= X509Count(stack))
    return nullptr;
  return sk_X509_value(stack, index);
}

int X509StackWrittenSizeBound(const STACK_OF(X509) * stack) {
  // A null stack encodes as the empty set.
  AutoX509Stack empty;
  if (!stack) {
    empty = CreateX509Stack();
    stack = empty;
  }
  // With a null output the encoder only computes the length. The empty set takes 2 bytes, A1 00.
  return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE*>(stack), nullptr, X509StackItem());
}

void WriteX509Stack(Buffer& out, const STACK_OF(X509) * stack) {
  AutoX509Stack empty;
  if (!stack) {
    empty = CreateX509Stack();
    stack = empty;
  }
  int bound = X509StackWrittenSizeBound(stack);
  // Checked before encoding, since the encoder does not know the buffer's room; on DataOverflow
  // nothing has been written.
  if (bound <= 0 || out.RoomLength() < static_cast<std::uint64_t>(bound))
    throw DataOverflow();
  unsigned char* p = out.Position();
  // DER sorts the members of a set by their encodings, so the stack's order does not affect the
  // bytes and is not restored by reading them back.
  int written = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE*>(stack), &p, X509StackItem());
  if (written > 0)
    out.Advance(static_cast<std::uint64_t>(written));
}

void ReadX509Stack(ConstBuffer& in, STACK_OF(X509) * stack) {
  if (!stack)
    throw ReadX509StackFailed();
  const unsigned char* p = in.Position();
  // Decoding into a stack of its own leaves the caller's untouched when the bytes are malformed.
  // On success the certificates go behind those already there.
  AutoX509Stack decoded(reinterpret_cast<STACK_OF(X509)*>(
      ASN1_item_d2i(nullptr, &p, CountOf(in.RestLength()), X509StackItem())));
  if (decoded.IsEmpty())
    throw ReadX509StackFailed();
  while (sk_X509_num(decoded) > 0) {
    // The reference moves from one stack to the other without a change in count. After a failed
    // push neither stack holds the certificate, so it is freed here.
    X509* certificate = sk_X509_shift(decoded);
    if (!sk_X509_push(stack, certificate)) {
      X509_free(certificate);
      throw ReadX509StackFailed();
    }
  }
}

}  // namespace orv::crypto
