// The stages of a relay selection against test relays on loopback ports: which relay each
// call tries, when a failed relay is tried again and when the stage moves on, and which
// relay is selected in the end.
#include "net/relay/relay_selection_stages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/relay/relay_selection_fixture.h"

namespace {

class SelectionStages : public RelaySelectionFixture {};

// One relay of a row: "up" answers, "down" refuses connections, "reject" refuses the agent
// (another deployment), "" is not configured.
struct Relay {
  std::unique_ptr<TestRelay> peer;
  std::uint16_t port = 0;
  std::string host = "127.0.0.1";
  bool rejecting = false;
};

Relay MakeRelay(const std::string& kind, const std::string& host = "127.0.0.1") {
  Relay r;
  r.host = host;
  r.rejecting = kind == "reject";
  if (kind == "down") {
    r.port = RelaySelectionFixture::RefusingPort();
  } else if (kind == "up" || kind == "reject") {
    const std::string plan =
        kind == "up" ? "{}"
                     : R"({"faults": [{"kind": "reject", "times": 0,
                           "body": "Error: Different Deployment"}]})";
    r.peer = std::make_unique<TestRelay>(plan, RelaySelectionFixture::Tls("server.pem"),
                                         RelaySelectionFixture::Tls("server.key"), host);
    r.port = r.peer->Port();
  }
  return r;
}

std::string RelayUrl(const Relay& r) {
  return "http://" + r.host + ":" + std::to_string(r.port) + "/bfmirror/downloads/";
}

struct StageRow {
  const char* name;
  const char* primary;
  const char* secondary;
  const char* failover;
  const char* root;
  const char* attempts;  // "_ORVClient_Register_AttemptCount"
  const char* stages;    // the stage messages of all calls, in order
  const char* chosen;    // "primary", "secondary", "failover", "root"; "" none
  int calls;             // DoWork calls until the selector has finished
};

const StageRow kStageRows[] = {
    {"primary up", "up", "up", "", "up", "2", "PRIMARY", "primary", 1},
    {"primary down, secondary up", "down", "up", "", "up", "2",
     "PRIMARY PRIMARY SECONDARY", "secondary", 3},
    {"one attempt per relay", "down", "up", "", "up", "1", "PRIMARY SECONDARY", "secondary", 2},
    {"a rejecting relay is passed over at once", "reject", "up", "", "up", "3",
     "PRIMARY SECONDARY", "secondary", 2},
    {"failover after the configured failures", "down", "down", "up", "up", "3",
     "PRIMARY PRIMARY PRIMARY SECONDARY SECONDARY SECONDARY MANUAL FAILOVER", "failover", 7},
    {"root when nothing else answers", "down", "reject", "down", "up", "1",
     "PRIMARY SECONDARY MANUAL FAILOVER ROOT", "root", 4},
    {"nothing configured: root", "", "", "", "up", "2",
     "PRIMARY SECONDARY MANUAL FAILOVER ROOT", "root", 1},
    {"nothing answers", "down", "", "", "down", "1", "PRIMARY SECONDARY MANUAL FAILOVER ROOT",
     "", 2},
};

TEST_F(SelectionStages, TableOfRelaysUpDownAndRejecting) {
  for (const StageRow& row : kStageRows) {
    SCOPED_TRACE(row.name);
    Relay root = MakeRelay(row.root);
    Relay primary = MakeRelay(row.primary);
    // The secondary relay on another loopback address, so that its log line names it.
    Relay secondary = MakeRelay(row.secondary, "127.0.0.2");
    Relay failover = MakeRelay(row.failover);
    selection.messages.clear();
    selection.clientLines.clear();
    ResetSelectedRelayState();
    ResetRelayHostListState();
    SetActionSite("http://127.0.0.1:" + std::to_string(root.port) +
                  "/cgi-bin/vkenterprise/actionsite");
    SetClientSetting("_ORVClient_Register_AttemptCount", row.attempts);
    SetClientSetting("__RelayServer1", *row.primary ? RelayUrl(primary) : "");
    SetClientSetting("__RelayServer2", *row.secondary ? RelayUrl(secondary) : "");
    SetClientSetting("_ORVClient_RelaySelect_FailoverRelay", *row.failover ? RelayUrl(failover) : "");

    RelaySelector& selector = RelaySelector::The();
    selector.Initialize(URL(TextRef(siteUrl)), FileLocation(), false, false);
    bool finished = false, ok = false;
    int calls = 0;
    while (!finished && calls < 20) {
      ok = selector.DoWork(finished, measures);
      ++calls;
      selection.now += TimeInterval::Minute() * 10;  // past any retry delay
    }
    EXPECT_EQ(calls, row.calls);
    EXPECT_EQ(selection.Stages(), row.stages);
    const std::string chosen = row.chosen;
    EXPECT_EQ(ok, !chosen.empty());
    const Relay* expected = chosen == "primary"     ? &primary
                            : chosen == "secondary" ? &secondary
                            : chosen == "failover"  ? &failover
                            : chosen == "root"      ? &root
                                                    : nullptr;
    if (expected != nullptr) {
      EXPECT_EQ(SelectedHostSelectorEntry().address.port, expected->port);
      EXPECT_EQ(Registrations(*expected->peer), 1);
      const std::string line =
          expected == &secondary
              ? "Relay selected: 127_0_0_2. at: 127.0.0.2:" + std::to_string(expected->port) +
                    " on: IPV4 (Using setting IPV4ThenIPV6)"
              : "Relay selected: localhost on: IPV4 (Using setting IPV4ThenIPV6)";
      EXPECT_EQ(selection.clientLines, std::vector<std::string>{line});
    } else {
      EXPECT_TRUE(selection.Logged("Finished (no relay selected)."));
      EXPECT_TRUE(selection.clientLines.empty());
    }
    // Relays that were not chosen registered nobody; a rejecting one was asked once only.
    for (const Relay* r : {&primary, &secondary, &failover, &root})
      if (r != expected && r->peer) {
        EXPECT_EQ(Registrations(*r->peer), r->rejecting ? 1 : 0) << r->port;
      }
  }
}

}  // namespace
