#include "trust/signatures/signer_info.h"

#include <openssl/obj_mac.h>

#include <algorithm>

#include "foundation/base/errors/exception_pl.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/small_asn1.h"
#include "trust/crypto/startup.h"
#include "trust/crypto/x509_stack.h"
#include "trust/signatures/private_extensions.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace OpenSSLUtility {

namespace {

// Content type, signing time, message digest and, for a site, the intended site.
AutoX509AttributeStack MakeAttributes(const OpenSSLHashValue& contentDigest,
                                      const UStringRef<UTF8>& site) {
  AutoX509AttributeStack attributes =
      MakeSignatureAttributeStack(contentDigest, NID_pkcs7_data, NewASN1UTCTimeNow());
  if (site.SizeInUnits() > 0)
    AddAttribute(attributes, MakeIntendedSiteAttribute(site));
  return attributes;
}

}  // namespace

bool CheckSigningCertsForPublicKey(const SignerList& signers) {
  for (const SignerEntry& signer : signers) {
    if (GetPublicKey(signer.first).IsEmpty())
      return false;
  }
  return true;
}

HashAlgorithmSet CollectHashAlgorithms(const SignerList& signers) {
  HashAlgorithmSet all;
  for (const SignerEntry& signer : signers)
    all |= signer.second;
  return all;
}

AttributeStackAndHash CreateAndHashSIAttributeStack(int algorithm, X509* certificate,
                                                    const OpenSSLHashValue& contentDigest,
                                                    HashAlgorithmSet algorithms,
                                                    const UStringRef<UTF8>& site) {
  AttributeStackAndHash entry;
  entry.algorithm = algorithm;
  entry.certificate = certificate;
  entry.attributes = MakeAttributes(contentDigest, site);
  algorithms.Erase(algorithm);
  entry.hashes = std::make_shared<HashSet>();
  HashAttributesForMultiSignature(entry.attributes, *entry.hashes, algorithms);
  return entry;
}

std::vector<AttributeStackAndHash> BuildSignerInfoList(const SignerList& signers,
                                                       const HashSet& digests,
                                                       const UStringRef<UTF8>& site) {
  std::vector<AttributeStackAndHash> list;
  for (const SignerEntry& signer : signers) {
    HashAlgorithmSet narrowed = signer.second;
    narrowed &= digests.Algorithms();
    for (int algorithm : narrowed) {
      const OpenSSLHashReceiver* digest = digests.Get(algorithm);
      list.push_back(
          CreateAndHashSIAttributeStack(algorithm, signer.first, digest->Value(), narrowed, site));
    }
  }
  return list;
}

void AddSignerInfos(PKCS7* structure, EVP_PKEY* key, const SignerList& signers,
                    const HashSet& digests, const UStringRef<UTF8>& site) {
  std::vector<AttributeStackAndHash> list = BuildSignerInfoList(signers, digests, site);
  int keyType = EVP_PKEY_get_base_id(key);
  for (AttributeStackAndHash& p : list) {
    AutoX509AttributeStack attributes = p.attributes;
    for (const AttributeStackAndHash& q : list) {
      if (&q == &p)
        continue;
      const OpenSSLHashReceiver* ofSister = q.hashes->Get(p.algorithm);
      if (!ofSister)
        continue;
      AutoPKCS7MultipleSignaturesAttribute record =
          NewPKCS7MultipleSignaturesAttribute(ofSister->Value(), q.algorithm, keyType);
      AddAttribute(attributes, MakeX509Attribute(record));
    }
    AutoPKCS7SignerInfo signer =
        SignAttributeStack(attributes, p.certificate, key, GetEVP_MD(p.algorithm));
    AddSigner(structure, signer);
  }
}

void AddSignerInfo(PKCS7* structure, X509* certificate, EVP_PKEY* key,
                   const OpenSSLHashValue& contentDigest, const EVP_MD* digest,
                   const UStringRef<UTF8>& site) {
  AutoPKCS7SignerInfo signer =
      SignAttributeStack(MakeAttributes(contentDigest, site), certificate, key, digest);
  AddSigner(structure, signer);
}

AutoPKCS7 Sign(SignerList signers, EVP_PKEY* key, const HashSet& digests,
               STACK_OF(X509) * extraCertificates, const UStringRef<UTF8>& site,
               bool omitCertificates) {
  CheckOpenSSLInitialized();
  if (!CheckSigningCertsForPublicKey(signers))
    throw ExceptionPL(U8("Could not find public keys in signing certificate."));
  AutoPKCS7 structure = CreatePKCS7();
  SetType(structure, NID_pkcs7_signed);
  ContentNew(structure, NID_pkcs7_data);
  SetDetached(structure, true);
  AddSignerInfos(structure, key, signers, digests, site);
  if (!omitCertificates) {
    AutoX509Stack signing = CreateX509Stack();
    for (const SignerEntry& signer : signers)
      AddOrReplaceCertificate(signing, signer.first);
    AddCertificates(structure, signing);
    AddCertificates(structure, extraCertificates);
  }
  return structure;
}

AutoPKCS7 Sign(X509* certificate, EVP_PKEY* key, const HashSet& digests,
               STACK_OF(X509) * extraCertificates, const UStringRef<UTF8>& site,
               bool omitCertificates) {
  return Sign(SignerList{{certificate, digests.Algorithms()}}, key, digests, extraCertificates,
              site, omitCertificates);
}

}  // namespace OpenSSLUtility

HashAlgorithmSet GetHashAlgorithmSet(const UStringRef<UTF8>& name) {
  static const unsigned char all[] = {'a', 'l', 'l'};
  if (name.SizeInUnits() == sizeof all && std::equal(all, all + sizeof all, name.begin()))
    return HashAlgorithmSet(NID_sha1, NID_sha256);
  return HashAlgorithmSet(LookupHashAlgorithmNID(name));
}

}  // namespace orv::signatures
