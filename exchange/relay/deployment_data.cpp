#include "exchange/relay/deployment_data.h"

#include <cstring>

#include "runtime/control/options_manager.h"
#include "foundation/files/url.h"
#include "exchange/relay/registration_manager.h"

using namespace orv::control;
using namespace orv::agent_inspectors;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

namespace {

// The text before its first "/", or all of it.
UStringRef<UTF8> BeforeSlash(const UStringRef<UTF8>& text) {
  const void* slash = std::memchr(text.begin(), '/', text.SizeInUnits());
  return slash ? UStringRef<UTF8>(text.begin(), static_cast<const uint8_t*>(slash)) : text;
}

// The registration URL's authority as written; empty when it has none.
CopiedUString<UTF8> RegistrationAuthority() {
  URL url;
  OptionsManager::The().BuildRegistrationUrl(url);
  URLInfo info(url);
  if (!info.HasAuthority())
    return CopiedUString<UTF8>();
  return CopiedUString<UTF8>(info.Authority().Text());
}

}  // namespace

bool RegistrationManager::GetDeploymentData(InspectorDeploymentData* data) {
  if (!data)
    return false;
  OptionsManager& options = OptionsManager::The();
  data->apparentServerDate = GetApparentServerDate();
  data->relayAuthenticating = g_bRelayUsingAuthentication;
  data->computerId = options.ComputerId();
  data->serverVersion = CopiedUString<UTF8>(options.GetRegistrationServerVersionString());
  data->relayVersion = CopiedUString<UTF8>(options.GetRelayVersionString());

  Instant selected;
  data->lastRelaySelectTime =
      options.GetLastRelaySelectTime(selected) ? selected : Instant::Jan_1_1970_GMT();

  CopiedUString<UTF8> authority = RegistrationAuthority();
  CopiedUString<UTF8> control(options.RelayControlServer());
  data->registrationServerName = CopiedUString<UTF8>(
      BeforeSlash(control.SizeInUnits() != 0 ? control.Ref() : authority.Ref()));
  CopiedUString<UTF8> serverName(options.GetServerName());
  data->rootServerName = CopiedUString<UTF8>(
      BeforeSlash(serverName.SizeInUnits() != 0 ? serverName.Ref() : authority.Ref()));

  data->serverId = options.GetServerId();
  data->downloadServerName = CopiedUString<UTF8>();
  return true;
}

}  // namespace orv::relay
