// Registration attempts through this computer's relay: the loop check refuses a candidate
// that is registered below that relay (its descendant) or gives no id, before anything is
// registered; the recent-relay test of the relay's registration list.
#include "exchange/relay/relay_registration_attempts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <string>

#include "foundation/settings/subsection_store.h"
#include "testing/relay/relay_selection_fixture.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

namespace {

class LoopCheck : public RelaySelectionFixture {
 protected:
  void SetUp() override {
    RelaySelectionFixture::SetUp();
    // This computer's relay, at the action site's port: 77 is registered below it.
    local = std::make_unique<TestRelay>(R"({"descendants": [77]})", Tls("server.pem"),
                                        Tls("server.key"));
    SetActionSite("http://127.0.0.1:" + std::to_string(local->Port()) +
                  "/cgi-bin/vkenterprise/actionsite");
  }
  void TearDown() override {
    local.reset();
    RelaySelectionFixture::TearDown();
  }
  // A candidate relay of this deployment with the computer id given.
  std::unique_ptr<TestRelay> Candidate(int id, const std::string& host) {
    return std::make_unique<TestRelay>(
        R"({"gather_url": ")" + siteUrl + R"(", "relay_computer_id": )" + std::to_string(id) + "}",
        Tls("server.pem"), Tls("server.key"), host);
  }
  static HostSelectorEntry EntryOf(const TestRelay& relay, const std::string& host) {
    HostSelectorEntry entry;
    entry.address.address = UTextToIPAddress(TextRef(host));
    entry.name = MakeInventedNameFromAddress(entry.address.address) + U8(".");
    entry.address.port = relay.Port();
    entry.minimumDistance = 0;
    return entry;
  }

  std::unique_ptr<TestRelay> local;
};

TEST_F(LoopCheck, ADescendantOrARelayWithoutIdIsRefused) {
  struct Row {
    const char* name;
    int id;
    bool checkLoop;
    bool registered;
    const char* verdict;
  };
  const Row rows[] = {
      {"a descendant", 77, true, false, "This relay is a descendant.  Rejecting."},
      {"no id", 0, true, false, "ID of potential relay is 0"},
      {"not a descendant", 78, true, true, "This relay is not a descendant.  Accepting."},
      {"no check", 77, false, true, ""},
  };
  const URLInfo root(TextRef(siteUrl));
  int localRegistrations = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    selection.messages.clear();
    ResetSelectedRelayState();
    auto candidate = Candidate(row.id, "127.0.0.2");
    const HostSelectorEntry entry = EntryOf(*candidate, "127.0.0.2");
    // The flags come back as they went in when the loop check refuses.
    bool rejected = true, forwardError = true, badResponse = true;
    AuthenticationHandler handler = DirectAuthenticationHandler();
    const bool ok = Register(true, row.checkLoop, entry, root, rejected, forwardError, badResponse,
                             measures, handler);
    EXPECT_EQ(ok, row.registered);
    if (*row.verdict) {
      EXPECT_TRUE(selection.Logged(row.verdict));
    }
    if (!row.registered) {
      EXPECT_TRUE(rejected && forwardError && badResponse);
      EXPECT_TRUE(selection.Logged("Rejecting relay because it would introduce a loop."));
      EXPECT_EQ(SelectedHostSelectorEntry().name.Ref().SizeInUnits(), 0u);
    } else {
      // Registered through this computer's relay, with the candidate as the parent.
      ++localRegistrations;
      EXPECT_EQ(SelectedHostSelectorEntry().address.port, candidate->Port());
    }
    EXPECT_EQ(Registrations(*local), localRegistrations);
    EXPECT_EQ(Registrations(*candidate), 0);
  }
}

TEST_F(LoopCheck, RecentRelayByTheAgeOfItsRegistrationList) {
  TempFolder folder;
  const std::string list = folder.File("registrations");
  std::ofstream(list) << "x";
  EXPECT_FALSE(IsRecentRelay());  // no location set
  ASSERT_TRUE(settings::UnixPlatform::ORVServerClientRegister().SetString(
      U8("RegistrationList Location"), TextRef(list)));
  struct Row {
    const char* age;  // the setting; empty counts as absent
    int modifiedSecondsAgo;
    bool recent;
  };
  const Row rows[] = {
      {"", 259000, true},   {"", 259300, false},  // three days by default
      {"60", 3500, true},   {"60", 3700, false},  // never below an hour
      {"7200", 7100, true}, {"7200", 7300, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.age) + " " + std::to_string(row.modifiedSecondsAgo));
    SetClientSetting("_EnterpriseServer_ClientRegister_IsDescendantExpirationAge", row.age);
    const std::int64_t now = selection.now.Microseconds() / 1000000;
    utimbuf times{static_cast<time_t>(now - row.modifiedSecondsAgo),
                  static_cast<time_t>(now - row.modifiedSecondsAgo)};
    ASSERT_EQ(::utime(list.c_str(), &times), 0);
    EXPECT_EQ(IsRecentRelay(), row.recent);
  }
}

}  // namespace

}  // namespace orv::relay
