#pragma once

// The text protection that protected settings are stored with. The protection itself (the
// local-secrets encryptor of the trust layer) sits above the settings store, so the store
// declares here the little it calls, and the trust layer installs its implementation at
// start-up, before any protected setting is written.
//
//   SecretTextProtection        the interface: protecting a text, and the start-up upkeep
//                               of the key material
//   ProtectSecretText(plain)    the installed protection's Obfuscate; raises
//                               NoSecretTextProtection when none is installed, so that a
//                               secret is never stored unprotected
//   UnprotectSecretText(stored) the installed protection's Unobfuscate; without one the
//                               stored text unchanged (a protected text cannot be opened
//                               then, and nothing is shown in the clear)
//
// Every program that reads the settings installs it (a seam of the list,
// foundation/base/seams/seams.h).
//
// Contracts: Install is called on the main thread during start-up (tests install their own
// and remove it again); the installed object is borrowed and must outlive its use. The
// calls may come from any thread; the implementation makes them safe.
//
// Example:
//   class Encryptor : public SecretTextProtection { ... };
//   static Encryptor encryptor;
//   SecretTextProtection::Install(&encryptor);
//   AutoUString<UTF8> stored = ProtectSecretText(U8("hunter2"));

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::settings {

class SecretTextProtection {
 public:
  virtual ~SecretTextProtection();

  // Plain text in, its protected form out; an already protected text is returned as is.
  virtual base::AutoUString<base::UTF8> Obfuscate(const base::UStringRef<base::UTF8>& plain) = 0;
  // A stored text in; its plain form when it carries the protection's marker, otherwise the
  // text unchanged.
  virtual base::AutoUString<base::UTF8> Unobfuscate(const base::UStringRef<base::UTF8>& stored) = 0;
  // Purges the history of key sources kept for protected texts.
  virtual void PurgeIVHistory() = 0;
  // Repair the permissions of the key material files.
  virtual void FixPermissionOfSaltFiles() = 0;
  virtual void FixPermissionOfIVHistoryFiles() = 0;

  // The process's protection; null removes it.
  static void Install(SecretTextProtection* protection);
  // Null when none is installed.
  static SecretTextProtection* Installed();
};

// A secret was to be protected and no protection is installed. Its text is its class name.
class NoSecretTextProtection : public base::DebuggableException {};

base::AutoUString<base::UTF8> ProtectSecretText(const base::UStringRef<base::UTF8>& plain);
base::AutoUString<base::UTF8> UnprotectSecretText(const base::UStringRef<base::UTF8>& stored);

}  // namespace orv::settings
