#pragma once

// Well-formed signed content that the fuzz targets of signed content start from: a key and a
// self-signed certificate, a revocation list carrying supporting certificates and an indirect
// revocation body, a detached PKCS#7 signature (with a multiple-signatures attribute and the
// list), a revocation store encoding of two lists, and an S/MIME multipart/signed message
// whose signature (made the same way, without the attribute) verifies over its signed part. Made
// once, by the system's own crypto code, so that no opaque seed has to be kept; an input then edits
// a template (Edited) or stands for itself.

#include <openssl/obj_mac.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/text/encoding_cast.h"
#include "trust/crypto/crl.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/pkcs7.h"
#include "trust/crypto/small_asn1.h"
#include "trust/crypto/startup.h"
#include "trust/crypto/x509_name.h"
#include "trust/crypto/x509_stack.h"
#include "trust/signatures/multiple_signatures.h"
#include "trust/signatures/private_extensions.h"

namespace fuzz {

inline const char kSignedContent[] = "Content the templates sign.\n";
// The signed part of the template message, as it is digested: its lines joined by CR LF.
inline const char kSignedMessageContent[] = "Content the templates sign.\r\n";

struct SignedContentTemplates {
  orv::crypto::AutoEVP_PKEY key;
  orv::crypto::AutoX509 certificate;
  std::string list;       // DER of a revocation list
  std::string signature;  // DER of a detached PKCS#7 signature
  std::string store;      // a revocation store's encoding
  std::string record;     // DER of a multiple-signatures record
  std::string message;    // a multipart/signed message
};

inline orv::crypto::AutoX509_NAME TemplateName(const char* commonName) {
  orv::crypto::AutoX509_NAME name = orv::crypto::CreateX509_NAME();
  AddEntry(name, NID_commonName,
           EncodingCast<orv::base::UStringRef<orv::base::USAscii>>(
               orv::base::ConstData(commonName, std::strlen(commonName))),
           0);
  return name;
}

inline orv::crypto::AutoX509_CRL TemplateList(const SignedContentTemplates& t, long serial,
                                              long lastUpdate) {
  orv::crypto::AutoX509_CRL list = orv::crypto::CreateX509_CRL();
  X509_CRL_set_version(list, 1);
  SetIssuerName(list, X509_get_subject_name(t.certificate));
  orv::crypto::AutoASN1UTCTime when = orv::crypto::NewASN1UTCTime(lastUpdate);
  SetLastUpdate(list, when);
  orv::crypto::AutoX509_REVOKED entry(X509_REVOKED_new());
  orv::crypto::AutoASN1Integer number = orv::crypto::NewASN1Integer(serial);
  X509_REVOKED_set_serialNumber(entry, number);
  X509_REVOKED_set_revocationDate(entry, when);
  AddX509_REVOKED(list, entry);
  return list;
}

inline const SignedContentTemplates& Templates() {
  static const SignedContentTemplates templates = [] {
    orv::crypto::InitializeOpenSSL(false);
    SignedContentTemplates t;
    t.key = orv::crypto::CreatePrivateKey(1024);
    t.certificate = orv::crypto::CreateX509();
    SetVersion(t.certificate, 2);
    orv::crypto::AutoASN1Integer serial = orv::crypto::NewASN1Integer(7);
    SetSerialNumber(t.certificate, serial);
    orv::crypto::AutoX509_NAME name = TemplateName("Fuzz Issuer");
    SetSubjectName(t.certificate, name);
    SetIssuerName(t.certificate, name);
    orv::crypto::AutoASN1UTCTime from = orv::crypto::NewASN1UTCTime(-3600);
    orv::crypto::AutoASN1UTCTime to = orv::crypto::NewASN1UTCTime(86400);
    SetNotBefore(t.certificate, from);
    SetNotAfter(t.certificate, to);
    SetPublicKey(t.certificate, t.key);
    Sign(t.certificate, t.key, orv::crypto::SHA256());

    orv::crypto::AutoX509Stack certificates = orv::crypto::CreateX509Stack();
    PushX509(certificates, t.certificate);
    orv::crypto::AutoX509_CRL inner = TemplateList(t, 9, -60);
    Sign(inner, t.key, orv::crypto::SHA256());
    orv::crypto::AutoX509_CRL list = TemplateList(t, 7, 0);
    orv::signatures::AddSupportingCertificatesExtension(list, certificates);
    AddORVIndirectRevocationExtension(list, orv::signatures::BodyOf(inner));
    Sign(list, t.key, orv::crypto::SHA256());
    std::string der(X509_CRLWrittenSizeBound(list), '\0');
    orv::base::Buffer out(orv::base::Data(der.data(), der.size()));
    WriteX509_CRL(out, list);
    t.list = der;

    orv::crypto::AutoX509_CRLStack both = orv::crypto::CreateX509_CRLStack();
    AddX509_CRL(both, DuplicateX509_CRL(list));
    AddX509_CRL(both, inner);
    t.store = WriteX509_CRLStackString(both);

    // With a multiple-signatures record (which stands for no real second signer, so the
    // check of it fails) or without one.
    auto sign = [&](orv::base::ConstData content, bool withRecord) {
      orv::signatures::AutoX509AttributeStack attributes =
          orv::signatures::MakeSignatureAttributeStack(orv::crypto::HashData(content, NID_sha256),
                                                       NID_pkcs7_data,
                                                       orv::crypto::NewASN1UTCTime(0));
      if (withRecord) {
        orv::signatures::AutoPKCS7MultipleSignaturesAttribute record =
            orv::signatures::NewPKCS7MultipleSignaturesAttribute(
                orv::crypto::HashData(content, NID_sha1), NID_sha1, EVP_PKEY_RSA);
        t.record =
            orv::base::MakeString(AsConstData(SerializePKCS7MultipleSignaturesAttribute(record)));
        AddAttribute(attributes, MakeX509Attribute(record));
      }
      orv::crypto::AutoPKCS7 signature = orv::crypto::CreatePKCS7();
      SetType(signature, NID_pkcs7_signed);
      ContentNew(signature, NID_pkcs7_data);
      SetDetached(signature, true);
      AddCertificate(signature, t.certificate);
      AddRevocationList(signature, list);
      orv::crypto::AutoPKCS7SignerInfo signer =
          SignAttributeStack(attributes, t.certificate, t.key, orv::crypto::SHA256());
      AddSigner(signature, signer);
      return WritePKCS7(signature);
    };
    std::string messageSignature =
        sign(orv::base::ConstData(kSignedMessageContent, sizeof kSignedMessageContent - 1), false);
    t.signature = sign(orv::base::ConstData(kSignedContent, sizeof kSignedContent - 1), true);
    std::string base64 =
        Base64Encode(orv::base::ConstData(messageSignature.data(), messageSignature.size()));
    t.message =
        "MIME-Version: 1.0\n"
        "Content-Type: multipart/signed; protocol=\"application/x-pkcs7-signature\"; "
        "micalg=\"sha-256\"; boundary=\"----B0\"\n"
        "\n"
        "------B0\n"
        "Content the templates sign.\n"
        "\n"
        "------B0\n"
        "Content-Type: application/x-pkcs7-signature; name=\"smime.p7s\"\n"
        "Content-Transfer-Encoding: base64\n"
        "\n";
    for (std::size_t i = 0; i < base64.size(); i += 64)
      t.message += base64.substr(i, 64) + "\n";
    t.message += "\n------B0--\n";
    return t;
  }();
  return templates;
}

// The template edited by the input: each group of three bytes flips the bits of its third
// byte into the template at the position its first two name (modulo the length).
inline std::string Edited(const std::string& base, const std::uint8_t* data, std::size_t size) {
  std::string edited = base;
  if (edited.empty())
    return edited;
  for (std::size_t i = 0; i + 3 <= size; i += 3) {
    std::size_t at = (std::size_t(data[i]) | std::size_t(data[i + 1]) << 8) % edited.size();
    edited[at] = static_cast<char>(static_cast<unsigned char>(edited[at]) ^ data[i + 2]);
  }
  return edited;
}

}  // namespace fuzz
