#include "inspectors/network/selected_server.h"

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/values/inspector_errors.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"
#include "foundation/base/seams/seams.h"

using namespace orv::values;
using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::network {

namespace {

SelectedHostSource selectedHostSource = nullptr;
WakeOnLanCidrSource wakeOnLanSource = nullptr;

const HostSelectorEntry& EntryOf(const selected_server& server) {
  if (server.entry == nullptr)
    throw InspectorInternalError(__FILE__, __LINE__);
  return *server.entry;
}

bool AllZero(const IPAddressUnified& address) {
  return address.isAnyAddress();
}

}  // namespace

void SetSelectedHostSource(SelectedHostSource source) {
  base::seams::MarkInstalled(base::seams::Seam::SelectedHostSource, source != nullptr);
  selectedHostSource = source;
}

void SetWakeOnLanCidrSource(WakeOnLanCidrSource source) {
  base::seams::MarkInstalled(base::seams::Seam::WakeOnLanCidrSource, source != nullptr);
  wakeOnLanSource = source;
}

selected_server SelectedServer() {
  if (selectedHostSource == nullptr)
    throw NoInspectorContext();
  const HostSelectorEntry* entry = selectedHostSource();
  if (entry == nullptr)
    throw InspectorInternalError(__FILE__, __LINE__);
  if (entry->name.Ref().SizeInUnits() == 0)
    throw NoSuchObject();
  return selected_server{entry};
}

inspector_string NameOf(const selected_server& server) {
  return AsInspectorString(EntryOf(server).name.Ref());
}

ipv4or6_inspector_address IPAddressOf(const selected_server& server) {
  return ipv4or6_inspector_address(EntryOf(server).address.address);
}

integer PortNumberOf(const selected_server& server) {
  return integer(EntryOf(server).address.port);
}

integer PriorityOf(const selected_server& server) {
  return integer(EntryOf(server).priority);
}

integer WeightOf(const selected_server& server) {
  return integer(EntryOf(server).weight);
}

integer_range DistanceOf(const selected_server& server) {
  const HostSelectorEntry& entry = EntryOf(server);
  return integer_range{integer(entry.minimumDistance), integer(entry.maximumDistance)};
}

integer CompetitionSizeOf(const selected_server& server) {
  return integer(static_cast<long long>(EntryOf(server).groupSize));
}

integer CompetitionWeightOf(const selected_server& server) {
  return integer(static_cast<long long>(EntryOf(server).groupWeight));
}

ipv4or6_inspector_address GatewayOf(unsigned long long index, const selected_server& server) {
  ConstArrayOf<IPAddressUnified> gateways = EntryOf(server).GatewayAddresses();
  if (index >= gateways.Length())
    throw NoSuchObject();
  const IPAddressUnified& slot = gateways.begin()[index];
  if (AllZero(slot))
    throw NoSuchObject();
  return ipv4or6_inspector_address(slot);
}

ipv4or6_inspector_address gateway_iterator::First(const selected_server& server) {
  index_ = 0;
  return Next(server);
}

ipv4or6_inspector_address gateway_iterator::Next(const selected_server& server) {
  for (;;) {
    ConstArrayOf<IPAddressUnified> gateways = EntryOf(server).GatewayAddresses();
    if (index_ >= gateways.Length())
      throw NoSuchObject();
    const IPAddressUnified& slot = gateways.begin()[index_++];
    if (slot.valid && !AllZero(slot))
      return ipv4or6_inspector_address(slot);
  }
}

ipv4or6_inspector_address full_gateway_iterator::First(const selected_server& server) {
  index_ = 0;
  return Next(server);
}

ipv4or6_inspector_address full_gateway_iterator::Next(const selected_server& server) {
  ConstArrayOf<IPAddressUnified> gateways = EntryOf(server).GatewayAddresses();
  if (index_ >= gateways.Length())
    throw NoSuchObject();
  return ipv4or6_inspector_address(gateways.begin()[index_++]);
}

inspector_string SubnetCidrString() {
  if (wakeOnLanSource == nullptr)
    throw NoInspectorContext();
  std::string cidr;
  if (!wakeOnLanSource(cidr))
    throw NoSuchObject();
  return AsInspectorString(ConstData(cidr.data(), cidr.data() + cidr.size()));
}

}  // namespace orv::network
