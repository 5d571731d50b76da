// Relay host lists and proxies: the names derived from the action site, candidates of a
// relay URL, logical names, the proxy list and the handler built from it.
#include "exchange/relay/relay_host_lists.h"

#include <gtest/gtest.h>

#include <string>

#include "exchange/relay/dns_service_list.h"
#include "testing/agent/options_test_support.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

namespace {

class HostLists : public OptionsManagerFixture {
 protected:
  void SetUp() override {
    OptionsManagerFixture::SetUp();
    ResetRelayHostListState();
  }
  void TearDown() override {
    ResetRelayHostListState();
    OptionsManagerFixture::TearDown();
  }
};

TEST_F(HostLists, NamesFromTheActionSite) {
  struct Row {
    const char* url;
    const char* serviceDomain;
    const char* suffix;
  };
  const Row rows[] = {
      {"http://a.b.c:52311/cgi-bin/site", "a", "b.c"},
      {"http://a:52311/", "a", ""},
      {"http://a./", "a", ""},
      {"http://192.0.2.7:52311/", "ORV192_0_2_7", ""},
      {"http://[2001:db8::7]:52311/", "ORV2001_0db8_0000_0000_0000_0000_0000_0007", ""},
      {"file:///no/authority", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const std::string text = row.url;
    const URLInfo url(TextRef(text));
    CopiedUString<UTF8> domain, suffix;
    ComputeMastheadName(url, domain);
    ComputeDomainName(url, suffix);
    EXPECT_EQ(StringOf(domain.Ref()), row.serviceDomain);
    EXPECT_EQ(StringOf(suffix.Ref()), row.suffix);
  }
}

TEST_F(HostLists, LogicalNamesOfCandidates) {
  struct Row {
    const char* name;
    IPAddressUnified address;
    IPPort port;
    const char* logical;
  };
  const Row rows[] = {
      {"192_0_2_7.", IPAddressUnified(192, 0, 2, 7), 52311, "192.0.2.7:52311"},
      {"192_0_2_7.b.c.", IPAddressUnified(192, 0, 2, 7), 52311, "192.0.2.7:52311"},
      {"a.b.c.", IPAddressUnified(192, 0, 2, 7), 52311, "a.b.c:52311"},
      // Not an invented name and no final dot: the name part is empty.
      {"relay", IPAddressUnified(192, 0, 2, 7), 52311, ":52311"},
      {"2001_0db8_0000_0000_0000_0000_0000_0007.",
       IPAddressUnified(0x2001, 0xdb8, 0, 0, 0, 0, 0, 7), 52311,
       "[2001:0db8:0000:0000:0000:0000:0000:0007]:52311"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HostSelectorEntry entry;
    entry.name = TextRef(std::string(row.name));
    entry.address.address = row.address;
    entry.address.port = row.port;
    EXPECT_EQ(StringOf(RelayLogicalName(entry)), row.logical);
  }
  EXPECT_EQ(StringOf(MakePortUTF8(0)), "");
  EXPECT_TRUE(UnaffiliatedRelay(U8("*")));
  EXPECT_TRUE(UnaffiliatedRelay(U8("")));
  EXPECT_FALSE(UnaffiliatedRelay(U8("lab_one")));
}

TEST_F(HostLists, CandidatesOfARelayUrl) {
  const std::string site = "http://a.b.c:52311/cgi-bin/site";
  const URLInfo root(TextRef(site));
  struct Row {
    const char* url;
    IPPort port;
  };
  for (const Row& row : {Row{"http://192.0.2.7:52311/vkmirror/downloads/", 52311},
                         Row{"http://192.0.2.7/vkmirror/downloads/", 80}}) {
    SCOPED_TRACE(row.url);
    const std::string text = row.url;
    const auto hosts = MakeORVAgentHostListFromUrl(URLPath(TextRef(text)), Interruptor(), root);
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].address.address, IPAddressUnified(192, 0, 2, 7));
    EXPECT_EQ(hosts[0].address.port, row.port);
    EXPECT_EQ(hosts[0].priority, 1);
    EXPECT_EQ(hosts[0].weight, 0);
    EXPECT_EQ(hosts[0].minimumDistance, 0);
    EXPECT_EQ(hosts[0].maximumDistance, 255);
    EXPECT_EQ(StringOf(RelayLogicalName(hosts[0])), "192.0.2.7:" + std::to_string(row.port));
  }
  EXPECT_TRUE(MakeORVAgentHostListFromUrl(URLPath(U8("")), Interruptor(), root).empty());
}

TEST_F(HostLists, ProxyListAndItsHandler) {
  struct Row {
    const char* server;
    const char* tryDirect;
    std::vector<std::string> proxies;
  };
  const Row rows[] = {
      {"proxy.example", "2", {":0", "proxy.example:8080"}},
      {"proxy.example", "1", {"proxy.example:8080", ":0"}},
      {"proxy.example", "0", {"proxy.example:8080"}},
      {"", "2", {":0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.server) + " " + row.tryDirect);
    SetClientSetting("_ORVClient_Comm_ProxyServer", row.server);
    SetClientSetting("_ORVClient_Comm_ProxyPort", "8080");
    SetClientSetting("_ORVClient_Comm_ProxyUser", "agent");
    SetClientSetting("_ORVClient_Comm_ProxyManualTryDirect", row.tryDirect);
    OptionsManager::The().RefreshCommunicationControls(false);
    RelayProxyList& list = RelaySelectionProxyList();
    list.initialized = false;
    InitializeProxyList(URLPath(U8("http://relay:52311/")));
    std::vector<std::string> seen;
    do {
      const AuthenticationHandler handler = BuildAuthenticationHandlerFromProxyList(false);
      seen.push_back(StringOf(handler.proxyHost.Ref()) + ":" + std::to_string(handler.proxyPort));
      // The direct entry still carries the proxy credentials.
      EXPECT_EQ(StringOf(handler.proxyUser.Ref()), "agent");
    } while (list.Advance());
    EXPECT_EQ(seen, row.proxies);
    // Through this computer's relay: neither proxy nor credentials.
    list.position = 0;
    const AuthenticationHandler local = BuildAuthenticationHandlerFromProxyList(true);
    EXPECT_EQ(local.proxyHost.Ref().SizeInUnits(), 0u);
    EXPECT_EQ(local.proxyUser.Ref().SizeInUnits(), 0u);
  }
}

TEST_F(HostLists, TheRelayListCheckRefusesWhatTheReaderCannotRead) {
  const std::string a = "http://192.0.2.7:52311";
  BufferOfSize<1024> out;
  MakeDNSReplyFromServiceURLs(out, U8("relays"), {{TextRef(a), 1, 10, {}, 255}}, 80, U8("invented"),
                              GetUTF8Encoding());
  const std::string good(reinterpret_cast<const char*>(out.Used().Start()), out.Used().Length());
  // A service whose target holds bytes that are not text (0xcc ...): found by fuzzing.
  std::string notText = good;
  const std::size_t label = notText.find("192_0_2_7");
  ASSERT_NE(label, std::string::npos);
  notText[label] = '\xcc';
  struct Row {
    const char* name;
    std::string bytes;
    bool accepted;
  };
  const Row rows[] = {
      {"a list as written", good, true},
      {"cut inside its last record", good.substr(0, good.size() - 2), false},
      {"a target that is not text", notText, false},
      {"a header alone", good.substr(0, 12), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ConstData bytes(reinterpret_cast<const unsigned char*>(row.bytes.data()),
                          row.bytes.size());
    bool accepted = true;
    try {
      CheckRelayList(bytes);
    } catch (...) {
      accepted = false;
    }
    EXPECT_EQ(accepted, row.accepted);
  }
}

TEST_F(HostLists, PortRedirectionTunnel) {
  unsigned source = 1, destination = 1;
  SetRelaySelectPortRedirectionTunnel(52311, 0);
  EXPECT_FALSE(RelaySelectPortRedirectionTunnel(source, destination));
  EXPECT_EQ(source + destination, 0u);
  SetRelaySelectPortRedirectionTunnel(52311, 52312);
  EXPECT_TRUE(RelaySelectPortRedirectionTunnel(source, destination));
  EXPECT_EQ(source, 52311u);
  EXPECT_EQ(destination, 52312u);
}

}  // namespace

}  // namespace orv::relay
