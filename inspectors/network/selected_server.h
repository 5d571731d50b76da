#pragma once
// The server relay selection chose as the agent's parent (a relay or the root server), as
// the "selected server" inspectors see it, and the wake-on-LAN subnet of the agent's last
// registration.
//
// Both belong to the running agent, above this family: its owner installs, at start-up,
// the sources that answer them for the evaluation at hand (SetSelectedHostSource,
// SetWakeOnLanCidrSource). Until then, and whenever a source raises it because the
// evaluation's context is not the agent's (a query tool's), the properties raise
// NoInspectorContext.
//
//   selected_server         one pointer to the source's entry; owns and copies nothing,
//                           valid for the evaluation that made it
//   SelectedServer          the source's entry; NoSuchObject when its host name is empty
//                           (nothing selected yet)
//   GatewayOf               the router of hop n + 1; NoSuchObject past the gateway view
//                           (HostSelectorEntry::GatewayAddresses, taken afresh on every
//                           call) or for an all-zero address; the valid flag is not looked at
//   gateway_iterator        the gateway view's slots that are valid and not all zero
//   full_gateway_iterator   every slot of the view, all-zero ones too (a hop that never
//                           answered)
//   SubnetCidrString        the text the wake-on-LAN source writes ("192.168.10.0/24"),
//                           unchanged; NoSuchObject when the source has none
//
// Threads: the sources are installed before evaluations start and only read afterwards;
// the entry must not change during an evaluation (the agent selects and evaluates on its
// main thread).
//
// Example:
//   SetSelectedHostSource(&AgentSelectedHost);     // by the owner, once
//   PortNumberOf(SelectedServer());                // integer: 52311

#include <cstdint>
#include <string>

#include "inspectors/network/ip_address_values.h"
#include "net/http/relay_candidate.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::network {

// The entry of the selected server, kept alive by the owner for the whole evaluation.
// Raises NoInspectorContext when the evaluation's context has no selected server at all.
using SelectedHostSource = const http::HostSelectorEntry* (*)();
void SetSelectedHostSource(SelectedHostSource source);

// Writes the subnet's CIDR text and answers true, or answers false when there is none.
// Raises NoInspectorContext as the selected-host source does.
using WakeOnLanCidrSource = bool (*)(std::string& cidr);
void SetWakeOnLanCidrSource(WakeOnLanCidrSource source);

struct selected_server {
  const http::HostSelectorEntry* entry = nullptr;

  static const char* TypeName() { return "selected server"; }
};

selected_server SelectedServer();
relevance_engine::inspector_string NameOf(const selected_server& server);
ipv4or6_inspector_address IPAddressOf(const selected_server& server);
relevance_engine::integer PortNumberOf(const selected_server& server);
relevance_engine::integer PriorityOf(const selected_server& server);
relevance_engine::integer WeightOf(const selected_server& server);
relevance_engine::integer_range DistanceOf(const selected_server& server);
relevance_engine::integer CompetitionSizeOf(const selected_server& server);
relevance_engine::integer CompetitionWeightOf(const selected_server& server);
ipv4or6_inspector_address GatewayOf(unsigned long long index, const selected_server& server);

class gateway_iterator {
 public:
  ipv4or6_inspector_address First(const selected_server& server);
  ipv4or6_inspector_address Next(const selected_server& server);

 private:
  std::uint32_t index_ = 0;
};

class full_gateway_iterator {
 public:
  ipv4or6_inspector_address First(const selected_server& server);
  ipv4or6_inspector_address Next(const selected_server& server);

 private:
  std::uint32_t index_ = 0;
};

relevance_engine::inspector_string SubnetCidrString();

}  // namespace orv::network
