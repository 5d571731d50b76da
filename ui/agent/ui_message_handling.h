#pragma once

// The handling of the documents a UI process sends to the agent: every child of the root is
// one message, named by its kind ("ActionTaken", "RemindTime", "RemindInterval",
// "ClientUIErrorMessage", "DescriptionRequest", "ReadyForData", "LoadRequest",
// "ActivityTracking", "ClientUIVisibility", "RequestActionHistory", "RequestHistoryRange",
// "HideOfferMessage", "ActionProgressRequest", "DownloadProgressRequest", "UILogMessage",
// "ActionRetry"); other names are skipped. Each message is read into its record (ui/messages)
// and handled against the kept records, the channel it came from and the host (which holds
// the action requests waiting for an answer).
//
//   UIMessageHandlerHost    what the handling asks of the I/O manager: channels, the queue
//                           to the main thread, the signals, the group test, answers
//   UIRequestRateLimit      the user's page requests ("LoadRequest", each one an evaluation
//                           on the main thread) admitted per channel: at most `burst` in any
//                           `window`; the others are dropped
//   UIMessageHandler        HandleDocument: one document of one channel; with an action
//                           history store (SetActionHistory) it answers the history
//                           requests (a range a hundred notifications to a document) and
//                           keeps the users' hidden offers; a hide the store has not taken
//                           (none open, or its write refused) is kept, and stated hidden to
//                           its user, until a write takes it (WriteUnsavedHides); the list
//                           of those is handed to a record (SetUnsavedHidesRecord) before a
//                           new hide's write is tried and after hides were written
//   GetOfferInfo            a user's state of an offer in the store
//
// Failures: an empty text raises InvalidUIMessage, a text without a root element
// FormatError; nothing else leaves HandleDocument. A message whose field text its reader
// rejects (a bad numeral, time or duration) is dropped alone and counted in the result; the
// messages after it are still handled. A second acceptance (or decline) of an offer that is
// already accepted (declined) ends the document there.
//
// Threads: the manager's thread.
//
// Example:
//   UIMessageHandler handler(host, kept, settings);
//   UIMessageHandler::Result result = handler.HandleDocument(message.channelId, message.text, now);
//   if (result.dropped != 0) ... count the bad messages of that channel ...

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "ui/agent/io_channel.h"
#include "ui/agent/ui_data.h"
#include "ui/agent/ui_kept_records.h"
#include "foundation/settings/action_history.h"
#include "foundation/xml/xml_element.h"
#include "ui/messages/initialization_info.h"

namespace orv::agent_ui {

class InvalidUIMessage : public base::DebuggableException {};

class UIMessageHandlerHost {
 public:
  virtual ~UIMessageHandlerHost() = default;
  virtual IOChannel* FindIOChannel(std::uint32_t channelId) = 0;
  // The action requests waiting for an answer: the first of the id; taken out of the list.
  virtual UIActionData* FindAction(std::uint64_t actionId) = 0;
  virtual std::unique_ptr<UIActionData> TakeAction(std::uint64_t actionId) = 0;
  virtual void ToMain(std::unique_ptr<control::UIData> record) = 0;
  virtual void SendToAll(const std::string& document) = 0;
  virtual void AlertClient() = 0;
  virtual void SetChildUIActive() = 0;
  virtual void SetRestartCommand() = 0;
  virtual bool IsGroupMember(const IOChannel& channel,
                             const base::UStringRef<base::UTF8>& group) = 0;
  // 0 ready, 1 busy, 2 running this action.
  virtual std::int32_t ClientActionState(std::uint64_t actionId) = 0;
  virtual void Log(const base::UStringRef<base::UTF8>& text, bool debug) = 0;
  // Whether any channel still shows its main dialog.
  virtual bool AnyChannelVisible() = 0;
  // The download cache's estimate for an action ("DownloadProgress").
  virtual messages::DownloadProgress DownloadProgressOf(std::uint64_t actionId) = 0;
};

class UIRequestRateLimit {
 public:
  UIRequestRateLimit(std::size_t burst, base::TimeInterval window)
      : burst_(burst), window_(window) {}
  // Whether a request of the channel at `now` is admitted; an admitted one is counted.
  bool Admit(std::uint32_t channelId, const base::Instant& now);
  void Forget(std::uint32_t channelId) { admitted_.erase(channelId); }

 private:
  std::size_t burst_;
  base::TimeInterval window_;
  std::map<std::uint32_t, std::deque<base::Instant>> admitted_;
};

class UIMessageHandler {
 public:
  static constexpr std::size_t kLoadRequestBurst = 5;
  static constexpr std::int64_t kLoadRequestWindowSeconds = 10;

  struct Result {
    std::uint32_t handled = 0;  // messages read and handled (those without effect included)
    std::uint32_t dropped = 0;  // messages whose fields could not be read
    std::uint32_t limited = 0;  // page requests over the rate limit
    // A write of the action history was refused as its connection cannot write at all (its
    // file moved away while open): the manager opens the history again.
    bool historyCannotWrite = false;
  };

  UIMessageHandler(UIMessageHandlerHost& host, UIKeptRecords& kept,
                   messages::InitialUISettings& settings)
      : host_(host),
        kept_(kept),
        settings_(settings),
        loadLimit_(kLoadRequestBurst, base::TimeInterval::Second() * kLoadRequestWindowSeconds) {}

  Result HandleDocument(std::uint32_t channelId, const std::string& text, const base::Instant& now);
  bool MainDialogVisible() const { return mainDialogVisible_; }
  UIRequestRateLimit& LoadRequestLimit() { return loadLimit_; }
  // The action history store that answers the history requests and keeps the users' hidden
  // offers; without one those requests are answered with nothing.
  void SetActionHistory(settings::ActionHistoryIO* history) { history_ = history; }
  // Writes the hides the store has not taken yet, oldest first, while one is set; what it
  // refuses stays for the next call. True when a write was refused as the connection cannot
  // write at all (as Result's historyCannotWrite).
  bool WriteUnsavedHides();
  bool HasUnsavedHides() const { return !unsavedHides_.empty(); }
  // Hides that an earlier run kept and its store never took, kept as the ones made here.
  void KeepUnsavedHides(const std::vector<std::pair<std::uint64_t, std::string>>& hides);
  // Called with the whole list of the hides the store has not taken each time it changes (a
  // hide kept, before its write is tried; hides written), so that they can be kept where
  // a stop or a kill does not lose them.
  using UnsavedHidesRecord =
      std::function<void(const std::vector<std::pair<std::uint64_t, std::string>>& hides)>;
  void SetUnsavedHidesRecord(UnsavedHidesRecord record) { unsavedRecord_ = std::move(record); }
  // Called with true before the store is given the hides and with false after, so that the
  // store's waits for a lock can be kept short meanwhile (a hide not taken is tried again).
  void SetHideWriteScope(std::function<void(bool writing)> scope) {
    hideWrites_ = std::move(scope);
  }
  // A user's state of an offer: hidden while their hide waits for the store, else the
  // store's (GetOfferInfo).
  OfferUserState OfferInfo(std::uint64_t offerId, const base::UStringRef<base::UTF8>& userName);

  static constexpr std::size_t kHistoryItemsPerDocument = 100;

 private:
  // False: the rest of the document is not handled.
  bool HandleOne(std::uint32_t channelId, const xml::XMLElement& element, const base::Instant& now,
                 Result& result);
  // Reads the message and counts it; the asking channel, or null when it is gone.
  template <class Message>
  IOChannel* ReadFrom(const xml::XMLElement& element, Message& message, std::uint32_t channelId,
                      Result& result);
  void WakeForChildUI();  // the child-UI-active signal and the agent woken
  void AnswerProgress(IOChannel& channel, std::uint64_t id);

  UIMessageHandlerHost& host_;
  UIKeptRecords& kept_;
  messages::InitialUISettings& settings_;
  UIRequestRateLimit loadLimit_;
  bool mainDialogVisible_ = false;
  settings::ActionHistoryIO* history_ = nullptr;
  // The hides (offer id, user name) the store has not taken, in the order they came.
  std::vector<std::pair<std::uint64_t, std::string>> unsavedHides_;
  UnsavedHidesRecord unsavedRecord_;
  std::function<void(bool)> hideWrites_;
};

// The per-user state of an offer in the store: a user without a row sees it for the first
// time (the row is made, not hidden); without a store every offer is new to everyone.
OfferUserState GetOfferInfo(settings::ActionHistoryIO* history, std::uint64_t offerId,
                            const base::UStringRef<base::UTF8>& userName);

}  // namespace orv::agent_ui
