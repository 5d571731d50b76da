#pragma once

// Dated settings: one named setting of the registry-style settings tree together with its
// effective date, the moment at which its value was decided. Settings arrive from several
// sources out of order, so every write carries a date and a write older than the stored
// date is refused; a deletion removes the value but keeps the date of the deletion, so
// that an older write arriving later cannot bring the value back.
//
//   RegImpSetting   the dated setting over the registry simulator: the caching and the date
//                   rule; abstract
//   UnixSetting     its implementation: loading, erasing and removing the two values
//
// Storage. A setting N of a section whose key path is P is the registry key "P\N" with two
// values: "value" (any UTF-8 text, may be empty) and "effective date" (the date as
// TimeToText in the local zone, "Tue, 15 Dec 2026 14:20:23 +0100", read back with
// TextToTime). The key is in one of four states:
//   value and date   a live setting
//   value only       a live setting without a date
//   date only        a deleted setting; the date is the deletion's
//   neither          no setting
// A date text that is empty or cannot be parsed counts as no date.
//
// Writes. SetValue and Delete change both values with one rewrite of the settings file
// (ChangeRegValues), so that a crash leaves the old value with its old date or the new value
// with its new date, never one of each.
//
// Caching. Each object loads its value and date at most once and then answers from its
// cache; writes update the cache as each operation says. Two objects for the same key do
// not see each other's cache. An object belongs to one thread; separate objects may be used
// on several threads (the registry simulator locks every call).
//
// In the query tools every write fails and changes nothing (foundation/settings/build_variant.h).
//
// Example:
//   UnixSetting setting(0, U8("Software\\Velkor\\RazovazevuDedoro\\Settings\\Client"),
//                       U8("_ORVClient_Comm_X"));
//   bool older = false;
//   setting.SetValue(U8("on"), operatorDate, &older);    // refused when older
//   setting.Value();                                       // "on"
//   setting.Delete(laterDate, &older);                     // date kept, value gone
//   setting.Exists() && setting.Deleted();                 // true

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::settings {

class RegStringBulkDeleter;

// The load state of a cached fact.
enum SettingLoadState : int32_t { kUnloaded = 0, kLoadedYes = 1, kLoadedNo = 2 };

class RegImpSetting {
 public:
  // A placeholder that an iterator overwrites: empty paths, all states unloaded, date 0.
  RegImpSetting();
  // The key "{sectionPath}\{name}"; all states unloaded, date Instant::First.
  RegImpSetting(int32_t rootSelector, const base::UStringRef<base::UTF8>& sectionPath,
                const base::UStringRef<base::UTF8>& name);
  RegImpSetting(const RegImpSetting&) = default;
  RegImpSetting& operator=(const RegImpSetting&) = default;
  RegImpSetting(RegImpSetting&&) noexcept = default;
  RegImpSetting& operator=(RegImpSetting&&) noexcept = default;
  virtual ~RegImpSetting();

  // The cached value (empty when there is none). The view lives as long as the object's
  // cache does not change.
  base::UStringRef<base::UTF8> Value() const;
  // The cached date; Instant::First when there is none.
  const base::Instant& Date() const;
  // A value or a date is stored.
  bool Exists() const;
  // A date but no value is stored.
  bool Deleted() const;

  // Refused (false, *older true, nothing written) when a date is stored and date is earlier;
  // otherwise both values are written, *older false.
  bool SetValue(const base::UStringRef<base::UTF8>& value, base::Instant date, bool* older);
  // Writes the value alone: no date check, the cache is left as it was.
  bool SetValueOnly(const base::UStringRef<base::UTF8>& value);
  // Writes the date alone: no date check, the cache is left as it was.
  bool SetDateOnly(base::Instant date);
  // An older date: true, *older true, nothing written. Otherwise erases the value and
  // writes the deletion's date.
  bool Delete(base::Instant date, bool* older);

  virtual bool ResetDate() = 0;
  virtual bool Remove() = 0;
  virtual bool LoadValue() const = 0;
  virtual bool LoadDate() const = 0;
  virtual void LoadUncachedValueAndDate() const = 0;
  virtual bool DeleteValueInternal() = 0;

  int32_t RootSelector() const { return rootSelector_; }
  base::UStringRef<base::UTF8> KeyPath() const { return keyPath_.Ref(); }
  base::UStringRef<base::UTF8> Name() const { return name_.Ref(); }

 protected:
  int32_t rootSelector_ = 0;
  base::CopiedUString<base::UTF8> keyPath_;
  base::CopiedUString<base::UTF8> name_;
  mutable SettingLoadState existsState_ = kUnloaded;
  mutable SettingLoadState deletedState_ = kUnloaded;
  mutable SettingLoadState valueState_ = kUnloaded;
  mutable base::CopiedUString<base::UTF8> value_;
  mutable SettingLoadState dateState_ = kUnloaded;
  mutable base::Instant date_{0};
};

class UnixSetting : public RegImpSetting {
 public:
  UnixSetting() = default;
  UnixSetting(int32_t rootSelector, const base::UStringRef<base::UTF8>& sectionPath,
              const base::UStringRef<base::UTF8>& name)
      : RegImpSetting(rootSelector, sectionPath, name) {}

  // Erases the date / the value (the cache is left as it was).
  bool ResetDate() override;
  bool DeleteValueInternal() override;
  // Erases the date, the value, and the legacy value named like the setting in its
  // section's key; all three run, true only when all succeeded.
  bool Remove() override;
  bool LoadValue() const override;
  bool LoadDate() const override;
  void LoadUncachedValueAndDate() const override;

  // The same in memory through a bulk deleter, which writes the file once when it ends.
  bool ResetDate(const RegStringBulkDeleter& deleter);
  bool Remove(const RegStringBulkDeleter& deleter);
  bool DeleteValueInternal(const RegStringBulkDeleter& deleter);

  // Whether the value came from the agent's own settings file (loads the value).
  bool IsInClientConfigFile() const;

 private:
  base::UStringRef<base::UTF8> ParentPath() const;

  mutable bool inAgentFile_ = false;
};

}  // namespace orv::settings
