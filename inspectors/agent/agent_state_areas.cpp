/*
 * Answers wake-on-LAN questions from a recorded text. Each getter goes through Read, which fetches
 * the text from the source and parses it anew, so nothing is cached and two calls in a row may see
 * different descriptions. A getter writes its output only after its checks pass. The subnet and
 * CIDR getters also need subnetValid; the address and MAC getters do not.
 */
#include "inspectors/agent/agent_state_areas.h"

#include <cstdio>

using namespace orv::http;
using namespace orv::base;

namespace orv::agent_inspectors {

InspectorEvaluationManagerContext::~InspectorEvaluationManagerContext() = default;
InspectorCharacterSetContext::~InspectorCharacterSetContext() = default;
InspectorPluginBlackListContext::~InspectorPluginBlackListContext() = default;
InspectorAnalysisContext::~InspectorAnalysisContext() = default;
InspectorSystemContext::~InspectorSystemContext() = default;
InspectorDeploymentContext::~InspectorDeploymentContext() = default;
PendingRestartInspectorContext::~PendingRestartInspectorContext() = default;
WakeOnLanContext::~WakeOnLanContext() = default;

// Info is assigned from the parser's returned value, so when the parse throws, info keeps what it
// held and the getter just sees false.
bool ClientWakeOnLanContext::Read(WakeOnLANAdapterInfo& info) const {
  if (source_ == nullptr)
    return false;
  const AutoUString<UTF8> text = source_();
  if (text.SizeInUnits() == 0)
    return false;
  try {
    info = TextToWakeOnLANAdapterInfo(UStringRef<UTF8>(text));
    return true;
  } catch (...) {
    // Whatever the recorded text holds, an unreadable one is no description.
    return false;
  }
}

bool ClientWakeOnLanContext::GetCidrString(std::string& cidr) const {
  WakeOnLANAdapterInfo info;
  if (!Read(info) || !info.subnetValid)
    return false;
  const auto written =
      IPAddressToText(info.subnet.address, false, enumIPAddressToTextFormat::Compressed);
  const ConstData bytes(written);
  cidr.assign(reinterpret_cast<const char*>(bytes.begin()), bytes.Length());
  cidr += '/';
  cidr += std::to_string(info.subnet.prefixLength);
  return true;
}

bool ClientWakeOnLanContext::GetMacAddress(std::string& mac) const {
  WakeOnLANAdapterInfo info;
  if (!Read(info))
    return false;
  // Six two-digit bytes and five dashes take 17 characters; the 18th holds the terminator, which
  // the assign below leaves out.
  char text[18];
  // The byte written first sits in bits 40 to 47: for 0x001a2b034d5e the shifts by 40 and 32 give
  // 00 and 1a.
  const std::uint64_t v = info.macAddress.value;
  std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x",
                static_cast<unsigned>((v >> 40) & 0xff), static_cast<unsigned>((v >> 32) & 0xff),
                static_cast<unsigned>((v >> 24) & 0xff), static_cast<unsigned>((v >> 16) & 0xff),
                static_cast<unsigned>((v >> 8) & 0xff), static_cast<unsigned>(v & 0xff));
  mac.assign(text, 17);
  return true;
}

bool ClientWakeOnLanContext::GetAddress(IPAddressUnified& address) const {
  WakeOnLANAdapterInfo info;
  if (!Read(info))
    return false;
  address = info.address;
  return true;
}

bool ClientWakeOnLanContext::GetSubnetAddress(IPSubnetUnified& subnet) const {
  WakeOnLANAdapterInfo info;
  if (!Read(info) || !info.subnetValid)
    return false;
  subnet = info.subnet;
  return true;
}

}  // namespace orv::agent_inspectors
