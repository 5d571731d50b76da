/*
 * Decides from one recorded reason whether a held-back action stays held for another pass. Each
 * setter starts from Reset and fills in what its condition needs; ConstraintNotChanged then picks
 * a test, by activateWhenKind first and by code second, and compares the record with what the
 * environment reports now. True keeps the record. False is returned through Changed(), which
 * empties it, so later calls also answer false until the record is filled again.
 */
#include "actions/engine/test_constraint.h"

#include <string>

#include "actions/engine/download_jobs.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/text_ops.h"
#include "content/evaluation/action_data.h"
#include "content/evaluation/notation.h"

using namespace orv::evaluation;
using namespace orv::base;

namespace orv::action_engine {

void TestConstraint::Reset() {
  actionId = 0;
  code = none;
  count = 0;
  hasRelevance = false;
  groupDownloads = false;
  mirror = false;
  hasUserInterface = false;
  activateWhenKind = false;
  text = UStringRef<UTF8>();
  relevance = UStringRef<UTF8>();
  encoding = UStringRef<UTF8>();
  originContentId = 0;
  activationRecord.reset();
}

// hasRelevance is set even for an empty r: RelevanceNotChanged looks at the flag, not at the text.
void TestConstraint::SetConstraint(std::uint64_t id, std::uint32_t c, const UStringRef<UTF8>& t,
                                   const UStringRef<UTF8>& r) {
  Reset();
  actionId = id;
  code = c;
  hasRelevance = true;
  text = t;
  relevance = r;
}

void TestConstraint::SetActivateWhenConstraint(std::uint64_t id, std::uint32_t c,
                                               const UStringRef<UTF8>& t,
                                               const UStringRef<UTF8>& r) {
  SetConstraint(id, c, t, r);
  // Must follow SetConstraint, whose Reset clears the flag.
  activateWhenKind = true;
}

void TestConstraint::SetActivateWhenConstraint(std::uint64_t id, std::uint32_t c,
                                               const UStringRef<UTF8>& t, const UStringRef<UTF8>& r,
                                               const UStringRef<UTF8>& pragleContext) {
  SetActivateWhenConstraint(id, c, t, r);
  // Stored only on full success: "77" gives 77, while "7x" keeps the 0 left by Reset.
  unsigned long long n = 0;
  if (TryReadAsciiDecimalNumeral(EncodingCast<ConstData>(pragleContext), n) ==
      ReadNumeralResult::Success)
    originContentId = n;
}

void TestConstraint::SetEncodingConstraint(std::uint64_t id, const UStringRef<UTF8>& name) {
  Reset();
  actionId = id;
  code = encodingUnconvertible;
  encoding = name;
}

void TestConstraint::SetActivation(std::uint64_t id,
                                   std::unique_ptr<GroupActivationConstraint> record) {
  // hasRelevance stays false, so a null record is not held: the activation code then falls to
  // RelevanceNotChanged, which gives it up.
  Reset();
  actionId = id;
  code = activation;
  activationRecord = std::move(record);
}

bool TestConstraint::ConstraintNotChanged(const ActionState& state, unsigned messageIndex,
                                          const PendingDownloadList* downloads,
                                          ConstraintEnvironment& env) {
  // Comes before the switch so that the relevance decides whatever the code. With restartRequired
  // and a relevance now true, the record is given up even if the restart flag is still set.
  if (activateWhenKind)
    return RelevanceNotChanged(messageIndex, env);
  switch (code) {
    case activation:
      if (activationRecord)
        return ActivationNotChanged(messageIndex, env);
      return RelevanceNotChanged(messageIndex, env);
    case userRequirement:
      return UserNotChanged(env);
    case siteNotFound:
      return env.HasSiteWithUrl(text.Ref()) ? Changed() : true;
    case actionLock:
      // An empty text means the agent-wide lock. With a site URL only that site's lock counts, so
      // an active agent-wide lock does not hold the record.
      if (text.SizeInUnits() == 0)
        return env.IsActionLockActive() ? true : Changed();
      if (!env.HasSiteWithUrl(text.Ref()))
        return Changed();
      return env.IsActionLockActiveForSite(text.Ref()) ? true : Changed();
    case timeWait:
      // A mirror wait without an end time ends when the downloads are there. Once a time is set,
      // only the clock counts, even if the downloads have arrived.
      if (mirror && env.MirrorDownloadUrlConfigured() && time == Instant()) {
        return env.DownloadsAvailable(actionId, downloads) ? Changed() : true;
      }
      return env.ApparentServerDate() >= time ? Changed() : true;
    case downloadsPending:
      return DownloadsNotChanged(downloads, env);
    case restartRequired:
      return (state.actionFlags & restartRequiredFlag) != 0 ? true : Changed();
    case loginRequired:
      return (state.actionFlags & loginRequiredFlag) != 0 ? true : Changed();
    case actionSiteName:
      return env.IsActionSiteName(text.Ref()) ? Changed() : true;
    case encodingUnconvertible:
      // Cannot change while the content encoding is the one that failed.
      return env.ContentEncodingName().Ref() == encoding.Ref() ? true : Changed();
    case downloadSizeLimit: {
      // The limit was recorded as decimal text, so the present one is formatted the same way: 100
      // matches "100", 200 does not.
      std::string limit = std::to_string(env.DownloadSizeLimitMB());
      const auto* p = reinterpret_cast<const std::uint8_t*>(limit.data());
      if (!(text.Ref() == UStringRef<UTF8>(p, p + limit.size())) || env.IsPreferredRelay())
        return Changed();
      return true;
    }
    case siteLocked:
      // The mode is asked first: once it is off, the record is given up whether or not the site
      // exists.
      if (!env.LockedSiteEnabled())
        return Changed();
      if (!env.HasSiteWithUrl(text.Ref()))
        return true;
      // A group held because its site is locked (count 1) waits for the site to leave the
      // locked list; any other action for the site to enter it.
      if (count == kHeldWhileLocked)
        return env.IsLockedSite(text.Ref()) ? true : Changed();
      if (!env.IsLockedSite(text.Ref()))
        return true;
      return Changed();
    case downloadsAwaited:
      return env.DownloadsAvailable(actionId, downloads) ? Changed() : true;
    default:
      return RelevanceNotChanged(messageIndex, env);
  }
}

bool TestConstraint::ActivationNotChanged(unsigned messageIndex, ConstraintEnvironment& env) {
  // Refers into activationRecord, which Changed() deletes, so nothing may use record or site after
  // that call.
  const GroupActivationConstraint& record = *activationRecord;
  for (std::size_t i = 0; i < record.Count(); ++i) {
    UStringRef<UTF8> site = record.GetSiteContext(i);
    if (!env.HasSiteWithUrl(site))
      return Changed();
    bool relevant;
    {
      // Scoped to the one evaluation, so that each sub-action runs under its own id and the
      // previous id is back before the result is acted on. With messageIndex 20, offsets 1 and 3
      // evaluate at 21 and 23.
      OriginPragleID origin(record.GetPragleContext(i));
      relevant = env.EvaluateRelevance(site, messageIndex + record.GetSubActionOffset(i),
                                       record.GetRelevanceExpression(i));
    }
    if (relevant)
      return Changed();
  }
  return true;
}

// RequireUser waits for a login and RequireNoUser for its absence. Remote logins matter only when
// count is not 0. An empty or unknown requirement keeps the record, and the spelling must match
// exactly.
bool TestConstraint::UserNotChanged(ConstraintEnvironment& env) {
  UStringRef<UTF8> requirement = text.Ref();
  if (requirement.SizeInUnits() == 0)
    return true;
  if (requirement == U8("RequireUser")) {
    if (hasUserInterface)
      return true;
    if (env.ExistsUILocalLogin())
      return Changed();
    if (count == 0)
      return true;
    return env.ExistsUIRemoteLogin() ? Changed() : true;
  }
  if (requirement == U8("RequireNoUser")) {
    if (env.ExistsUILocalLogin())
      return true;
    if (count == 0)
      return Changed();
    return env.ExistsUIRemoteLogin() ? true : Changed();
  }
  return true;
}

bool TestConstraint::DownloadsNotChanged(const PendingDownloadList* downloads,
                                         ConstraintEnvironment& env) {
  if (!env.HasSiteWithUrl(text.Ref()))
    return Changed();
  if (!groupDownloads) {
    // These statuses call for a full evaluation at once; for the others the available downloads
    // and the engine's own status are asked next.
    switch (
        static_cast<DownloadJobStatus>(env.DownloadManagerStatus(actionId, text.Ref(), false))) {
      case DownloadJobStatus::ConfigurationError:
      case DownloadJobStatus::JobInProgress:
      case DownloadJobStatus::JobWaitingForRetry:
      case DownloadJobStatus::JobDiskLimited:
      case DownloadJobStatus::JobDiskFreeLimited:
      case DownloadJobStatus::ActiveDownloadsNoSpace:
        return Changed();
      default:
        break;
    }
    if (env.DownloadsAvailable(actionId, downloads))
      return Changed();
    const auto noSpace = static_cast<std::uint32_t>(DownloadJobStatus::ActiveDownloadsNoSpace);
    if (env.EngineDownloadStatus(actionId) == noSpace) {
      // Survives the Reset inside Changed(), which leaves downloadStatus alone.
      downloadStatus = noSpace;
      return Changed();
    }
    return true;
  }
  const std::uint32_t code = env.DownloadManagerStatus(actionId, text.Ref(), true);
  const auto status = static_cast<DownloadJobStatus>(code);
  // Waiting for retry is not a change and is not stored either: with 2 recorded, going to that
  // status and back to 2 keeps the record throughout.
  if (code != downloadStatus && status != DownloadJobStatus::JobWaitingForRetry)
    return Changed();
  if (status == DownloadJobStatus::JobInProgress || status == DownloadJobStatus::JobWaitingForRetry)
    env.PeerUpdateDownloadStatus(actionId);
  return true;
}

// Without a code, a relevance or an existing site there is nothing to wait for, so the record is
// given up; otherwise it is held while the relevance is false.
bool TestConstraint::RelevanceNotChanged(unsigned messageIndex, ConstraintEnvironment& env) {
  if (code == none || !hasRelevance)
    return Changed();
  if (!env.HasSiteWithUrl(text.Ref()))
    return Changed();
  bool relevant;
  {
    OriginPragleID origin(originContentId);
    relevant = env.EvaluateRelevance(text.Ref(), messageIndex, relevance.Ref());
  }
  return relevant ? Changed() : true;
}

}  // namespace orv::action_engine
