/*
 * Picks a brand file and a language file out of the agent's support files, reads each one whole
 * and puts its lines in force as replacement texts. LoadTranslationOverrides runs the full path:
 * locale names, choice of files, then AddTranslationFile for each name found. Two process-wide
 * lists grow together, one owning the loaded files and one the scopes that keep their sets in the
 * global context.
 */
#include "programs/ui/translations.h"

#include <clocale>

#include "foundation/base/errors/required_value_would_overflow.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/files/open_file.h"
#include "foundation/files/text_file.h"
#include "foundation/base/text/local8bit.h"
#include "ui/messages/initialization_info.h"

using namespace orv::messages;
using namespace orv::base;
using namespace orv::files;

namespace orv::xorvclientui {

bool international = false;

namespace {

std::vector<std::unique_ptr<FormatFile>>& FormatFiles() {
  static std::vector<std::unique_ptr<FormatFile>> files;
  return files;
}

std::vector<std::unique_ptr<FormatOverrideScope>>& FormatOverrides() {
  static std::vector<std::unique_ptr<FormatOverrideScope>> scopes;
  return scopes;
}

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// A null file and an empty name give the same result, which the callers read as "none chosen".
std::string NameOf(const NullOrConstRef<FileTransfer>& file) {
  if (file.IsNull())
    return std::string();
  UStringRef<Binary8Bit> name = file->GetFileName().NameBinaryRef();
  return std::string(reinterpret_cast<const char*>(name.begin()), name.SizeInUnits());
}

}  // namespace

bool LanguageNamesOfLocale(const std::string& cLocale, std::string& locale, std::string& language) {
  locale.clear();
  language.clear();
  if (cLocale.empty() || cLocale == "C" || cLocale == "POSIX")
    return false;
  // Without a dot, find gives npos and substr keeps the whole name. A modifier after the dot goes
  // with the character set, but "sr_RS@latin" has no dot and keeps its modifier in the locale.
  locale = cLocale.substr(0, cLocale.find('.'));
  size_t underscore = locale.find('_');
  if (underscore != std::string::npos)
    language = locale.substr(0, underscore);
  return true;
}

void DetermineLanguageStrings(std::string& locale, std::string& language) {
  // setlocale returns null when the environment names a locale the system lacks; the empty name
  // then yields no names and leaves the flag alone.
  const char* name = setlocale(LC_ALL, "");
  if (LanguageNamesOfLocale(name != nullptr ? name : "", locale, language))
    international = true;
}

TranslationChoice ChooseTranslationFiles(const InitializationInfo& info, const std::string& locale,
                                         const std::string& language) {
  TranslationChoice choice;
  choice.brandFile = NameOf(info.LocalizedBrandTranslation(View(locale), View(language)));
  if (choice.brandFile.empty())
    choice.brandFile = NameOf(info.BrandTranslation());
  choice.languageFile = NameOf(info.GeneralLocalization(View(locale), View(language)));
  return choice;
}

void LoadTranslationOverrides(const FileLocation& baseFolder, const InitializationInfo& info) {
  std::string locale, language;
  if (info.settings.useLocale)
    DetermineLanguageStrings(locale, language);
  // The names are local 8-bit text; file names are UTF-8.
  auto utf8 = [](const std::string& local) {
    const auto* p = reinterpret_cast<const uint8_t*>(local.data());
    AutoUString<UTF8> u = base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(p, p + local.size()));
    return std::string(reinterpret_cast<const char*>(u.begin()), u.SizeInUnits());
  };
  InstallTranslationChoice(baseFolder, ChooseTranslationFiles(info, utf8(locale), utf8(language)));
}

std::string GrabFileContents(const FileLocation& location) {
  {
    // Asking for the length first refuses an oversized file before its bytes are loaded.
    FileReadingPath path(location, false);
    if (path.Length() > UINT32_MAX)
      throw RequiredValueWouldOverflow();
  }
  std::string bytes = ReadFileIntoRawString(location);
  // Checked again because the file may have grown since the first look.
  if (bytes.size() > UINT32_MAX)
    throw RequiredValueWouldOverflow();
  return bytes;
}

FormatFile::FormatFile(const FileLocation& location) : FormatFile(GrabFileContents(location)) {}

FormatFile::FormatFile(std::string bytes) : bytes_(std::move(bytes)) {
  // Built from the member, not the parameter, whose contents have just moved away; the set points
  // into bytes_.
  set_ = std::make_unique<FormatOverrideSet>(View(bytes_));
}

void AddTranslationFile(const FileLocation& location) {
  // Reading comes before either list changes, so a failing file leaves nothing installed. The file
  // sits on the heap because its set points into its string, and the bytes of a short string would
  // move with the object when the vector grows.
  auto file = std::make_unique<FormatFile>(location);
  auto scope = std::make_unique<FormatOverrideScope>(file->Set(), GlobalFormatOverrideContext());
  FormatFiles().push_back(std::move(file));
  FormatOverrides().push_back(std::move(scope));
}

void InstallTranslationChoice(const FileLocation& baseFolder, const TranslationChoice& choice) {
  if (!choice.brandFile.empty())
    AddTranslationFile(baseFolder.Child(View(choice.brandFile)));
  if (!choice.languageFile.empty())
    AddTranslationFile(baseFolder.Child(View(choice.languageFile)));
}

void WithdrawTranslations() {
  // The scopes refer to the files' sets: they go first.
  FormatOverrides().clear();
  FormatFiles().clear();
}

size_t InstalledTranslationCount() {
  return FormatOverrides().size();
}

}  // namespace orv::xorvclientui
