#include "trust/signatures/pkcs7_signer.h"

#include <openssl/obj_mac.h>

#include <string>

#include "trust/crypto/digest_table.h"
#include "trust/signatures/signer_info.h"
#include "trust/signatures/smime_writing.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

std::string Text(ConstData d) {
  return MakeString(d);
}

}  // namespace

DataReceiver& PKCS7Signer::operator()(DataReceiver& output, X509* certificate, EVP_PKEY* key,
                                      const UStringRef<UTF8>& digestName,
                                      STACK_OF(X509) * extraCertificates) {
  output_ = &output;
  certificate_ = certificate;
  key_ = key;
  extraCertificates_ = extraCertificates;
  digestName_ = CopiedUString<UTF8>(digestName);
  digestInput_ = &digest_(GetEVP_MD(digestName));
  return *this;
}

void PKCS7Signer::Start() {
  if (!output_)
    throw PKCS7SignerNotBound();
  structure_ = CreatePKCS7();
  SetType(structure_, NID_pkcs7_signed);
  ContentNew(structure_, NID_pkcs7_data);
  SetDetached(structure_, true);
  AddCertificate(structure_, certificate_);
  AddCertificates(structure_, extraCertificates_);
  digestInput_->Start();

  std::string boundary = Text(Boundary());
  std::string head =
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/signed; protocol=\"application/x-pkcs7-signature\"; micalg=" +
      std::string(reinterpret_cast<const char*>(digestName_.begin()), digestName_.SizeInUnits()) +
      "; boundary=\"" + boundary +
      "\"\r\n"
      "\r\n"
      "This is an S/MIME signed message\r\n"
      "\r\n--" +
      boundary + "\r\n";
  output_->Start();
  *output_ << ConstData(head.data(), head.size());
}

void PKCS7Signer::Receive(ConstData d) {
  output_->Receive(d);
  digestInput_->Receive(d);
}

void PKCS7Signer::ReceiveEnd() {
  digestInput_->ReceiveEnd();
  std::string boundary = Text(Boundary());
  std::string signatureHead = "\r\n--" + boundary +
                              "\r\n"
                              "Content-Type: application/x-pkcs7-signature; name=\"smime.p7s\"\r\n"
                              "Content-Transfer-Encoding: base64\r\n"
                              "Content-Disposition: attachment; filename=\"smime.p7s\"\r\n"
                              "\r\n";
  *output_ << ConstData(signatureHead.data(), signatureHead.size());
  OpenSSLUtility::AddSignerInfo(structure_, certificate_, key_, digest_.Value(),
                                digest_.Algorithm(), U8(""));
  OpenSSLUtility::WriteBase64(*output_, structure_);
  std::string closing = "\r\n--" + boundary + "--\r\n";
  *output_ << ConstData(closing.data(), closing.size());
  output_->ReceiveEnd();
}

}  // namespace orv::signatures
