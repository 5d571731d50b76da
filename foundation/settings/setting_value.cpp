#include "foundation/settings/setting_value.h"

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/time/time_text.h"
#include "foundation/settings/setting_store.h"
#include "foundation/settings/subsection_store.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

namespace {

const UStringRef<UTF8> kClient = U8("Client");

UStringRef<UTF8> View(const USAsciiStringOfCapacity<10>& text) {
  return EncodingCast<UStringRef<UTF8>>(ConstData(text));
}

}  // namespace

bool GetSettingValueString(UStringRef<UTF8> name, AutoUString<UTF8>& text, bool& found) {
  AutoUString<UTF8> value = ORVClientSettingStore().GetString(name, found, nullptr);
  if (found)
    text = value;
  return found;
}

bool SetSettingValueString(UStringRef<UTF8> name, UStringRef<UTF8> text) {
  return ORVClientSettingStore().SetString(name, text);
}

bool GetSettingValueNumeric(UStringRef<UTF8> name, uint32_t& value, uint32_t minimum,
                            uint32_t maximum, uint32_t otherwise) {
  AutoUString<UTF8> text;
  bool found = false;
  if (!GetSettingValueString(name, text, found)) {
    value = otherwise;
    return false;
  }
  uint64_t number = 0;
  int digits = 0;
  bool repair = false;
  for (const uint8_t* p = text.begin(); p != text.end() && *p != 0; ++p) {
    if (*p == ' ' && digits == 0)
      continue;
    if (*p >= '0' && *p <= '9') {
      ++digits;
      number = number * 10 + (*p - '0');
      if (number > maximum) {
        number = maximum;
        repair = true;
        break;
      }
      continue;
    }
    number = otherwise;
    repair = true;
    break;
  }
  if (!repair && digits == 0) {
    value = otherwise;
    return true;
  }
  if (number < minimum) {
    number = minimum;
    repair = true;
  }
  value = static_cast<uint32_t>(number);
  if (!repair)
    return true;
  USAsciiStringOfCapacity<10> corrected = MakeAsciiDecimalNumeral(value, 1);
  return ORVClientSettingStore().SetStringValueOnly(name, View(corrected));
}

bool SetSettingValueNumeric(UStringRef<UTF8> name, uint32_t value) {
  USAsciiStringOfCapacity<10> text = MakeAsciiDecimalNumeral(value, 1);
  return SetSettingValueString(name, View(text));
}

bool GetSettingValueBoolean(UStringRef<UTF8> name, bool& value, bool otherwise) {
  uint32_t number = 0;
  if (!GetSettingValueNumeric(name, number, 0, 1, otherwise ? 1 : 0)) {
    value = otherwise;
    return false;
  }
  value = number == 1;
  return true;
}

bool SetSettingValueBoolean(UStringRef<UTF8> name, bool value) {
  return SetSettingValueNumeric(name, value ? 1 : 0);
}

bool GetSettingValueFileLocation(UStringRef<UTF8> name, FileLocation& location,
                                 const FileLocation& otherwise) {
  bool found = false;
  FileLocation stored = ORVClientSettingStore().GetFileLocation(name, found);
  location = found ? stored : otherwise;
  return found;
}

bool SetSettingValueFileLocation(UStringRef<UTF8> name, const FileLocation& location) {
  return ORVClientSettingStore().SetFileLocation(name, location);
}

bool GetSettingDateString(UStringRef<UTF8> name, AutoUString<UTF8>& text, bool& found) {
  found = false;
  try {
    auto it = UnixPlatform::ORVSettingStore().FindItem(kClient, name);
    if (it->AtEnd())
      return false;
    found = true;
    Instant date = it->Current().Date();
    if (date == Instant::First())
      return false;
    USAsciiStringOfCapacity<31> dateText = TimeToText(date, TimeZone(0));
    text = MakeUString(EncodingCast<UStringRef<UTF8>>(ConstData(dateText)));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool SetSettingDateString(UStringRef<UTF8> name, UStringRef<UTF8> dateText) {
  Instant date(TextToTime(dateText));
  auto it = UnixPlatform::ORVSettingStore().FindItem(kClient, name);
  if (it->AtEnd())
    return false;
  return UnixPlatform::ORVSettingStore().SetDateOnly(kClient, name, date);
}

}  // namespace orv::settings
