/*
 * Parses a document from a UI process and carries out its messages one after another.
 * HandleDocument walks the root's children and isolates their failures; HandleOne picks the branch
 * by element name, reads the fields into a record, looks up the channel where one is needed and
 * then answers on it, changes the kept records or passes a record to the main thread through the
 * host. Hidden offers take a longer way: they wait in unsavedHides_ until the history store
 * accepts them, and OfferInfo consults that list before the store. The reminder settings and the
 * load limit also outlive a single document.
 */
#include "ui/agent/ui_message_handling.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "foundation/base/errors/exception_pl.h"
#include "ui/agent/ui_record_conversion.h"
#include "foundation/xml/xml_element.h"
#include "foundation/xml/xml_writer.h"
#include "ui/messages/ui_messages.h"

using namespace orv::messages;
using namespace orv::control;
using namespace orv::base;
using namespace orv::settings;
using namespace orv::xml;
using namespace orv::files;

namespace orv::agent_ui {

namespace {

// Copies nothing: the view points into `s`, which must outlive it and stay unchanged.
UStringRef<UTF8> View(const std::string& s) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(begin, begin + s.size());
}

// Kinds are compared byte for byte: another letter case is another kind.
bool Is(const UStringRef<UTF8>& kind, const char* tag) {
  // The length is compared first, which keeps memcmp inside both texts and stops a prefix from
  // matching: "Action" is not "ActionTaken".
  std::size_t n = std::strlen(tag);
  return kind.SizeInUnits() == n && std::memcmp(kind.begin(), tag, n) == 0;
}

bool FromChildUI(const NullOr<UIText>& originator) {
  return !originator.IsNull() && originator.Get()->Ref() == U8("ChildUI");
}

template <class Message>
void Answer(IOChannel& channel, const Message& message) {
  // `text` owns the bytes that `ref` points to, so it has to stay a named local until the string
  // for the channel has been built.
  AutoUString<UTF8> text = ConvertToXML(message);
  UStringRef<UTF8> ref = text.Ref();
  channel.Outbound().WriteMessage(
      UIMessage{channel.GetLoginId(),
                std::string(reinterpret_cast<const char*>(ref.begin()), ref.SizeInUnits())});
}

std::string Document(const RemoveRequest& r) {
  AutoUString<UTF8> text = ConvertToXML(r);
  return std::string(reinterpret_cast<const char*>(text.Ref().begin()), text.Ref().SizeInUnits());
}

}  // namespace

// A sliding window over the admitted times, oldest at the front. With a burst of 5 and a window of
// 10 seconds, requests at 0, 1, 2, 3 and 4 pass and one at 9 is refused; at 10 the entry of 0 is
// no longer inside the window, so a request passes again. When the clock went back, `times.back()`
// stays ahead of `now` until the whole queue is emptied.
bool UIRequestRateLimit::Admit(std::uint32_t channelId, const Instant& now) {
  std::deque<Instant>& times = admitted_[channelId];
  // A clock that went back forgets what it counted, rather than refusing for long.
  while (!times.empty() && (now < times.back() || !(now - times.front() < window_)))
    times.pop_front();
  if (times.size() >= burst_)
    return false;
  // Refused requests are not recorded, so a UI that keeps asking does not lengthen its own wait.
  times.push_back(now);
  return true;
}

UIMessageHandler::Result UIMessageHandler::HandleDocument(std::uint32_t channelId,
                                                          const std::string& text,
                                                          const Instant& now) {
  if (text.empty())
    throw InvalidUIMessage();
  std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(View(text));
  if (!root)
    throw FormatError();
  Result result;
  // Messages take effect in document order and nothing is rolled back: what earlier children did
  // stays done when a later one fails or ends the loop.
  for (const XMLElement& child : root->Children()) {
    try {
      if (!HandleOne(channelId, child, now, result))
        break;
    } catch (const std::bad_alloc&) {
      // Running out of memory is not the message's fault, so it leaves the handler instead of
      // being counted as dropped.
      throw;
    } catch (const std::exception&) {
      // This message's fields could not be read (or its answer not made): it alone is lost.
      ++result.dropped;
      // The history requests read the store from within HandleOne, so a store failure can land
      // here just as a bad field does.
      if (WriteRefusedUntilReopened())
        result.historyCannotWrite = true;
    }
  }
  return result;
}

template <class Message>
IOChannel* UIMessageHandler::ReadFrom(const XMLElement& element, Message& message,
                                      std::uint32_t channelId, Result& result) {
  // Reading comes before counting: a message whose fields are rejected throws here and does not
  // add to `handled`, while one from a channel that is gone does. A message that was read but
  // fails later counts as both handled and dropped.
  ReadUIRecord(element, message);
  ++result.handled;
  return host_.FindIOChannel(channelId);
}

void UIMessageHandler::WakeForChildUI() {
  host_.SetChildUIActive();
  host_.AlertClient();
}

void UIMessageHandler::AnswerProgress(IOChannel& channel, std::uint64_t id) {
  // The host's number is cast straight to the message's enum, so the two numberings have to stay
  // in step.
  Answer(channel, ActionProgress(id, static_cast<ActionProgress::ClientActionState>(
                                         host_.ClientActionState(id))));
}

// The first matching branch returns. True also covers messages that had no effect, such as an
// unknown id, a channel that is gone or a user outside the target group; false comes from a
// repeated answer to an offer.
bool UIMessageHandler::HandleOne(std::uint32_t channelId, const XMLElement& element,
                                 const Instant& now, Result& result) {
  const UStringRef<UTF8> kind = element.Name();

  if (Is(kind, ActionTaken::XMLTag())) {
    ActionTaken taken;
    ReadUIRecord(element, taken);
    ++result.handled;
    if (!taken.isOffer) {
      UIActionData* action = host_.FindAction(taken.id);
      // The channel is looked up only when the action was found, so a non-null `channel` below
      // also proves that `action` can be dereferenced. The offer branches use the same pattern.
      IOChannel* channel = action ? host_.FindIOChannel(channelId) : nullptr;
      if (channel == nullptr || !host_.IsGroupMember(*channel, action->targetGroup.Ref()))
        return true;
      if (taken.isCancel) {
        action->cancelled = true;
      } else {
        action->accepted = true;
        if (action->postActionCommandType == kUIRestartCommand)
          host_.SetRestartCommand();
      }
      // Goes to all UIs, not just the answering one, because other members of the group may be
      // showing the same request.
      host_.SendToAll(Document(RemoveRequest(RemoveRequest::All, taken.id, false)));
      // The taker must be set while the record is still listed: TakeAction below moves it out and
      // ToMain gives it away, after which `action` may not be used.
      action->taker = UIText(channel->GetUserName());
      if (FromChildUI(taken.originator))
        host_.SetChildUIActive();
      host_.ToMain(host_.TakeAction(taken.id));
      host_.AlertClient();
      return true;
    }
    UIOfferData* offer = kept_.FindOffer(taken.id);
    IOChannel* channel = offer ? host_.FindIOChannel(channelId) : nullptr;
    if (channel == nullptr || !host_.IsGroupMember(*channel, offer->targetGroup.Ref()))
      return true;
    if (!taken.isCancel) {
      // Reached for an offer that stayed listed after its first acceptance. Returning here keeps a
      // second one from sending the progress and removal again or replacing the taker.
      if (offer->accepted)
        return false;
      AnswerProgress(*channel, taken.id);
      host_.SendToAll(Document(RemoveRequest(RemoveRequest::All, taken.id, false)));
      offer->accepted = true;
      offer->beenAccepted = true;
    } else {
      if (offer->declined)
        return false;
      // A decline sends the UIs no removal and leaves `accepted` alone, so an offer that stays
      // listed can be declined first and accepted later.
      offer->declined = true;
    }
    // Names the latest user whose answer counted: if alice declines and bob then accepts the still
    // listed offer, bob is the taker.
    offer->taker = UIText(channel->GetUserName());
    if (FromChildUI(taken.originator)) {
      offer->takenThroughChildApp = true;
      host_.SetChildUIActive();
    }
    // With the setting on, the main thread gets a copy and the original stays listed, where a
    // later ActionRetry can find it. With it off, the record itself moves over and its page file
    // goes, so a repeated answer finds no offer and is passed over. Either way the answer flags
    // and the taker must be set before this point.
    if (settings_.pelmv3Enable)
      host_.ToMain(std::make_unique<UIOfferData>(*offer));
    else
      host_.ToMain(kept_.RemoveOffer(taken.id, false));
    host_.AlertClient();
    return true;
  }

  if (Is(kind, RemindTime::XMLTag())) {
    RemindTime remind;
    remind.timeObject = TimeObject(Instant::Jan_1_1970_GMT(), TimeZone());
    ReadUIRecord(element, remind);
    ++result.handled;
    // Assigned only after the read succeeded, so a malformed time leaves the earlier reminder in
    // force. `settings_` refers to the owner's object, which therefore sees the change at once.
    settings_.remindTime = NullOr<TimeObject>(remind.timeObject);
    host_.ToMain(std::make_unique<UIRemindTimeData>(remind.timeObject));
    return true;
  }

  if (Is(kind, RemindInterval::XMLTag())) {
    RemindInterval remind;
    ReadUIRecord(element, remind);
    ++result.handled;
    settings_.remindInterval = remind.timeInterval;
    host_.ToMain(std::make_unique<UIRemindIntervalData>(remind.timeInterval));
    return true;
  }

  if (Is(kind, ClientUIErrorMessage::XMLTag())) {
    ClientUIErrorMessage error;
    ReadUIRecord(element, error);
    ++result.handled;
    host_.ToMain(std::make_unique<UIErrorMessageData>(static_cast<std::int32_t>(error.errorCode),
                                                      error.debugString.Ref()));
    return true;
  }

  if (Is(kind, DescriptionRequest::XMLTag())) {
    DescriptionRequest request;
    ReadUIRecord(element, request);
    ++result.handled;
    // The page is sent only to a member of the offer's target group; for others the request ends
    // without an answer.
    UIOfferData* offer = kept_.FindOffer(request.id);
    IOChannel* channel = offer ? host_.FindIOChannel(channelId) : nullptr;
    if (channel == nullptr || !host_.IsGroupMember(*channel, offer->targetGroup.Ref()))
      return true;
    if (FromChildUI(request.originator))
      host_.SetChildUIActive();
    // A page that cannot be read is the agent's trouble, not the UI's: no answer, and the
    // message does not count against the channel.
    std::unique_ptr<OfferDescription> answer;
    try {
      answer = std::make_unique<OfferDescription>(
          request.id, FileLocation(View(kept_.OfferPagePath(request.id))));
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      return true;
    }
    Answer(*channel, *answer);
    host_.AlertClient();
    return true;
  }

  if (Is(kind, ReadyForData::XMLTag())) {
    ReadyForData ready;
    ReadUIRecord(element, ready);
    ++result.handled;
    if (IOChannel* channel = host_.FindIOChannel(channelId))
      channel->SetAnnounced(ready.clientUIPid);
    return true;
  }

  if (Is(kind, LoadRequest::XMLTag())) {
    LoadRequest request;
    IOChannel* channel = ReadFrom(element, request, channelId, result);
    if (channel == nullptr)
      return true;
    // Checked after the channel lookup, so a channel that is gone gets no entry in the limiter. A
    // request over the limit has already been counted as handled and is counted as limited too.
    if (!loadLimit_.Admit(channelId, now)) {
      ++result.limited;
      return true;
    }
    if (FromChildUI(request.originator))
      host_.SetChildUIActive();
    host_.ToMain(std::make_unique<UILoadRequestData>(request.href.Ref(), request.tabID.Ref(),
                                                     channel->GetProcessOrdinal()));
    host_.AlertClient();
    return true;
  }

  if (Is(kind, ActivityTracking::XMLTag())) {
    ActivityTracking tracking;
    tracking.eventType = 101;
    ReadUIRecord(element, tracking);
    ++result.handled;
    if (host_.FindIOChannel(channelId) == nullptr)
      return true;
    // This record carries the channel id itself, unlike the load request above, which passes the
    // channel's process ordinal.
    host_.ToMain(std::make_unique<UIActivityTracking>(tracking.eventTime.Microseconds(),
                                                      tracking.eventType, channelId));
    return true;
  }

  if (Is(kind, ClientUIVisibility::XMLTag())) {
    ClientUIVisibility visibility;
    IOChannel* channel = ReadFrom(element, visibility, channelId, result);
    if (channel == nullptr)
      return true;
    if (FromChildUI(visibility.originator))
      host_.SetChildUIActive();
    // The channel's own flag is stored before AnyChannelVisible is asked, so that the answer takes
    // the new state into account. If one of two visible UIs hides its dialog, mainDialogVisible_
    // stays true through the other.
    channel->visible = visibility.visible;
    mainDialogVisible_ = visibility.visible || host_.AnyChannelVisible();
    return true;
  }

  if (Is(kind, RequestActionHistory::XMLTag())) {
    RequestActionHistory request;
    IOChannel* channel = ReadFrom(element, request, channelId, result);
    if (channel == nullptr)
      return true;
    if (FromChildUI(request.originator))
      WakeForChildUI();
    ActionHistoryDetails details;
    // Without a store, or when it has no details for this id and try count, the UI gets no answer
    // at all.
    if (history_ == nullptr || !history_->ReadActionHistoryDetails(
                                   request.progressID.id, request.progressID.tryCount, details))
      return true;
    // Stays null when the history names no user, which tells the UI that nobody answered;
    // otherwise a response of 1 is reported as acceptance and other values as not accepted.
    NullOr<LocalAcceptor> acceptor;
    if (details.userName.Ref().SizeInUnits() != 0)
      acceptor = NullOr<LocalAcceptor>(LocalAcceptor{UIText(details.userName.Ref()),
                                                     static_cast<int32_t>(details.response) == 1});
    Answer(*channel,
           ActionHistoryInfo(request.progressID, details.script.Ref(), details.scriptType.Ref(),
                             details.line, acceptor, details.activeCount));
    host_.AlertClient();
    return true;
  }

  if (Is(kind, RequestHistoryRange::XMLTag())) {
    RequestHistoryRange request;
    // Both bounds are preset before the read, so one that the read leaves alone falls back to 1970
    // or to this moment.
    request.rangeStart = TimeObject(Instant::Jan_1_1970_GMT(), TimeZone::Local());
    request.rangeEnd = TimeObject(now, TimeZone::Local());
    IOChannel* channel = ReadFrom(element, request, channelId, result);
    if (channel == nullptr)
      return true;
    if (FromChildUI(request.originator))
      WakeForChildUI();
    std::vector<ActionHistoryItem> items;
    if (history_ != nullptr)
      history_->ReadActionHistoryItems(
          Range<Instant>{Instant(request.rangeStart), Instant(request.rangeEnd)}, items);
    const TimeZone local = TimeZone::Local();
    // Each pass builds one complete document. For 250 items these hold 100, 100 and 50
    // notifications; with no items the loop does not run and nothing is sent.
    for (std::size_t first = 0; first < items.size(); first += kHistoryItemsPerDocument) {
      UStringBuilder<UTF8> text(4096);
      XMLWriter writer(text, XMLWriter::TabIndented);
      writer.BeginDocument(XMLWriter::DeclareUTF8Encoding);
      writer.BeginElement(cClientToUITag);
      std::size_t end = std::min(items.size(), first + kHistoryItemsPerDocument);
      for (std::size_t i = first; i < end; ++i) {
        const ActionHistoryItem& item = items[i];
        // A temporary record that only carries the stored state text into ProgressStatus; its
        // other fields keep their defaults.
        UIActionProgressData state;
        state.statusText = std::string(reinterpret_cast<const char*>(item.state.Ref().begin()),
                                       item.state.Ref().SizeInUnits());
        // The user interface flag is inverted on the way: the history stores whether there was
        // one, the notification takes the opposite. Both times are given in the agent's local
        // zone.
        ProgressNotification n(
            ProgressID{item.actionId, item.totalActiveCount}, item.isOffer, ProgressStatus(state),
            NullOr<UIText>(UIText(item.issuerName.Ref())),
            NullOr<TimeObject>(TimeObject(item.issuedTime, local)),
            NullOr<TimeObject>(TimeObject(item.changeTime, local)),
            NullOr<UIText>(UIText(item.actionName.Ref())), NullOr<bool>(item.trivial),
            NullOr<bool>(!item.hadUserInterface), NullOr<bool>(item.isGroup), request.originator,
            NullOr<UIText>(UIText(item.subIds.Ref())), NullOr<UIText>(UIText(item.metadata.Ref())));
        XMLSerialize(writer, ProgressNotification::XMLTag(), n);
      }
      writer.EndElement();
      writer.EndDocument(XMLWriter::EndWithoutLineBreak);
      AutoUString<UTF8> document = text.Finish();
      channel->Outbound().WriteMessage(UIMessage{
          channel->GetLoginId(), std::string(reinterpret_cast<const char*>(document.Ref().begin()),
                                             document.Ref().SizeInUnits())});
      if (end - first < kHistoryItemsPerDocument)
        host_.AlertClient();
    }
    return true;
  }

  if (Is(kind, HideOfferMessage::XMLTag())) {
    HideOfferMessage hide;
    IOChannel* channel = ReadFrom(element, hide, channelId, result);
    if (channel == nullptr)
      return true;
    // Kept until the store takes it, as the engine keeps its runs: a user's hide is never
    // dropped for the store's sake, nor counted against the UI that sent it.
    const UStringRef<UTF8> user = channel->GetUserName();
    // The user name is copied, as the entry can wait in the list long after this channel has
    // closed.
    std::pair<std::uint64_t, std::string> kept{
        hide.id, std::string(reinterpret_cast<const char*>(user.begin()), user.SizeInUnits())};
    // The same user hiding the same offer twice makes one entry and one call of the record; the
    // write below is tried both times.
    if (std::find(unsavedHides_.begin(), unsavedHides_.end(), kept) == unsavedHides_.end()) {
      unsavedHides_.push_back(std::move(kept));
      // Kept safe first: the write below may wait for another process's lock.
      if (unsavedRecord_)
        unsavedRecord_(unsavedHides_);
    }
    // The offer's next hand-over tells its UIs the user's state anew.
    kept_.ForgetToldOffer(hide.id);
    // Store errors other than lack of memory are caught inside this call, so the hide message
    // still ends normally and is not counted as dropped.
    if (WriteUnsavedHides())
      result.historyCannotWrite = true;
    host_.AlertClient();
    return true;
  }

  if (Is(kind, ActionProgressRequest::XMLTag())) {
    ActionProgressRequest request;
    IOChannel* channel = ReadFrom(element, request, channelId, result);
    if (channel == nullptr)
      return true;
    if (FromChildUI(request.originator))
      WakeForChildUI();
    AnswerProgress(*channel, request.id);
    return true;
  }

  if (Is(kind, DownloadProgressRequest::XMLTag())) {
    DownloadProgressRequest request;
    IOChannel* channel = ReadFrom(element, request, channelId, result);
    if (channel == nullptr)
      return true;
    if (FromChildUI(request.originator))
      host_.AlertClient();
    Answer(*channel, host_.DownloadProgressOf(request.id));
    return true;
  }

  if (Is(kind, UILogMessage::XMLTag())) {
    UILogMessage log;
    ReadUIRecord(element, log);
    ++result.handled;
    host_.Log(log.message.Ref(), log.isDebug);
    return true;
  }

  if (Is(kind, ActionRetry::XMLTag())) {
    // Left before the read, so with the setting off a retry is not counted, nor are its fields
    // checked.
    if (!settings_.pelmv3Enable)
      return true;
    ActionRetry retry;
    ReadUIRecord(element, retry);
    ++result.handled;
    UIOfferData* offer = kept_.FindOffer(retry.id);
    IOChannel* channel = offer ? host_.FindIOChannel(channelId) : nullptr;
    if (channel == nullptr || !host_.IsGroupMember(*channel, offer->targetGroup.Ref()))
      return true;
    AnswerProgress(*channel, retry.id);
    if (FromChildUI(retry.originator))
      host_.SetChildUIActive();
    // The offer's own flags and taker stay as they are; the retrying user travels in the new
    // record instead.
    host_.ToMain(std::make_unique<UIActionRetryData>(retry.id, channel->GetUserName()));
    host_.AlertClient();
    return true;
  }

  return true;  // a kind outside the catalogue
}

void UIMessageHandler::KeepUnsavedHides(
    const std::vector<std::pair<std::uint64_t, std::string>>& hides) {
  // Appended behind the hides already waiting and skipped when equal to one. This neither writes
  // to the store nor calls the record; that is left to a later WriteUnsavedHides.
  for (const auto& hide : hides)
    if (std::find(unsavedHides_.begin(), unsavedHides_.end(), hide) == unsavedHides_.end())
      unsavedHides_.push_back(hide);
}

// Works from the front of the list and stops at the first refusal. If alice's, bob's and carol's
// hides wait and bob's is refused, alice's entry is gone, the other two remain in order and the
// record receives those two.
bool UIMessageHandler::WriteUnsavedHides() {
  bool written = false;
  bool cannotWrite = false;
  // The destructor makes the closing call on every way out, including the rethrown bad_alloc. `on`
  // is fixed before the loop, because the list may be empty by the end and testing it again would
  // leave the scope open.
  struct Scope {
    const std::function<void(bool)>& scope;
    bool on;
    ~Scope() {
      if (on)
        scope(false);
    }
  } scope{hideWrites_, history_ != nullptr && !unsavedHides_.empty() && hideWrites_};
  if (scope.on)
    hideWrites_(true);
  while (history_ != nullptr && !unsavedHides_.empty()) {
    const std::pair<std::uint64_t, std::string>& hide = unsavedHides_.front();
    try {
      // The entry is erased only after this returns, so a throw cannot lose it. `hide` refers to
      // the front element and is not valid past the erase.
      history_->UpdateOffer(hide.first, View(hide.second), true);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      cannotWrite = WriteRefusedUntilReopened();  // this one and the rest wait for the next call
      break;
    }
    unsavedHides_.erase(unsavedHides_.begin());
    written = true;
  }
  // Called once for the whole run, and only if something left the list; a run that wrote nothing
  // leaves the recorded list as it was.
  if (written && unsavedRecord_)
    unsavedRecord_(unsavedHides_);
  return cannotWrite;
}

OfferUserState UIMessageHandler::OfferInfo(std::uint64_t offerId,
                                           const UStringRef<UTF8>& userName) {
  // The waiting hides come first because the store does not know them yet: asked directly, it
  // could report the offer as visible, or GetOfferInfo would add a row that is not hidden and call
  // the offer new.
  for (const auto& [id, user] : unsavedHides_)
    if (id == offerId && View(user) == userName) {
      OfferUserState state;
      state.newToUser = false;
      state.hidden = true;
      return state;
    }
  return GetOfferInfo(history_, offerId, userName);
}

OfferUserState GetOfferInfo(ActionHistoryIO* history, std::uint64_t offerId,
                            const UStringRef<UTF8>& userName) {
  OfferUserState state;
  if (history == nullptr)
    return state;
  // The result has three cases: null means no row for this user, false a row that is not hidden,
  // true a hidden one.
  NullOr<bool> hidden = history->OfferIsHidden(offerId, userName);
  if (hidden.IsNull()) {
    // Asking therefore changes the store: the first call for a user reports the offer as new and
    // the second does not. Call it only when the user is really about to be told of the offer.
    history->UpdateOffer(offerId, userName, false);
    state.newToUser = true;
  } else {
    state.newToUser = false;
    state.hidden = *hidden.Get();
  }
  return state;
}

}  // namespace orv::agent_ui
