#pragma once

// The settings upgrade at the first start after an upgrade from an agent that wrote its
// settings file in the computer's local encoding: the section names of the settings file
// become percent-encoded UTF-8, the values of the client settings UTF-8, and a marker
// setting records that this was done so that it never runs again.
//
//   UpgradeSettings                 reads the marker "_ORVClient_Upgrade_UTF8Settings";
//                                   when unset, runs the two passes below and then sets it
//   UnixSettingUpgrade              the section-name pass over the settings file
//   UnixClientSettingValueUpgrade   the value pass over the section "Client"
//
// Section-name pass. Every line of the settings file that begins, after ASCII white space,
// with "[" is percent-decoded, read in the local encoding (GetLocalEncoding), converted to
// UTF-8 and percent-encoded again; only ASCII letters and digits, "_", the blank, "-", "[",
// "\" and "]" stay literal. A line that does not convert is kept as it was. Other lines are
// copied byte for byte (even bytes that are not UTF-8); line endings become "\n". The new
// text goes to "orvclient.config.new" beside the file (created new or emptied, never through
// a symbolic link), is flushed to disk and then moved over the settings file, and the
// settings are read again. When any of that fails the temporary file is removed and the
// settings file stays as it was.
//
// Value pass. A client setting (not deleted) whose value is not valid UTF-8 is converted
// from the local encoding (when that is not UTF-8), else from the content encoding
// (GetZQFNamedTextEncoding); a value that converts from neither becomes
// "<ORV setting removed in upgrade to 9.5>", with a line in the client log naming the
// setting.
//
// The marker is set only when the upgraded settings were written: when the file rewrite or
// a value write fails, the marker stays unset and the next start tries again. A settings
// file that does not exist needs no rewrite. Every step is reported in the diagnostic event
// log; a second start with the marker set logs nothing.
//
// Failures: the errors of reading the marker and of reading single settings pass to the
// caller (the start-up sequence); the file rewrite catches its own.
//
// Threads: main thread, during start-up, before any other thread uses the settings.
//
// Example:
//   UpgradeSettings();                 // in Initialize, early

#include <string>

#include "foundation/base/text/ustring.h"

namespace orv::control {

inline constexpr char cUPGRADE_UTF8_SETTINGS_MARKER[] = "_ORVClient_Upgrade_UTF8Settings";
inline constexpr char cSETTING_REMOVED_IN_UPGRADE[] = "<ORV setting removed in upgrade to 9.5>";

void UpgradeSettings();

// True when the settings file was rewritten or there was none; false when the rewrite
// failed (the old file is untouched) or the file is one others could write, which is
// neither read nor written (foundation/settings/registry_simulator.h, Trust).
bool UnixSettingUpgrade();

// True when every converted value was stored.
bool UnixClientSettingValueUpgrade();

// One section line converted as the section-name pass converts it. Raises the conversion's
// error for a line that does not convert in the local encoding.
base::AutoUString<base::UTF8> UpgradeSectionLine(const base::UStringRef<base::UTF8>& line);

namespace settings_upgrade_internal {
// The local encoding the upgrade reads old texts in: GetLocalEncoding() unless a name was
// set here (for tests; the empty name goes back to GetLocalEncoding()).
void SetLocalEncodingName(const std::string& name);
const std::string& LocalEncodingName();
}  // namespace settings_upgrade_internal

}  // namespace orv::control
