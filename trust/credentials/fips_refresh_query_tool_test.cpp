// The FIPS mode refresh as the query tools are built (linked with the tools' settings
// choice): a masthead that cannot be read is logged and counts as no FIPS wish, where the
// agent's refresh passes the error on.

#include "trust/credentials/fips_refresh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trust/crypto/startup.h"
#include "foundation/settings/build_variant.h"
#include "testing/foundation/run_alone.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"
#include "trust/signatures/eval_fips_context.h"

namespace orv::credentials {

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::types;
using namespace orv::files;
using namespace orv::settings;

namespace {

std::vector<std::string> g_log;

void Record(const char* message) {
  g_log.push_back(message);
}

std::string Joined() {
  std::string all;
  for (const std::string& line : g_log)
    all += line + "\n";
  return all;
}

}  // namespace

TEST(FipsRefreshInTheQueryTools, AnUnreadableMastheadLeavesFipsModeOff) {
  RunAlone([]() -> std::string {
    if (!SettingsWritesDisabled())
      return "linked with the agent's settings choice\n";
    TemporarySettingsRoot root;
    TempFolder dir;
    WriteFile(dir.File("damaged"), "this is no signed message\r\n\r\n");
    FileLocation damaged(TextRef(dir.File("damaged")));
    if (!RefreshFipsModeFromConfiguration(damaged, &Record, 3))
      return "the refresh failed\n" + Joined();
    const std::vector<std::string> expected = {
        "Unable to open masthead for FIPS mode, defaulting to disabled",
        "FIPS mode disabled by default.",
        "Cryptographic module initialized successfully.",
    };
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (g_log.size() <= i || g_log[i] != expected[i])
        return "log:\n" + Joined();
    if (!IsOpenSSLInitialized() || CurrentFIPSMode())
      return "not started out of FIPS mode\n";
    InspectorFipsData data;
    EvalFipsContext().GetFipsData(data);
    if (data.desiredFipsMode || std::string(data.fipsModeFailureMessage) != "")
      return std::string("context: ") + data.fipsModeFailureMessage + "\n";
    // At verbosity 0 nothing is logged, and the refresh still answers.
    g_log.clear();
    if (!RefreshFipsModeFromConfiguration(damaged, &Record, 0) || !g_log.empty())
      return "verbosity 0:\n" + Joined();
    return "";
  });
}

}  // namespace orv::credentials
