#include <cstdint>
#include <string>

#include "actions/commands/relevance_substitution.h"
#include "actions/engine/action_manager.h"
#include "programs/agent/agent_services.h"
#include "programs/agent/engine_startup.h"
#include "agent/service/neighbour_services.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/velkor_context.h"
#include "exchange/relay/client_certificate_exchange.h"
#include "exchange/relay/registration_authentication.h"
#include "exchange/relay/registration_exchange.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/relay/relay_selector.h"
#include "exchange/reports/report_manager.h"
#include "trust/registry/site.h"

using namespace orv::action_engine;
using namespace orv::commands;
using namespace orv::service;
using namespace orv::reports;
using namespace orv::relay;
using namespace orv::agent_state;
using namespace orv::evaluation;

namespace orv::orvclient {

using namespace orv::registry;
using namespace orv::base;

namespace {

// Registration asks the same questions content does, in the background evaluation's context.
bool EvaluateInAgentContext(const UStringRef<UTF8>& expression, AutoUString<UTF8>& result) {
  return RelevanceSubstitution::EvaluateRelevanceAsString(expression, result,
                                                          AdviceListReceiver::context, nullptr);
}

// Logs, pause and key exchange as the client's; the neighbours are the agent's.
class AgentRegistrationExchange : public ClientRegistrationExchange {
 public:
  bool EvaluateRelevanceAsString(const UStringRef<UTF8>& expression,
                                 AutoUString<UTF8>& result) override {
    return EvaluateInAgentContext(expression, result);
  }
  AutoUString<UTF8> ActionSiteUrl() override {
    AutoUString<UTF8> url;
    if (const Site* site = NeighbourServices::The().GetActionSite())
      url += site->SiteLocator().Text();
    return url;
  }
  void NotifyRegistrationSuccess() override {
    if (ActionManager* engine = AgentActionEngineOrNull())
      engine->NotifyRegistrationSuccess();
  }
  void SendComputerIdChangeNotice(std::uint64_t computerId) override {
    const std::string id = std::to_string(computerId);
    Require(NeighbourServices::The().peer.sendComputerIdChangeNotice, false,
            UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(id.data()),
                             reinterpret_cast<const std::uint8_t*>(id.data() + id.size())));
  }
  void SetReportRefreshPending() override { ReportManager::The().SetRefreshPending(); }
  void SetReportPartialRefresh(std::uint32_t from) override {
    ReportManager::The().SetPartialRefresh(from);
  }
  // The listener opens the connection to the relay registered with, or closes it.
  void PreparePersistentConnection() override {
    Require(NeighbourServices::The().notifications.configurePersistentConnection, true);
  }
  void ClosePersistentConnection() override {
    Require(NeighbourServices::The().notifications.configurePersistentConnection, false);
  }
  // The connected address is the control manager's by now.
  void ChoosePeerInterface(const UStringRef<UTF8>&) override { SelectPeerCacheInterface(); }
  bool HaveLocalRelayService() override {
    bool mainGather = false, relay = false, hexport = false;
    HaveLocalServices(mainGather, relay, hexport);
    return relay || hexport;
  }
};

// The options manager's folders and URL, the clock and the logs as the client's.
class AgentRegistrationAuthentication : public ClientRegistrationAuthentication {
 public:
  bool EvaluateRelevanceAsString(const UStringRef<UTF8>& expression,
                                 AutoUString<UTF8>& result) override {
    return EvaluateInAgentContext(expression, result);
  }
};

}  // namespace

void InstallRegistrationServices() {
  static AgentRegistrationExchange exchange;
  static AgentRegistrationAuthentication authentication;
  SetRegistrationExchangeServices(&exchange);
  SetRegistrationAuthenticationServices(&authentication);
  // The registration state's clock, its setting of the system clock and its log lines are
  // the process's own; so are the host name, the local-relay control and the log of the
  // client certificate's exchange.
  static ProcessRegistrationServices registrationState;
  SetRegistrationServices(&registrationState);
  static ProcessCertificateExchangeServices certificateExchange;
  SetClientCertificateExchangeServices(&certificateExchange);
}

}  // namespace orv::orvclient
