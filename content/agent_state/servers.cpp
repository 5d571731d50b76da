#include "content/agent_state/servers.h"

#include <cstdint>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/agent/agent_state_areas.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"

using namespace orv::agent_inspectors;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace orv::agent_state {

namespace {

moment TimeOf(const Instant& instant) {
  if (instant.Microseconds() == 0)
    throw NoSuchObject();
  return AsMoment(instant);
}

inspector_string NameOf(const CopiedUString<UTF8>& text) {
  if (text.SizeInUnits() == 0)
    throw NoSuchObject();
  return AsInspectorString(text.Ref());
}

types::UnixPlatform::inspector_version VersionOf(const CopiedUString<UTF8>& text) {
  if (text.SizeInUnits() == 0)
    throw NoSuchObject();
  return types::UnixPlatform::AsVersion(AsInspectorString(text.Ref()));
}

}  // namespace

InspectorDeploymentData ReadDeployment() {
  const InspectorDeploymentContext& area = CurrentContextArea<InspectorDeploymentContext>();
  InspectorDeploymentData data;
  area.GetDeploymentData(data);
  return data;
}

registration_server RegistrationServerOfWorld() {
  return {};
}
current_relay CurrentRelayOfWorld() {
  return {};
}
download_server DownloadServerOfWorld() {
  return {};
}
root_server RootServerOfWorld() {
  return {};
}

moment ApparentServerTime() {
  return TimeOf(ReadDeployment().apparentServerDate);
}

moment LastRelaySelectTime() {
  return TimeOf(ReadDeployment().lastRelaySelectTime);
}

moment RegistrationServerNow(const registration_server&) {
  return ApparentServerTime();
}

types::UnixPlatform::inspector_version RegistrationServerVersion(const registration_server&) {
  return VersionOf(ReadDeployment().serverVersion);
}

inspector_string RegistrationServerName(const registration_server&) {
  return NameOf(ReadDeployment().registrationServerName);
}

types::UnixPlatform::inspector_version RelayVersion(const current_relay&) {
  return VersionOf(ReadDeployment().relayVersion);
}

boolean RelayAuthenticating(const current_relay&) {
  return boolean(ReadDeployment().relayAuthenticating);
}

inspector_string DownloadServerName(const download_server&) {
  return NameOf(ReadDeployment().downloadServerName);
}

inspector_string RootServerHostName(const root_server&) {
  return NameOf(ReadDeployment().rootServerName);
}

integer RootServerId(const root_server&) {
  return integer(static_cast<std::int64_t>(ReadDeployment().serverId));
}

integer ComputerId() {
  return integer(static_cast<std::int64_t>(ReadDeployment().computerId));
}

void FingerprintComputerId(Fingerprinter& fingerprinter) {
  const std::uint64_t id = ReadDeployment().computerId;
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<unsigned char>(id >> (8 * i));
  fingerprinter.Accumulate(ConstData(bytes, bytes + sizeof bytes));
}

}  // namespace orv::agent_state
