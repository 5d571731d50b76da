#pragma once
// A2AServer: the agent's face toward a co-installed endpoint-security agent. On this
// platform no local transport exists: nothing listens, no endpoint or port is held and no
// thread runs, so no session ever becomes valid. What callers see:
//   Start                 logs "A2AServer::Start()." and returns 0; from then on the
//                         transport's open failure (code 26, "not available on this
//                         platform") is reported once by IsNewPipeOpenFailed and kept by
//                         GetPipeOpenError (14, no channel, before Start)
//   IsNewSession, capability tests, FoundMatchedSession     false
//   every send            an argument that is too long gives kInvalidArgument first (a
//                         notice over 384 bytes, a push name over 64 or data over 256, an
//                         empty pass-through command); otherwise kNoSession
//   answer and state queries                           kNoSession
//   negotiated interface versions                      0
//   GetQuarantineMode     the mode of a quarantine record (its first 32-bit field, 0 for
//                         none); needs no session
//   TranslateQuarantineModeToState   0 "Off", 1 "Velkor", 2 "All", else "Undefined
//                         state(mode)"
//
// Threads: any; the state is two atomic flags.
//
// Example:
//   A2AServer& peer = A2AServer::The();
//   peer.Start();
//   if (peer.SendComputerIdChangeNotice(true, U8("12")) != A2AServer::kSuccess) ...

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/base/text/ustring.h"

namespace orv::queries {

class A2AServer {
 public:
  enum Status : std::int32_t {
    kSuccess = 0,
    kNoAnswerYet = -1024,
    kNoSession = -1025,
    kTimedOut = -1026,
    kFailedFirst = -1027,
    kOtherRequest = -1028,
    kNotAvailable = -1029,
    kInvalidArgument = -1030,
    kFailedOther = -1031,
    kNothingCached = -1033,
  };
  static constexpr int kNoChannel = 14;
  static constexpr int kNotOnThisPlatform = 26;
  static constexpr std::size_t kNoticeLimit = 384;

  static A2AServer& The();

  // logLine receives the start line (the client log in the agent).
  std::int32_t Start(void (*logLine)(const base::UStringRef<base::UTF8>&) = nullptr);
  std::int32_t Stop() { return kSuccess; }

  // No transport on this platform, so no session ever begins (see above).
  bool IsNewSession() { return false; }
  bool IsNewPipeOpenFailed();
  int GetPipeOpenError() const;

  std::int32_t SendNotify(bool seed, std::uint32_t kind, std::size_t length, const void* data);
  std::int32_t SendComputerNameChangeNotice(bool seed, const base::UStringRef<base::UTF8>& name);
  std::int32_t SendRelaySelectNotice(bool seed, const base::UStringRef<base::UTF8>& relay);
  std::int32_t SendComputerIdChangeNotice(bool seed, const base::UStringRef<base::UTF8>& id);
  std::int32_t SendEdrAgentReset() { return SendNotify(false, 5, 0, nullptr); }
  std::int32_t SendPushNotification(std::size_t nameLength, const void* name,
                                    std::size_t dataLength, const void* data);
  std::int32_t SendPassthroughNotice(const base::UStringRef<base::UTF8>& command, bool noAnswer);
  std::int32_t GetPassthroughResponse(int* peerResult, std::string* answer);
  std::int32_t GetQuarantineState(int* peerResult, std::uint32_t* mode);
  std::int32_t SendSyncRemediationNotice(const void* data);
  std::int32_t GetSyncRemediationResponse(int* peerResult);

  static std::uint32_t GetQuarantineMode(const void* record);
  // No session: no interface version was ever negotiated.
  std::uint32_t GetEffectiveInterfaceVersionMin() { return 0; }
  std::uint32_t GetEffectiveInterfaceVersionMax() { return 0; }  // see Min
  bool FoundMatchedSession(const base::UStringRef<base::UTF8>& product);

  // No endpoint-security agent answers here: it has no capability to report.
  bool IsQuarantineEnabled() { return false; }
  bool IsSyncRemediationEnabled() { return false; }  // see IsQuarantineEnabled

  static std::string TranslateQuarantineModeToState(std::uint32_t mode);

 private:
  std::atomic<bool> started_{false};
  std::atomic<bool> openFailureReported_{false};
};

}  // namespace orv::queries
