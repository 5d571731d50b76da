#pragma once

// Setting stores: trees of dated settings (foundation/settings/dated_setting.h) addressed by
// section and name below a fixed root key of the settings tree. Through them the agent writes the
// settings that operators and actions send (value with effective date, deletion with date,
// date resets, removals), and the settings inspectors and the option code enumerate and
// look settings up.
//
//   SettingStore<It>               the interface, over the iterator type it hands out
//   WrappedSettingIterator<It>     an iterator held by value (FindItem, FindSection)
//   UnixSettingIterator            the iterator over the registry simulator's sections
//   UnixPlatform::UnixSettingStore the implementation
//   UnixPlatform::ORVSettingStore  the agent settings, "Software\Velkor\RazovazevuDedoro\Settings"
//   UnixPlatform::ORVSitesStore    the per-site settings, "...\Settings\Sites"
//   ReadSettingArray               the names of a section's live settings (list sections)
//
// A setting N of section S is the key "root\S\N". Iterators enumerate keys of exactly that
// depth in the registry simulator's section order (the agent file first, then the other
// roles' files; a key in two files is visited twice); the all-settings iterator of the agent
// store therefore never reaches the sites' settings, one level deeper. Iterators do not
// filter: deleted settings and keys holding neither value are visited too, and callers ask
// Exists and Deleted.
//
// Protected settings (foundation/settings/protected_settings.h). Set of a protected name first
// checks the date rule, then stores the protected value in the agent's side file and only then the
// empty value with the date in the settings file; a side-file failure makes Set report false with
// the stored value and date unchanged, so a secret is never silently lost. Clear of a protected
// name likewise checks the date first and deletes only after the side file took the protected empty
// text.
//
// Removals always collect the settings first and remove them afterwards, so the removals
// never disturb the walk that found them. The bulk forms (ResetDates without argument,
// RemoveSettings of a section, RemoveSettingsWithPrefix) hold the registry simulator's
// lock throughout and write the settings file once; the others write at each call.
// Operations report failure only as false, and the finished part of a multi-setting
// operation stays done.
//
// Threads: the two stores are shared and never change after creation (on first use, which
// is not guarded: call the accessors once on the main thread during start-up). Iterators
// and settings are values owned by one thread.
//
// Example:
//   auto& store = UnixPlatform::ORVSettingStore();
//   store.Set(U8("Client"), U8("_ORVClient_Comm_X"), U8("1"), date, nullptr);
//   for (UnixSettingIterator it = store.IteratorForSection(U8("Client")); !it.AtEnd(); ++it)
//     if (it.Current().Exists() && !it.Current().Deleted()) Use(it.Name(), it.Current().Value());

#include <cstdint>
#include <utility>

#include "foundation/base/bytes/extensible_array.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/settings/dated_setting.h"

namespace orv::settings {

template <class It>
class WrappedSettingIterator {
 public:
  explicit WrappedSettingIterator(It iterator) : iterator_(std::move(iterator)) {}

  void operator++(int) { ++iterator_; }
  It& operator*() { return iterator_; }
  const It& operator*() const { return iterator_; }
  It* operator->() { return &iterator_; }
  const It* operator->() const { return &iterator_; }

 private:
  It iterator_;
};

template <class It>
class SettingStore {
 public:
  virtual ~SettingStore() = default;

  virtual It IteratorForSection(base::UStringRef<base::UTF8> section) = 0;
  virtual It IteratorForSingleItem(base::UStringRef<base::UTF8> section,
                                   base::UStringRef<base::UTF8> name) = 0;
  virtual bool Set(base::UStringRef<base::UTF8> section, base::UStringRef<base::UTF8> name,
                   base::UStringRef<base::UTF8> value, base::Instant date, bool* older) = 0;
  virtual bool SetValueOnly(base::UStringRef<base::UTF8> section, base::UStringRef<base::UTF8> name,
                            base::UStringRef<base::UTF8> value) = 0;
  virtual bool SetDateOnly(base::UStringRef<base::UTF8> section, base::UStringRef<base::UTF8> name,
                           base::Instant date) = 0;
  virtual bool Clear(base::UStringRef<base::UTF8> section, base::UStringRef<base::UTF8> name,
                     base::Instant date, bool* older) = 0;
  virtual bool Flush(base::UStringRef<base::UTF8> section, base::UStringRef<base::UTF8> name) = 0;
  virtual bool Flush(base::UStringRef<base::UTF8> section) = 0;
  virtual bool Flush() = 0;
  virtual bool ResetDates(base::UStringRef<base::UTF8> section) = 0;
  virtual bool ResetDates() = 0;
  virtual bool RemoveSetting(base::UStringRef<base::UTF8> section,
                             base::UStringRef<base::UTF8> name) = 0;
  virtual bool RemoveSettingsWithPrefix(base::UStringRef<base::UTF8> section,
                                        base::UStringRef<base::UTF8> prefix) = 0;
  virtual bool RemoveSettings(base::UStringRef<base::UTF8> section) = 0;
  virtual bool RemoveSettings() = 0;

  WrappedSettingIterator<It> FindItem(base::UStringRef<base::UTF8> section,
                                      base::UStringRef<base::UTF8> name) {
    return WrappedSettingIterator<It>(IteratorForSingleItem(section, name));
  }
  WrappedSettingIterator<It> FindSection(base::UStringRef<base::UTF8> section) {
    return WrappedSettingIterator<It>(IteratorForSection(section));
  }
};

class UnixSettingIterator {
 public:
  // The settings of one section (below rootPath\section), or with an empty section every
  // setting one section deep below rootPath. Positioned at the first setting or at end.
  UnixSettingIterator(int32_t rootSelector, const base::UStringRef<base::UTF8>& rootPath,
                      const base::UStringRef<base::UTF8>& section);
  // The one setting rootPath\section\name, at end when it does not exist. Not advanced.
  static UnixSettingIterator SingleItem(int32_t rootSelector,
                                        const base::UStringRef<base::UTF8>& rootPath,
                                        const base::UStringRef<base::UTF8>& section,
                                        const base::UStringRef<base::UTF8>& name);

  UnixSettingIterator& operator++();

  base::UStringRef<base::UTF8> Name() const { return current_.Name(); }
  // 1 when the current setting's value came from the agent's own settings file, else 0
  // (loads the value).
  unsigned PlatformFlags() const { return current_.IsInClientConfigFile() ? 1u : 0u; }
  const UnixSetting& Current() const { return current_; }
  UnixSetting& Current() { return current_; }
  bool AtEnd() const { return atEnd_; }
  bool IsSingleItem() const { return singleItem_; }

 private:
  UnixSettingIterator() = default;

  int32_t cursor_ = 0;
  base::CopiedUString<base::UTF8> rootPath_;
  base::CopiedUString<base::UTF8> section_;
  bool singleItem_ = false;
  bool atEnd_ = false;
  UnixSetting current_;
  int32_t rootSelector_ = 0;
};

namespace UnixPlatform {

class UnixSettingStore : public SettingStore<UnixSettingIterator> {
 public:
  UnixSettingStore(int32_t rootSelector, const base::UStringRef<base::UTF8>& rootPath);

  UnixSettingIterator IteratorForSection(base::UStringRef<base::UTF8> section) override;
  UnixSettingIterator IteratorForSingleItem(base::UStringRef<base::UTF8> section,
                                            base::UStringRef<base::UTF8> name) override;
  bool Set(base::UStringRef<base::UTF8> section, base::UStringRef<base::UTF8> name,
           base::UStringRef<base::UTF8> value, base::Instant date, bool* older) override;
  bool SetValueOnly(base::UStringRef<base::UTF8> section, base::UStringRef<base::UTF8> name,
                    base::UStringRef<base::UTF8> value) override;
  bool SetDateOnly(base::UStringRef<base::UTF8> section, base::UStringRef<base::UTF8> name,
                   base::Instant date) override;
  bool Clear(base::UStringRef<base::UTF8> section, base::UStringRef<base::UTF8> name,
             base::Instant date, bool* older) override;
  // Every write is saved at once: nothing to do.
  bool Flush(base::UStringRef<base::UTF8> section, base::UStringRef<base::UTF8> name) override;
  bool Flush(base::UStringRef<base::UTF8> section) override;
  bool Flush() override;
  bool ResetDates(base::UStringRef<base::UTF8> section) override;
  bool ResetDates() override;
  // True also when the setting does not exist.
  bool RemoveSetting(base::UStringRef<base::UTF8> section,
                     base::UStringRef<base::UTF8> name) override;
  // Names starting with prefix, byte for byte; an empty prefix takes the whole section.
  bool RemoveSettingsWithPrefix(base::UStringRef<base::UTF8> section,
                                base::UStringRef<base::UTF8> prefix) override;
  bool RemoveSettings(base::UStringRef<base::UTF8> section) override;
  bool RemoveSettings() override;

  virtual UnixSettingIterator IteratorForAllSettings();

  base::UStringRef<base::UTF8> RootPath() const { return rootPath_.Ref(); }

 private:
  UnixSetting SettingOf(base::UStringRef<base::UTF8> section,
                        base::UStringRef<base::UTF8> name) const;

  int32_t rootSelector_;
  base::CopiedUString<base::UTF8> rootPath_;
};

// The agent settings store and the sites store, made on first use.
UnixSettingStore& ORVSettingStore();
UnixSettingStore& ORVSitesStore();

}  // namespace UnixPlatform

using SettingNameArray = base::ExtensibleArray<base::CopiedUString<base::UTF8>, 16>;

// Appends the name of every setting of the agent settings store's section that exists and
// is not deleted, in enumeration order; nothing for an empty section name.
void ReadSettingArray(const base::UStringRef<base::UTF8>& section,
                      settings::SettingNameArray& names);

}  // namespace orv::settings
