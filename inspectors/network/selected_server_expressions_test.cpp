// The selected server and the wake-on-LAN subnet through the engine, on entries and texts
// of the test's own installed as the agent installs its sources.
#include <gtest/gtest.h>

#include <string>

#include "inspectors/network/selected_server.h"
#include "relevance/engine/inspector_context.h"
#include "testing/relevance/expression_table.h"

using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::network {

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

HostSelectorEntry& Entry() {
  static HostSelectorEntry entry;
  return entry;
}

const HostSelectorEntry* CurrentEntry() {
  return &Entry();
}

const HostSelectorEntry* NoAgentHere() {
  throw NoInspectorContext();
}

const char* const kNoContext = "error: No inspector context.";

// A relay two hops on, with slots 0 and 2 answered and slot 1 silent.
void MakeRelay() {
  HostSelectorEntry entry;
  // "e" and a combining acute: the name comes back composed.
  entry.name = CopiedUString<UTF8>(U8("r\x65\xcc\x81lay.example.test"));
  entry.address.address = UTextToIPAddress(U8("fe80::1%eth0"));
  entry.address.port = 52311;
  entry.priority = 65535;
  entry.weight = 7;
  entry.minimumDistance = 3;
  entry.maximumDistance = 7;
  entry.groupSize = 4;
  entry.groupWeight = 4294967295u;
  entry.gateways[0] = IPAddressUnified(10, 0, 0, 1);
  entry.gateways[2] = UTextToIPAddress(U8("2001:db8::2"));
  entry.gateways[3] = IPAddressUnified(10, 0, 0, 4);  // past the view
  Entry() = entry;
}

std::string OnRelay(const std::string& text, const std::vector<std::size_t>& cuts) {
  MakeRelay();
  SetSelectedHostSource(&CurrentEntry);
  std::string answer = Evaluate(text, cuts);
  SetSelectedHostSource(nullptr);
  return answer;
}

const Row kRelayRows[] = {
    {"server-1", "exists selected server", "boolean: True"},
    {"server-2", "name of selected server", "string: r\xc3\xa9lay.example.test"},
    {"server-3", "ip address of selected server as compressed string with zone index",
     "string: fe80::1%eth0"},
    {"server-4", "port number of selected server", "integer: 52311"},
    {"server-5", "priority of selected server", "integer: 65535"},
    {"server-6", "weight of selected server", "integer: 7"},
    {"server-7", "(lower bound of it, upper bound of it) of distance of selected server",
     "( integer, integer ): 3, 7"},
    {"server-8", "competition size of selected server", "integer: 4"},
    {"server-9", "competition weight of selected server", "integer: 4294967295"},
    {"gateway-1", "gateway addresses of selected server as compressed string",
     "plural string: 10.0.0.1 | 2001:db8::2"},
    {"gateway-2", "full gateway addresses of selected server as compressed string",
     "plural string: 10.0.0.1 | 0.0.0.0 | 2001:db8::2"},
    {"gateway-3", "gateway address 0 of selected server", "ipv4or6 address: 10.0.0.1"},
    {"gateway-4", "gateway address 1 of selected server", kNone},
    {"gateway-5", "gateway address 2 of selected server as compressed string",
     "string: 2001:db8::2"},
    {"gateway-6", "gateway address 3 of selected server", kNone},
    {"gateway-7", "exists gateway address (0 - 1) of selected server", "boolean: False"},
    {"gateway-8", "number of full gateway addresses of selected server", "integer: 3"},
};
ORV_EXPRESSION_TABLE_WITH(SelectedServerOfRelay, kRelayRows, &OnRelay);

std::string Answer(const char* text) {
  return Evaluate(text, {});
}

TEST(SelectedServer, WithoutTheAgentsSourceThereIsNoContext) {
  SetSelectedHostSource(nullptr);
  EXPECT_EQ(Answer("port number of selected server"), kNoContext);
  SetSelectedHostSource(&NoAgentHere);
  EXPECT_EQ(Answer("name of selected server"), kNoContext);
  SetSelectedHostSource(nullptr);
}

TEST(SelectedServer, NothingIsSelectedWhileTheNameIsEmpty) {
  Entry() = HostSelectorEntry();
  Entry().address.port = 52311;
  SetSelectedHostSource(&CurrentEntry);
  EXPECT_EQ(Answer("exists selected server"), "boolean: False");
  EXPECT_EQ(Answer("port number of selected server"), kNone);
  SetSelectedHostSource(nullptr);
}

// A fresh entry (lower bound 255) shows all 20 hops; only the answered valid ones count as
// gateways. The view is taken again on every step, so a change between evaluations shows.
TEST(SelectedServer, GatewayViewFollowsTheLowerBound) {
  Entry() = HostSelectorEntry();
  Entry().name = CopiedUString<UTF8>(U8("root.example.test"));
  Entry().gateways[5] = IPAddressUnified(192, 0, 2, 6);
  Entry().gateways[19] = IPAddressUnified(192, 0, 2, 20);
  Entry().gateways[7] = IPAddressUnified(192, 0, 2, 8);
  Entry().gateways[7].valid = false;
  SetSelectedHostSource(&CurrentEntry);
  EXPECT_EQ(Answer("number of full gateway addresses of selected server"), "integer: 20");
  EXPECT_EQ(Answer("gateway addresses of selected server"),
            "plural ipv4or6 address: 192.0.2.6 | 192.0.2.20");
  // The numbered form does not look at the valid flag.
  EXPECT_EQ(Answer("gateway address 7 of selected server"), "ipv4or6 address: 192.0.2.8");
  EXPECT_EQ(Answer("gateway address 19 of selected server"), "ipv4or6 address: 192.0.2.20");
  EXPECT_EQ(Answer("gateway address 20 of selected server"), kNone);
  Entry().minimumDistance = 0;
  Entry().maximumDistance = 0;
  EXPECT_EQ(Answer("number of full gateway addresses of selected server"), "integer: 0");
  EXPECT_EQ(Answer("number of gateway addresses of selected server"), "integer: 0");
  EXPECT_EQ(Answer("gateway address 0 of selected server"), kNone);
  EXPECT_EQ(Answer("(lower bound of it, upper bound of it) of distance of selected server"),
            "( integer, integer ): 0, 0");
  SetSelectedHostSource(nullptr);
}

std::string& CidrText() {
  static std::string text;
  return text;
}

bool WrittenCidr(std::string& cidr) {
  if (CidrText().empty())
    return false;
  cidr = CidrText();
  return true;
}

bool NoAgentCidr(std::string&) {
  throw NoInspectorContext();
}

TEST(WakeOnLanSubnet, AnswersWhatTheSourceWrites) {
  SetWakeOnLanCidrSource(nullptr);
  EXPECT_EQ(Answer("wake on lan subnet cidr string"), kNoContext);
  SetWakeOnLanCidrSource(&NoAgentCidr);
  EXPECT_EQ(Answer("wake on lan subnet cidr string"), kNoContext);
  SetWakeOnLanCidrSource(&WrittenCidr);
  CidrText().clear();
  EXPECT_EQ(Answer("exists wake on lan subnet cidr string"), "boolean: False");
  CidrText() = "192.168.10.0/24";
  EXPECT_EQ(Answer("wake on lan subnet cidr string"), "string: 192.168.10.0/24");
  CidrText() = "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255%0123456789/128";
  CidrText() += std::string(68 - CidrText().size(), '8');
  EXPECT_EQ(Answer("length of wake on lan subnet cidr string"), "integer: 68");
  SetWakeOnLanCidrSource(nullptr);
}

}  // namespace

}  // namespace orv::network
