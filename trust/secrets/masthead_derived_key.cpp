#include "trust/secrets/masthead_derived_key.h"

#include <mutex>
#include <string>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/threads/checked_locks.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/signature_set.h"
#include "trust/crypto/x509_name.h"
#include "foundation/files/text_file.h"
#include "trust/masthead/header_set.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/masthead/masthead_reading.h"
#include "trust/masthead/part_locator.h"
#include "trust/masthead/signature_policy.h"
#include "trust/mime/relevance_guard.h"
#include "trust/signatures/builtin_certificates.h"
#include "trust/signatures/key_text.h"
#include "trust/signatures/site_certificates.h"

namespace orv::secrets {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr size_t kMarkerLength = sizeof(cMastheadKeyMarker) - 1;

AutoUString<UTF8> TextOf(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  return MakeUString(UStringRef<UTF8>(p, p + bytes.size()));
}

AutoUString<UTF8> Base64Text(ConstData bytes) {
  return TextOf(Base64Encode(bytes));
}

// The issuer name that selects the key certificate: the deployment's action-site registrar.
AutoUString<UTF8> KeyCertificateIssuer() {
  AutoX509 registrar = ActionSiteRegistrar4096Certificate();
  return MakeUString(EncodingCast<UStringRef<UTF8>>(FirstCommonName(registrar.Get())));
}

// Held while inputs are derived and while the instance is looked up or replaced.
std::mutex& DerivationLock() {
  static std::mutex lock;
  return lock;
}

struct Current {
  CheckedMutex lock;
  std::shared_ptr<const MastheadDerivedKeysEncryptor> instance ORV_GUARDED_BY(lock);
  std::string masthead ORV_GUARDED_BY(lock);
};

Current& TheCurrent() {
  static Current current;
  return current;
}

}  // namespace

MastheadDerivedKeysEncryptor::Inputs MastheadDerivedKeysEncryptor::DeriveInputs(
    const UStringRef<UTF8>& masthead) {
  std::lock_guard<std::mutex> hold(DerivationLock());
  MastheadHeaderSet headers;
  GuardReceiverBase guard;  // the masthead's relevance plays no part here
  MastheadHeaderSetMaker maker(guard);
  MastheadPartSet parts;
  MastheadPartLocator locator;
  MastheadSignaturePolicy policy;
  policy.IgnoreTimeErrors();
  SignatureSet signatures;
  ReadMasthead(masthead, maker(headers, 2), locator(parts), signatures,
               policy(headers, MastheadTypeSet(MastheadTypeEnterprise) | MastheadTypeAction));

  Inputs inputs;
  const AutoUString<UTF8> issuer = KeyCertificateIssuer();
  for (unsigned i = 0; i < signatures.AuthorizedSignerCount(); ++i) {
    X509* owner = OwnerCertificate(signatures.AuthorizedSigner(i));
    if (owner == nullptr || !(IssuerCommonName(owner).Ref() == issuer.Ref()))
      continue;
    AutoEVP_PKEY key = GetPublicKey(owner);
    if (!key.Get())
      continue;
    const std::string pem = PEMWritePublicKeyString(key.Get());
    inputs.keyBase = Base64Text(ConstData(pem.data(), pem.data() + pem.size()));
    break;
  }
  if (inputs.keyBase.SizeInUnits() == 0)
    throw NoOwnerCertificatePublicKey();
  inputs.salt = Base64Text(headers.registrationURL.Used());
  inputs.ivBase = Base64Text(headers.gatherURL.Used());
  return inputs;
}

MastheadDerivedKeysEncryptor::MastheadDerivedKeysEncryptor(const UStringRef<UTF8>& masthead)
    : MastheadDerivedKeysEncryptor(DeriveInputs(masthead)) {}

MastheadDerivedKeysEncryptor::MastheadDerivedKeysEncryptor(const Inputs& inputs)
    : SystemDerivedKeyEncryptor(inputs.salt.Ref(), inputs.keyBase.Ref(), inputs.ivBase.Ref()) {
  initialized_ = true;
}

AutoUString<UTF8> MastheadDerivedKeysEncryptor::EncryptUString(const UStringRef<UTF8>& text) const {
  AutoUString<UTF8> sealed = SystemDerivedKeyEncryptor::EncryptUString(text, KeyAndIV());
  AutoUString<UTF8> marked = MakeUString(U8(cMastheadKeyMarker));
  marked += sealed.Ref();
  return marked;
}

bool MastheadDerivedKeysEncryptor::IsUStringEncrypted(const UStringRef<UTF8>& text) {
  return text.SizeInUnits() >= kMarkerLength &&
         std::equal(text.begin(), text.begin() + kMarkerLength,
                    reinterpret_cast<const uint8_t*>(cMastheadKeyMarker));
}

AutoUString<UTF8> MastheadDerivedKeysEncryptor::DecryptUString(const UStringRef<UTF8>& text) const {
  if (!IsUStringEncrypted(text))
    throw NotEncryptedWithMastheadDerivedKeys();
  return SystemDerivedKeyEncryptor::DecryptUString(
      UStringRef<UTF8>(text.begin() + kMarkerLength, text.begin() + text.SizeInUnits()),
      KeyAndIV());
}

AutoUString<UTF8> MastheadDerivedKeysEncryptor::IssuerCommonName(X509* certificate) {
  if (certificate == nullptr)
    return AutoUString<UTF8>();
  const X509_NAME* issuer = X509_get_issuer_name(certificate);
  if (issuer == nullptr)
    return AutoUString<UTF8>();
  return MakeUString(EncodingCast<UStringRef<UTF8>>(FirstNameEntry(issuer, NID_commonName)));
}

std::shared_ptr<const MastheadDerivedKeysEncryptor> MastheadDerivedKeysEncryptor::The(
    const UStringRef<UTF8>& masthead) {
  Current& current = TheCurrent();
  CheckedHold hold(current.lock);
  const std::string text(reinterpret_cast<const char*>(masthead.begin()), masthead.SizeInUnits());
  if (!current.instance || current.masthead != text) {
    // A masthead that does not give a key leaves the previous instance in place.
    auto built = std::make_shared<const MastheadDerivedKeysEncryptor>(masthead);
    current.instance = std::move(built);
    current.masthead = text;
  }
  return current.instance;
}

std::shared_ptr<const MastheadDerivedKeysEncryptor> MastheadDerivedKeysEncryptor::The(
    const FileLocation& masthead) {
  AutoUString<UTF8> text = ReadFileIntoUString(masthead, IANANamedTextEncoding("UTF-8"));
  return The(text.Ref());
}

namespace masthead_derived_key_internal {

void ForgetTheInstance() {
  Current& current = TheCurrent();
  CheckedHold hold(current.lock);
  current.instance.reset();
  current.masthead.clear();
}

}  // namespace masthead_derived_key_internal

}  // namespace orv::secrets
