// PKCS#7 signatures, revocation lists and multiple-signatures records as they arrive from
// outside: decoded and then read the way the signature sets and the revocation store read
// them. The first byte chooses the kind; odd choices take the rest of the input as the
// encoding itself, even ones as edits of a well-formed template
// (fuzz/signed_content_templates.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include "trust/crypto/bio.h"
#include "trust/crypto/crl.h"
#include "trust/crypto/hash_receiver.h"
#include "trust/crypto/pkcs7.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/signed_content_templates.h"
#include "trust/signatures/indirect_revocation.h"
#include "trust/signatures/multiple_signatures.h"
#include "trust/signatures/private_extensions.h"
#include "trust/signatures/revocation_store.h"
#include "trust/signatures/signature_policy.h"

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;

namespace {

// Only a failed decode ends the reading early. Each later step that may refuse the input has its
// own catch for DebuggableException, so one refusal doesn't keep the remaining steps from running.
// An exception of another kind, or one from a call outside the try blocks, escapes to the fuzzer
// and counts as a finding.
void ReadSignature(const std::string& der) {
  const fuzz::SignedContentTemplates& t = fuzz::Templates();
  AutoPKCS7 signature;
  try {
    AutoBIO in = NewBIO(ConstData(der.data(), der.size()));
    signature = ReadPKCS7(in);
  } catch (const ReadPKCS7Failed&) {
    return;
  }
  (void)IsDetachedSignature(signature);
  STACK_OF(PKCS7_SIGNER_INFO)* signers = SignerInfos(signature);
  STACK_OF(X509)* certificates = SignatureCertificates(signature);
  // The signer stack may be null, so it is tested before its size is asked for.
  for (int i = 0; signers && i < sk_PKCS7_SIGNER_INFO_num(signers); ++i) {
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(signers, i);
    (void)Matches(signer, t.certificate);
    try {
      VerifyMultiSignatures(signers, signer, HashAlgorithmSet(NID_sha1, NID_sha256), certificates);
    } catch (const DebuggableException&) {
    }
    // Kept apart from the block above, so that a signer whose multiple signatures are refused
    // still has its extensions read.
    try {
      (void)GetORVActionAuthorization(signer, false);
      CheckORVIntendedSite(signer, U8("http://site.example/"), false);
    } catch (const DebuggableException&) {
    }
  }
  X509RevocationStore store;
  try {
    StoreRevocations(signature, certificates, store);
  } catch (const DebuggableException&) {
  }
  HashSet digests;
  // The array's size counts the string's closing zero byte; taking one off hashes the content
  // alone.
  StartReceiveAndEnd(digests(HashAlgorithmSet(NID_sha1, NID_sha256)),
                     ConstData(fuzz::kSignedContent, sizeof fuzz::kSignedContent - 1));
  SignatureSet set;
  // The set takes the signature over here, so every step that reads it directly has to come
  // earlier.
  set.Add(std::move(signature));
  set.VerifySigners(digests);
  (void)set.VerifiedSignerCount();
}

// Authorizes every indirect revocation, so the lookup in the index is never cut short by the
// policy's answer.
class Anyone : public IndirectRevocationPolicy {
 public:
  bool IndirectRevocationIsAuthorized(X509*, X509_CRL*) const override { return true; }
};

void ReadList(const std::string& der) {
  const fuzz::SignedContentTemplates& t = fuzz::Templates();
  AutoX509_CRL list = CreateX509_CRL();
  ConstBuffer in(ConstData(der.data(), der.size()));
  try {
    ReadX509_CRL(in, list);
  } catch (const ReadX509_CRLFailed&) {
    return;
  }
  (void)KeyIDExtension(list);
  AutoX509Stack supporting = GetSupportingCertificates(list);
  (void)FindIssuingCertificate(list, supporting);
  (void)ShouldReplace(list, list);
  int position = 0;
  // The position is shared by the first and next calls and carries the place in the list from one
  // to the other; an empty body ends the walk.
  for (AutoX509_CRL_INFO body = GetFirstORVIndirectRevocation(list, position); !body.IsEmpty();
       body = GetNextORVIndirectRevocation(list, position)) {
    (void)RevokesSerialNumber(body, X509_get_serialNumber(t.certificate));
    (void)KeyIDExtension(body);
  }
  IndirectRevocationIndex index;
  index.AddIndirectRevocations(list);
  (void)index.IsIndirectlyRevoked(t.certificate, Anyone());
  X509RevocationStore store;
  AutoX509Stack candidates = CreateX509Stack();
  PushX509(candidates, t.certificate);
  try {
    // A refused list is not the end: the store is still asked about the certificate afterwards.
    store.Add(list, candidates);
  } catch (const DebuggableException&) {
  }
  (void)store.IsRevoked(t.certificate, t.certificate);
}

void ReadRecord(const std::string& der) {
  AutoASN1OctetString bytes = NewASN1OctetString(ConstData(der.data(), der.size()));
  AutoPKCS7MultipleSignaturesAttribute record;
  try {
    record = DeserializePKCS7MultipleSignaturesAttribute(bytes);
  } catch (const DeserializePKCS7MultipleSignaturesAttributeFailed&) {
    return;
  }
  // What decodes encodes again; once its encoding decodes, encoding is a fixed point. (The
  // library re-encodes some odd algorithm parameters, a constructed tag 0 for one, into
  // bytes it will not decode; verification only compares records and never re-encodes them.)
  AutoASN1OctetString again;
  AutoPKCS7MultipleSignaturesAttribute twice;
  // One try covers both steps, because a record that will not encode and an encoding that will not
  // decode are both accepted outcomes.
  try {
    again = SerializePKCS7MultipleSignaturesAttribute(record);
    twice = DeserializePKCS7MultipleSignaturesAttribute(again);
  } catch (const DebuggableException&) {
    return;
  }
  // The input's own bytes are not compared, only the second encoding with the first. This last
  // encoding stands outside the try, so an exception from it is a finding.
  fuzz::CheckEqual(MakeString(AsConstData(SerializePKCS7MultipleSignaturesAttribute(twice))),
                   MakeString(AsConstData(again)), "record encoding is a fixed point");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)fuzz::Templates();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is no choice to read, and the length below would wrap around.
  if (size == 0)
    return 0;
  const fuzz::SignedContentTemplates& t = fuzz::Templates();
  // Six is even, so the choice keeps the byte's parity: 9 gives 3, a raw list, and 8 gives 2, an
  // edited one.
  std::uint8_t choice = data[0] % 6;
  const std::uint8_t* rest = data + 1;
  std::size_t length = size - 1;
  std::string raw(reinterpret_cast<const char*>(rest), length);
  switch (choice) {
    case 0:
      ReadSignature(fuzz::Edited(t.signature, rest, length));
      break;
    case 1:
      ReadSignature(raw);
      break;
    case 2:
      ReadList(fuzz::Edited(t.list, rest, length));
      break;
    case 3:
      ReadList(raw);
      break;
    case 4:
      ReadRecord(fuzz::Edited(t.record, rest, length));
      break;
    // Only choice 5 arrives here.
    default:
      ReadRecord(raw);
      break;
  }
  return 0;
}
