#include "exchange/relay/internal/reglog_query_settings.h"

#include "runtime/control/options_manager.h"

using namespace orv::control;
using namespace orv::base;

namespace orv::relay {

namespace {

std::string Std(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

}  // namespace

RelayQuerySettings ReadRelayQuerySettings() {
  OptionsManager& om = OptionsManager::The();
  RelayQuerySettings s;
  s.proxyUser = Std(om.GetProxyUser());
  s.proxyPassword = Std(om.GetProxyPass());
  s.proxyDomain = Std(om.GetProxyDomain());
  s.proxyServer = Std(om.GetProxyServer());
  s.proxyPort = om.GetProxyPort();
  s.encryptedProxyCredInUse = om.GetEncryptedProxyCredInUse();
  s.requireTls12 = om.GetRequireTLS12();
  s.addressFamily = static_cast<int>(om.GetIPFamilyPreferred());
  s.registrationPath = Std(om.PathToRegistrationRelayCGI());
  return s;
}

}  // namespace orv::relay
