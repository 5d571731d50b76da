#include "foundation/settings/setting_store.h"

#include <vector>

#include "foundation/base/text/text_ops.h"
#include "foundation/settings/protected_settings.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/secret_protection.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::settings;

namespace {

const UStringRef<UTF8> kBackslash = U8("\\");

CopiedUString<UTF8> Joined(UStringRef<UTF8> path, UStringRef<UTF8> child) {
  CopiedUString<UTF8> joined(path);
  joined += kBackslash;
  joined += child;
  return joined;
}

// The side file takes the protected form of the value; false when it cannot.
bool StoreProtected(UStringRef<UTF8> name, UStringRef<UTF8> value) {
  const ClientObfSettingMapping& mapping = ClientObfSettingMapping::The();
  AutoUString<UTF8> protectedText;
  try {
    protectedText = ProtectSecretText(value);
  } catch (const std::exception&) {
    return false;
  }
  return configobfuscator::UpdatePasswordFile(kClientObfuscatorFile, mapping.GetObfKeyName(name),
                                              protectedText.Ref());
}

}  // namespace

// ---------------------------------------------------------------------------------------
// UnixSettingIterator.

UnixSettingIterator::UnixSettingIterator(int32_t rootSelector, const UStringRef<UTF8>& rootPath,
                                         const UStringRef<UTF8>& section)
    : cursor_(kRegEnumerationStart),
      rootPath_(rootPath),
      section_(section),
      rootSelector_(rootSelector) {
  ++*this;
}

UnixSettingIterator UnixSettingIterator::SingleItem(int32_t rootSelector,
                                                    const UStringRef<UTF8>& rootPath,
                                                    const UStringRef<UTF8>& section,
                                                    const UStringRef<UTF8>& name) {
  UnixSettingIterator it;
  it.rootSelector_ = rootSelector;
  it.rootPath_ = rootPath;
  it.section_ = section;
  it.singleItem_ = true;
  it.current_ = UnixSetting(rootSelector, Joined(rootPath, section).Ref(), name);
  it.atEnd_ = !it.current_.Exists();
  return it;
}

UnixSettingIterator& UnixSettingIterator::operator++() {
  CopiedUString<UTF8> prefix =
      section_.SizeInUnits() != 0 ? Joined(rootPath_.Ref(), section_.Ref()) : rootPath_;
  const size_t prefixLength = prefix.SizeInUnits();
  AutoUString<UTF8> key;
  while (GetRegNextSectionName(cursor_, key)) {
    UStringRef<UTF8> keyText = key.Ref();
    if (!StartsWith(keyText, prefix.Ref()) || keyText.SizeInUnits() <= prefixLength ||
        keyText.begin()[prefixLength] != '\\')
      continue;
    UStringRef<UTF8> rest(keyText.begin() + prefixLength + 1, keyText.end());
    std::vector<UStringRef<UTF8>> parts = Split(rest, kBackslash, false, true);
    bool emptyPart = false;
    for (const UStringRef<UTF8>& part : parts)
      emptyPart = emptyPart || part.SizeInUnits() == 0;
    if (emptyPart)
      continue;
    if (section_.SizeInUnits() != 0) {
      if (parts.size() != 1)
        continue;
      current_ = UnixSetting(rootSelector_, prefix.Ref(), parts[0]);
    } else {
      if (parts.size() != 2)
        continue;
      current_ = UnixSetting(rootSelector_, Joined(prefix.Ref(), parts[0]).Ref(), parts[1]);
    }
    return *this;
  }
  atEnd_ = true;
  return *this;
}

// ---------------------------------------------------------------------------------------
// UnixSettingStore.

namespace UnixPlatform {

UnixSettingStore::UnixSettingStore(int32_t rootSelector, const UStringRef<UTF8>& rootPath)
    : rootSelector_(rootSelector), rootPath_(rootPath) {}

UnixSetting UnixSettingStore::SettingOf(UStringRef<UTF8> section, UStringRef<UTF8> name) const {
  return UnixSetting(rootSelector_, Joined(rootPath_.Ref(), section).Ref(), name);
}

UnixSettingIterator UnixSettingStore::IteratorForSection(UStringRef<UTF8> section) {
  return UnixSettingIterator(rootSelector_, rootPath_.Ref(), section);
}

UnixSettingIterator UnixSettingStore::IteratorForSingleItem(UStringRef<UTF8> section,
                                                            UStringRef<UTF8> name) {
  return UnixSettingIterator::SingleItem(rootSelector_, rootPath_.Ref(), section, name);
}

UnixSettingIterator UnixSettingStore::IteratorForAllSettings() {
  return UnixSettingIterator(rootSelector_, rootPath_.Ref(), UStringRef<UTF8>());
}

bool UnixSettingStore::Set(UStringRef<UTF8> section, UStringRef<UTF8> name, UStringRef<UTF8> value,
                           Instant date, bool* older) {
  UnixSetting setting = SettingOf(section, name);
  if (!ClientObfSettingMapping::The().DoesRequireObfuscation(name))
    return setting.SetValue(value, date, older);
  // The date rule comes first: a refused older write must not reach the side file.
  if (date < setting.Date()) {
    if (older)
      *older = true;
    return false;
  }
  if (!StoreProtected(name, value))
    return false;
  return setting.SetValue(U8(""), date, older);
}

bool UnixSettingStore::SetValueOnly(UStringRef<UTF8> section, UStringRef<UTF8> name,
                                    UStringRef<UTF8> value) {
  return SettingOf(section, name).SetValueOnly(value);
}

bool UnixSettingStore::SetDateOnly(UStringRef<UTF8> section, UStringRef<UTF8> name, Instant date) {
  return SettingOf(section, name).SetDateOnly(date);
}

bool UnixSettingStore::Clear(UStringRef<UTF8> section, UStringRef<UTF8> name, Instant date,
                             bool* older) {
  UnixSetting setting = SettingOf(section, name);
  if (ClientObfSettingMapping::The().DoesRequireObfuscation(name)) {
    if (date < setting.Date()) {
      if (older)
        *older = true;
      return true;
    }
    if (!StoreProtected(name, U8("")))
      return false;
  }
  return setting.Delete(date, older);
}

bool UnixSettingStore::Flush(UStringRef<UTF8>, UStringRef<UTF8>) {
  return true;
}

bool UnixSettingStore::Flush(UStringRef<UTF8>) {
  return true;
}

bool UnixSettingStore::Flush() {
  return true;
}

bool UnixSettingStore::ResetDates(UStringRef<UTF8> section) {
  bool ok = true;
  for (UnixSettingIterator it = IteratorForSection(section); !it.AtEnd(); ++it)
    ok = it.Current().ResetDate() && ok;
  return ok;
}

bool UnixSettingStore::ResetDates() {
  RegStringBulkDeleter deleter;
  bool ok = true;
  for (UnixSettingIterator it = IteratorForAllSettings(); !it.AtEnd(); ++it)
    ok = it.Current().ResetDate(deleter) && ok;
  return ok;
}

bool UnixSettingStore::RemoveSetting(UStringRef<UTF8> section, UStringRef<UTF8> name) {
  UnixSettingIterator it = IteratorForSingleItem(section, name);
  if (it.AtEnd())
    return true;
  return it.Current().Remove();
}

bool UnixSettingStore::RemoveSettings() {
  std::vector<UnixSetting> found;
  for (UnixSettingIterator it = IteratorForAllSettings(); !it.AtEnd(); ++it)
    found.push_back(it.Current());
  bool ok = true;
  for (UnixSetting& setting : found)
    ok = setting.Remove() && ok;
  return ok;
}

bool UnixSettingStore::RemoveSettings(UStringRef<UTF8> section) {
  return RemoveSettingsWithPrefix(section, UStringRef<UTF8>());
}

bool UnixSettingStore::RemoveSettingsWithPrefix(UStringRef<UTF8> section, UStringRef<UTF8> prefix) {
  RegStringBulkDeleter deleter;
  std::vector<UnixSetting> found;
  for (UnixSettingIterator it = IteratorForSection(section); !it.AtEnd(); ++it) {
    if (StartsWith(it.Name(), prefix))
      found.push_back(it.Current());
  }
  bool ok = true;
  for (UnixSetting& setting : found)
    ok = setting.Remove(deleter) && ok;
  return ok;
}

UnixSettingStore& ORVSettingStore() {
  static UnixSettingStore store(0, U8("Software\\Velkor\\RazovazevuDedoro\\Settings"));
  return store;
}

UnixSettingStore& ORVSitesStore() {
  static UnixSettingStore store(0, U8("Software\\Velkor\\RazovazevuDedoro\\Settings\\Sites"));
  return store;
}

}  // namespace UnixPlatform

void ReadSettingArray(const UStringRef<UTF8>& section, SettingNameArray& names) {
  if (section.SizeInUnits() == 0)
    return;
  for (auto it = UnixPlatform::ORVSettingStore().FindSection(section); !it->AtEnd(); it++) {
    const UnixSetting& setting = it->Current();
    if (setting.Exists() && !setting.Deleted())
      names.Allocate(setting.Name());
  }
}

}  // namespace orv::settings
