#include "foundation/settings/settings_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files/file_errors.h"
#include "foundation/files/json_parser.h"
#include "testing/foundation/test_support.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

namespace {

// An entry as text: key=value, key=<null>.
std::string Show(const ClientSettingDataEntry& entry) {
  return StringOf(entry.key) + "=" + (entry.value.IsNull() ? "<null>" : StringOf(*entry.value));
}

std::vector<std::string> Show(const std::vector<ClientSettingDataEntry>& entries) {
  std::vector<std::string> shown;
  for (const ClientSettingDataEntry& entry : entries)
    shown.push_back(Show(entry));
  return shown;
}

ClientSettingDataEntries Read(const std::string& path) {
  ClientSettingDataEntries entries;
  ParseJSONFile(LocationAt(path), entries);
  return entries;
}

using List = std::vector<std::string>;

// The import files are written by Python's json module from Python values.
class SettingsImport : public ::testing::Test {
 protected:
  std::string Json(const std::string& pythonValue) {
    const std::string path = dir.File("settings" + std::to_string(++count) + ".json");
    CheckedOutput("python3 -c " +
                  ShellQuote("import json, sys\nwith open(sys.argv[1], 'w', encoding='utf-8') as f:"
                             " json.dump(" +
                             pythonValue + ", f, ensure_ascii=False)") +
                  " " + ShellQuote(path));
    return path;
  }

  TempFolder dir;
  int count = 0;
};

TEST_F(SettingsImport, TheExampleFile) {
  ORV_REQUIRE_TOOL("python3");
  auto entries = Read(
      Json("{'client_settings': [{'key': '_ORVClient_Resource_StartupNormalSpeed', 'value': '1'},"
           " {'key': '_ORVClient_Resource_StartupSleepSeconds', 'value': None}],"
           " 'global_settings': [{'key': 'StoragePath', 'value': '/var/x', 'note': 'ignored'}]}"));
  EXPECT_EQ(Show(entries.clientSettings), (List{"_ORVClient_Resource_StartupNormalSpeed=1",
                                                "_ORVClient_Resource_StartupSleepSeconds=<null>"}));
  EXPECT_EQ(Show(entries.globalSettings), (List{"StoragePath=/var/x"}));
}

TEST_F(SettingsImport, LenientCases) {
  ORV_REQUIRE_TOOL("python3");
  const struct {
    const char* name;
    const char* python;
    List global, client;
  } cases[] = {
      {"array root", "[]", {}, {}},
      {"number root", "5", {}, {}},
      {"only client", "{'client_settings': [{'key': 'A', 'value': 'x'}]}", {}, {"A=x"}},
      {"client as object",
       "{'client_settings': {'key': 'A'}, 'global_settings': [{'key': 'G'}]}",
       {"G=<null>"},
       {}},
      {"element without key ends the list",
       "{'client_settings': [{'key': 'A', 'value': '1'}, {'value': '2'}, {'key': 'C', 'value': "
       "'3'}]}",
       {},
       {"A=1"}},
      {"numeric key ends the list",
       "{'client_settings': [{'key': 'A'}, {'key': 5, 'value': 'x'}, {'key': 'C'}]}",
       {},
       {"A=<null>"}},
      {"element not an object",
       "{'global_settings': [{'key': 'A'}, 'text', {'key': 'B'}]}",
       {"A=<null>"},
       {}},
      {"absent and null values",
       "{'client_settings': [{'key': 'A'}, {'key': 'B', 'value': None}]}",
       {},
       {"A=<null>", "B=<null>"}},
      {"other values are the empty text",
       "{'client_settings': [{'key': 'A', 'value': 5}, {'key': 'B', 'value': [1]},"
       " {'key': 'C', 'value': True}, {'key': 'D', 'value': ''}]}",
       {},
       {"A=", "B=", "C=", "D="}},
      {"unicode",
       "{'client_settings': [{'key': 'Ort', 'value': '\\u00e9t\\u00e9 \\u2603'}]}",
       {},
       {"Ort=\xC3\xA9t\xC3\xA9 \xE2\x98\x83"}},
  };
  for (const auto& c : cases) {
    auto entries = Read(Json(c.python));
    EXPECT_EQ(Show(entries.globalSettings), c.global) << c.name;
    EXPECT_EQ(Show(entries.clientSettings), c.client) << c.name;
  }
}

TEST_F(SettingsImport, EntriesAreAppended) {
  ORV_REQUIRE_TOOL("python3");
  ClientSettingDataEntries entries;
  entries.clientSettings.push_back({CopiedUString<UTF8>(U8("Before")), {}});
  ParseJSONFile(LocationAt(Json("{'client_settings': [{'key': 'A', 'value': 'x'}]}")), entries);
  EXPECT_EQ(Show(entries.clientSettings), (List{"Before=<null>", "A=x"}));
}

TEST_F(SettingsImport, OnlyAnUnreadableFileOrBrokenJsonRaises) {
  WriteFile(dir.File("broken.json"), "{\"client_settings\": [");
  EXPECT_THROW(Read(dir.File("broken.json")), InvalidJSON);
  EXPECT_THROW(Read(dir.File("missing.json")), FileNotFoundError);
}

}  // namespace

}  // namespace orv::settings
