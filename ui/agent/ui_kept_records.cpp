#include "ui/agent/ui_kept_records.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/files/file_errors.h"
#include "ui/agent/ui_record_conversion.h"

using namespace orv::messages;
using namespace orv::base;
using namespace orv::files;

namespace orv::agent_ui {

namespace {

std::string Str(const UStringRef<UTF8>& s) {
  return std::string(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
}

// The page replaces an earlier one; a link in its place is refused, never followed.
void WritePage(const std::string& path, const UStringRef<UTF8>& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    throw FileIOError(errno);
  const auto* p = reinterpret_cast<const char*>(text.begin());
  std::size_t left = text.SizeInUnits();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      int error = n < 0 ? errno : EIO;
      close(fd);
      throw FileIOError(error);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (close(fd) != 0)
    throw FileIOError(errno);
}

template <class T, class Key>
typename std::list<std::unique_ptr<T>>::iterator FirstOf(std::list<std::unique_ptr<T>>& list,
                                                         Key key) {
  return std::find_if(list.begin(), list.end(),
                      [&](const std::unique_ptr<T>& r) { return key(*r); });
}

template <class T, class Key>
std::unique_ptr<T> TakeFirst(std::list<std::unique_ptr<T>>& list, Key key, bool destroy) {
  auto it = FirstOf(list, key);
  if (it == list.end())
    return nullptr;
  std::unique_ptr<T> record = std::move(*it);
  list.erase(it);
  if (destroy)
    record.reset();
  return record;
}

}  // namespace

MessageRequestElement::MessageRequestElement(const MessageRequest& request,
                                             const UStringRef<UTF8>& group, bool remoteFlag,
                                             const Instant& now)
    : message(request), targetGroup(group), remote(remoteFlag) {
  if (!request.timeout.IsNull())
    deadline = NullOr<Instant>(now + *request.timeout.Get());
}

bool MessageRequestElement::Expired(const Instant& now) const {
  return !deadline.IsNull() && !(now < *deadline.Get());
}

void SetProgress(UIActionProgressData& stored, const UIActionProgressData& newer) {
  stored.statusText = newer.statusText;
  stored.bytesDownloaded = newer.bytesDownloaded;
  stored.bytesToDownload = newer.bytesToDownload;
  stored.offer = newer.offer;
}

std::string UIKeptRecords::OfferPagePath(std::uint64_t offerId) const {
  return pageFolder_ + "/" + OfferPageName(offerId);
}

UIOfferData& UIKeptRecords::KeepOffer(std::unique_ptr<UIOfferData> offer) {
  std::string text = Str(offer->description.Ref());
  auto described = descriptions_.find(offer->offerId);
  const bool changed = described == descriptions_.end() || described->second != text;
  if (!pageFolder_.empty()) {
    const std::string path = OfferPagePath(offer->offerId);
    if (changed || access(path.c_str(), F_OK) != 0) {
      descriptions_.erase(offer->offerId);  // until the page is whole again
      WritePage(path, offer->description.Ref());
    }
  }
  descriptions_[offer->offerId] = std::move(text);
  offer->description = UIText();
  if (UIOfferData* kept = FindOffer(offer->offerId)) {
    // The users' answers are this side's, not the sender's.
    offer->accepted = kept->accepted;
    offer->declined = kept->declined;
    offer->taker = kept->taker;
    offer->takenThroughChildApp = kept->takenThroughChildApp;
    *kept = *offer;
    return *kept;
  }
  offers_.push_back(std::move(offer));
  return *offers_.back();
}

bool UIKeptRecords::Told(std::uint64_t offerId, std::uint32_t uiKey, const std::string& document) {
  // The page is part of what the offer says: a changed description is news too.
  auto described = descriptions_.find(offerId);
  std::string said = document;
  said += '\0';
  if (described != descriptions_.end())
    said += described->second;
  std::string& last = told_[offerId][uiKey];
  if (last == said)
    return false;
  last = std::move(said);
  return true;
}

void UIKeptRecords::ForgetTold(std::uint64_t offerId, std::uint32_t uiKey) {
  auto byUI = told_.find(offerId);
  if (byUI != told_.end())
    byUI->second.erase(uiKey);
}

void UIKeptRecords::ForgetTold(std::uint32_t uiKey) {
  for (auto& [id, byUI] : told_)
    byUI.erase(uiKey);
}

UIActionData& UIKeptRecords::KeepAction(std::unique_ptr<UIActionData> action) {
  actions_.push_back(std::move(action));
  return *actions_.back();
}

UIActionProgressData& UIKeptRecords::KeepProgress(std::unique_ptr<UIActionProgressData> p) {
  if (UIActionProgressData* stored = FindProgress(p->actionId)) {
    SetProgress(*stored, *p);
    return *stored;
  }
  // A first report with the start's members is kept as a plain progress record: only the
  // merged members are ever sent again.
  if (p->GetKind() != UIActionProgressData::kTypeId) {
    auto plain = std::make_unique<UIActionProgressData>();
    plain->actionId = p->actionId;
    plain->tryCount = p->tryCount;
    SetProgress(*plain, *p);
    p = std::move(plain);
  }
  progress_.push_back(std::move(p));
  return *progress_.back();
}

void UIKeptRecords::KeepScript(std::unique_ptr<UIActionScriptData> script) {
  scripts_.push_back(std::move(script));
}

void UIKeptRecords::KeepMessage(const UIMessageData& message, const Instant& now) {
  messages_.insert_or_assign(
      message.messageId, MessageRequestElement(ConvertMessage(message), message.targetGroup.Ref(),
                                               message.remote, now));
}

void UIKeptRecords::ForgetMessage(std::uint64_t messageId) {
  messages_.erase(messageId);
}

UIOfferData* UIKeptRecords::FindOffer(std::uint64_t id) const {
  for (const auto& o : offers_)
    if (o->offerId == id)
      return o.get();
  return nullptr;
}

UIActionData* UIKeptRecords::FindAction(std::uint64_t id) const {
  for (const auto& a : actions_)
    if (a->actionId == id)
      return a.get();
  return nullptr;
}

UIActionProgressData* UIKeptRecords::FindProgress(std::uint64_t id) const {
  for (const auto& p : progress_)
    if (p->actionId == id)
      return p.get();
  return nullptr;
}

const MessageRequestElement* UIKeptRecords::FindMessage(std::uint64_t id) const {
  auto it = messages_.find(id);
  return it == messages_.end() ? nullptr : &it->second;
}

std::unique_ptr<UIOfferData> UIKeptRecords::RemoveOffer(std::uint64_t id, bool destroy) {
  auto it = FirstOf(offers_, [&](const UIOfferData& o) { return o.offerId == id; });
  if (it != offers_.end()) {
    if (!pageFolder_.empty())
      unlink(OfferPagePath(id).c_str());  // gone already: no fault
    std::unique_ptr<UIOfferData> offer = std::move(*it);
    offers_.erase(it);
    descriptions_.erase(id);
    told_.erase(id);
    if (destroy)
      offer.reset();
    return offer;
  }
  if (destroy && TakeFirst(
                     scripts_, [&](const UIActionScriptData& s) { return s.actionId == id; },
                     false) != nullptr)
    return nullptr;
  if (history_ != nullptr)
    history_->DeleteOffer(id);
  return nullptr;
}

std::unique_ptr<UIActionData> UIKeptRecords::RemoveAction(std::uint64_t id, bool destroy) {
  return TakeFirst(
      actions_, [&](const UIActionData& a) { return a.actionId == id; }, destroy);
}

std::unique_ptr<UIActionProgressData> UIKeptRecords::RemoveProgress(std::uint64_t id,
                                                                    bool destroy) {
  return TakeFirst(
      progress_, [&](const UIActionProgressData& p) { return p.actionId == id; }, destroy);
}

void UIKeptRecords::RemoveAll(std::uint64_t id) {
  RemoveOffer(id, true);
  RemoveAction(id, true);
  RemoveProgress(id, true);
}

void UIKeptRecords::UpdateActionStateInOfferList(std::uint64_t id, const std::string& text) {
  UIOfferData* offer = FindOffer(id);
  if (text.empty() || offer == nullptr)
    return;
  std::string state = text[0] == ':' ? text : TextAfterFirstColon(text);
  const auto* begin = reinterpret_cast<const std::uint8_t*>(state.data());
  offer->actionState = UIText(UStringRef<UTF8>(begin, begin + state.size()));
}

std::vector<std::string> UIKeptRecords::CurrentDocuments(const Applies& applies,
                                                         const OfferInfo& offerInfo,
                                                         const Instant& now,
                                                         const ToldOffer& toldOffer) {
  std::vector<std::string> out;
  auto add = [&](std::vector<std::string> documents) {
    for (std::string& d : documents)
      out.push_back(std::move(d));
  };
  for (const auto& o : offers_) {
    if (!applies(o->targetGroup.Ref(), o->remote))
      continue;
    OfferUserState state = offerInfo ? offerInfo(o->offerId) : OfferUserState();
    out.push_back(Str(ConvertToXML(ConvertOffer(*o, state.newToUser, state.hidden)).Ref()));
    if (toldOffer)
      toldOffer(*o, state);
  }
  RecordConversionContext context{now, 0};
  for (const auto& s : scripts_)
    if (applies(s->targetGroup.Ref(), s->remote))
      add(ConvertRecord(*s, context));
  for (const auto& a : actions_)
    if (applies(a->targetGroup.Ref(), a->remote))
      add(ConvertRecord(*a, context));
  for (const auto& p : progress_)
    add(ConvertRecord(*p, context));
  for (auto it = messages_.begin(); it != messages_.end();) {
    if (it->second.Expired(now)) {
      it = messages_.erase(it);
      continue;
    }
    if (applies(it->second.targetGroup.Ref(), it->second.remote))
      out.push_back(Str(ConvertToXML(it->second.message).Ref()));
    ++it;
  }
  return out;
}

}  // namespace orv::agent_ui
