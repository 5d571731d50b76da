#pragma once

// What the UI I/O manager keeps of what it has put in front of users, so that it can answer
// the UI processes' requests about it and show it again to a UI process that starts later:
// the offers waiting for an answer (each with its page file), the action requests waiting
// for an answer, the latest progress of each action, the scripts of the actions shown, and
// the message requests still current.
//
//   MessageRequestElement   one remembered message request: a copy of the request, its
//                           deadline (made + timeout; none without a timeout), its target
//                           group and remote flag
//   SetProgress             a newer progress report merged into the stored one (status
//                           text, byte counts, offer flag; the ids stay)
//   UIKeptRecords           the lists: insertion order, first (oldest) match wins (one
//                           offer per id); the offer pages; the replay for a new UI
//                           process (CurrentDocuments)
//
// Offer pages: "_offer{id}.html" in the page folder, written when the offer is kept (its
// description then emptied in the record), deleted when the offer leaves the list. Without
// a page folder (an empty path) no page is written. An offer kept again under its id (the
// action engine hands a waiting offer over at each of its passes) replaces the kept record
// in its place, keeping the users' answers to it (accepted, declined, the taker); its page
// is written again only when its description changed or the page is gone.
//
// What each UI process was told of each offer (Told) is kept with the offer and goes with
// it, so that the same offer is not told again to a UI that was told it as it stands; an
// offer that left the list and comes back is told anew.
//
// Replay order for a new UI process: the offers, the action scripts, the action requests
// (each deadline fixed at the replay's moment), the progress records, the message requests
// that are still current (expired ones are forgotten on the way). Only what applies to the
// process (its user's group, its remote flag) is sent; offers are converted for its user.
//
// Failures: a page that cannot be written raises FileError-like errors of the file layer;
// a page that cannot be deleted is ignored.
//
// Threads: the manager's thread alone; nothing here locks.
//
// Example:
//   UIKeptRecords kept(cacheFolder);
//   kept.KeepOffer(std::move(offer));
//   for (const std::string& document : kept.CurrentDocuments(applies, offerInfo, now))
//     channel.Outbound().WriteMessage(UIMessage{channel.GetLoginId(), document});

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/numbers/null_or.h"
#include "foundation/base/time/instant.h"
#include "foundation/settings/action_history.h"
#include "ui/agent/ui_data.h"
#include "ui/messages/ui_messages.h"

namespace orv::agent_ui {

struct MessageRequestElement {
  MessageRequestElement(const messages::MessageRequest& request,
                        const base::UStringRef<base::UTF8>& group, bool remoteFlag,
                        const base::Instant& now);

  // Whether the request is no longer current: it has a deadline and `now` is not before it.
  bool Expired(const base::Instant& now) const;

  messages::MessageRequest message;
  base::NullOr<base::Instant> deadline;
  messages::UIText targetGroup;
  bool remote = false;
};

void SetProgress(UIActionProgressData& stored, const UIActionProgressData& newer);

// The per-user state of an offer: whether it is new to that user, whether the user hid it.
struct OfferUserState {
  bool newToUser = true;
  bool hidden = false;
};

class UIKeptRecords {
 public:
  // Whether a record for this target group and remote flag goes to the UI being served.
  using Applies = std::function<bool(const base::UStringRef<base::UTF8>& group, bool remote)>;
  // The serving UI's user's state of an offer.
  using OfferInfo = std::function<OfferUserState(std::uint64_t offerId)>;

  explicit UIKeptRecords(std::string pageFolder) : pageFolder_(std::move(pageFolder)) {}
  // The store of the users' offer states (not owned; null for none).
  void SetActionHistory(settings::ActionHistoryIO* history) { history_ = history; }

  std::string OfferPagePath(std::uint64_t offerId) const;

  // The offer's description goes to its page file (replacing an earlier one) and is
  // emptied in the record, which is then kept.
  UIOfferData& KeepOffer(std::unique_ptr<UIOfferData> offer);
  // Whether `document` (with the offer's page) is news to the UI process of that key about
  // the kept offer: false when it was told the same last; true (and recorded) otherwise.
  bool Told(std::uint64_t offerId, std::uint32_t uiKey, const std::string& document);
  // The UI process of that key starts afresh: it has been told nothing.
  void ForgetTold(std::uint32_t uiKey);
  void ForgetTold(std::uint64_t offerId, std::uint32_t uiKey);
  // What the offer says changed for some user (they hid it): every UI is told it again.
  void ForgetToldOffer(std::uint64_t offerId) { told_.erase(offerId); }
  UIActionData& KeepAction(std::unique_ptr<UIActionData> action);
  // The first report of an action is kept; a later one is merged into the kept record.
  UIActionProgressData& KeepProgress(std::unique_ptr<UIActionProgressData> progress);
  void KeepScript(std::unique_ptr<UIActionScriptData> script);
  // Replaces an earlier request of the same id.
  void KeepMessage(const UIMessageData& message, const base::Instant& now);
  void ForgetMessage(std::uint64_t messageId);

  UIOfferData* FindOffer(std::uint64_t id) const;
  UIActionData* FindAction(std::uint64_t id) const;
  UIActionProgressData* FindProgress(std::uint64_t id) const;
  const MessageRequestElement* FindMessage(std::uint64_t id) const;

  // Takes the first record of the id out of its list; destroyed when `destroy` is set (the
  // result is then null), else handed to the caller. An offer's page file goes with it;
  // with `destroy` and no such offer, the action script of the id goes instead. When
  // neither is there, the users' states of the offer leave the action history store (its
  // errors pass to the caller); an offer still listed keeps them, so that a user who saw it
  // is not told of it again.
  std::unique_ptr<UIOfferData> RemoveOffer(std::uint64_t id, bool destroy);
  std::unique_ptr<UIActionData> RemoveAction(std::uint64_t id, bool destroy);
  std::unique_ptr<UIActionProgressData> RemoveProgress(std::uint64_t id, bool destroy);
  // A remove-all record: the offer (or, without one, the script), action and progress.
  void RemoveAll(std::uint64_t id);

  // The offer's action state: the text after its first colon and one space (a text that
  // begins with a colon stays whole); an empty text or an unknown id changes nothing.
  void UpdateActionStateInOfferList(std::uint64_t id, const std::string& text);

  // Everything current that applies, as documents in replay order; each offer's is also
  // handed to `toldOffer` with the offer and the user's state of it, when one is given.
  using ToldOffer = std::function<void(const UIOfferData& offer, const OfferUserState& state)>;
  std::vector<std::string> CurrentDocuments(const Applies& applies, const OfferInfo& offerInfo,
                                            const base::Instant& now,
                                            const ToldOffer& toldOffer = nullptr);

  std::size_t OfferCount() const { return offers_.size(); }
  std::size_t ActionCount() const { return actions_.size(); }
  std::size_t MessageCount() const { return messages_.size(); }

 private:
  std::string pageFolder_;
  settings::ActionHistoryIO* history_ = nullptr;
  std::list<std::unique_ptr<UIOfferData>> offers_;
  // By offer id: the description its page holds (the record's own is emptied).
  std::map<std::uint64_t, std::string> descriptions_;
  // By offer id, then UI key: the document last told of the offer.
  std::map<std::uint64_t, std::map<std::uint32_t, std::string>> told_;
  std::list<std::unique_ptr<UIActionData>> actions_;
  std::list<std::unique_ptr<UIActionProgressData>> progress_;
  std::list<std::unique_ptr<UIActionScriptData>> scripts_;
  std::map<std::uint64_t, MessageRequestElement> messages_;
};

}  // namespace orv::agent_ui
