#pragma once

// The settings import file of the "-setSettings" command-line verb: a JSON file that lists
// client and global settings, and its reader ParseJSONFile.
//
//   {"client_settings": [{"key": "_ORVClient_Resource_StartupSleepSeconds", "value": "1"},
//                        {"key": "_ORVClient_Log_Days", "value": null}],
//    "global_settings": []}
//
// "client_settings" are settings of the agent's "Client" section, "global_settings" of the
// global options key (UnixPlatform::ORVGlobalOptionStore). Each entry has a "key" (a string,
// the setting name; required) and a "value" (a string, or null / absent for no value).
// Other members anywhere are ignored.
//
// The reader is lenient: beyond an unreadable file or broken JSON it never fails, and what it
// cannot read is left out:
// - each of the two lists is read separately; a failure inside one (the root is not an
//   object, the member is missing or not an array) leaves that list with the entries read
//   before it and goes on with the other;
// - an element without a string "key" ends its list's reading there (earlier entries stay);
// - a "value" of null or a missing one leaves the value null; a string sets it; any other
//   JSON value gives the empty text (not null).
//
// Threads: no state; the caller's thread.
//
// This module exists only in the agent (library orv_settings).
//
// Example:
//   ClientSettingDataEntries entries;
//   ParseJSONFile(FileLocation(U8("/tmp/settings.json")), entries);
//   for (const ClientSettingDataEntry& entry : entries.clientSettings)
//     if (entry.value.IsNull()) Clear(entry.key); else Set(entry.key, *entry.value);

#include <vector>

#include "foundation/base/numbers/null_or.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/sharing.h"
#include "foundation/files/file_location.h"
#include "foundation/files/json_value.h"

namespace orv::settings {

struct ClientSettingDataEntry {
  base::CopiedUString<base::UTF8> key;
  // Null: the entry carries no value; otherwise a text, possibly empty.
  base::NullOr<base::CopiedUString<base::UTF8>> value;
};

struct ClientSettingDataEntries {
  std::vector<ClientSettingDataEntry> globalSettings;
  std::vector<ClientSettingDataEntry> clientSettings;
};

// Parses the file (ParseJSONToTree, foundation/files/json_value.h) and appends its entries. Raises
// only the errors of reading the file and of the JSON parser.
void ParseJSONFile(const files::FileLocation& location, ClientSettingDataEntries& entries);

// The readers of a parsed tree; they never raise for the tree's content.
void JSONSerialize(const base::SharingPtr<files::JSONValue>& node,
                   ClientSettingDataEntries& entries);
void JSONSerialize(const base::SharingPtr<files::JSONValue>& node, ClientSettingDataEntry& entry);

}  // namespace orv::settings
