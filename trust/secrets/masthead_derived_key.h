#pragma once

// MastheadDerivedKeysEncryptor: encrypts and decrypts secret texts under a key that every
// computer of a deployment derives from the deployment's signed action-site masthead, with
// no secret of its own (for example the enrolment password that a setting carries). The
// derivation and the stored form are those of the system-derived key
// (trust/secrets/system_derived_key.h), from these three inputs, each a Base64 text:
//
//   key base     the PEM text of the public key of the owner certificate of the first
//                authorized signer whose owner certificate was issued under the
//                deployment's action-site registrar (issuer common name equal to the
//                common name of the built-in ActionSiteRegistrar4096Certificate, the
//                deployment's current registrar)
//   salt         the masthead header "x-pragle-site-registration-url" (as the header set
//                holds it, at most 256 bytes; absent: empty)
//   vector base  the masthead header "x-pragle-site-gather-url" (likewise)
//
// The masthead is read and verified (ReadMasthead, trust/masthead/masthead_reading.h) for
// the enterprise and action kinds with certificate time errors ignored, so an expired signer
// still gives the key. Encrypted texts are the marker "{mk1}" followed by the stored form.
//
// The process-wide instance follows the current masthead: The(text) returns the instance
// built from that text, building it anew (and replacing the previous one) whenever the text
// differs from the one the instance was built from, so a new action masthead gives the new
// key without a restart. Instances are shared: a caller that holds one keeps a consistent
// key even while another call replaces it.
//
// Failures: the masthead's reading and verification errors pass out of the constructor and
// The (which keeps the previous instance then); no signer under the registrar:
// NoOwnerCertificatePublicKey; DecryptUString of an unmarked text:
// NotEncryptedWithMastheadDerivedKeys; a marked text that does not decrypt: the errors of
// the system-derived key.
//
// Threads: The and the derivation lock a process-wide mutex; an instance is read-only.
//
// Example:
//   auto keys = MastheadDerivedKeysEncryptor::The(UnixPlatform::ActionMasthead());
//   AutoUString<UTF8> sealed = keys->EncryptUString(U8("enrol-pw"));
//   if (MastheadDerivedKeysEncryptor::IsUStringEncrypted(sealed.Ref()))
//     keys->DecryptUString(sealed.Ref());

#include <openssl/x509.h>

#include <memory>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "trust/secrets/system_derived_key.h"

namespace orv::secrets {

class NotEncryptedWithMastheadDerivedKeys : public base::DebuggableException {};
class NoOwnerCertificatePublicKey : public base::DebuggableException {};

inline constexpr char cMastheadKeyMarker[] = "{mk1}";

class MastheadDerivedKeysEncryptor : public SystemDerivedKeyEncryptor {
 public:
  explicit MastheadDerivedKeysEncryptor(const base::UStringRef<base::UTF8>& masthead);

  base::AutoUString<base::UTF8> EncryptUString(
      const base::UStringRef<base::UTF8>& text) const override;
  base::AutoUString<base::UTF8> DecryptUString(
      const base::UStringRef<base::UTF8>& text) const override;
  static bool IsUStringEncrypted(const base::UStringRef<base::UTF8>& text);

  // The first common-name entry of the certificate's issuer; empty when there is none.
  static base::AutoUString<base::UTF8> IssuerCommonName(X509* certificate);

  static std::shared_ptr<const MastheadDerivedKeysEncryptor> The(
      const base::UStringRef<base::UTF8>& masthead);
  static std::shared_ptr<const MastheadDerivedKeysEncryptor> The(
      const files::FileLocation& masthead);

  // The three derived inputs.
  struct Inputs {
    base::CopiedUString<base::UTF8> salt;
    base::CopiedUString<base::UTF8> keyBase;
    base::CopiedUString<base::UTF8> ivBase;
  };
  static Inputs DeriveInputs(const base::UStringRef<base::UTF8>& masthead);

 private:
  explicit MastheadDerivedKeysEncryptor(const Inputs& inputs);
};

namespace masthead_derived_key_internal {
// Drops the process-wide instance (tests).
void ForgetTheInstance();
}  // namespace masthead_derived_key_internal

}  // namespace orv::secrets
