// Quarantine mode: each configured relay verified by the computer id its relay gives at each
// address, the whitelist callback, the prepared and stored address lists, and selection in
// quarantine mode over them.
#include "exchange/relay/relay_selector.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/relay/relay_selection_fixture.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

namespace {

class Quarantine : public RelaySelectionFixture {
 protected:
  void SetUp() override {
    RelaySelectionFixture::SetUp();
    site = std::make_unique<TestRelay>("{}", Tls("server.pem"), Tls("server.key"));
    SetActionSite("http://127.0.0.1:" + std::to_string(site->Port()) +
                  "/cgi-bin/vkenterprise/actionsite");
    calls.clear();
  }
  void TearDown() override {
    site.reset();
    RelaySelectionFixture::TearDown();
  }
  static std::string Url(const std::string& host, std::uint16_t port) {
    return "http://" + host + ":" + std::to_string(port) + "/vkmirror/downloads/";
  }
  static int Whitelist(void* context, IPAddressUnified address, unsigned short port) {
    auto* seen = static_cast<std::vector<std::string>*>(context);
    seen->push_back(StringOf(QuarantineAddressText(address)) + " " + std::to_string(port));
    return 7;  // not looked at
  }

  // Binds [::1] at the action site's port without listening, so that a try there is refused
  // whatever else runs on the machine; a site relay whose port another program holds on
  // [::1] is started again. False when no port could be held.
  bool HoldTheSitePortOnIPv6Loopback() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0)
        return false;
      int one = 1;
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_addr = in6addr_loopback;
      address.sin6_port = htons(site->Port());
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        heldPort = fd;
        return true;
      }
      close(fd);
      site = std::make_unique<TestRelay>("{}", Tls("server.pem"), Tls("server.key"));
      SetActionSite("http://127.0.0.1:" + std::to_string(site->Port()) +
                    "/cgi-bin/vkenterprise/actionsite");
    }
    return false;
  }
  ~Quarantine() override {
    if (heldPort >= 0)
      close(heldPort);
  }

  std::unique_ptr<TestRelay> site;
  std::vector<std::string> calls;
  int heldPort = -1;
};

TEST_F(Quarantine, PreparedListsAsATable) {
  // Two configured relays at one address, a failover relay whose relay gives no id, and a
  // manual list naming the action site's relay twice.
  TestRelay a("{}", Tls("server.pem"), Tls("server.key"), "127.0.0.2");
  TestRelay b("{}", Tls("server.pem"), Tls("server.key"), "127.0.0.2");
  TestRelay noId(R"({"relay_computer_id": 0})", Tls("server.pem"), Tls("server.key"), "127.0.0.3");
  SetClientSetting("__RelayServer1", Url("127.0.0.2", a.Port()));
  SetClientSetting("__RelayServer2", Url("127.0.0.2", b.Port()));
  SetClientSetting("_ORVClient_RelaySelect_FailoverRelay", Url("127.0.0.3", noId.Port()));
  SetClientSetting("_ORVClient_RelaySelect_TertiaryRelayList", "127.0.0.1; 127.0.0.1");
  const std::string sitePort = std::to_string(site->Port());
  struct Row {
    const char* whitelist;
    std::vector<std::string> callbacks;
  };
  const Row rows[] = {
      {"1", {"127.0.0.2 " + std::to_string(a.Port()), "127.0.0.1 " + sitePort}},
      {"0", {}},  // no callback, the same lists
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.whitelist);
    SetClientSetting("_ORVClient_RelaySelect_Quarantine_Whitelist", row.whitelist);
    calls.clear();
    selection.messages.clear();
    RelaySelector& selector = RelaySelector::The();
    selector.SetupRelayQuarantineMode(true, &calls, &Whitelist);
    EXPECT_EQ(calls, row.callbacks);
    EXPECT_EQ(StringOf(selector.PreparedQuarantineRelayList()), "127.0.0.2;127.0.0.1;");
    EXPECT_EQ(StringOf(selector.PreparedFailoverRelayByAddress()), "");
    EXPECT_EQ(StringOf(selector.PreparedManualRelayListByAddress()), "127.0.0.1;127.0.0.1;");
    EXPECT_EQ(selection.Count("Unique Relay IP added  127.0.0.2"), 1);
    EXPECT_EQ(selection.Count("Connection Validation failed. Unable to Confirm Relay."), 1);
    EXPECT_TRUE(
        selection.Logged("Verify Error for Failover Relay  " + Url("127.0.0.3", noId.Port())));
    EXPECT_TRUE(selection.Logged(std::string(*row.whitelist == '1' ? "Adding" : "Not adding") +
                                 " Relays to Whitelist."));
  }
  // Nothing is stored before the security agent confirms.
  EXPECT_FALSE(OptionsManager::The().GetIsQuarantined());
  EXPECT_EQ(StringOf(OptionsManager::The().QuarantineModeRelayList()), "");
  RelaySelector::The().ApplyRelayQuarantineMode(true);
  EXPECT_TRUE(OptionsManager::The().GetIsQuarantined());
  EXPECT_TRUE(RelaySelector::The().IsQuarantined());
  EXPECT_EQ(StringOf(OptionsManager::The().QuarantineModeRelayList()), "127.0.0.2;127.0.0.1;");
  EXPECT_EQ(StringOf(OptionsManager::The().ManualRelayListByAddr()), "127.0.0.1;127.0.0.1;");
  EXPECT_TRUE(selection.Logged("Cutover. Ip List:  127.0.0.2;127.0.0.1;"));
}

TEST_F(Quarantine, EnteringLeavingAndRefusing) {
  OptionsManager& options = OptionsManager::The();
  RelaySelector& selector = RelaySelector::The();
  SetClientSetting("__RelayServer1", Url("127.0.0.1", site->Port()));
  struct Row {
    const char* name;
    bool quarantinedBefore;
    bool enter;
    bool apply;
    bool quarantinedAfter;
    const char* listAfter;
  };
  const Row rows[] = {
      {"enter", false, true, true, true, "127.0.0.1;"},
      {"enter refused", false, true, false, false, "old;"},
      {"enter while quarantined keeps the lists", true, true, true, true, "old;"},
      {"leave", true, false, true, false, ""},
      {"leave refused", true, false, false, true, "old;"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    options.SetIsQuarantined(row.quarantinedBefore);
    options.SetQuarantineModeRelayList(U8("old;"));
    options.SetManualRelayListByAddr(U8("old;"));
    selector.SetupRelayQuarantineMode(row.enter, nullptr, nullptr);
    selector.ApplyRelayQuarantineMode(row.apply);
    EXPECT_EQ(options.GetIsQuarantined(), row.quarantinedAfter);
    EXPECT_EQ(StringOf(options.QuarantineModeRelayList()), row.listAfter);
  }
}

TEST_F(Quarantine, AnIPv6RelayIsKeptInItsStandardFormAndBracketedInUrls) {
  ASSERT_TRUE(HoldTheSitePortOnIPv6Loopback());
  TestRelay v6("{}", Tls("server.pem"), Tls("server.key"), "::1");
  SetClientSetting("__RelayServer1", "http://[::1]:" + std::to_string(v6.Port()) + "/x/");
  SetClientSetting("_ORVClient_RelaySelect_Quarantine_Whitelist", "1");
  RelaySelector& selector = RelaySelector::The();
  selector.SetupRelayQuarantineMode(true, &calls, &Whitelist);
  EXPECT_EQ(StringOf(selector.PreparedQuarantineRelayList()), "::1;");
  EXPECT_EQ(calls, std::vector<std::string>{"::1 " + std::to_string(v6.Port())});
  selector.ApplyRelayQuarantineMode(true);

  // Selection in quarantine mode passes the configured relays over and tries the list's
  // address at the action site's port.
  SetClientSetting("_ORVClient_Register_AttemptCount", "1");
  selector.Initialize(URL(TextRef(siteUrl)), FileLocation(), false, false);
  EXPECT_TRUE(selection.Logged("Starting under Quarantine:  true"));
  bool finished = false;
  EXPECT_FALSE(selector.DoWork(finished, measures));
  bool found = false;
  for (const std::string& m : selection.messages)
    found |= m.rfind("InnerRelaySelector::ATTEMPT_FAILOVER on relay:  http://[::1]:" +
                         std::to_string(site->Port()) + "/",
                     0) == 0;
  EXPECT_TRUE(found) << ::testing::PrintToString(selection.messages);
  selection.now += TimeInterval::Minute() * 10;
  EXPECT_TRUE(selector.DoWork(finished, measures));
  EXPECT_EQ(selection.Stages(), "FAILOVER ROOT");
  EXPECT_EQ(Registrations(v6), 0);
}

TEST_F(Quarantine, TheFailoverRelayByAddressIsARelayUrl) {
  OptionsManager& options = OptionsManager::The();
  options.SetIsQuarantined(true);
  options.SetFailoverRelayUrlByAddr(U8("127.0.0.1"));
  SetClientSetting("__RelayServer1", Url("127.0.0.2", RefusingPort()));
  RelaySelector& selector = RelaySelector::The();
  selector.Initialize(URL(TextRef(siteUrl)), FileLocation(), false, false);
  bool finished = false;
  EXPECT_TRUE(selector.DoWork(finished, measures));
  EXPECT_TRUE(selection.Logged("Finished (selected failover)."));
  EXPECT_EQ(selection.Stages(), "FAILOVER");
  EXPECT_EQ(Registrations(*site), 1);
}

}  // namespace

}  // namespace orv::relay
