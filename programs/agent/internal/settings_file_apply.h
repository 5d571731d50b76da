#pragma once
// The writing half of "-setSettings": the entries of a settings file applied to the agent's
// client settings (section "Client" of the agent settings store) and to the global options,
// all or nothing.
//
//   ApplySettingsFile(entries)  client settings first, in file order (a value is checked with
//                               IsValidOptionValue and written with SetSettingValueString;
//                               no value removes the setting, dated now), then the global
//                               ones (no value writes the empty text). The first failing
//                               entry stops the run, and every setting written before it is
//                               put back as it was: its value and date restored, or removed
//                               when it did not exist. Result: the exit code (0, -5, -6, -7)
//                               and the message to print (each ends with a line break;
//                               "Nothing to set.\n" when both lists are empty).
//   ParseSettingsText(text, entries)  the file's reader over a text, touching nothing
//
// Threads: the main thread of a command-line run, with the agent stopped.

#include <string>

#include "foundation/base/text/ustring.h"
#include "foundation/settings/settings_import.h"

namespace orv::orvclient {

struct SettingsApplyResult {
  int exitCode = 0;
  std::string message;
};

SettingsApplyResult ApplySettingsFile(const settings::ClientSettingDataEntries& entries);

// Raises the JSON parser's errors, like ParseJSONFile.
void ParseSettingsText(const base::UStringRef<base::UTF8>& text,
                       settings::ClientSettingDataEntries& entries);

}  // namespace orv::orvclient
