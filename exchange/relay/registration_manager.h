#pragma once

// RegistrationManager: what the agent has learnt from registering with its relay, and what
// the rest of the agent asks about the server side.
//
//   apparent server date   local time corrected to the server's clock. Before the first
//                          registration answer with a date it is the local time at start
//                          minus the saved clock shift ("LastKnownClockShift"); afterwards
//                          the last server date. Both advance with the monotonic clock, so a
//                          change of the local clock does not move it.
//   clock correction       CorrectTime takes the server date of a registration answer: it
//                          becomes the new base, the clock shift is saved, and either the
//                          system clock is set from it (after SyncToServerTime) or a drift
//                          of more than 60 seconds from the expected date is logged.
//   capability tests       fixed version thresholds compared with the last known server
//                          and relay versions (the settings registration stores).
//
// The clock, the system-clock setter and the log lines go through RegistrationServices, each
// member pure: the program installs ProcessRegistrationServices in its composition root, and
// tests install the shared fake (testing/relay/fake_registration_services.h) and never touch
// the real clock.
//
// The server date of an answer is read as HTTP/1.1 gives it (ReadHttpDate,
// exchange/relay/registration_headers.h). A date that does not read raises BadHttpDate out of
// CorrectTime before anything is changed; a date not after 1970-01-01 is ignored, so it can
// never become the base of the apparent date.
//
// Threads: main thread only; the state has no lock. The state is process-wide and lives as
// long as the process; the object has no fields of its own.
//
// Example:
//   RegistrationManager& manager = RegistrationManager::The();
//   Instant expected = RegistrationManager::GetApparentServerDate();
//   ... registration exchange ...
//   manager.CorrectTime(dateValue, manager.GetSyncToServerTime(), expected);
//   if (manager.IsEncryptionCompatible()) ...

#include <cstdint>
#include <optional>

#include "foundation/base/numbers/win_version.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::agent_inspectors {
struct InspectorDeploymentData;
}  // namespace orv::agent_inspectors
namespace orv::http {
class AuthenticationHandler;
}  // namespace orv::http
namespace orv::files {
class URLPath;
}  // namespace orv::files

namespace orv::relay {

class RegistrationMeasureLog;

// How one registration attempt ended.
struct RegistrationResult {
  bool registered = false;
  bool relayRejected = false;  // the relay refused the agent, or clear text is not allowed
  bool forwardFailed = false;  // the relay could not forward the request
  bool badResponse = false;    // the answer was not one the agent reads
};

class RegistrationServices {
 public:
  virtual ~RegistrationServices();
  virtual base::Instant Now() = 0;
  // Milliseconds of a clock that a change of the wall clock does not move.
  virtual uint64_t MonotonicMilliSeconds() = 0;
  // Sets the system clock to the whole seconds of `time`; false on failure.
  virtual bool SetSystemClock(base::Instant time) = 0;
  // One client-log entry.
  virtual void ClientLogLine(const base::UStringRef<base::UTF8>& text) = 0;
  // One debug message of the diagnostic log.
  virtual void DiagnosticDebugLine(const base::UStringRef<base::UTF8>& text) = 0;
};

// The process's own answers, for a program to install: Instant::Now(),
// GetMonotonicMilliSeconds(), settimeofday, Log::MakeEntry and EMsg::DebugMessage.
class ProcessRegistrationServices : public RegistrationServices {
 public:
  base::Instant Now() override;
  uint64_t MonotonicMilliSeconds() override;
  bool SetSystemClock(base::Instant time) override;
  void ClientLogLine(const base::UStringRef<base::UTF8>& text) override;
  void DiagnosticDebugLine(const base::UStringRef<base::UTF8>& text) override;
};
// Installs the services (borrowed; they must outlive their use). Until a program installs
// its own, and after null, the state runs on ProcessRegistrationServices; the seam
// "RegistrationServices" names the programs that must install them.
void SetRegistrationServices(RegistrationServices* services);

// The monotonic clock in milliseconds; the real-time clock for the rest of the process when
// the monotonic one fails on first use.
uint64_t GetMonotonicMilliSeconds();
// The last known server and relay versions; empty or invalid text reads as 0.0.0.0.
base::WinVersion LastServerVersion();
base::WinVersion LastRelayVersion();

// The parent relay requires client authentication (written by client authentication at
// registration; read into the deployment record).
extern bool g_bRelayUsingAuthentication;

class RegistrationManager {
 public:
  // The singleton, made on first use: its start date is taken then.
  static RegistrationManager& The();

  static base::Instant GetApparentServerDate();
  // Saves Now() minus the given server time as "LastKnownClockShift" (whole seconds,
  // truncated toward zero).
  static void SaveLastKnownClockShift(const base::Instant& serverNow);

  // Takes over the server date of a registration answer (the "date:" value; empty when the
  // answer had none). See the header note; raises BadHttpDate on a malformed date.
  void CorrectTime(const base::UStringRef<base::UTF8>& dateValue, bool setSystemClock,
                   const base::Instant& expected);
  // The same with the date already read (none: the answer had no date).
  void CorrectTime(std::optional<base::Instant> serverDate, bool setSystemClock,
                   const base::Instant& expected);

  // From now on every registration that receives a server date sets the system clock; asks
  // for a registration ("Synchronize to server time"). Always true.
  bool SyncToServerTime();
  bool GetSyncToServerTime() const;

  // Whether the apparent server date is at or after the date text (read in GMT or the local
  // zone); text that does not read counts as expired.
  bool IsExpired(const base::UStringRef<base::UTF8>& dateText, bool gmt) const;

  bool IsActivationsCompatible() const;       // server >= 6.0.0.165
  bool IsEncryptionCompatible() const;        // server, relay >= 7.1.1.0
  bool IsUploadCompatible() const;            // server > 4.1.3.3
  bool IsappLoggingCompatible() const;        // unregistered, or server >= 6.0.0.148
  bool ServerNeedsBrokenUrls() const;         // server < 6.0.0.0
  bool ServerUsesRegisterMe60() const;        // setting off and server > 6.0.0.346
  bool IsDynamicDownloadsCompatible() const;  // server, relay >= 7.2.0.0
  bool IsArchive64Compatible() const;         // server >= 7.5.0.486
  bool IsAuthenticationCompatible() const;    // server, relay >= 8.5.595.0
  bool IsSignedReportCompatible() const;      // server >= 8.5.595.0
  bool IsMailboxCompatible() const;           // server, relay >= 8.5.862.0
  bool IsShaNextCompatible() const;           // server >= 9.1.316.0
  bool IsFastEvalCompatible() const;          // server, relay >= 9.3.0.0

  // The registration exchange with one relay (exchange/relay/registration_exchange.h); registered
  // when the agent is registered. Register only calls RegisterOnce.
  RegistrationResult Register(bool relayControlServer, const files::URLPath& url,
                              unsigned short minimumDistance, unsigned short maximumDistance,
                              RegistrationMeasureLog& measures,
                              http::AuthenticationHandler& authentication);
  RegistrationResult RegisterOnce(bool relayControlServer, const files::URLPath& url,
                                  unsigned short minimumDistance, unsigned short maximumDistance,
                                  RegistrationMeasureLog& measures,
                                  http::AuthenticationHandler& authentication);
  // Goes on with the computer id of an earlier registration, running unregistered; false
  // when there is none.
  bool UseOldId(bool selectionNotFinished);
  // The relay chain line of an attempt (ManageRelayChain, exchange/relay/relay_chain_log.h).
  static void ManageRelayChain(const base::UStringRef<base::UTF8>& chain, bool success,
                               bool replaceLastNode);

  // Fills the deployment record (exchange/relay/deployment_data.h); false for a null pointer.
  static bool GetDeploymentData(agent_inspectors::InspectorDeploymentData* data);

 private:
  RegistrationManager();
};

// Puts the process-wide state back to its state at process start, so that the next The()
// takes a new start date (tests only; the agent never calls it).
void ResetRegistrationManagerState();

}  // namespace orv::relay
