#pragma once
// What the relay selection and registration tests and benchmarks share (test code only): a
// registration clock that stands still, a registration exchange that pauses for nothing and
// writes no log, a registration request whose relevance questions find no answer, and a
// loopback port that refuses connections.
//
//   SetRegistrationExchangeServices(&quiet);        // QuietExchange quiet;
//   SetRegistrationAuthenticationServices(&unanswered);   // UnansweredRelevance unanswered;
//   std::uint16_t down = RefusingPort();            // a relay that is down
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "exchange/relay/registration_authentication.h"
#include "exchange/relay/registration_exchange.h"
#include "exchange/relay/registration_manager.h"

// 2026-12-27 10:00:00 GMT.
inline constexpr orv::base::Instant kFixedRegistrationNow(1798365600LL * 1000000);

// The registration state's clock at kFixedRegistrationNow; never sets the system clock.
class FixedRegistrationClock : public orv::relay::RegistrationServices {
 public:
  orv::base::Instant Now() override { return kFixedRegistrationNow; }
  uint64_t MonotonicMilliSeconds() override { return 5000000; }
  bool SetSystemClock(orv::base::Instant) override { return false; }
  void ClientLogLine(const orv::base::UStringRef<orv::base::UTF8>&) override {}
  void DiagnosticDebugLine(const orv::base::UStringRef<orv::base::UTF8>&) override {}
};

class QuietExchange : public orv::relay::RegistrationExchangeServices {
 public:
  void ClientLogLine(const orv::base::UStringRef<orv::base::UTF8>&) override {}
  void RelaySelectLine(const orv::base::UStringRef<orv::base::UTF8>&) override {}
  void DebugLine(const orv::base::UStringRef<orv::base::UTF8>&) override {}
  void VerboseLine(const orv::base::UStringRef<orv::base::UTF8>&) override {}
  void PauseBeforeRequest() override {}
  bool DoClientAuth(uint64_t, orv::http::AuthenticationHandler&, bool) override { return false; }
  void ChoosePeerInterface(const orv::base::UStringRef<orv::base::UTF8>&) override {}
};

// No relevance answers: the request carries no identification (no evaluation context here).
class UnansweredRelevance : public orv::relay::RegistrationAuthenticationServices {
 public:
  bool EvaluateRelevanceAsString(const orv::base::UStringRef<orv::base::UTF8>&,
                                 orv::base::AutoUString<orv::base::UTF8>&) override {
    return false;
  }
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
