#pragma once
// What the relay selection and registration tests and benchmarks share (test code only): the
// one fake each of the registration state's services (a clock that stands still), the
// client certificate exchange's, the registration exchange's, the registration request's and
// relay selection's services (each keeps what it is told and answers as the test sets it:
// left as made, registration pauses for nothing, its relevance questions find no answer and
// no key exchange runs), and a loopback port that refuses connections.
//
//   SetRegistrationServices(&clock);                  // FakeRegistrationServices clock;
//   SetRegistrationExchangeServices(&exchange);      // FakeRegistrationExchange exchange;
//   SetRegistrationAuthenticationServices(&unanswered);  // FakeRegistrationAuthentication
//   SetRelaySelectionServices(&selection);           // FakeRelaySelection selection;
//   std::uint16_t down = RefusingPort();            // a relay that is down
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exchange/relay/client_certificate_exchange.h"
#include "exchange/relay/registration_authentication.h"
#include "exchange/relay/registration_exchange.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/relay/relay_registration_attempts.h"
#include "exchange/relay/relay_selection_services.h"
#include "foundation/files/cpu_budget.h"
#include "net/http/host_address_resolver.h"
#include "runtime/control/options_manager.h"

// 2026-12-27 10:00:00 GMT.
inline constexpr orv::base::Instant kFixedRegistrationNow(1798365600LL * 1000000);

namespace relay_fakes {
inline std::string Text(const orv::base::UStringRef<orv::base::UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}
inline orv::base::AutoUString<orv::base::UTF8> Owned(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return orv::base::MakeUString(orv::base::UStringRef<orv::base::UTF8>(p, p + s.size()));
}
}  // namespace relay_fakes

// The registration state's clock and logs: the wall clock and the monotonic one stand where
// the test puts them (kFixedRegistrationNow and 5000000 ms as made); a setting of the system
// clock is kept and answers setClockWorks; the lines are kept.
class FakeRegistrationServices : public orv::relay::RegistrationServices {
 public:
  orv::base::Instant Now() override { return now; }
  uint64_t MonotonicMilliSeconds() override { return monotonicMs; }
  bool SetSystemClock(orv::base::Instant time) override {
    clockSets.push_back(time);
    return setClockWorks;
  }
  void ClientLogLine(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    clientLines.push_back(relay_fakes::Text(text));
  }
  void DiagnosticDebugLine(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    debugLines.push_back(relay_fakes::Text(text));
  }

  orv::base::Instant now = kFixedRegistrationNow;
  uint64_t monotonicMs = 5000000;
  bool setClockWorks = true;
  std::vector<orv::base::Instant> clockSets;
  std::vector<std::string> clientLines;
  std::vector<std::string> debugLines;
};

// The client certificate exchange's machine and log: the host name "agent-host.example"
// (none while hostKnown is false), control through a local relay as localRelay says, the
// client-log lines kept.
class FakeCertificateExchangeServices : public orv::relay::ClientCertificateExchangeServices {
 public:
  bool HostName(std::string& name) override {
    if (!hostKnown)
      return false;
    name = "agent-host.example";
    return true;
  }
  bool IsControlledThroughLocalRelay() override { return localRelay; }
  void ClientLogLine(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    lines.push_back(relay_fakes::Text(text));
  }

  bool hostKnown = true;
  bool localRelay = false;
  std::vector<std::string> lines;
};

// What registration tells and asks: every line, pause, question and notice kept (none when
// made with keep false: a benchmark's loop would pile them up); the relevance questions of
// the adapters answered by ipv4 and ipv6 (empty: fails); no key exchange, or one that resets
// the computer id to 0 as a 409 does.
// A measurement log that keeps no marks: registration's tests look at the exchange alone.
class NullMeasures : public orv::relay::RegistrationMeasureLog {
 public:
  void Reset() override {}
  void PurgeToMark(uint32_t) override {}
};

class FakeRegistrationExchange : public orv::relay::RegistrationExchangeServices {
 public:
  explicit FakeRegistrationExchange(bool keep = true) : keep_(keep) {}
  void ClientLogLine(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    Keep(lines, text);
  }
  void RelaySelectLine(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    Keep(diagnostics, text);
  }
  void DebugLine(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    Keep(diagnostics, text);
  }
  void VerboseLine(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    Keep(diagnostics, text);
  }
  void PauseBeforeRequest() override { ++pauses; }
  bool EvaluateRelevanceAsString(const orv::base::UStringRef<orv::base::UTF8>& expression,
                                 orv::base::AutoUString<orv::base::UTF8>& result) override {
    const std::string e = relay_fakes::Text(expression);
    if (keep_)
      expressions.push_back(e);
    const std::string& value = e.find("ipv6 interfaces") != std::string::npos ? ipv6 : ipv4;
    if (value.empty())
      return false;
    result = relay_fakes::Owned(value);
    return true;
  }
  orv::base::AutoUString<orv::base::UTF8> ActionSiteUrl() override {
    return relay_fakes::Owned(actionSite);
  }
  void NotifyRegistrationSuccess() override { ++registrationNotices; }
  void SendComputerIdChangeNotice(uint64_t id) override {
    if (keep_)
      idNotices.push_back(id);
  }
  void SetReportRefreshPending() override { ++fullRefreshes; }
  void SetReportPartialRefresh(uint32_t from) override {
    if (keep_)
      partialFrom.push_back(from);
  }
  void PreparePersistentConnection() override { ++prepared; }
  void ClosePersistentConnection() override { ++closed; }
  bool HaveLocalRelayService() override { return localRelay; }
  void ChoosePeerInterface(const orv::base::UStringRef<orv::base::UTF8>& address) override {
    Keep(peerAddresses, address);
  }
  bool DoClientAuth(uint64_t id, orv::http::AuthenticationHandler&, bool changed) override {
    if (keep_)
      clientAuth.push_back(std::to_string(id) + (changed ? " changed" : " same"));
    if (resetIdInKeyExchange)
      orv::control::OptionsManager::The().SetComputerId(0);
    return resetIdInKeyExchange;
  }

  bool Logged(const std::string& line) const {
    for (const std::string& l : lines)
      if (l == line)
        return true;
    return false;
  }
  bool LoggedStart(const std::string& start) const {
    for (const std::string& l : lines)
      if (l.rfind(start, 0) == 0)
        return true;
    return false;
  }

  bool resetIdInKeyExchange = false;
  bool localRelay = false;
  std::vector<std::string> lines, diagnostics, expressions, clientAuth;
  std::string ipv4, ipv6, actionSite;
  int pauses = 0, registrationNotices = 0, fullRefreshes = 0, prepared = 0, closed = 0;
  std::vector<uint64_t> idNotices;
  std::vector<uint32_t> partialFrom;
  std::vector<std::string> peerAddresses;  // handed to the peer cache's interface choice

 private:
  void Keep(std::vector<std::string>& to, const orv::base::UStringRef<orv::base::UTF8>& text) {
    if (keep_)
      to.push_back(relay_fakes::Text(text));
  }
  bool keep_;
};

// What the registration request's identification asks: fixed answers per expression (none:
// the question fails, so the request carries no identification), the folders and URL the
// test chooses, a clock (none: the machine's), every line kept.
class FakeRegistrationAuthentication : public orv::relay::RegistrationAuthenticationServices {
 public:
  struct Answer {
    bool ok;
    std::string value;
  };
  bool EvaluateRelevanceAsString(const orv::base::UStringRef<orv::base::UTF8>& expression,
                                 orv::base::AutoUString<orv::base::UTF8>& result) override {
    auto it = answers.find(relay_fakes::Text(expression));
    if (it == answers.end())
      return false;
    result = relay_fakes::Owned(it->second.value);
    return it->second.ok;
  }
  orv::files::FileLocation KeyStorageLocation() override {
    const auto* p = reinterpret_cast<const std::uint8_t*>(keyStorage.data());
    return orv::files::FileLocation(
        orv::base::UStringRef<orv::base::UTF8>(p, p + keyStorage.size()));
  }
  orv::base::Instant Now() override { return now ? *now : orv::base::Instant::Now(); }
  void ClientLogLine(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    log.push_back(relay_fakes::Text(text));
  }
  void DiagnosticDebugLine(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    debug.push_back(relay_fakes::Text(text));
  }
  orv::files::URL BaseRelayUrl() override {
    const auto* p = reinterpret_cast<const std::uint8_t*>(baseRelayUrl.data());
    return orv::files::URL(orv::base::UStringRef<orv::base::UTF8>(p, p + baseRelayUrl.size()));
  }

  std::map<std::string, Answer> answers;
  std::string keyStorage, baseRelayUrl;
  std::optional<orv::base::Instant> now;
  std::vector<std::string> log, debug;
};

// What relay selection asks: a clock and an address list only the test moves, every message,
// affiliation and notice kept (none when made with keep false), relevance answered from a
// list, the selected relay stored as the client stores it, the pause between passes counted
// (and onPause run), the system's name lookups unless the test sets lookup.
class FakeRelaySelection : public orv::relay::RelaySelectionServices {
 public:
  explicit FakeRelaySelection(bool keep = true) : keep_(keep) {}
  orv::base::Instant Now() override { return machineClock ? orv::base::Instant::Now() : now; }
  void RelaySelectLine(const orv::base::UStringRef<orv::base::UTF8>& first,
                       const orv::base::UStringRef<orv::base::UTF8>& second) override {
    if (!keep_)
      return;
    const std::string s = relay_fakes::Text(second);
    messages.push_back(s.empty() ? relay_fakes::Text(first) : relay_fakes::Text(first) + " " + s);
  }
  void ClientLogLine(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    if (keep_)
      clientLines.push_back(relay_fakes::Text(text));
  }
  bool StopRequested() override { return stop; }
  bool QuarantinePending() override { return quarantinePending; }
  std::vector<orv::http::IPAddressUnified> CurrentIPAddresses() override { return ownAddresses; }
  orv::base::Instant IPChanged(orv::base::Instant) override { return ipChange; }
  void SetAffiliatedTo(const orv::base::UStringRef<orv::base::UTF8>& group) override {
    if (keep_)
      affiliations.push_back(relay_fakes::Text(group));
  }
  void RelaySelected(const orv::files::URLInfo& root) override {
    ++selections;
    if (!storeSelected)
      return;
    orv::control::OptionsManager::The().SetLastRelaySelectTime(Now());
    orv::relay::SaveSelectedRelay(root);
  }
  bool EvaluateRelevanceAsString(const orv::base::UStringRef<orv::base::UTF8>& expression,
                                 orv::base::AutoUString<orv::base::UTF8>& result) override {
    const std::string e = relay_fakes::Text(expression);
    for (const auto& [question, answer] : relevance)
      if (question == e) {
        result = relay_fakes::Owned(answer);
        return true;
      }
    return false;
  }
  void SendRelaySelectNotice(const orv::base::UStringRef<orv::base::UTF8>& addressPort) override {
    if (keep_)
      notices.push_back(relay_fakes::Text(addressPort));
  }
  void SelectionSucceeded() override { ++succeeded; }
  orv::http::NameLookup& Lookup() override {
    return lookup ? *lookup : orv::http::SystemNameLookup();
  }
  orv::files::CpuBudget* ProbeBudget() override { return &budget; }
  void PauseBetweenPasses() override {
    ++pauses;
    if (onPause)
      onPause();
  }
  void ResetLastReportFailureTime() override { ++reportFailureResets; }

  bool Logged(const std::string& line) const {
    for (const std::string& m : messages)
      if (m == line)
        return true;
    return false;
  }
  int Count(const std::string& line) const {
    int n = 0;
    for (const std::string& m : messages)
      n += m == line;
    return n;
  }
  // The stage words of "InnerRelaySelector X." messages, in order, joined by blanks.
  std::string Stages() const {
    std::string out;
    for (const std::string& m : messages) {
      const std::string prefix = "InnerRelaySelector ";
      if (m.rfind(prefix, 0) != 0 || m.back() != '.' ||
          m.find(' ', prefix.size()) != std::string::npos)
        continue;
      if (!out.empty())
        out += ' ';
      out += m.substr(prefix.size(), m.size() - prefix.size() - 1);
    }
    return out;
  }

  orv::base::Instant now = kFixedRegistrationNow;
  orv::base::Instant ipChange = orv::base::Instant::First();
  bool stop = false;
  bool quarantinePending = false;
  std::vector<orv::http::IPAddressUnified> ownAddresses{orv::http::IPAddressUnified(192, 0, 2, 50)};
  std::vector<std::pair<std::string, std::string>> relevance;
  std::vector<std::string> messages, clientLines, affiliations, notices;
  int selections = 0, succeeded = 0, pauses = 0, reportFailureResets = 0;
  std::function<void()> onPause;
  orv::files::CpuBudget budget;
  orv::http::NameLookup* lookup = nullptr;
  bool machineClock = false;  // Now() is the machine's clock, not `now`
  bool storeSelected = true;  // RelaySelected stores the relay in the global options

 private:
  bool keep_;
};

// A loopback port that refuses connections: bound and never listening. The socket stays
// open for the life of the process: a port bound and closed again may be taken by another
// test's relay, which then answers where a relay should be down.
inline std::uint16_t RefusingPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}
