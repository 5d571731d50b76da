#include "foundation/settings/option_cache.h"

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/settings/internal/option_rows.h"
#include "foundation/settings/protected_settings.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/secret_protection.h"
#include "foundation/settings/setting_value.h"
#include "foundation/settings/subsection_store.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

// Memory order: a store publishes a row's value first and its loaded flag after it (release);
// a reader that sees the flag (acquire) sees that value or a later one. Reload marks only
// clear the flag, so a reader racing with a mark gets the previous value, which is what a
// reader just before the mark would have got.

namespace {

using option_rows::FileLocationValue;
using option_rows::StringValue;

template <class Id>
std::size_t RowOf(Id id, std::size_t count) {
  const auto n = static_cast<int64_t>(id);
  if (n < 0 || static_cast<uint64_t>(n) >= count)
    throw InvalidOptionId();
  return static_cast<std::size_t>(n);
}

NumericOption& Row(NumericOptionId id) {
  return numericOptionArray[RowOf(id, kNumericOptionCount)];
}
BooleanOption& Row(BooleanOptionId id) {
  return booleanOptionArray[RowOf(id, kBooleanOptionCount)];
}
StringOption& Row(StringOptionId id) {
  return stringOptionArray[RowOf(id, kStringOptionCount)];
}
FileLocationOption& Row(FileLocationOptionId id) {
  return fileLocationOptionArray[RowOf(id, kFileLocationOptionCount)];
}

bool InValueList(const option_rows::ValueList& list, UStringRef<UTF8> text) {
  for (std::size_t i = 0; i < list.count; ++i)
    if (EqualIgnoringCase(list.texts[i].Ref(), text))
      return true;
  return false;
}

template <class Row, std::size_t N>
Row* FindByName(Row (&rows)[N], UStringRef<UTF8> name) {
  for (Row& row : rows)
    if (EqualIgnoringCase(row.name.Ref(), name))
      return &row;
  return nullptr;
}

const FileLocation& EmptyLocation() {
  static const FileLocation empty;
  return empty;
}

// Under the cache's lock: a row that is not loaded is loaded from the settings store.
void LoadBoolean(BooleanOption& row) {
  if (row.loaded.load(std::memory_order_relaxed))
    return;
  bool value = false;
  GetSettingValueBoolean(row.name.Ref(), value, row.defaultValue);
  row.value.store(value, std::memory_order_relaxed);
  row.loaded.store(true, std::memory_order_release);
}

// The row's value as the store holds it, or null when the published one says the same.
std::unique_ptr<StringValue> ReadString(StringOption& row) {
  const bool isSecret = row.protectedName.length != 0;
  bool stored = false;
  unsigned flags = 0;
  AutoUString<UTF8> text =
      ORVClientSettingStore().GetString(row.name.Ref(), stored, isSecret ? &flags : nullptr);
  if (isSecret && stored) {
    if (text.SizeInUnits() == 0)
      text = configobfuscator::RetrievePasswordFromFile(row.protectedName.Ref(), false);
    else if (flags == 1)
      SetSettingValueString(row.name.Ref(), text.Ref());  // moves it to the side file
    text = UnprotectSecretText(text.Ref());
  }
  auto fresh = std::make_unique<StringValue>();
  fresh->found = stored;
  fresh->text = CopiedUString<UTF8>(stored ? text.Ref() : row.defaultValue.Ref());
  const StringValue* current = row.value.load(std::memory_order_relaxed);
  if (current == nullptr || current->found != fresh->found ||
      !(current->text.Ref() == fresh->text.Ref()))
    return fresh;
  return nullptr;
}

std::unique_ptr<FileLocationValue> ReadFileLocation(FileLocationOption& row) {
  auto fresh = std::make_unique<FileLocationValue>();
  bool stored = false;
  fresh->location = ORVClientSettingStore().GetFileLocation(row.name.Ref(), stored);
  fresh->found = stored;
  if (!stored)
    fresh->location = EmptyLocation();
  const FileLocationValue* current = row.value.load(std::memory_order_relaxed);
  if (current == nullptr || current->found != fresh->found ||
      current->location.Compare(fresh->location) != 0)
    return fresh;
  return nullptr;
}

}  // namespace

template <class Row, class Read>
void OptionCache::Load(Row& row, const Read& read) {
  if (row.loaded.load(std::memory_order_relaxed))
    return;
  if (auto fresh = read(row))
    row.value.store(Publish(std::move(fresh)), std::memory_order_release);
  row.loaded.store(true, std::memory_order_release);
}

OptionCache& OptionCache::The() {
  // A constructor that throws leaves the instance unmade, so the next call tries again.
  static OptionCache instance;
  return instance;
}

OptionCache::OptionCache() {
  ValidateSettingTable();
}

OptionCache::~OptionCache() {
  // The published values go with the cache: the rows must not point at them any more.
  for (StringOption& row : stringOptionArray) {
    row.loaded.store(false);
    row.value.store(nullptr);
  }
  for (FileLocationOption& row : fileLocationOptionArray) {
    row.loaded.store(false);
    row.value.store(nullptr);
  }
}

void OptionCache::ValidateSettingTable() const {
  option_cache_internal::CheckRowIds(numericOptionArray, kNumericOptionCount);
  option_cache_internal::CheckRowIds(booleanOptionArray, kBooleanOptionCount);
  option_cache_internal::CheckRowIds(stringOptionArray, kStringOptionCount);
  option_cache_internal::CheckRowIds(fileLocationOptionArray, kFileLocationOptionCount);
}

uint32_t OptionCache::GetValueNumeric(NumericOptionId id) {
  NumericOption& row = Row(id);
  if (row.loaded.load(std::memory_order_acquire))
    return row.value.load(std::memory_order_relaxed);
  base::CheckedHold hold(lock_);
  if (!row.loaded.load(std::memory_order_relaxed)) {
    uint32_t value = 0;
    GetSettingValueNumeric(row.name.Ref(), value, row.minimum, row.maximum, row.defaultValue);
    row.value.store(value, std::memory_order_relaxed);
    row.loaded.store(true, std::memory_order_release);
  }
  return row.value.load(std::memory_order_relaxed);
}

bool OptionCache::GetValueBoolean(BooleanOptionId id) {
  BooleanOption& row = Row(id);
  if (row.loaded.load(std::memory_order_acquire))
    return row.value.load(std::memory_order_relaxed);
  base::CheckedHold hold(lock_);
  LoadBoolean(row);
  return row.value.load(std::memory_order_relaxed);
}

bool OptionCache::SetValueBoolean(BooleanOptionId id, bool value) {
  BooleanOption& row = Row(id);
  base::CheckedHold hold(lock_);
  // Loaded first: after a failed write the store's memory may hold the unsaved value.
  LoadBoolean(row);
  if (!SetSettingValueBoolean(row.name.Ref(), value))
    return false;
  row.value.store(value, std::memory_order_relaxed);
  row.loaded.store(true, std::memory_order_release);
  return true;
}

// Callers hold lock_ and publish only a value that differs from the row's current one.
const StringValue* OptionCache::Publish(std::unique_ptr<StringValue> value) {
  strings_.push_back(std::move(value));
  return strings_.back().get();
}

const FileLocationValue* OptionCache::Publish(std::unique_ptr<FileLocationValue> value) {
  locations_.push_back(std::move(value));
  return locations_.back().get();
}

UStringRef<UTF8> OptionCache::GetValueString(StringOptionId id, bool& found) {
  StringOption& row = Row(id);
  if (row.loaded.load(std::memory_order_acquire)) {
    const StringValue* value = row.value.load(std::memory_order_acquire);
    found = value->found;
    return value->text.Ref();
  }
  base::CheckedHold hold(lock_);
  Load(row, ReadString);
  const StringValue* value = row.value.load(std::memory_order_acquire);
  found = value->found;
  return value->text.Ref();
}

bool OptionCache::SetValueString(StringOptionId id, UStringRef<UTF8> text) {
  StringOption& row = Row(id);
  if (row.allowedValues != nullptr && !InValueList(*row.allowedValues, text))
    return false;
  base::CheckedHold hold(lock_);
  Load(row, ReadString);
  if (!SetSettingValueString(row.name.Ref(), text))
    return false;
  const StringValue* current = row.value.load(std::memory_order_relaxed);
  if (current == nullptr || !current->found || !(current->text.Ref() == text)) {
    auto fresh = std::make_unique<StringValue>();
    fresh->found = true;
    fresh->text = CopiedUString<UTF8>(text);
    row.value.store(Publish(std::move(fresh)), std::memory_order_release);
  }
  row.loaded.store(true, std::memory_order_release);
  return true;
}

const FileLocation& OptionCache::GetValueFileLocation(FileLocationOptionId id, bool& found) {
  FileLocationOption& row = Row(id);
  if (row.loaded.load(std::memory_order_acquire)) {
    const FileLocationValue* value = row.value.load(std::memory_order_acquire);
    found = value->found;
    return value->location;
  }
  base::CheckedHold hold(lock_);
  Load(row, ReadFileLocation);
  const FileLocationValue* value = row.value.load(std::memory_order_acquire);
  found = value->found;
  return value->location;
}

bool OptionCache::SetValueFileLocation(FileLocationOptionId id, const FileLocation& location) {
  FileLocationOption& row = Row(id);
  base::CheckedHold hold(lock_);
  Load(row, ReadFileLocation);
  if (!SetSettingValueFileLocation(row.name.Ref(), location))
    return false;
  const FileLocationValue* current = row.value.load(std::memory_order_relaxed);
  if (current == nullptr || !current->found || current->location.Compare(location) != 0) {
    auto fresh = std::make_unique<FileLocationValue>();
    fresh->found = true;
    fresh->location = location;
    row.value.store(Publish(std::move(fresh)), std::memory_order_release);
  }
  row.loaded.store(true, std::memory_order_release);
  return true;
}

UStringRef<UTF8> OptionCache::GetValueNumericName(NumericOptionId id) const {
  return Row(id).name.Ref();
}
UStringRef<UTF8> OptionCache::GetValueBooleanName(BooleanOptionId id) const {
  return Row(id).name.Ref();
}
UStringRef<UTF8> OptionCache::GetValueStringName(StringOptionId id) const {
  return Row(id).name.Ref();
}
UStringRef<UTF8> OptionCache::GetValueFileLocationName(FileLocationOptionId id) const {
  return Row(id).name.Ref();
}

bool OptionCache::IsValidValue(UStringRef<UTF8> name, UStringRef<UTF8> text, bool& isOption) const {
  isOption = true;
  unsigned number = 0;
  const bool isNumber = PointersToUint32(text.begin(), text.end(), number);
  if (const NumericOption* row = FindByName(numericOptionArray, name))
    return isNumber && row->minimum <= number && number <= row->maximum;
  if (FindByName(booleanOptionArray, name) != nullptr)
    return isNumber && number <= 1;
  if (const StringOption* row = FindByName(stringOptionArray, name))
    return row->allowedValues == nullptr || InValueList(*row->allowedValues, text);
  if (FindByName(fileLocationOptionArray, name) != nullptr)
    return true;
  isOption = false;
  return true;
}

void OptionCache::SetChanged(UStringRef<UTF8> name) {
  base::CheckedHold hold(lock_);
  if (NumericOption* row = FindByName(numericOptionArray, name))
    row->loaded.store(false, std::memory_order_release);
  else if (BooleanOption* row = FindByName(booleanOptionArray, name))
    row->loaded.store(false, std::memory_order_release);
  else if (StringOption* row = FindByName(stringOptionArray, name))
    row->loaded.store(false, std::memory_order_release);
  else if (FileLocationOption* row = FindByName(fileLocationOptionArray, name))
    row->loaded.store(false, std::memory_order_release);
}

void OptionCache::MarkForReload() {
  base::CheckedHold hold(lock_);
  for (auto& row : numericOptionArray)
    row.loaded.store(false, std::memory_order_release);
  for (auto& row : booleanOptionArray)
    row.loaded.store(false, std::memory_order_release);
  for (auto& row : stringOptionArray)
    row.loaded.store(false, std::memory_order_release);
  for (auto& row : fileLocationOptionArray)
    row.loaded.store(false, std::memory_order_release);
}

void OptionCache::Update() {
  // A file loaded again whose modification time did not move (an edit within its old time,
  // a file put back with an older one) changed the settings as much as a newer parse.
  const uint64_t loads = SettingsLoadCount();
  const Instant parsed = GetLastConfigParsedTime();
  {
    base::CheckedHold hold(lock_);
    if (!(lastParseTime_ < parsed) && loads == lastLoads_)
      return;
    if (lastParseTime_ < parsed)
      lastParseTime_ = parsed;
    lastLoads_ = loads;
  }
  MarkForReload();
}

Instant OptionCache::LastParseTime() const {
  base::CheckedHold hold(lock_);
  return lastParseTime_;
}

// ---------------------------------------------------------------------------------------

uint32_t GetOptionValueNumeric(NumericOptionId id) {
  return OptionCache::The().GetValueNumeric(id);
}
bool GetOptionValueBoolean(BooleanOptionId id) {
  return OptionCache::The().GetValueBoolean(id);
}
bool SetOptionValueBoolean(BooleanOptionId id, bool value) {
  return OptionCache::The().SetValueBoolean(id, value);
}
UStringRef<UTF8> GetOptionValueString(StringOptionId id, bool& found) {
  return OptionCache::The().GetValueString(id, found);
}
UStringRef<UTF8> GetOptionValueString(StringOptionId id) {
  bool found = false;
  return OptionCache::The().GetValueString(id, found);
}
bool SetOptionValueString(StringOptionId id, UStringRef<UTF8> text) {
  return OptionCache::The().SetValueString(id, text);
}
const FileLocation& GetOptionValueFileLocation(FileLocationOptionId id, bool& found) {
  return OptionCache::The().GetValueFileLocation(id, found);
}
const FileLocation& GetOptionValueFileLocation(FileLocationOptionId id) {
  bool found = false;
  return OptionCache::The().GetValueFileLocation(id, found);
}
bool SetOptionValueFileLocation(FileLocationOptionId id, const FileLocation& location) {
  return OptionCache::The().SetValueFileLocation(id, location);
}
void SetOptionChanged(UStringRef<UTF8> name) {
  OptionCache::The().SetChanged(name);
}
bool IsValidOptionValue(UStringRef<UTF8> name, UStringRef<UTF8> text, bool& isOption) {
  return OptionCache::The().IsValidValue(name, text, isOption);
}
UStringRef<UTF8> GetOptionValueNumericName(NumericOptionId id) {
  return OptionCache::The().GetValueNumericName(id);
}
UStringRef<UTF8> GetOptionValueBooleanName(BooleanOptionId id) {
  return OptionCache::The().GetValueBooleanName(id);
}
UStringRef<UTF8> GetOptionValueStringName(StringOptionId id) {
  return OptionCache::The().GetValueStringName(id);
}

}  // namespace orv::settings
