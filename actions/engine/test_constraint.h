#pragma once

// TestConstraint: what blocked a relevant-action item the last time it was evaluated, and
// the cheap re-test the engine's main step asks on every pass before it evaluates the item
// again.
//
// The evaluation that refuses an action fills the record (SetConstraint and kin, or field
// by field after Reset); on each later pass ConstraintNotChanged looks only at the one
// recorded condition (one relevance expression, a login, a lock, a site, a download status,
// a time, a setting) and answers whether it can have changed. When it may have changed the
// record is reset on the spot and the item is evaluated in full; an empty record (code 0)
// is always "changed".
//
// What the re-test reads of the running agent goes through ConstraintEnvironment, which
// the action engine implements over its site registry, logins, locks, settings and download
// manager; the record itself holds no pointer into the agent.
//
// The content-encoding code (encodingUnconvertible) does not change while the agent runs
// with the same content encoding. It is kept until the agent's content encoding is another
// one than the one recorded with it (SetEncodingConstraint), so that a changed character set
// lets the action be evaluated again instead of blocking it for good.
//
// Relevance re-tests run with the process-wide origin content id (OriginPragleID) set to
// the recorded one; it is restored also when the evaluation throws, and the exception goes
// on to the caller.
//
// Example:
//   TestConstraint c;
//   c.SetActivateWhenConstraint(42, TestConstraint::activation, siteUrl,
//                               U8("exists file \"/tmp/go\""), U8("42"));
//   ...
//   if (!c.ConstraintNotChanged(state, messageIndex, nullptr, environment))
//     TakeAction(item);   // c is empty now
//
// Owned by its relevant-action item; main thread only.

#include <cstdint>
#include <memory>

#include "actions/engine/group_activation_constraint.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::evaluation {
struct ActionState;
}  // namespace orv::evaluation

namespace orv::action_engine {

// The item's list of pending download items, kept by the download gating; the record only
// passes it on to the environment.
struct PendingDownloadList;

// Who is logged on through the user interface: at the local console, or remotely.
class UILoginState {
 public:
  virtual ~UILoginState() = default;
  virtual bool ExistsUILocalLogin() = 0;
  virtual bool ExistsUIRemoteLogin() = 0;
};

// What the re-test asks of the running agent. Site URLs are compared exactly; a method that
// names a site is only called after HasSiteWithUrl said it exists.
class ConstraintEnvironment : public UILoginState {
 public:
  virtual bool HasSiteWithUrl(const base::UStringRef<base::UTF8>& url) = 0;
  // The relevance evaluated with a guard on the agent's evaluation context, in the site map
  // of that site and the advice-list index messageIndex. Evaluation errors are false; an
  // interruption of the engine is thrown.
  virtual bool EvaluateRelevance(const base::UStringRef<base::UTF8>& siteUrl, unsigned messageIndex,
                                 const base::UStringRef<base::UTF8>& relevance) = 0;
  virtual bool IsActionLockActive() = 0;
  virtual bool IsActionLockActiveForSite(const base::UStringRef<base::UTF8>& siteUrl) = 0;
  virtual base::Instant ApparentServerDate() = 0;
  virtual bool MirrorDownloadUrlConfigured() = 0;
  virtual bool DownloadsAvailable(std::uint64_t actionId, const PendingDownloadList* downloads) = 0;
  // The download manager's status of the action's downloads; withEngineMode: asked with the
  // engine's current mode flag (a group's downloads).
  virtual std::uint32_t DownloadManagerStatus(std::uint64_t actionId,
                                              const base::UStringRef<base::UTF8>& siteUrl,
                                              bool withEngineMode) = 0;
  // The engine's own download status of the action.
  virtual std::uint32_t EngineDownloadStatus(std::uint64_t actionId) = 0;
  virtual void PeerUpdateDownloadStatus(std::uint64_t actionId) = 0;
  // A site with that name exists and is an action site.
  virtual bool IsActionSiteName(const base::UStringRef<base::UTF8>& name) = 0;
  virtual std::uint32_t DownloadSizeLimitMB() = 0;
  // Whether the agent is on a relay it prefers, where the download size limit does not hold
  // (the registration triggers' test, agent/service/registration_triggers.h).
  virtual bool IsPreferredRelay() = 0;
  virtual bool LockedSiteEnabled() = 0;
  virtual bool IsLockedSite(const base::UStringRef<base::UTF8>& siteUrl) = 0;
  // The name of the agent's content character set.
  virtual base::CopiedUString<base::UTF8> ContentEncodingName() = 0;
};

class TestConstraint {
 public:
  // The codes the re-test tells apart; every other code is re-tested by its relevance.
  enum Code : std::uint32_t {
    none = 0,
    activation = 1,
    userRequirement = 4,
    siteNotFound = 202,
    actionLock = 203,
    timeWait = 208,
    downloadsPending = 209,
    restartRequired = 211,
    loginRequired = 212,
    actionSiteName = 235,
    encodingUnconvertible = 237,
    downloadSizeLimit = 241,
    siteLocked = 245,
    downloadsAwaited = 247,
  };
  // Action-state flags the re-test reads (the notation's action state).
  static constexpr std::uint16_t restartRequiredFlag = 0x2;
  static constexpr std::uint16_t loginRequiredFlag = 0x4;

  TestConstraint() = default;
  TestConstraint(const TestConstraint&) = delete;
  TestConstraint& operator=(const TestConstraint&) = delete;
  TestConstraint(TestConstraint&&) = default;
  TestConstraint& operator=(TestConstraint&&) = default;

  // Empties the record: ids, code, count, flags, texts and the encoding cleared, the
  // activation record deleted. The time and the download status stay: their setters
  // always write them together with the code.
  void Reset();
  void SetConstraint(std::uint64_t actionId, std::uint32_t code,
                     const base::UStringRef<base::UTF8>& text,
                     const base::UStringRef<base::UTF8>& relevance);
  void SetActivateWhenConstraint(std::uint64_t actionId, std::uint32_t code,
                                 const base::UStringRef<base::UTF8>& text,
                                 const base::UStringRef<base::UTF8>& relevance);
  // pragleContext read as a decimal number; not a number leaves the origin id 0.
  void SetActivateWhenConstraint(std::uint64_t actionId, std::uint32_t code,
                                 const base::UStringRef<base::UTF8>& text,
                                 const base::UStringRef<base::UTF8>& relevance,
                                 const base::UStringRef<base::UTF8>& pragleContext);
  // The content-encoding code, with the name of the encoding that could not be converted.
  void SetEncodingConstraint(std::uint64_t actionId,
                             const base::UStringRef<base::UTF8>& encodingName);
  // Takes the activation record of a blocked group over (code activation).
  void SetActivation(std::uint64_t actionId, std::unique_ptr<GroupActivationConstraint> record);

  // True when the recorded condition cannot have changed (the item may be skipped this
  // pass); false otherwise, the record then reset. state: the action's state in its
  // notation; messageIndex: its advice-list index.
  bool ConstraintNotChanged(const evaluation::ActionState& state, unsigned messageIndex,
                            const PendingDownloadList* downloads, ConstraintEnvironment& env);

  // Fields (the evaluation fills them after Reset where the setters do not fit).
  base::CopiedUString<base::UTF8>
      text;  // site URL; user requirement (4); site name (235); limit (241)
  std::uint64_t originContentId = 0;
  base::CopiedUString<base::UTF8> relevance;
  std::uint32_t code = none;
  std::uint32_t count = 0;  // code 4: the "action-ui-remote-consoles" value;
                            // code 245: kHeldWhileLocked for a group of a locked site
  static constexpr std::uint32_t kHeldWhileLocked = 1;
  std::uint64_t actionId = 0;
  base::Instant time;  // code 208: when the wait ends
  bool hasRelevance = false;
  bool groupDownloads = false;    // code 209
  bool mirror = false;            // code 208
  bool hasUserInterface = false;  // code 4
  bool activateWhenKind = false;
  std::uint32_t downloadStatus = 0;  // code 209: the status last seen
  std::unique_ptr<GroupActivationConstraint> activationRecord;
  base::CopiedUString<base::UTF8> encoding;  // code 237: the encoding that could not be converted

 private:
  bool Changed() {
    Reset();
    return false;
  }
  bool ActivationNotChanged(unsigned messageIndex, ConstraintEnvironment& env);
  bool UserNotChanged(ConstraintEnvironment& env);
  bool DownloadsNotChanged(const PendingDownloadList* downloads, ConstraintEnvironment& env);
  bool RelevanceNotChanged(unsigned messageIndex, ConstraintEnvironment& env);
};

}  // namespace orv::action_engine
