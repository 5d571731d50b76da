#include "inspectors/agent/state/action.h"

#include "files/stored_vocabulary.h"

namespace {

constexpr std::uint8_t kLastPlainConstraint = 200;
constexpr std::uint8_t kFirstDownloadFailure = 213;
constexpr std::uint8_t kLastDownloadFailure = 215;

void Put(std::string& out, ConstData bytes) {
  out.append(reinterpret_cast<const char*>(bytes.begin()), bytes.Length());
}

void PutBool(std::string& out, ConstData tag, bool value) {
  Put(out, tag);
  Put(out, value ? cActionValueTrue : cActionValueFalse);
}

void PutNumber(std::string& out, ConstData tag, std::uint64_t value) {
  Put(out, tag);
  out += std::to_string(value);
}

// Whole seconds, truncated towards zero, as the low 32 bits; a zero time is left out.
void PutTime(std::string& out, ConstData tag, const Instant& time) {
  if (time.Microseconds() == 0)
    return;
  const std::int64_t seconds = time.Microseconds() / 1000000;
  PutNumber(out, tag, static_cast<std::uint32_t>(seconds));
}

}  // namespace

UStringRef<UTF8> ActionStatus(const InspectorActionData& d) {
  if (d.active)
    return cActionValueRunning;
  if (d.pending) {
    if (d.constrained)
      return cActionValueWaiting;
    if (d.firstActiveCount == 0)
      return cActionValueNotExecuted;
    if (!d.groupLeader || d.groupFailed)
      return cActionValueFailed;
    return cActionValueExecuted;
  }
  if (d.firstActiveCount == 0)
    return cActionValueNotRelevant;
  if (d.groupLeader && d.groupFailed)
    return cActionValueFailed;
  return cActionValueExecuted;
}

bool ConstraintValue(const InspectorActionData& d, std::uint8_t& value) {
  if (!d.constrained)
    return false;
  value = d.constraint <= kLastPlainConstraint ? d.constraint : 0;
  return true;
}

bool SystemConstraintValue(const InspectorActionData& d, std::uint8_t& value) {
  if (!d.constrained || d.constraint <= kLastPlainConstraint)
    return false;
  value = static_cast<std::uint8_t>(d.constraint - kLastPlainConstraint);
  return true;
}

bool DownloadFailureValue(const InspectorActionData& d, std::uint8_t& value) {
  if (!d.constrained || d.constraint < kFirstDownloadFailure ||
      d.constraint > kLastDownloadFailure)
    return false;
  value = static_cast<std::uint8_t>(d.constraint - kFirstDownloadFailure);
  return true;
}

std::string ActionStateText(const InspectorActionData& d) {
  std::string out;
  PutBool(out, cActionTagPending, d.pending);
  PutNumber(out, cActionTagId, d.id);
  PutTime(out, cActionTagDateTrue, d.dateTrue);
  PutTime(out, cActionTagDateFalse, d.dateFalse);
  PutBool(out, cActionTagConstrained, d.constrained);
  std::uint8_t code = 0;
  if (ConstraintValue(d, code))
    PutNumber(out, cActionTagConstraint, code);
  if (SystemConstraintValue(d, code))
    PutNumber(out, cActionTagSystemConstraint, code);
  if (DownloadFailureValue(d, code))
    PutNumber(out, cActionTagDownloadFailed, code);
  PutNumber(out, cActionTagFirstActiveCount, d.firstActiveCount);
  PutNumber(out, cActionTagActiveCount, d.activeCount);
  PutNumber(out, cActionTagActiveLineNumber, d.activeLineNumber);
  PutTime(out, cActionTagActiveStartTime, d.activeStartTime);
  PutNumber(out, cActionTagLastActiveLineNumber, d.lastActiveLineNumber);
  PutTime(out, cActionTagLastActiveTime, d.lastActiveTime);
  PutTime(out, cActionTagLastChangeTime, d.lastChangeTime);
  PutBool(out, cActionTagWaitingForDownloads, d.waitingForDownloads);
  PutBool(out, cActionTagActive, d.active);
  Put(out, cActionTagStatus);
  const UStringRef<UTF8> status = ActionStatus(d);
  out.append(reinterpret_cast<const char*>(status.begin()), status.SizeInUnits());
  PutBool(out, cActionTagPendingRestart, d.pendingRestart);
  PutBool(out, cActionTagPendingLogin, d.pendingLogin);
  if (d.groupLeader) {
    PutNumber(out, cActionTagActionId, static_cast<std::uint32_t>(d.subActionId));
    if (d.subActionOrdinal != -1)
      PutNumber(out, cActionTagSubActionOrdinal, static_cast<std::uint32_t>(d.subActionOrdinal));
  }
  if (d.exitCodeValid) {
    Put(out, cActionTagExitCode);
    out += std::to_string(d.exitCode);
  }
  Put(out, cActionTagEnd);
  return out;
}
