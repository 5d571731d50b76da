#include "relevance/types/x509_certificate.h"

#include "foundation/base/text/text_ops.h"
#include "relevance/engine/as_inspector_string.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// The stored text itself, shared, with its characters counted once.
inspector_string Shared(const SharedUString<UTF8>& text) {
  return inspector_string(text, 0, CharLength(text.Ref()));
}

inspector_string SharedOrNone(const SharedUString<UTF8>& text) {
  if (text.Ref().SizeInUnits() == 0)
    throw NoSuchObject();
  return Shared(text);
}

}  // namespace

inspector_string CertificateSHA1(const x509_certificate& c) {
  return AsInspectorString(ConstData(c.sha1));
}

inspector_string CertificateSerialNumber(const x509_certificate& c) {
  return Shared(c.serialNumber);
}

integer CertificateVersion(const x509_certificate& c) {
  return integer(c.version);
}

inspector_string CertificatePublicKeyAlgorithm(const x509_certificate& c) {
  return SharedOrNone(c.publicKeyAlgorithm);
}

inspector_string CertificateSignatureAlgorithm(const x509_certificate& c) {
  return SharedOrNone(c.signatureAlgorithm);
}

inspector_string CertificateSubject(const x509_certificate& c) {
  return Shared(c.subject);
}

inspector_string CertificateIssuer(const x509_certificate& c) {
  return Shared(c.issuer);
}

inspector_string CertificateCommonName(const x509_certificate& c) {
  if (!c.hasSubjectCommonName)
    throw NoSuchObject();
  return Shared(c.subjectCommonName);
}

}  // namespace orv::types
