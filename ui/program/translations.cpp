#include "ui/program/translations.h"

#include <clocale>

#include "base/errors/required_value_would_overflow.h"
#include "base/text/text_ops.h"
#include "files/open_file.h"
#include "files/text_file.h"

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

// The first support file outside a subfolder named `name`, ignoring case; "" when none.
std::string Find(const std::vector<SupportFileName>& files, const std::string& name) {
  for (const SupportFileName& f : files)
    if (!f.inSubFolder && EqualIgnoringCase(View(f.fileName), View(name)))
      return f.fileName;
  return std::string();
}

// The first of the names (each tried only when its part is not empty) that is present.
std::string FindFirst(const std::vector<SupportFileName>& files, const std::string& prefix,
                      const std::string& locale, const std::string& language) {
  for (const std::string* part : {&locale, &language}) {
    if (part->empty())
      continue;
    std::string found = Find(files, prefix + *part + ".xlat");
    if (!found.empty())
      return found;
  }
  return std::string();
}

}  // namespace

bool LanguageNamesOfLocale(const std::string& cLocale, std::string& locale,
                           std::string& language) {
  locale.clear();
  language.clear();
  if (cLocale.empty() || cLocale == "C" || cLocale == "POSIX")
    return false;
  locale = cLocale.substr(0, cLocale.find('.'));
  size_t underscore = locale.find('_');
  if (underscore != std::string::npos)
    language = locale.substr(0, underscore);
  return true;
}

void DetermineLanguageStrings(std::string& locale, std::string& language) {
  const char* name = setlocale(LC_ALL, "");
  if (LanguageNamesOfLocale(name != nullptr ? name : "", locale, language))
    international = true;
}

TranslationChoice ChooseTranslationFiles(const std::vector<SupportFileName>& files,
                                         const std::string& locale, const std::string& language) {
  TranslationChoice choice;
  choice.brandFile = FindFirst(files, "_brand", locale, language);
  if (choice.brandFile.empty())
    choice.brandFile = Find(files, "_brand.xlat");
  choice.languageFile = FindFirst(files, "", locale, language);
  return choice;
}

std::string GrabFileContents(const FileLocation& location) {
  {
    FileReadingPath path(location, false);
    if (path.Length() > UINT32_MAX)
      throw RequiredValueWouldOverflow();
  }
  std::string bytes = ReadFileIntoRawString(location);
  if (bytes.size() > UINT32_MAX)
    throw RequiredValueWouldOverflow();
  return bytes;
}

FormatFile::FormatFile(const FileLocation& location) : FormatFile(GrabFileContents(location)) {}

FormatFile::FormatFile(std::string bytes) : bytes_(std::move(bytes)) {
  set_ = std::make_unique<FormatOverrideSet>(View(bytes_));
}

void AddTranslationFile(const FileLocation& location) {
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
