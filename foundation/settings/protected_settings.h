#pragma once

// Protected settings: settings that hold passwords, tokens and other secrets are not kept in
// the settings files. There their value is the empty text; the protected text
// (foundation/settings/secret_protection.h) lives in a side file per product role, in the settings
// file format.
//
//   ClientObfSettingMapping    which setting names are protected, and the name each has in
//                              the side file (names match byte for byte, case-sensitive)
//   configobfuscator::...      reading, writing, examining and rewriting the side files
//   MakeNamed8BitRef           UTF-8 text seen as text of a named 8-bit encoding
//
// Side files (below SettingsSystemRoot), by kind (ConfigObfuscatorFile):
//   0 server           /var/opt/ORVServer/orvserver.obf
//   1 quorbel          /var/opt/ORVQuorbelServer/orvquorbel.obf
//   2 agent            /var/opt/ORVClient/orvclient.obf
//   3 plug-in portal   /var/opt/ORVHexport/orvrelay.obf
//   - relay            /var/opt/ORVRelay/orvrelay.obf (read only, never written)
// Each holds one section per protected setting, named by its side-file name (not
// percent-encoded), with one entry "value" holding the protected text. Pure US-ASCII names
// and texts are stored as they are; others in the content encoding
// (GetZQFNamedTextEncoding). A text the content encoding cannot represent is refused
// (UpdatePasswordFile reports false) rather than stored with substitutes.
//
// Files and modes. A side file is made with mode 0600 and every rewrite gives it mode 0600
// again (whatever the file-mode mask), keeping the owner and group of the file it replaces;
// the rewrite is whole and locked against other processes
// (foundation/settings/internal/whole_file_rewrite.h).
//
// Caching. Each role's file is loaded on its first use and kept; writes change the cached
// dictionary and then the file, so this process's reads see its writes. Changes that other
// processes make are seen after ForgetCachedFiles (or a restart). A failed write leaves the
// cached dictionary changed, and the next successful write of that kind writes both.
//
// The query tools' build (foundation/settings/build_variant.h) reads as the agent does; every write
// (UpdatePasswordFile, so CheckAndRewritePasswordFile too) does nothing and reports false,
// and PurgeKeySourceHistory and FixPermissionsOfSecuritySetup do nothing.
//
// Threads: one module lock guards the cached dictionaries; any thread may call. The lock is
// independent of the registry simulator's.
//
// Example:
//   const ClientObfSettingMapping& map = ClientObfSettingMapping::The();
//   if (map.DoesRequireObfuscation(U8("_ORVClient_Comm_ProxyPass")))
//     configobfuscator::UpdatePasswordFile(kClientObfuscatorFile,
//                                          map.GetObfKeyName(U8("_ORVClient_Comm_ProxyPass")),
//                                          ProtectSecretText(password));
//   AutoUString<UTF8> stored =
//       configobfuscator::RetrievePasswordFromFile(U8("ORVClient_Comm_ProxyPass"), false);

#include <cstdint>
#include <functional>

#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::settings {

class ClientObfSettingMapping {
 public:
  static const ClientObfSettingMapping& The();

  bool DoesRequireObfuscation(const base::UStringRef<base::UTF8>& settingName) const;
  // The side-file name; the empty text for a name that is not protected. The view is of a
  // static text.
  base::UStringRef<base::UTF8> GetObfKeyName(const base::UStringRef<base::UTF8>& settingName) const;

 private:
  ClientObfSettingMapping() = default;
};

enum ConfigObfuscatorFile : int32_t {
  kServerObfuscatorFile = 0,
  kQuorbelObfuscatorFile = 1,
  kClientObfuscatorFile = 2,
  kHexportObfuscatorFile = 3,
};

namespace configobfuscator {

// The protected text from the first side file that has a non-empty one, in the order agent,
// server, relay, quorbel; empty when none has. fresh reads each file anew and keeps nothing.
base::AutoUString<base::UTF8> RetrievePasswordFromFile(const base::UStringRef<base::UTF8>& name,
                                                       bool fresh);
// Whether the agent side file, read anew, holds a non-empty text under the name.
bool ExistClientObfuscatedKey(const base::UStringRef<base::UTF8>& name);
// True when the side file of the kind was rewritten with the text under the name; false for
// another kind, an empty name, a name holding ":" (which would not read back), a text that
// cannot be stored, or any failure. Never raises.
bool UpdatePasswordFile(int32_t kind, const base::UStringRef<base::UTF8>& name,
                        const base::UStringRef<base::UTF8>& text);

// A start-up rewrite: the replacement of a stored text, or the empty text for no change.
using RewriteFunction =
    std::function<base::AutoUString<base::UTF8>(const base::UStringRef<base::UTF8>& stored)>;
// Passes every stored text of the kind's side file (section entries as the empty text) to
// rewrite and stores each non-empty replacement. Exceptions of rewrite or of the load pass to
// the caller.
void CheckAndRewritePasswordFile(int32_t kind, const RewriteFunction& rewrite);
// Whether the side file of the kind (0 to 3) exists.
bool ExistsObfuscatorFile(int32_t kind);
// Does nothing; false.
bool UpdateComponentPasswordFile(const base::UStringRef<base::UTF8>& name,
                                 const base::UStringRef<base::UTF8>& text);
// The installed text protection's upkeep (nothing when none is installed, and nothing in
// the query tools).
void PurgeKeySourceHistory();
void FixPermissionsOfSecuritySetup();

// The side file of a kind (0 to 3), below the system root; empty for another kind.
files::FileLocation SideFileLocation(int32_t kind);
// Drops every cached side file, so the next use reads them again. For a new system root.
void ForgetCachedFiles();

}  // namespace configobfuscator

// The same bytes as text of the named encoding when it is UTF-8 or every byte is below
// 0x80; otherwise raises NamedNotIANAUTF8Encoding. A view of the argument's bytes.
base::UStringRef<base::IANANamedTextEncoding> MakeNamed8BitRef(
    const base::UStringRef<base::UTF8>& text, const base::IANANamedTextEncoding& encoding);

}  // namespace orv::settings
