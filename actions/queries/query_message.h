#pragma once
// The signed query message and who may sign it.
//
// A query comes from the relay as one S/MIME signed message:
//
//   content-type: multipart/signed; protocol="application/pkcs7-signature"; micalg=...;
//                 boundary=...
//
//   --outer boundary
//   query-id: 42                         (decimal, exactly the notified id)
//   query-issuer-name: alice             (the last occurrence wins, as for the next three)
//   query-issuer-ismo: 1                 ("1": a master operator)
//   query-context-islc: 1                ("1": evaluate in the agent's own context)
//   x-applicable-when: true              (one clause per field, in order)
//   content-type: multipart/digest; boundary="q"
//
//   --q
//   content-type: application/x-velkor-devuvazi-property-reference
//
//   names of processes                   (one question per part; line breaks become CR LF)
//   --q--
//   --outer boundary
//   (the detached PKCS#7 signature)
//
// Field names are matched in any case; other fields are ignored.
//
// FastQuestionSignaturePolicy: trusts what signed the action-site masthead (the file-list
// keys, exchange/filelist/signature_policy.h, certificate dates ignored); a signer whose
// action-authorization attribute is the boolean false is refused (absent passes); its
// chain must be allowed to publish to the site (CheckCertificateAuthorizedToPublish) and
// hold exactly four certificates: an operator under the site owner. The owner itself (three
// certificates) does not issue queries.
//
// ReadQueryMessage fills the query as it reads and raises, leaving the fields read so far:
//   InvalidQuestionFormat     not signed, signed content not multipart/digest, a part of
//                             another type, nesting deeper than three
//   the signature set's and the policy's failures (NoVerifiedSignature and kin,
//                             CertificateNotAuthorizedToPublish,
//                             FileListSignatureAuthorizationDenied, ActionAuthorizationDenied)
//   InvalidQuestionID         "query-id" missing or not the decimal text of the id
//
// Threads: a policy and a reading belong to one thread (the query thread).
//
// Example:
//   FastQuestionSignaturePolicy policy;
//   policy.SetKeys(mastheadSignatures);
//   FastQuery query;
//   query.id = 42;
//   ReadQueryMessage(bytes, policy, query);

#include <openssl/pkcs7.h>

#include "actions/queries/query_records.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/errors/exception_pl.h"
#include "trust/crypto/signature_set.h"
#include "foundation/files/file_location.h"
#include "exchange/filelist/signature_policy.h"

namespace orv::queries {

class InvalidQuestionFormat : public base::DebuggableException {};

class InvalidQuestionID : public base::ExceptionPL {
 public:
  InvalidQuestionID();
};

class FastQuestionSignaturePolicy : public filelist::FileListSignaturePolicy {
 public:
  FastQuestionSignaturePolicy();

  // Trusts the masthead's signers (borrowed set, must outlive the policy's use).
  void SetKeys(const crypto::PKCS7SignatureSet& mastheadSignatures);

  void CheckIntent(PKCS7_SIGNER_INFO* signerInfo) const override;
  void CheckAuthorization(
      const signatures::PKCS7SignaturePolicyParameter& parameter) const override;

 private:
  const crypto::PKCS7SignatureSet* masthead_ = nullptr;
};

void ReadQueryMessage(base::ConstData bytes, const FastQuestionSignaturePolicy& policy,
                      FastQuery& query);
void ReadQueryMessageFile(const files::FileLocation& file,
                          const FastQuestionSignaturePolicy& policy, FastQuery& query);

}  // namespace orv::queries
