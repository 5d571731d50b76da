#include "runtime/control/settings_upgrade.h"

#include <string>
#include <vector>

#include "foundation/base/errors/current_exception_text.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "runtime/control/client_log.h"
#include "runtime/control/diagnostic_log.h"
#include "foundation/base/bytes/data.h"
#include "foundation/charsets/encoding_validation.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/percent_coding.h"
#include "foundation/files/retry.h"
#include "foundation/files/trusted_path.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/setting_store.h"
#include "foundation/settings/setting_value.h"
#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::control {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::charsets;
using namespace orv::files;
using namespace orv::settings;

namespace {

std::string& LocalOverride() {
  static std::string name;
  return name;
}

UStringRef<UTF8> BytesAsUTF8(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  return UStringRef<UTF8>(p, p + bytes.size());
}

std::string BytesOf(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

// The whole file as bytes, unconverted: entry lines may hold bytes of any encoding and are
// copied as they are.
std::string ReadBytes(const FileLocation& location) {
  FileReadingPath path(location, false);
  std::string bytes;
  unsigned char area[8192];
  for (FileReadingLoop loop(Data(area, sizeof area), path, 0); !loop.Done(); ++loop)
    bytes.append(reinterpret_cast<const char*>(loop.Chunk().Start()),
                 static_cast<size_t>(loop.Chunk().Length()));
  return bytes;
}

// The lines of the text without their endings: CR, LF, CR LF and LF CR each end a line; a
// last line without an ending counts, an ending at the very end makes no empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    lines.push_back(text.substr(start, i - start));
    ++i;
    if (i < text.size() && (text[i] == '\r' || text[i] == '\n') && text[i] != c)
      ++i;
    start = i;
  }
  if (start < text.size())
    lines.push_back(text.substr(start));
  return lines;
}

bool IsSectionLine(const std::string& line) {
  size_t first = line.find_first_not_of(" \t\n\v\f\r");
  return first != std::string::npos && line[first] == '[';
}

// The bytes read as text of the named set and converted to valid UTF-8; false when they
// do not convert.
bool ConvertToValidUTF8(const std::string& bytes, const std::string& setName,
                        AutoUString<UTF8>& out) {
  CharacterSet set(setName, CharacterSet::StopOnInvalidCharacter, true);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  AutoUString<UTF8> converted;
  if (!set.ConvertToUTF8(UStringRef<Local8Bit>(p, p + bytes.size()), converted).IsSuccess())
    return false;
  if (!ValidateEncoding(converted.Ref()).IsSuccess())
    return false;
  out = converted;
  return true;
}

bool LocalEncodingIsUTF8() {
  CharacterSet local(settings_upgrade_internal::LocalEncodingName(),
                     CharacterSet::StopOnInvalidCharacter, true);
  return local.IsUTF8();
}

FileLocation NewSettingsFile(const FileLocation& settings) {
  return settings.Parent().Child(U8("orvclient.config.new"));
}

}  // namespace

namespace settings_upgrade_internal {
void SetLocalEncodingName(const std::string& name) {
  LocalOverride() = name;
}
const std::string& LocalEncodingName() {
  return LocalOverride().empty() ? GetLocalEncodingName() : LocalOverride();
}
}  // namespace settings_upgrade_internal

AutoUString<UTF8> UpgradeSectionLine(const UStringRef<UTF8>& line) {
  AutoUString<UTF8> decoded = PercentDecodeToUTF8WithEncoding(
      line, IANANamedTextEncoding(settings_upgrade_internal::LocalEncodingName()),
      CharacterSet::StopOnInvalidCharacter);
  // A UTF-8 local encoding copies the bytes unchecked: check them here.
  CharacterSetResult valid = ValidateEncoding(decoded.Ref());
  if (!valid.IsSuccess())
    throw valid;
  return PercentEncodeUTF8(decoded.Ref(), SafeByteSet());
}

bool UnixSettingUpgrade() {
  const FileLocation settings = AgentSettingsFileLocation();
  if (!Exists(settings))
    return true;
  // A file others could write is not read (the settings store says why): not upgraded now.
  if (!UntrustedPathReason(std::string(reinterpret_cast<const char*>(settings.LibPath().begin())))
           .empty())
    return false;
  EMsg::DebugMessage(U8("Upgrading Unix Settings"));
  const FileLocation temporary = NewSettingsFile(settings);
  bool written = false;
  try {
    std::string content;
    for (const std::string& line : SplitLines(ReadBytes(settings))) {
      if (!IsSectionLine(line)) {
        content += line;
        content += '\n';
        continue;
      }
      AutoUString<UTF8> message = MakeUString(U8("Converting line "));
      message += BytesAsUTF8(line);
      EMsg::DebugMessage(message.Ref());
      std::string converted;
      try {
        converted = BytesOf(UpgradeSectionLine(BytesAsUTF8(line)).Ref());
      } catch (...) {
        EMsg::DebugMessage(U8("Conversion failed."));
        converted = line;
      }
      content += converted;
      content += '\n';
    }
    {
      // Never through a link planted at the temporary name (O_NOFOLLOW).
      FileWritingPath out(temporary, OpenNewFileOrAsNewFile);
      FileWriter writer(out, 0);
      writer << ConstData(content.data(), content.data() + content.size());
      // On disk before it replaces the settings: a crash after the move must not leave an
      // empty settings file.
      out.Flush();
      out.Close();
    }
    ForceMoveFileWithRetry(temporary, settings, ClientFileRetryLog::The());
    written = true;
    settings::UnixPlatform::RefreshOptions();
  } catch (...) {
    EMsg::DebugMessage(U8("Unix Settings Upgrade failed:"), CurrentExceptionText());
    if (!written) {
      try {
        ForceNonexistenceWithRetry(temporary, ClientFileRetryLog::The());
      } catch (...) {
        // Best-effort removal of the partial settings file.
      }
    }
  }
  EMsg::DebugMessage(U8("Unix Settings Upgrade completed."));
  return written;
}

bool UnixClientSettingValueUpgrade() {
  EMsg::DebugMessage(U8("Upgrading Unix Client Setting Values"));
  std::vector<std::string> names;
  for (UnixSettingIterator it =
           settings::UnixPlatform::ORVSettingStore().IteratorForSection(U8("Client"));
       !it.AtEnd(); ++it) {
    const UnixSetting& setting = it.Current();
    if (!setting.Exists() || setting.Deleted())
      continue;
    AutoUString<UTF8> message = MakeUString(U8("Name="));
    message += it.Name();
    if (ValidateEncoding(setting.Value()).IsSuccess()) {
      message += U8(". No upgrade required.");
    } else {
      message += U8(". Value not in UTF-8.");
      names.push_back(BytesOf(it.Name()));
    }
    EMsg::DebugMessage(message.Ref());
  }
  if (names.empty()) {
    EMsg::DebugMessage(U8("No client settings values required to upgrade."));
    return true;
  }

  bool allStored = true;
  for (const std::string& nameBytes : names) {
    UStringRef<UTF8> name = BytesAsUTF8(nameBytes);
    AutoUString<UTF8> value;
    bool found = false;
    GetSettingValueString(name, value, found);
    if (!found)
      continue;
    const std::string bytes = BytesOf(value.Ref());
    AutoUString<UTF8> converted;

    auto tryFrom = [&](const char* label, const std::string& setName) {
      AutoUString<UTF8> message = MakeUString(U8("Try to convert value of "));
      message += name;
      message += U8(" from ");
      message += BytesAsUTF8(label);
      message += U8(" to UTF-8.");
      EMsg::DebugMessage(message.Ref());
      return ConvertToValidUTF8(bytes, setName, converted);
    };
    auto store = [&](const UStringRef<UTF8>& text) {
      if (!SetSettingValueString(name, text))
        allStored = false;
    };

    if (!LocalEncodingIsUTF8()) {
      if (tryFrom("Local", settings_upgrade_internal::LocalEncodingName())) {
        AutoUString<UTF8> message = MakeUString(U8("Converted. Value="));
        message += converted.Ref();
        EMsg::DebugMessage(message.Ref());
        store(converted.Ref());
        continue;
      }
      EMsg::DebugMessage(U8("Convert Local to UTF-8 failed."));
    }
    if (tryFrom("ZQF", GetZQFEncodingName())) {
      AutoUString<UTF8> message = MakeUString(U8("Converted. Value="));
      message += converted.Ref();
      EMsg::DebugMessage(message.Ref());
      store(converted.Ref());
      continue;
    }
    EMsg::DebugMessage(U8("Convert ZQF to UTF-8 failed."));
    store(U8(cSETTING_REMOVED_IN_UPGRADE));
    AutoUString<UTF8> line = MakeUString(U8("Client Setting "));
    line += name;
    line += U8(" contains value that cannot be converted to UTF-8. Value replaced with ");
    line += U8(cSETTING_REMOVED_IN_UPGRADE);
    Log::MakeEntry(line.Ref());
  }
  EMsg::DebugMessage(U8("Unix Setting Values Upgrade completed."));
  return allStored;
}

void UpgradeSettings() {
  bool done = false;
  GetSettingValueBoolean(U8(cUPGRADE_UTF8_SETTINGS_MARKER), done, false);
  if (done)
    return;
  bool fileWritten = UnixSettingUpgrade();
  bool valuesWritten = UnixClientSettingValueUpgrade();
  // Only once everything upgraded is on disk: otherwise the next start tries again.
  if (!fileWritten || !valuesWritten)
    return;
  SetSettingValueBoolean(U8(cUPGRADE_UTF8_SETTINGS_MARKER), true);
  settings::UnixPlatform::ORVSettingStore().Flush();
}

}  // namespace orv::control
