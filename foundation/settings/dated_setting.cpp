#include "foundation/settings/dated_setting.h"

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/time/time_text.h"
#include "foundation/settings/registry_simulator.h"

namespace orv::settings {

using namespace orv::base;

namespace {

const UStringRef<UTF8> kValueName = U8("value");
const UStringRef<UTF8> kDateName = U8("effective date");

// A date as stored: the time text in the local zone.
USAsciiStringOfCapacity<31> DateText(Instant date) {
  return TimeToText(date, TimeZone::Local());
}

UStringRef<UTF8> View(const USAsciiStringOfCapacity<31>& text) {
  return EncodingCast<UStringRef<UTF8>>(ConstData(text));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// RegImpSetting.

RegImpSetting::RegImpSetting() = default;

RegImpSetting::RegImpSetting(int32_t rootSelector, const UStringRef<UTF8>& sectionPath,
                             const UStringRef<UTF8>& name)
    : rootSelector_(rootSelector), name_(name), date_(Instant::First()) {
  keyPath_ = sectionPath;
  keyPath_ += U8("\\");
  keyPath_ += name;
}

RegImpSetting::~RegImpSetting() = default;

UStringRef<UTF8> RegImpSetting::Value() const {
  if (valueState_ == kUnloaded) {
    if (LoadValue()) {
      valueState_ = kLoadedYes;
    } else {
      valueState_ = kLoadedNo;
      value_ = CopiedUString<UTF8>();
    }
  }
  return value_.Ref();
}

const Instant& RegImpSetting::Date() const {
  if (dateState_ == kUnloaded) {
    if (LoadDate()) {
      dateState_ = kLoadedYes;
    } else {
      dateState_ = kLoadedNo;
      date_ = Instant::First();
    }
  }
  return date_;
}

// A setting with a value exists and is not deleted whatever its date, so the date is read
// (and parsed) only when the value is missing or the date is asked for.
bool RegImpSetting::Exists() const {
  if (existsState_ == kUnloaded) {
    existsState_ = kLoadedYes;
    Value();
    if (valueState_ == kLoadedNo) {
      Date();
      if (dateState_ == kLoadedNo)
        existsState_ = kLoadedNo;
    }
  }
  return existsState_ == kLoadedYes;
}

bool RegImpSetting::Deleted() const {
  if (deletedState_ == kUnloaded) {
    Value();
    if (valueState_ == kLoadedYes) {
      deletedState_ = kLoadedNo;
    } else {
      Date();
      deletedState_ = dateState_ == kLoadedYes ? kLoadedYes : kLoadedNo;
    }
  }
  return deletedState_ == kLoadedYes;
}

bool RegImpSetting::SetValue(const UStringRef<UTF8>& value, Instant date, bool* older) {
  Date();
  if (dateState_ == kLoadedYes && date < date_) {
    if (older)
      *older = true;
    return false;
  }
  if (older)
    *older = false;
  USAsciiStringOfCapacity<31> dateText = DateText(date);
  if (!ChangeRegValues(rootSelector_, KeyPath(),
                       {{kValueName, value}, {kDateName, View(dateText)}}))
    return false;
  value_ = value;
  valueState_ = kLoadedYes;
  date_ = date;
  dateState_ = kLoadedYes;
  deletedState_ = kLoadedNo;
  return true;
}

bool RegImpSetting::SetValueOnly(const UStringRef<UTF8>& value) {
  return SetRegString(rootSelector_, KeyPath(), kValueName, value);
}

bool RegImpSetting::SetDateOnly(Instant date) {
  USAsciiStringOfCapacity<31> dateText = DateText(date);
  return SetRegString(rootSelector_, KeyPath(), kDateName, View(dateText));
}

bool RegImpSetting::Delete(Instant date, bool* older) {
  Date();
  if (dateState_ == kLoadedYes && date < date_) {
    if (older)
      *older = true;
    return true;
  }
  if (older)
    *older = false;
  USAsciiStringOfCapacity<31> dateText = DateText(date);
  bool written = ChangeRegValues(rootSelector_, KeyPath(),
                                 {{kValueName, std::nullopt}, {kDateName, View(dateText)}});
  value_ = CopiedUString<UTF8>();
  valueState_ = kLoadedNo;
  if (!written) {
    // The change may still be in the simulator's memory: the next read asks it again.
    date_ = Instant::First();
    existsState_ = kUnloaded;
    deletedState_ = kUnloaded;
    dateState_ = kUnloaded;
    return false;
  }
  date_ = date;
  existsState_ = kLoadedYes;
  deletedState_ = kLoadedYes;
  dateState_ = kLoadedYes;
  return true;
}

// ---------------------------------------------------------------------------------------
// UnixSetting.

bool UnixSetting::LoadValue() const {
  AutoUString<UTF8> text;
  if (!GetRegString(rootSelector_, KeyPath(), kValueName, text, &inAgentFile_))
    return false;
  value_ = text.Ref();
  return true;
}

bool UnixSetting::LoadDate() const {
  AutoUString<UTF8> text;
  if (!GetRegString(rootSelector_, KeyPath(), kDateName, text, nullptr) || text.SizeInUnits() == 0)
    return false;
  try {
    date_ = Instant(TextToTime(text.Ref()));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void UnixSetting::LoadUncachedValueAndDate() const {
  Value();
  Date();
}

bool UnixSetting::IsInClientConfigFile() const {
  Value();
  return inAgentFile_;
}

bool UnixSetting::ResetDate() {
  return DeleteRegString(rootSelector_, KeyPath(), kDateName);
}

bool UnixSetting::DeleteValueInternal() {
  return DeleteRegString(rootSelector_, KeyPath(), kValueName);
}

UStringRef<UTF8> UnixSetting::ParentPath() const {
  UStringRef<UTF8> key = KeyPath();
  size_t cut = name_.SizeInUnits() + 1;
  if (key.SizeInUnits() < cut)
    return UStringRef<UTF8>();
  return UStringRef<UTF8>(key.begin(), key.begin() + (key.SizeInUnits() - cut));
}

bool UnixSetting::Remove() {
  bool dateErased = ResetDate();
  bool valueErased = DeleteValueInternal();
  bool legacyErased = DeleteRegString(rootSelector_, ParentPath(), Name());
  if (!(dateErased && valueErased && legacyErased))
    return false;
  existsState_ = kLoadedNo;
  return true;
}

bool UnixSetting::ResetDate(const RegStringBulkDeleter& deleter) {
  return deleter.DeleteRegStringBulk(rootSelector_, KeyPath(), kDateName);
}

bool UnixSetting::DeleteValueInternal(const RegStringBulkDeleter& deleter) {
  return deleter.DeleteRegStringBulk(rootSelector_, KeyPath(), kValueName);
}

bool UnixSetting::Remove(const RegStringBulkDeleter& deleter) {
  bool dateErased = ResetDate(deleter);
  bool valueErased = DeleteValueInternal(deleter);
  bool legacyErased = deleter.DeleteRegStringBulk(rootSelector_, ParentPath(), Name());
  if (!(dateErased && valueErased && legacyErased))
    return false;
  existsState_ = kLoadedNo;
  return true;
}

}  // namespace orv::settings
