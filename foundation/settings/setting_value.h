#pragma once

// Typed access to one client setting by name (module SettingValue): text, a number within
// limits, a boolean, a file location, and the setting's effective date as text. Values go
// through ORVClientSettingStore() (section "Client", foundation/settings/subsection_store.h), dates
// through the agent setting store (foundation/settings/setting_store.h). The option cache,
// start-up, relay selection, downloads and the FIPS choice call these.
//
// GetSettingValueNumeric reads the text from the start: spaces before the first digit are
// skipped; digits accumulate until the value passes the maximum (it becomes the maximum);
// any other byte (a sign, a space after a digit, a letter, a dot) makes the value the
// default; the end (or a NUL) ends the text. An empty or all-space text gives the default
// and writes nothing. A value below the minimum becomes the minimum. A corrected value is
// written back as plain decimal text with the date left as it was, and the result is then
// the result of that write; the caller gets the corrected value either way.
//
// The thread layer's MinimumStackSize (foundation/base/threads/thread.h) is the smallest stack the
// agent's threads get.
//
// Example:
//   uint32_t minutes = 0;
//   GetSettingValueNumeric(U8("_ORVClient_X"), minutes, 1, 60, 15);   // repairs "250" to 60
//   AutoUString<UTF8> date;
//   bool found = false;
//   GetSettingDateString(U8("_ORVClient_X"), date, found);  // "Tue, 15 Dec 2026 14:20:23 +0000"

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::settings {

// The found flag, also the result; text is replaced only when found.
bool GetSettingValueString(base::UStringRef<base::UTF8> name, base::AutoUString<base::UTF8>& text,
                           bool& found);
bool SetSettingValueString(base::UStringRef<base::UTF8> name, base::UStringRef<base::UTF8> text);
bool GetSettingValueNumeric(base::UStringRef<base::UTF8> name, uint32_t& value, uint32_t minimum,
                            uint32_t maximum, uint32_t otherwise);
bool SetSettingValueNumeric(base::UStringRef<base::UTF8> name, uint32_t value);
// GetSettingValueNumeric within 0 .. 1; on failure the value is the default and the result
// false.
bool GetSettingValueBoolean(base::UStringRef<base::UTF8> name, bool& value, bool otherwise);
bool SetSettingValueBoolean(base::UStringRef<base::UTF8> name, bool value);
// The found flag; when not found the location is the default.
bool GetSettingValueFileLocation(base::UStringRef<base::UTF8> name, files::FileLocation& location,
                                 const files::FileLocation& otherwise);
bool SetSettingValueFileLocation(base::UStringRef<base::UTF8> name,
                                 const files::FileLocation& location);
// found: the setting exists. True and the date in UTC ("+0000") when it has one.
bool GetSettingDateString(base::UStringRef<base::UTF8> name, base::AutoUString<base::UTF8>& text,
                          bool& found);
// Stores the date alone on an existing setting; false without writing when the setting does
// not exist. A text that is not a time with a zone raises the time parser's error.
bool SetSettingDateString(base::UStringRef<base::UTF8> name, base::UStringRef<base::UTF8> dateText);

}  // namespace orv::settings
