#include "trust/crypto/pkcs7.h"

#include <openssl/obj_mac.h>

#include "foundation/base/errors/caught_exception.h"
#include "foundation/base/text/text_receivers.h"
#include "trust/crypto/x509_name.h"
#include "trust/crypto/x509_stack.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

const ExceptionCopierRegistration<PKCS7SignatureVerifyFailed> verifyFailedCopier;

int TypeOf(const PKCS7* structure) {
  return structure && structure->type ? OBJ_obj2nid(structure->type) : NID_undef;
}

}  // namespace

void AutoPKCS7::DisposePKCS7(PKCS7* structure) {
  if (structure)
    PKCS7_free(structure);
}

void AutoPKCS7SignerInfo::DisposePKCS7SignerInfo(PKCS7_SIGNER_INFO* signer) {
  if (signer)
    PKCS7_SIGNER_INFO_free(signer);
}

AutoPKCS7 CreatePKCS7() {
  PKCS7* structure = PKCS7_new();
  if (!structure)
    throw CreatePKCS7Failed();
  return AutoPKCS7(structure);
}

void SetType(PKCS7* structure, int nid) {
  if (!PKCS7_set_type(structure, nid))
    throw PKCS7SetTypeFailed();
}

void ContentNew(PKCS7* structure, int nid) {
  if (!PKCS7_content_new(structure, nid))
    throw PKCS7ContentNewFailed();
}

AutoPKCS7 DuplicatePKCS7(PKCS7* structure) {
  PKCS7* copy = structure ? PKCS7_dup(structure) : nullptr;
  if (!copy)
    throw DuplicatePKCS7Failed();
  return AutoPKCS7(copy);
}

void SetDetached(PKCS7* structure, bool detached) {
  PKCS7_ctrl(structure, PKCS7_OP_SET_DETACHED_SIGNATURE, detached ? 1 : 0, nullptr);
}

void SetCipher(PKCS7* structure, const EVP_CIPHER* cipher) {
  if (!PKCS7_set_cipher(structure, cipher))
    throw PKCS7SetCipherFailed();
}

void AddRecipient(PKCS7* structure, X509* certificate) {
  if (!PKCS7_add_recipient(structure, certificate))
    throw PKCS7AddRecipientFailed();
}

void AddRecipients(PKCS7* structure, const STACK_OF(X509) * certificates) {
  for (int i = 0; i < X509Count(certificates); ++i)
    AddRecipient(structure, X509At(certificates, i));
}

void AddCertificate(PKCS7* structure, X509* certificate) {
  if (!PKCS7_add_certificate(structure, certificate))
    throw PKCS7AddCertificateFailed();
}

void AddCertificates(PKCS7* structure, const STACK_OF(X509) * certificates) {
  for (int i = 0; i < X509Count(certificates); ++i)
    AddCertificate(structure, X509At(certificates, i));
}

void AddRevocationList(PKCS7* structure, X509_CRL* list) {
  if (!PKCS7_add_crl(structure, list))
    throw PKCS7AddRevocationListFailed();
}

void AddRevocationLists(PKCS7* structure, const STACK_OF(X509_CRL) * lists) {
  for (int i = 0; lists && i < sk_X509_CRL_num(lists); ++i)
    AddRevocationList(structure, sk_X509_CRL_value(lists, i));
}

void AddSigner(PKCS7* structure, AutoPKCS7SignerInfo& signer) {
  if (!PKCS7_add_signer(structure, signer))
    throw PKCS7AddSignerFailed();
  signer.Release();
}

PKCS7_SIGNED* GetSigned(const PKCS7* structure) {
  if (TypeOf(structure) != NID_pkcs7_signed || !structure->d.sign)
    throw WrongPKCS7Type();
  return structure->d.sign;
}

PKCS7_ENVELOPE* GetEnveloped(const PKCS7* structure) {
  if (TypeOf(structure) != NID_pkcs7_enveloped || !structure->d.enveloped)
    throw WrongPKCS7Type();
  return structure->d.enveloped;
}

STACK_OF(X509) * SignatureCertificates(const PKCS7* structure) {
  if (TypeOf(structure) != NID_pkcs7_signed || !structure->d.sign)
    return nullptr;
  return structure->d.sign->cert;
}

STACK_OF(X509_CRL) * SignatureRevocationLists(const PKCS7* structure) {
  if (TypeOf(structure) != NID_pkcs7_signed || !structure->d.sign)
    return nullptr;
  return structure->d.sign->crl;
}

STACK_OF(PKCS7_SIGNER_INFO) * SignerInfos(const PKCS7* structure) {
  if (TypeOf(structure) != NID_pkcs7_signed || !structure->d.sign)
    return nullptr;
  return structure->d.sign->signer_info;
}

bool IsDetachedSignature(PKCS7* structure) {
  return TypeOf(structure) == NID_pkcs7_signed && structure->d.sign &&
         PKCS7_ctrl(structure, PKCS7_OP_GET_DETACHED_SIGNATURE, 0, nullptr) != 0;
}

AutoX509ReferenceStack GetSigners(PKCS7* structure, STACK_OF(X509) * extra) {
  return AutoX509ReferenceStack(PKCS7_get0_signers(structure, extra, 0));
}

bool Matches(const PKCS7_SIGNER_INFO* signer, X509* certificate) {
  if (!signer || !signer->issuer_and_serial || !signer->issuer_and_serial->issuer ||
      !signer->issuer_and_serial->serial || !certificate)
    return false;
  const X509_NAME* issuer = X509_get_issuer_name(certificate);
  const ASN1_INTEGER* serial = X509_get_serialNumber(certificate);
  if (!issuer || !serial)
    return false;
  return ASN1_INTEGER_cmp(signer->issuer_and_serial->serial, serial) == 0 &&
         SameX509Name(signer->issuer_and_serial->issuer, issuer);
}

AutoPKCS7 ReadPKCS7(BIO* bio) {
  PKCS7* structure = d2i_PKCS7_bio(bio, nullptr);
  if (!structure)
    throw ReadPKCS7Failed();
  return AutoPKCS7(structure);
}

void WritePKCS7(BIO* bio, const PKCS7* structure) {
  if (!i2d_PKCS7_bio(bio, structure))
    throw WritePKCS7Failed();
}

std::string WritePKCS7(const PKCS7* structure) {
  std::string bytes;
  StringReceiver collector(bytes);
  collector.Start();
  {
    AutoBIO stream = NewWritingBIO(collector);
    WritePKCS7(stream, structure);
  }
  collector.ReceiveEnd();
  return bytes;
}

AutoBIODeque PKCS7DataInit(PKCS7* structure, DataWriter& writer) {
  AutoBIO sink = NewWritingBIO(writer);
  BIO* head = PKCS7_dataInit(structure, sink);
  if (!head)
    throw PKCS7DataInitFailed();
  sink.Release();
  return AutoBIODeque(head);
}

AutoBIODeque PKCS7DataDecode(PKCS7* structure, EVP_PKEY* key, DataReader& reader,
                             X509* certificate) {
  AutoBIO source = NewReadingBIO(reader);
  BIO* head = PKCS7_dataDecode(structure, key, source, certificate);
  if (!head)
    throw PKCS7DataDecodeFailed();
  source.Release();
  return AutoBIODeque(head);
}

void SignatureVerify(BIO* digestStream, PKCS7* structure, PKCS7_SIGNER_INFO* signer,
                     X509* certificate) {
  if (PKCS7_signatureVerify(digestStream, structure, signer, certificate) < 1)
    throw PKCS7SignatureVerifyFailed();
}

}  // namespace orv::crypto
