#include <netdb.h>
#include <sys/socket.h>
#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "runtime/control/control_commands.h"
#include "runtime/control/options_manager.h"
#include "programs/agent/engine_startup.h"
#include "actions/queries/query_manager.h"
#include "agent/service/neighbour_services.h"
#include "exchange/notify/notification_listener.h"
#include "exchange/notify/persistent_connection.h"
#include "trust/credentials/client_authentication.h"
#include "ui/agent/ui_interface.h"

using namespace orv::queries;
using namespace orv::action_engine;
using namespace orv::agent_ui;
using namespace orv::messages;
using namespace orv::service;
using namespace orv::notify;
using namespace orv::control;

namespace orv::orvclient {

using namespace orv::credentials;
using namespace orv::base;

namespace {

std::string StringOf(const UStringRef<UTF8>& s) {
  return std::string(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
}

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// The host of "scheme://host[:port]/..." or of "host:port"; "[v6]" loses its brackets.
std::string HostOf(std::string text) {
  if (auto scheme = text.find("://"); scheme != std::string::npos)
    text.erase(0, scheme + 3);
  text = text.substr(0, text.find('/'));
  if (!text.empty() && text[0] == '[')
    return text.substr(1, text.find(']') - 1);
  return text.substr(0, text.find(':'));
}

// The port of "scheme://host:port/...", 0 without one.
std::uint16_t PortOf(std::string text) {
  if (auto scheme = text.find("://"); scheme != std::string::npos)
    text.erase(0, scheme + 3);
  text = text.substr(0, text.find('/'));
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || text.find(']', colon) != std::string::npos)
    return 0;
  try {
    const unsigned long port = std::stoul(text.substr(colon + 1));
    return port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
  } catch (...) {
    return 0;
  }
}

// The relay's addresses as the listener writes senders ("127.0.0.1", "::1").
std::set<std::string> AddressesOf(const std::string& host) {
  std::set<std::string> out;
  if (host.empty())
    return out;
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
    return out;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ai_family == AF_INET)
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text,
                  sizeof text);
    else if (a->ai_family == AF_INET6)
      ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text,
                  sizeof text);
    if (text[0] != '\0')
      out.insert(text);
  }
  ::freeaddrinfo(found);
  return out;
}

struct RelayAddresses {
  base::CheckedMutex mutex;
  std::set<std::string> addresses ORV_GUARDED_BY(mutex);

  bool Has(const std::string& a) {
    base::CheckedHold lock(mutex);
    return addresses.count(a) != 0;
  }
  void Set(std::set<std::string> next) {
    base::CheckedHold lock(mutex);
    addresses = std::move(next);
  }
};

RelayAddresses& Relay() {
  static RelayAddresses relay;
  return relay;
}

void Post(const std::string& line) {
  GetIOManToCtrlManQueue().WriteMessage(std::make_unique<UILogData>(View(line), false));
}

// Where each command goes. Peer datagrams go to the peer cache, which checks the peer. A
// reachability ping and a heartbeat go to the main loop, which hands them back to
// the persistent connection (the hooks below). The listener serves the other commands of the
// persistent connection and forwarding itself; any that reach here are dropped: in particular
// a payload naming another address is never relayed.
void Route(const ControlCommand& c) {
  switch (c.command) {
    case ClientCommandID::WakeFromDeepSleep:
      GetIOManToCtrlManQueue().SetWakeFromDeepSleepCommand();
      break;
    case ClientCommandID::RealtimeQuery:
      if (FastEvaluationManager::IsInitialized())
        FastEvaluationManager::The().Notify(c.argument1, c.argument2);
      return;
    case ClientCommandID::PushNotification:
    case ClientCommandID::ForwardMessage:
    case ClientCommandID::OpenPersistentConnection:
      return;
    case ClientCommandID::PeerCacheMessage:
      RoutePeerCacheCommand(c);
      return;
    default:
      break;
  }
  GetIOManToCtrlManQueue().WriteMessage(std::make_unique<UIControlCommandData>(c));
}

std::unique_ptr<NotificationThread>& Listener() {
  static std::unique_ptr<NotificationThread> listener;
  return listener;
}

// The UI I/O thread applies the control manager's listener configuration here, in the order
// of the records it routes.
class ListenerOfTheUIThread : public UIListenerControl {
 public:
  void ListenTo(const UIListenerConfigurationData& configuration) override {
    if (Listener())
      Listener()->Configure({configuration.listenEnabled, configuration.listenPort,
                             ForwardingParametersOf(configuration)});
  }
  void Shutdown() override {
    if (Listener())
      Listener()->Configure({false, 0, {}});
  }
};

}  // namespace

namespace {

std::atomic<bool> persistentEnabled{false};

// The connection goes to the relay this agent registered with, at its control port.
void ConfigurePersistent(bool registered) {
  if (!Listener())
    return;
  OptionsManager& options = OptionsManager::The();
  PersistentSettings settings;
  if (registered && persistentEnabled) {
    const std::string server = StringOf(options.RelayControlServer());
    settings.host = HostOf(server);
    settings.port = PortOf(server);
    if (settings.port == 0)
      settings.port = 52311;
    settings.computerId = options.ComputerId();
    // As every connection to the relay: TLS, through the proxy in use, with the agent's
    // client credentials.
    settings.tls = true;
    settings.requireTls12 = options.GetRequireTLS12();
    settings.credentials = ClientAuthentication::GetClientAuthenticationCredentials();
    settings.proxyHost = StringOf(options.GetProxyServer());
    settings.proxyPort = options.GetProxyPort();
    if (!settings.proxyHost.empty()) {
      settings.proxyUser = StringOf(options.GetProxyUser());
      settings.proxyPassword = StringOf(options.GetProxyPass());
    }
    // The options keep each value within its range (an unreadable one is the default);
    // the bounds here only keep the types honest.
    settings.retryInterval =
        std::max<std::uint32_t>(1, options.GetPersistentConnectionRetryInterval());
    settings.retryLimit = static_cast<std::uint8_t>(
        std::min<std::uint32_t>(100, options.GetPersistentConnectionRetries()));
  }
  Listener()->ConfigurePersistent(settings);
}

}  // namespace

void InstallNotificationListener() {
  // The queue and the relay's addresses exist before the thread, and the thread ends before
  // they go on any exit path (handlers run before the destructors of statics made earlier).
  (void)GetIOManToCtrlManQueue();
  (void)Relay();
  Listener() = std::make_unique<NotificationThread>(
      &Route, [](const std::string& sender) { return Relay().Has(sender); }, &Post);
  Listener()->SetSocketHook(&PeerCacheSocketHook);
  std::atexit(&StopNotificationListener);
  static ListenerOfTheUIThread listenerOfTheUIThread;
  SetUIListenerControl(&listenerOfTheUIThread);
  // The relay's addresses are read here, on the main thread that owns the options; the
  // listener itself is reconfigured by the UI I/O thread when it routes the record.
  NeighbourServices::The().notifications.configureListener =
      [](const UIListenerConfigurationData& configuration) {
        OptionsManager& options = OptionsManager::The();
        std::string host = HostOf(StringOf(options.RelayControlServer()));
        if (host.empty()) {
          CopiedUString<UTF8> addrPort;
          options.GetRelaySelectAddrPort(addrPort);
          host = HostOf(StringOf(addrPort.Ref()));
        }
        Relay().Set(AddressesOf(host));
        WriteToIOMan(std::make_unique<UIListenerConfigurationData>(configuration));
      };
  NotificationServices& n = NeighbourServices::The().notifications;
  // Opened on the main thread before the first listen configuration: the listener takes it
  // over instead of opening its own.
  n.startPersistentUDPListener = [] {
    return Listener() && Listener()->StartPersistentUDPListener(OptionsManager::The().ListenPort());
  };
  n.persistentConnectionEnabled = [] { return persistentEnabled.load(); };
  n.setPersistentConnectionEnabled = [](bool enabled) {
    const bool was = persistentEnabled.exchange(enabled);
    if (Listener())
      Listener()->SetPersistentEnabled(enabled);
    if (was && !enabled)
      ConfigurePersistent(false);
  };
  // The main loop's commands 27 and 25, applied on the listener's thread at its next pass.
  n.receivedHeartbeat = [](std::uint32_t interval) {
    if (Listener())
      Listener()->ReceivedHeartbeat(interval);
  };
  n.markReachabilityPing = [] {
    if (Listener())
      Listener()->MarkReachabilityPing();
  };
  n.configurePersistentConnection = [](bool registered) {
    persistentEnabled = OptionsManager::The().GetPersistentConnectionEnabled();
    if (Listener())
      Listener()->SetPersistentEnabled(persistentEnabled);
    ConfigurePersistent(registered);
  };
}

void RenewNotificationSocketHook() {
  if (Listener())
    Listener()->RenewSocketHook();
}

void StopNotificationListener() {
  if (Listener())
    Listener()->Stop();
}

}  // namespace orv::orvclient
