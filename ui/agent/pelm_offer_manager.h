#pragma once
// PelmOfferManager: the offers of the self-service application while the agent works in its
// V3 mode. It keeps the offer messages of the message index in a list sorted by (action id,
// advice index), announces each once, sends the action's script once the user accepted the
// offer or the action has run, passes relevance changes on (and re-evaluates the offers that
// share a correlation key), and withdraws offers whose messages leave the index. Every
// record goes to the UI side through WriteToIOMan.
//
// The mode is off at first and only SetPelmV3 turns it on; while it is off every operation
// but The, SetPelmV3 and SetOffersChanged returns at once, and the action engine keeps its
// own offer notifications. SetPelmV3(false) forgets every offer without telling the UI.
//
// The messages themselves (their flags, group headers, announcement fields, scripts and
// relevance) live above this library: the agent installs a PelmOfferSource (InstallSource);
// without one the manager does nothing.
//
// Failures: a message whose group headers cannot be read is skipped with a diagnostic line;
// when its script was due, an error script record ("Error collecting action script") takes
// the script's place. An announcement that fails is logged and not tried again. A failing
// re-evaluation of a correlated offer is ignored. A stop request ends the walks early.
//
// Threads: main thread only; no locks.
//
// Example:
//   PelmOfferManager& offers = PelmOfferManager::The();
//   offers.InstallSource(&messageIndexOffers);
//   offers.SetPelmV3(true);
//   offers.AddPelmOffer(index, false);   // the index found an offer message
//   offers.DoWork();                      // announces it

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "foundation/base/text/ustring.h"

namespace orv::agent_ui {

class UIOfferData;

// An offer message's group headers, as far as the manager needs them.
struct PelmOfferHeaders {
  bool remote = true;                           // "action-ui-remote-consoles" equals 1
  base::CopiedUString<base::UTF8> group;        // "action-ui-end-user-group", as read
  base::CopiedUString<base::UTF8> correlation;  // "x-pragle-correlation", as UTF-8
};

// The message index's offer messages as the manager sees them, by advice index (below
// Count()).
class PelmOfferSource {
 public:
  virtual ~PelmOfferSource();
  virtual std::uint32_t Count() = 0;
  virtual std::uint64_t ContentId(std::uint32_t index) = 0;
  virtual bool Relevant(std::uint32_t index) = 0;
  // The action is in the action-content format of version 7.0 and later.
  virtual bool ActionContent(std::uint32_t index) = 0;
  // The notation's offer-accepted bit and run count.
  virtual bool OfferAcceptedInNotation(std::uint32_t index) = 0;
  virtual std::uint32_t RunCount(std::uint32_t index) = 0;
  virtual bool IsGroupLeader(std::uint32_t index) = 0;
  // The mark that tells the index the message was handed in.
  virtual void MarkRegistered(std::uint32_t index) = 0;
  // Throws when the headers cannot be read.
  virtual PelmOfferHeaders ReadHeaders(std::uint32_t index) = 0;
  // The announcement's fields from the message (title, category, HTML preprocessed, ...);
  // the manager fills the filters, the correlation and the relevance. Throws on failure.
  virtual std::unique_ptr<UIOfferData> MakeOffer(std::uint32_t index,
                                                 const PelmOfferHeaders& headers) = 0;
  // Sends the action's script (each sub-action's for a group leader) through WriteToIOMan,
  // an error record in place of a script that cannot be read.
  virtual void SendActionBody(std::uint32_t index, bool groupLeader,
                              const PelmOfferHeaders& headers) = 0;
  // Evaluates the message's relevance again and stores it; a change comes back through
  // AddPelmOffer. Throws on failure.
  virtual void EvaluateRelevance(std::uint32_t index) = 0;
  virtual bool StopRequested() = 0;
  // Balances the main loop's processor budget.
  virtual void Balance() = 0;
};

class PelmOfferManager {
 public:
  static PelmOfferManager& The();

  // Borrowed; null removes it.
  void InstallSource(PelmOfferSource* source);
  bool HasSource() const { return source_ != nullptr; }

  void SetPelmV3(bool on);
  bool PelmV3() const { return v3_; }
  void SetOffersChanged() { offersChanged_ = true; }
  void DoWork();
  void AddPelmOffer(std::uint32_t index, bool relevanceChanged);
  void OfferAccepted(std::uint32_t index);
  // The messages [first, last) left the index; those after them move down.
  void RemoveAdviceIndices(std::uint32_t first, std::uint32_t last);

  // One offer as the manager keeps it (for tests and diagnostics).
  struct PelmOfferItem {
    std::uint32_t adviceIndex = 0;
    std::uint64_t actionId = 0;
    bool relevant = false;
    bool bodySent = false;
    bool offerSent = false;
    bool accepted = false;
    base::CopiedUString<base::UTF8> correlationKey;
  };
  const std::list<PelmOfferItem>& Items() const { return items_; }

  PelmOfferManager() = default;
  PelmOfferManager(const PelmOfferManager&) = delete;
  PelmOfferManager& operator=(const PelmOfferManager&) = delete;

 private:
  using Item = std::list<PelmOfferItem>::iterator;

  bool Enabled() const { return v3_ && source_ != nullptr; }
  // The item's group headers; false, after the error script (when the script is due) and the
  // failure's diagnostic line, when they cannot be read.
  bool ReadHeaders(Item item, bool scriptDue, const base::UStringRef<base::UTF8>& failure,
                   PelmOfferHeaders& headers);
  void SendOfferAvailable(Item item, bool groupLeader, const PelmOfferHeaders& headers);
  void SendActionBody(Item item);
  void SendErrorScript(std::uint64_t actionId);
  void SendOfferRelevanceChange(Item item);
  void SendOfferRelevanceChanges(Item item);
  void EvaluateCorrelatedOffer(std::uint64_t actionId);
  void RemoveFromCorrelationMap(std::uint64_t actionId);

  std::list<PelmOfferItem> items_;
  std::multimap<std::string, std::uint64_t> correlations_;
  bool v3_ = false;
  bool correlating_ = false;
  bool offersChanged_ = true;
  PelmOfferSource* source_ = nullptr;
};

}  // namespace orv::agent_ui
