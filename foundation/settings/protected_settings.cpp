#include "foundation/settings/protected_settings.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "foundation/base/text/text_ops.h"
#include "foundation/base/text/us_ascii.h"
#include "foundation/base/threads/mutex.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/percent_coding.h"
#include "foundation/settings/build_variant.h"
#include "foundation/settings/file_format.h"
#include "foundation/settings/internal/whole_file_rewrite.h"
#include "foundation/settings/secret_protection.h"
#include "foundation/settings/system_root.h"
#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

namespace {

constexpr mode_t kSideFileMode = 0600;

struct Row {
  const char* settingName;
  const char* sideFileName;
};

constexpr Row kProtectedSettings[] = {
    {"_ORVServer_Database_Password", "ORVServer_Database_Password"},
    {"_Enterprise Server_ClientRegister_ProxyPass", "Proxy_Password"},
    {"_ORVRelay_Comm_KeyExchangePassword", "ORVRelay_Comm_KeyExchangePassword"},
    {"_ORVRelay_Comm_ClientCertUpdatePassword", "ORVRelay_Comm_ClientCertUpdatePassword"},
    {"_ORVClient_Comm_ProxyPass", "ORVClient_Comm_ProxyPass"},
    {"_ORVRelay_Diagnostics_Password", "ORVRelay_Diagnostics_Password"},
    {"_ORVClient_SecureRegistration", "_ORVClient_SecureRegistration"},
    {"EmailServerPassword", "EmailServerPassword"},
    {"EmailServerClientID", "EmailServerClientID"},
    {"EmailServerTenantID", "EmailServerTenantID"},
    {"EmailServerClientSecret", "EmailServerClientSecret"},
    {"EmailServerAccessToken", "EmailServerAccessToken"},
    {"EmailServerRefreshToken", "EmailServerRefreshToken"},
    {"EmailServerTokenAuthorizationURI", "EmailServerTokenAuthorizationURI"},
    // The wake-on-LAN forwarding password is as secret as the proxy password.
    {"_ORVClient_Comm_WakeOnLanForwardingSubnetPassword",
     "ORVClient_Comm_WakeOnLanForwardingSubnetPassword"},
};

// The roles whose side files are cached, with their paths.
enum Role { kServer, kQuorbel, kAgent, kHexport, kRelay, kRoleCount };

constexpr const char* kSideFilePaths[kRoleCount] = {
    "/var/opt/ORVServer/orvserver.obf", "/var/opt/ORVQuorbelServer/orvquorbel.obf",
    "/var/opt/ORVClient/orvclient.obf", "/var/opt/ORVHexport/orvrelay.obf",
    "/var/opt/ORVRelay/orvrelay.obf",
};

struct State {
  AccessLock lock;
  DictionaryPointer cached[kRoleCount] ORV_GUARDED_BY(lock);
};

State& TheState() {
  static State* state = new State;
  return *state;
}

std::string Bytes(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

AutoUString<UTF8> Owned(const std::string& s) {
  return MakeUString(View(s));
}

const char* CStr(const AutoUString<Local8Bit>& path) {
  return reinterpret_cast<const char*>(path.begin());
}

FileLocation PathOf(Role role) {
  return SettingsSystemRoot::Under(kSideFilePaths[role]);
}

// The content encoding's bytes of a UTF-8 text; nullopt when the conversion fails under
// the action.
std::optional<std::string> ToContentEncoding(const UStringRef<UTF8>& text,
                                             CharacterSet::InvalidCharacterAction action) {
  if (IsUSAscii(text))
    return Bytes(text);
  CharacterSet set(std::string(GetZQFNamedTextEncoding().Name()), action, true);
  AutoUString<Local8Bit> out;
  if (!set.ConvertFromUTF8(text, out).IsSuccess())
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out.begin()), out.SizeInUnits());
}

// The older percent form of a text's stored bytes: "%" and the bytes outside US-ASCII as
// "%" and two hexadecimal digits, so that reading gives the same bytes back.
std::string PercentFormOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '%' || b >= 0x80) {
      out += '%';
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// A stored text as UTF-8. Texts other than plain ASCII are in the content encoding (which
// is how they were written); a "%" marks the percent form of older side files.
AutoUString<UTF8> DecodePasswordFromDictionary(const std::string& stored) {
  bool ascii = IsUSAscii(ConstData(stored.data(), stored.size()));
  if (ascii && stored.find('%') == std::string::npos)
    return Owned(stored);
  AutoUString<UTF8> text;
  if (ascii) {
    text = Owned(stored);
  } else {
    CharacterSet set(std::string(GetZQFNamedTextEncoding().Name()),
                     CharacterSet::StopOnInvalidCharacter, true);
    const auto* p = reinterpret_cast<const uint8_t*>(stored.data());
    CharacterSetResult result =
        set.ConvertToUTF8(UStringRef<Local8Bit>(p, p + stored.size()), text);
    if (!result.IsSuccess())
      throw result;
  }
  if (Find(text.Ref(), uint8_t('%')) != text.end())
    text = PercentDecodeToUTF8WithEncoding(text.Ref(), GetZQFNamedTextEncoding(),
                                           CharacterSet::StopOnInvalidCharacter);
  return text;
}

// The section of a side-file entry: the entry name decoded like a text, cut at its last
// ":value".
AutoUString<UTF8> DecodeSectionFromDictionary(const std::string& entryName) {
  AutoUString<UTF8> name = DecodePasswordFromDictionary(entryName);
  const uint8_t* cut = RFind(name.Ref(), U8(":value"));
  if (cut == name.end())
    return name;
  return MakeUString(UStringRef<UTF8>(name.begin(), cut));
}

DictionaryPointer Load(const FileLocation& path) {
  AutoUString<Local8Bit> local = path.LibPath();
  return DictionaryPointer(iniparser_load(CStr(local)));
}

// The text under the name in the side file of the role; the role's cached dictionary holds
// (or receives) the file's, or with fresh a dictionary read for this call alone.
AutoUString<UTF8> GetPasswordFromFile(Role role, const UStringRef<UTF8>& name, bool fresh) {
  const FileLocation path = PathOf(role);
  if (name.SizeInUnits() == 0 || !files::UnixPlatform::Exists(path))
    return AutoUString<UTF8>();
  State& state = TheState();
  AccessLocker held(state.lock);
  DictionaryPointer scratch;
  DictionaryPointer& slot = fresh ? scratch : state.cached[role];
  AutoUString<UTF8> text;
  try {
    if (!slot)
      slot = Load(path);
    std::optional<std::string> section =
        ToContentEncoding(name, CharacterSet::SubstituteInvalidCharacters);
    if (section) {
      std::string entry = *section + ":value";
      if (const char* stored = iniparser_getstr(slot.get(), entry.c_str()))
        text = DecodePasswordFromDictionary(stored);
    }
  } catch (const std::exception&) {
    text = AutoUString<UTF8>();
  }
  return text;
}

std::optional<Role> RoleOfKind(int32_t kind) {
  switch (kind) {
    case kServerObfuscatorFile:
      return kServer;
    case kQuorbelObfuscatorFile:
      return kQuorbel;
    case kClientObfuscatorFile:
      return kAgent;
    case kHexportObfuscatorFile:
      return kHexport;
    default:
      return std::nullopt;
  }
}

// Makes a missing side file, empty and 0600.
bool CreateEmptySideFile(const FileLocation& path) {
  AutoUString<Local8Bit> local = path.LibPath();
  int fd = files::UnixPlatform::RETRY_open3(
      CStr(local), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kSideFileMode);
  if (fd == -1)
    return false;
  bool ok = ::fchmod(fd, kSideFileMode) == 0;
  if (files::UnixPlatform::RETRY_close(fd) != 0)
    ok = false;
  return ok;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The table.

const ClientObfSettingMapping& ClientObfSettingMapping::The() {
  static const ClientObfSettingMapping mapping;
  return mapping;
}

bool ClientObfSettingMapping::DoesRequireObfuscation(const UStringRef<UTF8>& settingName) const {
  return GetObfKeyName(settingName).SizeInUnits() != 0;
}

UStringRef<UTF8> ClientObfSettingMapping::GetObfKeyName(const UStringRef<UTF8>& settingName) const {
  for (const Row& row : kProtectedSettings) {
    if (settingName == EncodingCast<UStringRef<UTF8>>(row.settingName))
      return EncodingCast<UStringRef<UTF8>>(row.sideFileName);
  }
  return UStringRef<UTF8>();
}

// ---------------------------------------------------------------------------------------
// The side files.

namespace configobfuscator {

FileLocation SideFileLocation(int32_t kind) {
  std::optional<Role> role = RoleOfKind(kind);
  return role ? PathOf(*role) : FileLocation();
}

AutoUString<UTF8> RetrievePasswordFromFile(const UStringRef<UTF8>& name, bool fresh) {
  for (Role role : {kAgent, kServer, kRelay, kQuorbel}) {
    AutoUString<UTF8> text = GetPasswordFromFile(role, name, fresh);
    if (text.SizeInUnits() != 0)
      return text;
  }
  return AutoUString<UTF8>();
}

bool ExistClientObfuscatedKey(const UStringRef<UTF8>& name) {
  return GetPasswordFromFile(kAgent, name, true).SizeInUnits() != 0;
}

bool UpdatePasswordFile(int32_t kind, const UStringRef<UTF8>& name, const UStringRef<UTF8>& text) {
  if (SettingsWritesDisabled())
    return false;
  std::optional<Role> role = RoleOfKind(kind);
  if (!role || name.SizeInUnits() == 0)
    return false;
  State& state = TheState();
  AccessLocker held(state.lock);
  try {
    std::optional<std::string> section = Bytes(name);
    std::optional<std::string> value = Bytes(text);
    if (!IsUSAscii(name) || !IsUSAscii(text)) {
      section = ToContentEncoding(name, CharacterSet::StopOnInvalidCharacter);
      value = ToContentEncoding(text, CharacterSet::StopOnInvalidCharacter);
      if (!section || !value)
        return false;
    }
    // The first colon of an entry name ends its section: such a name would never read back.
    if (section->find(':') != std::string::npos)
      return false;
    // A stored "%" is read as the start of the older percent form, so a text holding one is
    // stored in that form and reads back byte for byte.
    if (value->find('%') != std::string::npos)
      value = PercentFormOf(*value);
    std::string entry = *section + ":value";
    CheckSettingsEntryName(section->c_str());
    CheckSettingsEntryName(entry.c_str());
    if (section->find('\0') != std::string::npos || value->find('\0') != std::string::npos ||
        !FitsSettingsFileLine("value", value->c_str()))
      return false;
    FileLocation path = PathOf(*role);
    DictionaryPointer& slot = state.cached[*role];
    if (!slot) {
      if (!files::UnixPlatform::Exists(path) && !CreateEmptySideFile(path))
        return false;
      slot = Load(path);
      if (!slot)
        return false;
    }
    // The entries as they were, for a change that is undone.
    _dictionary_ before = *slot;
    iniparser_setstr(slot.get(), section->c_str(), nullptr);
    iniparser_setstr(slot.get(), entry.c_str(), value->c_str());
    const _dictionary_* dictionary = slot.get();
    RewriteLock held(path);
    int error = 0;
    if (RewriteFileWhole(
            path, held, kSideFileMode, OwnerOf(path),
            [dictionary](int fd) { return iniparser_dump_ini(dictionary, fd) == 0; }, &error))
      return true;
    // The caller is told the write failed: its change stays for the next rewrite only when
    // the disk was full, which that rewrite mends by itself; otherwise it would be written
    // later unasked.
    if (error != ENOSPC && error != EDQUOT)
      *slot = std::move(before);
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

void CheckAndRewritePasswordFile(int32_t kind, const RewriteFunction& rewrite) {
  std::optional<Role> role = RoleOfKind(kind);
  if (!role)
    return;
  FileLocation path = PathOf(*role);
  if (!files::UnixPlatform::Exists(path))
    return;
  DictionaryPointer copy;
  {
    AccessLocker held(TheState().lock);
    copy = Load(path);
  }
  if (!copy)
    return;
  for (int32_t i = 0; i < copy->entryCount; ++i) {
    const std::optional<std::string>& stored = copy->valueList[i];
    AutoUString<UTF8> text = stored ? DecodePasswordFromDictionary(*stored) : AutoUString<UTF8>();
    AutoUString<UTF8> replacement = rewrite(text.Ref());
    if (replacement.SizeInUnits() != 0) {
      AutoUString<UTF8> section = DecodeSectionFromDictionary(copy->keyList[i]);
      UpdatePasswordFile(kind, section.Ref(), replacement.Ref());
    }
  }
}

bool ExistsObfuscatorFile(int32_t kind) {
  std::optional<Role> role = RoleOfKind(kind);
  return role && files::UnixPlatform::Exists(PathOf(*role));
}

bool UpdateComponentPasswordFile(const UStringRef<UTF8>&, const UStringRef<UTF8>&) {
  return false;
}

void PurgeKeySourceHistory() {
  if (SettingsWritesDisabled())
    return;
  if (SecretTextProtection* protection = SecretTextProtection::Installed())
    protection->PurgeIVHistory();
}

void FixPermissionsOfSecuritySetup() {
  if (SettingsWritesDisabled())
    return;
  if (SecretTextProtection* protection = SecretTextProtection::Installed()) {
    protection->FixPermissionOfSaltFiles();
    protection->FixPermissionOfIVHistoryFiles();
  }
}

void ForgetCachedFiles() {
  State& state = TheState();
  AccessLocker held(state.lock);
  for (DictionaryPointer& slot : state.cached)
    slot.reset();
}

}  // namespace configobfuscator

UStringRef<IANANamedTextEncoding> MakeNamed8BitRef(const UStringRef<UTF8>& text,
                                                   const IANANamedTextEncoding& encoding) {
  if (!(encoding == GetUTF8Encoding()) && !IsUSAscii(text))
    throw NamedNotIANAUTF8Encoding();
  return UStringRef<IANANamedTextEncoding>(text.begin(), text.end(), encoding);
}

}  // namespace orv::settings
