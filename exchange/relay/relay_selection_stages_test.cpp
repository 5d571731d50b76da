// The stages of a relay selection against test relays on loopback ports: which relay each
// call tries, when a failed relay is tried again and when the stage moves on, and which
// relay is selected in the end.
#include "exchange/relay/relay_selection_stages.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "exchange/relay/dns_service_list.h"

#include "testing/relay/relay_selection_fixture.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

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
    r.port = RefusingPort();
  } else if (kind == "up" || kind == "reject") {
    const std::string plan = kind == "up" ? "{}" : R"({"faults": [{"kind": "reject", "times": 0,
                           "body": "Error: Different Deployment"}]})";
    r.peer = std::make_unique<TestRelay>(plan, RelaySelectionFixture::Tls("server.pem"),
                                         RelaySelectionFixture::Tls("server.key"), host);
    r.port = r.peer->Port();
  }
  return r;
}

std::string RelayUrl(const Relay& r) {
  return "http://" + r.host + ":" + std::to_string(r.port) + "/vkmirror/downloads/";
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
    {"primary down, secondary up", "down", "up", "", "up", "2", "PRIMARY PRIMARY SECONDARY",
     "secondary", 3},
    {"one attempt per relay", "down", "up", "", "up", "1", "PRIMARY SECONDARY", "secondary", 2},
    {"a rejecting relay is passed over at once", "reject", "up", "", "up", "3", "PRIMARY SECONDARY",
     "secondary", 2},
    {"failover after the configured failures", "down", "down", "up", "up", "3",
     "PRIMARY PRIMARY PRIMARY SECONDARY SECONDARY SECONDARY MANUAL FAILOVER", "failover", 7},
    {"root when nothing else answers", "down", "reject", "down", "up", "1",
     "PRIMARY SECONDARY MANUAL FAILOVER ROOT", "root", 4},
    {"nothing configured: root", "", "", "", "up", "2", "PRIMARY SECONDARY MANUAL FAILOVER ROOT",
     "root", 1},
    {"nothing answers", "down", "", "", "down", "1", "PRIMARY SECONDARY MANUAL FAILOVER ROOT", "",
     2},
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
    SetClientSetting("_ORVClient_RelaySelect_FailoverRelay",
                     *row.failover ? RelayUrl(failover) : "");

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

// Manual and failover list entries become relay URLs with the action site's port, so the
// action site has none here and each entry names its own.
TEST_F(SelectionStages, ManualAndFailoverListsEntryByEntry) {
  Relay down = MakeRelay("down");
  Relay manual = MakeRelay("up");
  Relay failover = MakeRelay("up");
  SetActionSite("http://127.0.0.1/cgi-bin/vkenterprise/actionsite");
  SetClientSetting("_ORVClient_Register_AttemptCount", "1");
  auto entry = [](const Relay& r) { return "127.0.0.1:" + std::to_string(r.port); };
  struct Row {
    const char* name;
    std::string manualList;
    const char* stages;
    const Relay* chosen;
  };
  const Row rows[] = {
      {"the second entry", entry(down) + ";" + entry(manual), "PRIMARY SECONDARY MANUAL MANUAL",
       &manual},
      // An empty entry ends the manual stage: the entry after it is never tried.
      {"an empty entry ends the list", entry(down) + ";;" + entry(manual),
       "PRIMARY SECONDARY MANUAL FAILOVER", &failover},
  };
  SetClientSetting("_ORVClient_RelaySelect_FailoverRelayList", " " + entry(failover) + " ;");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    selection.messages.clear();
    ResetSelectedRelayState();
    SetClientSetting("_ORVClient_RelaySelect_TertiaryRelayList", row.manualList);
    RelaySelector::The().Initialize(URL(TextRef(siteUrl)), FileLocation(), false, false);
    bool finished = false, ok = false;
    for (int calls = 0; !finished && calls < 10; ++calls) {
      ok = RelaySelector::The().DoWork(finished, measures);
      selection.now += TimeInterval::Minute() * 10;
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(selection.Stages(), row.stages);
    EXPECT_EQ(SelectedHostSelectorEntry().address.port, row.chosen->port);
  }
  EXPECT_EQ(Registrations(*manual.peer), 1);
  EXPECT_EQ(Registrations(*failover.peer), 1);
}

// Whether this process may open the raw ICMP socket with which the automatic selection
// measures how far each relay is: the tests of the choice those distances make need it.
bool CanSendEchoes() {
  const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd == -1)
    return false;
  ::close(fd);
  return true;
}

#define ORV_REQUIRE_ECHOES()                                                          \
  if (!CanSendEchoes())                                                               \
  GTEST_SKIP() << "measuring the relays' distance takes a raw ICMP socket (root, or " \
                  "CAP_NET_RAW)"

// Automatic selection over the relay list file of the action site's folder.
class AutomaticSelection : public RelaySelectionFixture {
 protected:
  void SetUp() override {
    RelaySelectionFixture::SetUp();
    InnerRelaySelector::ForgetRelayList();
    root = MakeRelay("up");
    near = MakeRelay("up");
    far = MakeRelay("up");
    SetActionSite("http://127.0.0.1:" + std::to_string(root.port) +
                  "/cgi-bin/vkenterprise/actionsite");
    SetClientSetting("__RelaySelect_Automatic", "1");
    SetClientSetting("_ORVClient_Register_AttemptCount", "1");
  }
  void TearDown() override {
    InnerRelaySelector::ForgetRelayList();
    RelaySelectionFixture::TearDown();
  }
  // The relay list: the near relay at priority 1, the far one at 2 in the group "lab_one".
  void WriteRelayList(bool farInGroup) {
    const std::string a = "http://127.0.0.1:" + std::to_string(near.port);
    const std::string b = "http://127.0.0.1:" + std::to_string(far.port);
    std::vector<ServiceURL> urls = {{TextRef(a), 1, 10, {}, 255},
                                    {TextRef(b), 2, 10, farInGroup ? U8("lab_one") : U8(""), 255}};
    BufferOfSize<4096> out;
    // The service domain of the action site 127.0.0.1, without an invented-name suffix.
    MakeDNSReplyFromServiceURLs(out, U8("ORV127_0_0_1"), urls, 80, U8(""), GetUTF8Encoding());
    list.assign(reinterpret_cast<const char*>(out.Used().Start()), out.Used().Length());
    WriteFile(list);
  }
  void WriteFile(const std::string& bytes) {
    std::ofstream(folder.File("Relays.dat"), std::ios::binary) << bytes;
  }
  // Runs one selection to its end; the port of the selected relay.
  std::uint16_t Select() {
    RelaySelector::The().Initialize(URL(TextRef(siteUrl)), LocationAt<FileLocation>(folder.Path()),
                                    false, false);
    bool finished = false;
    for (int calls = 0; !finished && calls < 10; ++calls) {
      RelaySelector::The().DoWork(finished, measures);
      selection.now += TimeInterval::Minute() * 10;
    }
    return SelectedHostSelectorEntry().address.port;
  }

  TempFolder folder;
  Relay root, near, far;
  std::string list;
};

TEST_F(AutomaticSelection, TheBestPriorityFirst) {
  ORV_REQUIRE_ECHOES();
  WriteRelayList(false);
  EXPECT_EQ(Select(), near.port);
  EXPECT_TRUE(selection.Logged("Finished (selected nearby relay)."));
  EXPECT_EQ(Registrations(*near.peer), 1);
  EXPECT_EQ(Registrations(*far.peer), 0);
  EXPECT_EQ(Registrations(*root.peer), 0);
}

TEST_F(AutomaticSelection, AffiliationGroupsInSeekListOrder) {
  ORV_REQUIRE_ECHOES();
  WriteRelayList(true);
  SetClientSetting("_ORVClient_Register_Affiliation_SeekList", "Lab.One;*");
  EXPECT_EQ(Select(), far.port);
  EXPECT_TRUE(selection.Logged("Initializing automatic selection with affiliations lab_one;*"));
  EXPECT_EQ(selection.affiliations.back(), "lab_one");
  // The far relay gone, the next group (no affiliation) gives the near one.
  far.peer.reset();
  ResetSelectedRelayState();
  EXPECT_EQ(Select(), near.port);
  EXPECT_EQ(selection.affiliations.back(), "");
}

TEST_F(AutomaticSelection, AMalformedRelayListKeepsThePreviousOne) {
  ORV_REQUIRE_ECHOES();
  WriteRelayList(false);
  EXPECT_EQ(Select(), near.port);
  // Cut inside the last record: the file does not read whole.
  WriteFile(list.substr(0, list.size() - 3));
  ResetSelectedRelayState();
  selection.messages.clear();
  EXPECT_EQ(Select(), near.port);
  EXPECT_TRUE(selection.Logged("The relay list is malformed; the previous list stays in use. " +
                               folder.File("Relays.dat")));
  EXPECT_EQ(Registrations(*near.peer), 2);
  EXPECT_EQ(Registrations(*root.peer), 0);
}

TEST_F(AutomaticSelection, WithoutAnyListTheRootServer) {
  WriteFile(std::string("\x12\x34\x81", 3));
  EXPECT_EQ(Select(), root.port);
  EXPECT_TRUE(selection.Logged("The relay list is malformed; the previous list stays in use. " +
                               folder.File("Relays.dat")));
  EXPECT_EQ(selection.Stages(), "Starting FAILOVER ROOT");
}

}  // namespace

}  // namespace orv::relay
