/*
 * Wraps OpenSSL's revocation lists and stacks of them in owning handles, and covers building,
 * signing, finding the issuer and DER in both directions. Functions that build or change a list
 * throw when OpenSSL refuses, while IsSignedBy and FindIssuingCertificate answer false or null. A
 * list is filled and sorted before Sign, because the signature covers its content. A stack owns
 * its lists: adding takes a list out of its handle, and removing hands it back in a new one.
 */
#include "trust/crypto/crl.h"

#include <openssl/asn1t.h>
#include <openssl/obj_mac.h>
#include <openssl/x509v3.h>

#include <climits>

#include "foundation/base/time/instant.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/small_asn1.h"
#include "trust/crypto/x509_name.h"
#include "trust/crypto/x509_stack.h"

namespace orv::crypto {

using namespace orv::base;

// The stack encoding: [1] IMPLICIT SET OF CertificateList.
ASN1_ITEM_TEMPLATE(ORV_X509_CRL_SET1) = ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF | ASN1_TFLG_IMPTAG |
                                                                  ASN1_TFLG_CONTEXT,
                                                              1, RevocationLists, X509_CRL)
    ASN1_ITEM_TEMPLATE_END(ORV_X509_CRL_SET1)

        namespace {
  // OpenSSL's decoders take a long, which has 32 bits on some platforms. A length of 5000000000 is
  // capped at 2147483647 instead of wrapping to a wrong or negative value.
  long CountOf(std::uint64_t length) {
    return length > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<long>(length);
  }

  // A null stack encodes as the empty set.
  class StackOrEmpty {
   public:
    // A given stack is borrowed and must outlive this object; the substitute for null is owned by
    // empty_ and lives as long as the object does.
    explicit StackOrEmpty(const STACK_OF(X509_CRL) * stack) : stack_(stack) {
      if (!stack_) {
        empty_ = CreateX509_CRLStack();
        stack_ = empty_;
      }
    }
    const ASN1_VALUE* Value() const { return reinterpret_cast<const ASN1_VALUE*>(stack_); }

   private:
    AutoX509_CRLStack empty_;
    const STACK_OF(X509_CRL) * stack_;
  };

}  // namespace

void AutoX509_CRL::DisposeX509_CRL(X509_CRL* list) {
  if (list)
    X509_CRL_free(list);
}

void AutoX509_CRLStack::DisposeX509_CRLStack(STACK_OF(X509_CRL) * stack) {
  // Frees the lists along with the stack, so a pointer obtained from X509_CRLAt dies with it.
  if (stack)
    sk_X509_CRL_pop_free(stack, X509_CRL_free);
}

void AutoX509_REVOKED::DisposeX509_REVOKED(X509_REVOKED* entry) {
  if (entry)
    X509_REVOKED_free(entry);
}

AutoX509_CRL CreateX509_CRL() {
  X509_CRL* list = X509_CRL_new();
  if (!list)
    throw CreateX509_CRL_Failed();
  return AutoX509_CRL(list);
}

AutoX509_CRL DuplicateX509_CRL(const X509_CRL* list) {
  // Null input and a failed copy end in the same exception.
  X509_CRL* copy = list ? X509_CRL_dup(list) : nullptr;
  if (!copy)
    throw DuplicateX509_CRL_Failed();
  return AutoX509_CRL(copy);
}

void SetIssuerName(X509_CRL* list, const X509_NAME* name) {
  if (!X509_CRL_set_issuer_name(list, name))
    throw SetCRLIssuerName_Failed();
}

void SetLastUpdate(X509_CRL* list, const ASN1_TIME* time) {
  // OpenSSL stores a copy, so the caller keeps ownership of the time.
  if (!X509_CRL_set1_lastUpdate(list, time))
    throw SetCRLLastUpdate_Failed();
}

AutoAuthorityKeyID KeyIDExtension(const X509_CRL* list) {
  if (!list)
    return AutoAuthorityKeyID();
  // Returns a newly decoded object that the handle frees. It is empty if the extension is absent,
  // cannot be decoded or occurs more than once.
  return AutoAuthorityKeyID(static_cast<AUTHORITY_KEYID*>(
      X509_CRL_get_ext_d2i(list, NID_authority_key_identifier, nullptr, nullptr)));
}

void AddExtension(X509_CRL* list, X509_EXTENSION* extension) {
  // -1 appends at the end. The list stores a copy, so the caller still owns the extension.
  if (!X509_CRL_add_ext(list, extension, -1))
    throw AddCRLExtension_Failed();
}

void DeleteExtensionsByNID(X509_CRL* list, int nid) {
  const ASN1_OBJECT* kind = OBJ_nid2obj(nid);
  if (!kind)
    throw DeleteCRLExtensionsByNID_Failed();
  // Runs from the end because a deletion moves later extensions down by one. Going forward with
  // matches at 0 and 1, deleting 0 would move the second match to 0 and the loop would miss it.
  for (int i = X509_CRL_get_ext_count(list); i-- > 0;) {
    if (OBJ_cmp(X509_EXTENSION_get_object(X509_CRL_get_ext(list, i)), kind) == 0)
      X509_EXTENSION_free(X509_CRL_delete_ext(list, i));
  }
}

void AddX509_REVOKED(X509_CRL* list, AutoX509_REVOKED& entry) {
  // On success the list owns the entry, so the handle lets go of it below. On failure the handle
  // still owns it.
  if (!X509_CRL_add0_revoked(list, entry))
    throw AddX509_REVOKED_Failed();
  entry.Release();
}

void Sort(X509_CRL* list) {
  // Orders the entries by serial number. That can change the signed content, so it belongs before
  // Sign.
  if (!X509_CRL_sort(list))
    throw SortCRL_Failed();
}

void Sign(X509_CRL* list, EVP_PKEY* key, const EVP_MD* digest) {
  if (!X509_CRL_sign(list, key, digest))
    throw SignCRL_Failed();
}

bool IsSignedBy(X509_CRL* list, EVP_PKEY* key) {
  // Verification returns 1, 0 or a negative error; an error counts as not signed.
  return list && key && X509_CRL_verify(list, key) > 0;
}

// Filters by name, then by key identifier, and lets the signature decide, so certificates that
// share a name but not a key are told apart. The result points into the given stack and is not
// owned by the caller.
X509* FindIssuingCertificate(X509_CRL* list, const STACK_OF(X509) * certificates) {
  if (!list)
    return nullptr;
  const X509_NAME* issuer = X509_CRL_get_issuer(list);
  AutoAuthorityKeyID identifier = KeyIDExtension(list);
  // Points into identifier, which has to live through the loop. It is also null when the extension
  // names the issuer without a key identifier.
  const ASN1_OCTET_STRING* keyId = identifier.IsEmpty() ? nullptr : identifier->keyid;
  for (int i = 0; i < X509Count(certificates); ++i) {
    X509* candidate = X509At(certificates, i);
    try {
      if (!candidate || !SameX509Name(X509_get_subject_name(candidate), issuer))
        continue;
      if (keyId) {
        CacheExtensions(candidate);
        const ASN1_OCTET_STRING* subjectKeyId = X509_get0_subject_key_id(candidate);
        // Only a differing identifier rules a candidate out; one without an identifier goes on to
        // the signature check.
        if (subjectKeyId && ASN1_OCTET_STRING_cmp(subjectKeyId, keyId) != 0)
          continue;
      }
      AutoEVP_PKEY key = GetPublicKey(candidate);
      if (IsSignedBy(list, key))
        return candidate;
    } catch (...) {
      // A candidate that cannot be checked is not the issuer; the next one may be.
    }
  }
  return nullptr;
}

// True if the first list is strictly newer. Equal times give false, an unreadable first time gives
// false, and a readable first time wins over an unreadable second one.
bool ShouldReplace(const X509_CRL* first, const X509_CRL* second) {
  Instant firstTime;
  try {
    firstTime = Instant(ReadASN1_TIME(X509_CRL_get0_lastUpdate(first)));
  } catch (...) {
    return false;
  }
  Instant secondTime;
  try {
    secondTime = Instant(ReadASN1_TIME(X509_CRL_get0_lastUpdate(second)));
  } catch (...) {
    return true;
  }
  return secondTime < firstTime;
}

unsigned X509_CRLWrittenSizeBound(const X509_CRL* list) {
  // With a null output, i2d only computes the length.
  int length = i2d_X509_CRL(list, nullptr);
  return length > 0 ? static_cast<unsigned>(length) : 0;
}

void WriteX509_CRL(Buffer& out, const X509_CRL* list) {
  unsigned bound = X509_CRLWrittenSizeBound(list);
  // i2d writes without knowing where the buffer ends, so the room has to be checked first.
  if (out.RoomLength() < bound)
    throw DataOverflow();
  unsigned char* p = out.Position();
  int written = i2d_X509_CRL(list, &p);
  if (written > 0)
    out.Advance(static_cast<std::uint64_t>(written));
}

void ReadX509_CRL(ConstBuffer& in, AutoX509_CRL& list) {
  const unsigned char* p = in.Position();
  X509_CRL* decoded = d2i_X509_CRL(nullptr, &p, CountOf(in.RestLength()));
  if (!decoded)
    throw ReadX509_CRLFailed();
  // Reached only after a successful decode; on failure the handle keeps its old list.
  list.Reset(decoded);
}

AutoX509_CRLStack CreateX509_CRLStack() {
  STACK_OF(X509_CRL)* stack = sk_X509_CRL_new_null();
  if (!stack)
    throw CreateX509_CRLStackFailed();
  return AutoX509_CRLStack(stack);
}

AutoX509_CRLStack DuplicateX509_CRLStack(const STACK_OF(X509_CRL) * stack) {
  AutoX509_CRLStack copy = CreateX509_CRLStack();
  // Null has a count of 0 and so yields an empty stack.
  for (int i = 0; i < X509_CRLCount(stack); ++i)
    AddX509_CRL(copy, DuplicateX509_CRL(X509_CRLAt(stack, i)));
  return copy;
}

void AddX509_CRL(AutoX509_CRLStack& stack, AutoX509_CRL& list) {
  // On any of these failures the list stays with its handle.
  if (stack.IsEmpty() || !list.Get() || !sk_X509_CRL_push(stack, list))
    throw AddX509_CRLFailed();
  list.Release();
}

void AddX509_CRL(AutoX509_CRLStack& stack, AutoX509_CRL&& list) {
  // The named parameter is an lvalue here, so this calls the overload above and not itself.
  AddX509_CRL(stack, list);
}

AutoX509_CRL RemoveX509_CRL(AutoX509_CRLStack& stack, X509_CRL* list) {
  // Searches by pointer, so an equal copy of a list is not found.
  X509_CRL* removed = stack.IsEmpty() ? nullptr : sk_X509_CRL_delete_ptr(stack, list);
  if (!removed)
    throw RemoveX509_CRLFailed();
  return AutoX509_CRL(removed);
}

int X509_CRLCount(const STACK_OF(X509_CRL) * stack) {
  return stack ? sk_X509_CRL_num(stack) : 0;
}

X509_CRL* X509_CRLAt(const STACK_OF(X509_CRL) * stack, int index) {
  // Null has a count of 0, so every index into it is out of range.
  if (index < 0 || index >= X509_CRLCount(stack))
    return nullptr;
  return sk_X509_CRL_value(stack, index);
}

unsigned X509_CRLStackWrittenSizeBound(const STACK_OF(X509_CRL) * stack) {
  StackOrEmpty value(stack);
  int length = ASN1_item_i2d(value.Value(), nullptr, ORV_X509_CRL_SET1_it());
  return length > 0 ? static_cast<unsigned>(length) : 0;
}

void WriteX509_CRLStack(Buffer& out, const STACK_OF(X509_CRL) * stack) {
  StackOrEmpty value(stack);
  unsigned bound = X509_CRLStackWrittenSizeBound(stack);
  // Even the empty set takes two bytes, tag and length, so 0 can only mean that encoding failed.
  if (bound == 0)
    throw WriteX509_CRLStackFailed();
  if (out.RoomLength() < bound)
    throw DataOverflow();
  unsigned char* p = out.Position();
  int written = ASN1_item_i2d(value.Value(), &p, ORV_X509_CRL_SET1_it());
  if (written <= 0)
    throw WriteX509_CRLStackFailed();
  out.Advance(static_cast<std::uint64_t>(written));
}

std::string WriteX509_CRLStackString(const STACK_OF(X509_CRL) * stack) {
  // Null gives an empty string here, whereas WriteX509_CRLStack encodes it as an empty set.
  if (!stack)
    return std::string();
  std::string bytes(X509_CRLStackWrittenSizeBound(stack), '\0');
  Buffer out(Data(bytes.data(), bytes.size()));
  WriteX509_CRLStack(out, stack);
  return bytes;
}

void ReadX509_CRLStack(ConstBuffer& in, STACK_OF(X509_CRL) * stack) {
  if (!stack)
    throw ReadX509_CRLStackFailed();
  const unsigned char* p = in.Position();
  // Decodes into a stack of its own, so malformed input leaves the caller's stack as it was.
  AutoX509_CRLStack decoded(reinterpret_cast<STACK_OF(X509_CRL)*>(
      ASN1_item_d2i(nullptr, &p, CountOf(in.RestLength()), ORV_X509_CRL_SET1_it())));
  if (decoded.IsEmpty())
    throw ReadX509_CRLStackFailed();
  while (sk_X509_CRL_num(decoded) > 0) {
    // Taking from the front keeps the order; the lists are appended to what the target already
    // holds.
    X509_CRL* list = sk_X509_CRL_shift(decoded);
    if (!sk_X509_CRL_push(stack, list)) {
      // After a failed push the list belongs to neither stack and has to be freed here. Lists
      // moved earlier stay in the target.
      X509_CRL_free(list);
      throw ReadX509_CRLStackFailed();
    }
  }
}

}  // namespace orv::crypto
