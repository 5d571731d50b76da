/*
 * Checks the order in which the encoding name is sought, that the folder options stay fixed after
 * their first reading, and the bytes of a local string. The settings come from temporary roots
 * written by the tests. The manager and its locations last as long as the process, so the test of
 * the folders must be the first here to ask for them.
 */
#include "programs/query/vantel_options.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/settings/registry_simulator.h"
#include "foundation/charsets/character_set.h"
#include "testing/trust/unverifiable_masthead.h"
#include "testing/foundation/client_setting_text.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"

namespace orv::vantel {

using namespace orv::base;
using namespace orv::charsets;

namespace {

TEST(DeploymentEncodingName, MastheadThenSettingsThenTheProcessDefault) {
  TempFolder files;
  // The two charsets differ on purpose: expecting windows-1252 shows that the content name is
  // returned and not the report's UTF-8.
  WriteFile(files.File("named.masthead"),
            UnverifiableMasthead("x-orv-zqf-charset: windows-1252\nx-orv-report-charset: UTF-8\n"));
  WriteFile(files.File("unnamed.masthead"), UnverifiableMasthead("x-other: 1\n"));
  WriteFile(files.File("broken.masthead"), "not a masthead at all\n");
  const std::string deployment =
      ClientSettingText("_ORVClient_DeploymentEncoding_IANAName", "ISO-8859-2");
  const std::string zqf = ClientSettingText("_ORVClient_ZqfEncoding_IANAName", "Shift_JIS");
  struct Case {
    const char* id;
    const char* masthead;  // a file of `files`
    // Text of the settings file; joining two pieces puts both settings into it.
    std::string settings;
    std::string name;  // empty: the process default
  } cases[] = {
      {"masthead", "named.masthead", deployment + zqf, "windows-1252"},
      {"masthead-without-names", "unnamed.masthead", deployment, "ISO-8859-2"},
      {"content-setting-wins", "unnamed.masthead", deployment + zqf, "Shift_JIS"},
      {"content-setting-alone", "broken.masthead", zqf, "Shift_JIS"},
      {"no-masthead-file", "missing.masthead", deployment, "ISO-8859-2"},
      {"nothing-anywhere", "unnamed.masthead", "", ""},
      {"unreadable-and-nothing", "broken.masthead", "", ""},
  };
  for (const Case& c : cases) {
    // A fresh root for each case keeps one case's settings out of the next; the encoding lookup
    // holds no static result, so it can be repeated in one process.
    TemporarySettingsRoot root;
    root.Write(kAgentConfig, c.settings);
    // The default is asked for at run time, so the expectation holds whatever character set the
    // process has.
    const std::string expected = c.name.empty() ? GetDefaultCharacterSetName() : c.name;
    EXPECT_EQ(ClientGetDeploymentEncodingName(LocationAt(files.File(c.masthead))), expected)
        << c.id;
  }
}

TEST(VANTELOptionsManager, TakesBothFoldersFromTheGlobalOptionsOnce) {
  TemporarySettingsRoot root;
  const std::string options =
      "[Software\\Velkor\\RazovazevuDedoro\\GlobalOptions]\n"
      "StoragePath = /srv/agent-data\n"
      "LibPath = /srv/agent-lib\n";
  // Must be written before the first The(), whose constructor refreshes the options, and before
  // the first call of either location, which fixes its value.
  root.Write(kAgentConfig, options);
  VANTELOptionsManager& manager = VANTELOptionsManager::The();
  EXPECT_EQ(&manager, &VANTELOptionsManager::The());
  EXPECT_EQ(StringOf(manager.StorageLocation().PathRef()), "/srv/agent-data");
  EXPECT_EQ(StringOf(manager.LibLocation().PathRef()), "/srv/agent-lib");
  // Kept for the process: a later change of the file is not seen.
  root.Write(kAgentConfig,
             "[Software\\Velkor\\RazovazevuDedoro\\GlobalOptions]\n"
             "StoragePath = /elsewhere\n");
  EXPECT_EQ(StringOf(manager.StorageLocation().PathRef()), "/srv/agent-data");
}

TEST(MakeLocalString, GivesTheLocalBytes) {
  AutoUString<UTF8> text = MakeUString(U8("/tmp/plain name"));
  const std::string local = MakeLocalString(text);
  EXPECT_EQ(local, "/tmp/plain name");
  // The text has 15 bytes, so index 15 is the terminator, which the size must not count.
  EXPECT_EQ(local.c_str()[local.size()], '\0');
}

}  // namespace

}  // namespace orv::vantel
