#pragma once

// The option cache: the agent's one in-memory view of every setting its code knows by id.
// Four fixed tables (foundation/settings/option_tables.cpp) hold 130 numeric, 80 boolean, 61 string
// and 8 file-location options; each row has its setting name in the "Client" section of the agent's
// settings (ORVClientSettingStore, foundation/settings/subsection_store.h) and, by kind, a minimum,
// maximum and default, a list of allowed texts, or the name of the protected copy of a secret
// (foundation/settings/protected_settings.h). The ids are in settings/option_ids.h.
//
// Reading. A row is read from the store on the first read after it was marked for reload,
// then served from memory:
//   numeric    GetSettingValueNumeric (foundation/settings/setting_value.h) with the row's limits
//   and
//              default: a missing or blank setting gives the default (never clamped), a
//              number outside the limits is clamped and the correction written back
//   boolean    GetSettingValueBoolean: 0 or 1, the default when missing or not a number
//   string     the stored text, or the default with found false; the value list is not
//              applied to what is read. A secret whose stored value is empty is taken from
//              the protected side files under its protected name; a secret stored in the
//              clear in the agent's own file is written back, which moves it to the side
//              file; either is then opened with UnprotectSecretText
//   location   the stored path, or the empty location with found false
//
// Writing. SetValueString refuses (false, nothing changed) a text outside the row's value
// list, compared ignoring ASCII case, and keeps the caller's letter case otherwise. A set
// writes the setting and, when that succeeded, updates the row; a failed write reports
// false and leaves the row holding what is stored (the row is loaded before the write, so
// no later read serves the value that was not saved). There is
// no numeric set: numbers change through the settings store, and the writer announces the
// change with SetOptionChanged.
//
// Reloading. SetChanged marks one row (found by name, ignoring ASCII case, numeric table
// first, then boolean, string, file location), MarkForReload all 279, and Update all of them
// when the settings files were parsed again since its last call: a later parse time
// (GetLastConfigParsedTime, foundation/settings/registry_simulator.h), or any file loaded
// again, even one whose modification time stayed or went back (SettingsLoadCount). The
// agent's main loop calls Update once a pass.
//
// Checking. IsValidValue tells whether a text would be a valid value of a named option:
// numeric a plain decimal number (digits only) within the limits; boolean "0" or "1"; string
// a member of its list, or anything without a list; location anything; a name that no table
// holds is valid with isOption false.
//
// Failures: an id outside its table (negative ones included) raises InvalidOptionId and
// changes nothing; construction raises SettingTableError when a table's ids are out of
// order (a build fault), and the next call of The tries again.
//
// Threads: any thread may call. Stores into the rows (loads, sets, reload marks) are made
// under one lock; a read of a loaded row takes no lock (an atomic load), so that reading an
// option costs about as much as reading an array. A text or location handed out by reference
// stays valid until the cache is destroyed at exit: a reload or set publishes a new value and
// keeps the old one (only values that really changed are kept, so memory grows only with
// changes of settings).
//
// The query tools hold it too (inspectors read options through it), with the settings
// writes of their build disabled; every program installs the secret protection.
//
// Example:
//   uint32_t days = GetOptionValueNumeric(NumericOptionId::ORVClient_Log_Days);      // 10
//   if (GetOptionValueBoolean(BooleanOptionId::ORVClient_Comm_ListenEnable)) Listen();
//   bool found = false;
//   UStringRef<UTF8> mode =
//       GetOptionValueString(StringOptionId::ORVClient_ActionManager_TrayMode, found);
//   SetOptionValueString(StringOptionId::ORVClient_ActionManager_TrayMode, U8("notray"));
//   bool isOption = false;
//   IsValidOptionValue(U8("_ORVClient_Resource_WorkIdle"), U8("0"), isOption);  // false, true
//   OptionCache::The().Update();                                 // once per main-loop pass

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/checked_locks.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/settings/option_ids.h"

namespace orv::settings {

// An id outside its table. Its text is its class name.
class InvalidOptionId : public base::DebuggableException {};
// A table whose ids are not its row numbers. Its text is its class name.
class SettingTableError : public base::DebuggableException {};

namespace option_rows {
struct StringValue;
struct FileLocationValue;
}  // namespace option_rows

class OptionCache {
 public:
  // The instance, made on the first call.
  static OptionCache& The();

  uint32_t GetValueNumeric(NumericOptionId id);
  bool GetValueBoolean(BooleanOptionId id);
  // True when the setting was written (see Writing).
  bool SetValueBoolean(BooleanOptionId id, bool value);
  base::UStringRef<base::UTF8> GetValueString(StringOptionId id, bool& found);
  // False, with nothing changed, for a text outside the row's value list; else true when
  // the setting was written.
  bool SetValueString(StringOptionId id, base::UStringRef<base::UTF8> text);
  const files::FileLocation& GetValueFileLocation(FileLocationOptionId id, bool& found);
  // True when the setting was written.
  bool SetValueFileLocation(FileLocationOptionId id, const files::FileLocation& location);

  // The setting names; views of constant texts.
  base::UStringRef<base::UTF8> GetValueNumericName(NumericOptionId id) const;
  base::UStringRef<base::UTF8> GetValueBooleanName(BooleanOptionId id) const;
  base::UStringRef<base::UTF8> GetValueStringName(StringOptionId id) const;
  base::UStringRef<base::UTF8> GetValueFileLocationName(FileLocationOptionId id) const;

  bool IsValidValue(base::UStringRef<base::UTF8> name, base::UStringRef<base::UTF8> text,
                    bool& isOption) const;
  // Nothing for a name that is no option's. The row keeps its old value until read again.
  void SetChanged(base::UStringRef<base::UTF8> name);
  void MarkForReload();
  void Update();
  // Raises SettingTableError when a row's id is not its position (run by the constructor).
  void ValidateSettingTable() const;

  // The time of the last parse that Update reacted to; the zero instant at first.
  base::Instant LastParseTime() const;

  OptionCache(const OptionCache&) = delete;
  OptionCache& operator=(const OptionCache&) = delete;
  ~OptionCache();

 private:
  OptionCache();

  // Loads a row not loaded yet: the value read(row) gives, unless null, is published.
  template <class Row, class Read>
  void Load(Row& row, const Read& read) ORV_REQUIRES(lock_);
  // Makes the row's published value the given one, keeping the old one alive.
  const option_rows::StringValue* Publish(std::unique_ptr<option_rows::StringValue> value)
      ORV_REQUIRES(lock_);
  const option_rows::FileLocationValue* Publish(
      std::unique_ptr<option_rows::FileLocationValue> value) ORV_REQUIRES(lock_);

  mutable base::CheckedMutex lock_;
  base::Instant lastParseTime_ ORV_GUARDED_BY(lock_);
  // SettingsLoadCount at the last reload that Update made.
  uint64_t lastLoads_ ORV_GUARDED_BY(lock_) = 0;
  // Every value ever published, freed with the cache.
  std::vector<std::unique_ptr<option_rows::StringValue>> strings_ ORV_GUARDED_BY(lock_);
  std::vector<std::unique_ptr<option_rows::FileLocationValue>> locations_ ORV_GUARDED_BY(lock_);
};

namespace option_cache_internal {
// Raises SettingTableError unless rows[i].id is i for every row. For the tables and tests.
template <class Row>
void CheckRowIds(const Row* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (static_cast<std::size_t>(rows[i].id) != i)
      throw SettingTableError();
}
}  // namespace option_cache_internal

// The instance's operations, with the same arguments and results.
uint32_t GetOptionValueNumeric(NumericOptionId id);
bool GetOptionValueBoolean(BooleanOptionId id);
bool SetOptionValueBoolean(BooleanOptionId id, bool value);
base::UStringRef<base::UTF8> GetOptionValueString(StringOptionId id, bool& found);
base::UStringRef<base::UTF8> GetOptionValueString(StringOptionId id);
bool SetOptionValueString(StringOptionId id, base::UStringRef<base::UTF8> text);
const files::FileLocation& GetOptionValueFileLocation(FileLocationOptionId id, bool& found);
const files::FileLocation& GetOptionValueFileLocation(FileLocationOptionId id);
bool SetOptionValueFileLocation(FileLocationOptionId id, const files::FileLocation& location);
void SetOptionChanged(base::UStringRef<base::UTF8> name);
bool IsValidOptionValue(base::UStringRef<base::UTF8> name, base::UStringRef<base::UTF8> text,
                        bool& isOption);
base::UStringRef<base::UTF8> GetOptionValueNumericName(NumericOptionId id);
base::UStringRef<base::UTF8> GetOptionValueBooleanName(BooleanOptionId id);
base::UStringRef<base::UTF8> GetOptionValueStringName(StringOptionId id);

}  // namespace orv::settings
