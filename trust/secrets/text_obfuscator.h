#pragma once

// The text forms in which the agent stores a secret text (a password or another secret
// setting), and the way back:
//
//   form       marker (at the start)   after the marker                      written
//   encrypted  "{aes,1}"               the stored form of the system-derived yes
//                                      key (trust/secrets/system_derived_key.h)
//   legacy     "{obf}"                 the Base64 text of the secret         never; read, upgraded
//   plain      none                    the text itself                       never by Obfuscate
//
// A text has a form only when it starts with that form's marker: a secret that merely
// contains a marker further on is a plain text like any other, so it is encrypted when
// stored and given back unchanged. Decoding removes the marker from the start.
//
//   textobfuscator::GetObfuscationStatus  0 plain, 1 encrypted, 2 legacy
//   textobfuscator::Obfuscate             plain to encrypted; encrypted unchanged; legacy
//                                         LegacyObfuscationException
//   textobfuscator::Unobfuscate           the secret behind any form
//   textobfuscator::LegacyUnobfuscate     decodes the legacy form only
//   textobfuscator::CheckAndUpgradeObfuscation
//                                         legacy to encrypted; the empty text otherwise
//   textobfuscator::CheckAndReencryptPassword
//                                         an encrypted text that decrypts only under an
//                                         earlier host name of the history, encrypted
//                                         under the current key; the empty text otherwise
//                                         (always in the query tools)
//   InstallSecretTextProtection           installs these functions as the settings store's
//                                         protection (foundation/settings/secret_protection.h)
//
// Failures: Unobfuscate of an encrypted text that does not decrypt raises ExceptionPL
// "Unable to decrypt {aes,1} encrypted string"; Obfuscate of a legacy text raises
// LegacyObfuscationException; the rewrite functions raise nothing for a value that cannot
// be upgraded or re-encrypted (the errors of reading the history and of deriving the keys
// pass on). Threads: as the system-derived key (any thread once built).
//
// Example:
//   AutoUString<UTF8> stored = textobfuscator::Obfuscate(U8("abc"));   // "{aes,1}..."
//   textobfuscator::Unobfuscate(stored.Ref());                         // "abc"

#include <cstdint>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/ustring.h"
#include "trust/signatures/symmetric_cipher.h"

namespace orv::secrets {

inline constexpr char cAES1Marker[] = "{aes,1}";
inline constexpr char cOBFMarker[] = "{obf}";

namespace textobfuscator {

enum ObfuscationStatus : int32_t { NotObfuscated = 0, AES1Encrypted = 1, OBFObfuscated = 2 };

class LegacyObfuscationException : public base::ExceptionPL {
 public:
  LegacyObfuscationException();
};

struct ObfuscationMethod {
  bool (*test)(const base::UStringRef<base::UTF8>& text);
  base::AutoUString<base::UTF8> (*obfuscate)(const base::UStringRef<base::UTF8>& text);
  base::AutoUString<base::UTF8> (*unobfuscate)(const base::UStringRef<base::UTF8>& text);
};

bool IsAES1Encrypted(const base::UStringRef<base::UTF8>& text);
base::AutoUString<base::UTF8> AES1Encrypt(const base::UStringRef<base::UTF8>& text);
base::AutoUString<base::UTF8> AES1Decrypt(const base::UStringRef<base::UTF8>& text);
base::AutoUString<base::UTF8> AES1Decrypt(const base::UStringRef<base::UTF8>& text,
                                          const signatures::SymmetricKeyAndIV& keyAndIV);
bool IsOBFObfuscated(const base::UStringRef<base::UTF8>& text);
base::AutoUString<base::UTF8> OBFObfuscate(const base::UStringRef<base::UTF8>& text);
base::AutoUString<base::UTF8> OBFUnobfuscate(const base::UStringRef<base::UTF8>& text);

ObfuscationStatus GetObfuscationStatus(const base::UStringRef<base::UTF8>& text);
bool IsObfuscated(const base::UStringRef<base::UTF8>& text);
base::AutoUString<base::UTF8> Obfuscate(const base::UStringRef<base::UTF8>& text);
base::AutoUString<base::UTF8> Unobfuscate(const base::UStringRef<base::UTF8>& text);
base::AutoUString<base::UTF8> LegacyUnobfuscate(const base::UStringRef<base::UTF8>& text);
base::AutoUString<base::UTF8> CheckAndUpgradeObfuscation(const base::UStringRef<base::UTF8>& text);
base::AutoUString<base::UTF8> CheckAndReencryptPassword(const base::UStringRef<base::UTF8>& text);

}  // namespace textobfuscator

// Makes the settings store protect its secrets with textobfuscator and keep the key
// material with the host-name history and salt repairs. Start-up, main thread.
void InstallSecretTextProtection();

}  // namespace orv::secrets
