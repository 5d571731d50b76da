#include "ui/agent/ui_record_conversion.h"

#include "ui/agent/io_man.h"
#include "ui/messages/initialization_info.h"

using namespace orv::messages;
using namespace orv::control;
using namespace orv::base;
using namespace orv::files;

namespace orv::agent_ui {

namespace {

std::string Str(const UStringRef<UTF8>& s) {
  return std::string(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
}

UStringRef<UTF8> View(const std::string& s) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(begin, begin + s.size());
}

template <class T>
const T& As(const UIData& record) {
  const T* cast = dynamic_cast<const T*>(&record);
  if (cast == nullptr)
    throw DynamicCastFailed();
  return *cast;
}

template <class Message>
std::string Document(const Message& message) {
  return Str(ConvertToXML(message).Ref());
}

bool IsUnset(const TimeObject& t) {
  return t.zone.offsetSeconds == 0 && Instant(t) == Instant::Jan_1_1970_GMT();
}

}  // namespace

const char* GetRestartCmdString(std::uint32_t commandType) {
  if (commandType == kUIRestartCommand)
    return "Restart";
  if (commandType == kUIShutdownCommand)
    return "Shutdown";
  return "None";
}

std::string OfferPageName(std::uint64_t offerId) {
  return "_offer" + std::to_string(offerId) + ".html";
}

bool ShouldSendToClient(const std::string& fileName) {
  static const std::string kSuffix = ".html";
  bool special = !fileName.empty() && fileName[0] == '_' && fileName.size() >= kSuffix.size() &&
                 fileName.compare(fileName.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
  if (!special)
    return true;
  return fileName == "_noselection.html" || fileName == Str(StandardDashboardFileName()) ||
         fileName == Str(TechnicianDashboardFileName());
}

std::string TextAfterFirstColon(const std::string& text) {
  std::size_t colon = text.find(':');
  if (colon == std::string::npos)
    return std::string();
  std::size_t from = colon + 1;
  if (from < text.size() && text[from] == ' ')
    ++from;
  return text.substr(from);
}

UIActionStatus ProgressStatus(const UIActionProgressData& progress) {
  UIActionStatus status;
  if (!progress.statusText.empty())
    status.actionStateString = NullOr<std::string>(TextAfterFirstColon(progress.statusText));
  if (progress.bytesToDownload != 0)
    status.SetDownloadStatus(progress.bytesDownloaded, progress.bytesToDownload);
  return status;
}

ProgressNotification ConvertProgress(const UIActionProgressData& progress) {
  return ProgressNotification(ProgressID{progress.actionId, progress.tryCount}, progress.offer,
                              ProgressStatus(progress));
}

ProgressNotification ConvertStartProgress(const UIActionStartActionProgressData& p) {
  const TimeZone local = TimeZone::Local();
  return ProgressNotification(
      ProgressID{p.actionId, p.tryCount}, p.offer, ProgressStatus(p), NullOr<UIText>(p.issuer),
      NullOr<TimeObject>(TimeObject(p.issued, local)),
      NullOr<TimeObject>(TimeObject(p.lastChange, local)), NullOr<UIText>(p.name),
      NullOr<bool>(p.trivial), NullOr<bool>(!p.userInterface), NullOr<bool>(p.group),
      NullOr<UIText>(), NullOr<UIText>(p.subActionIds), NullOr<UIText>(UIText()));
}

OfferNotification ConvertOffer(const UIOfferData& o, bool newToUser, bool hidden) {
  OfferNotification n;
  n.id = o.offerId;
  n.title = o.title;
  n.category = o.category;
  n.announce = o.announce && newToUser;
  n.hidden = hidden;
  n.isGroup = o.group;
  n.relevant = o.relevant;
  n.beenAccepted = o.beenAccepted;
  n.subactionCount = o.subActionCount;
  n.subactionIds = o.subActionIds;
  n.postActionBehavior =
      UIText(View(GetRestartCmdString(static_cast<std::uint32_t>(o.postActionBehaviour))));
  n.metaData = o.metadata;
  n.correlationTag = o.correlationTag;
  n.actionStateString = o.actionState;
  n.actionIssueDate = o.issueDate;
  return n;
}

MessageRequest ConvertMessage(const UIMessageData& m) {
  MessageRequest r;
  r.title = m.title;
  r.message = m.message;
  r.actionState = m.actionState;
  r.isCompletionMessage = m.completion;
  if (m.timeoutSeconds != 0)
    r.timeout = NullOr<TimeInterval>(TimeInterval::Second() * std::int64_t(m.timeoutSeconds));
  r.id = m.messageId;
  return r;
}

PageAvailable ConvertPage(const UIPageAvailableData& page) {
  UStringRef<UTF8> tab = page.tabId.Ref();
  FileName name(tab == TechnicianDashboardTabID().Ref() ? TechnicianDashboardFileName()
                                                        : StandardDashboardFileName());
  FileName subFolder = IsExtendedTab(tab) ? FileName(tab) : FileName();
  return PageAvailable(page.page.Ref(), name, subFolder);
}

QuietModeStart ConvertQuietModeStart(const UIStartQuietModeData& quiet) {
  QuietModeStart q;
  q.startTime = TimeObject(quiet.start, TimeZone());
  q.endTime = TimeObject(quiet.end, TimeZone());
  return q;
}

std::vector<std::string> ConvertRecord(const UIData& record,
                                       const RecordConversionContext& context) {
  std::vector<std::string> out;
  switch (record.GetKind()) {
    case UIActionData::kTypeId: {
      const auto& a = As<UIActionData>(record);
      TimeObject deadline = a.deadline;
      if (IsUnset(deadline))
        deadline =
            TimeObject(context.now + TimeInterval::Second() * std::int64_t(a.relativeDeadline),
                       TimeZone::Local());
      out.push_back(Document(ConvertActionRequest(a, deadline)));
      break;
    }
    case UIRemoveAllData::kTypeId:
      out.push_back(
          Document(RemoveRequest(RemoveRequest::All, As<UIRemoveAllData>(record).actionId, true)));
      break;
    case UIMessageData::kTypeId:
      out.push_back(Document(ConvertMessage(As<UIMessageData>(record))));
      break;
    case UIRemoveMessageData::kTypeId:
      out.push_back(Document(
          RemoveRequest(RemoveRequest::Message, As<UIRemoveMessageData>(record).messageId, false)));
      break;
    case UIActionProgressData::kTypeId:
      out.push_back(Document(ConvertProgress(As<UIActionProgressData>(record))));
      break;
    case UIActionStartActionProgressData::kTypeId:
      out.push_back(Document(ConvertStartProgress(As<UIActionStartActionProgressData>(record))));
      break;
    case UIRemoveOfferData::kTypeId: {
      const auto& r = As<UIRemoveOfferData>(record);
      out.push_back(Document(RemoveRequest(RemoveRequest::Offer, r.offerId, r.deleted)));
      break;
    }
    case UIRemoveActionData::kTypeId:
      out.push_back(Document(
          RemoveRequest(RemoveRequest::Action, As<UIRemoveActionData>(record).actionId, false)));
      break;
    case UIPageAvailableData::kTypeId:
      out.push_back(Document(ConvertPage(As<UIPageAvailableData>(record))));
      break;
    case UIStartQuietModeData::kTypeId:
      out.push_back(Document(ConvertQuietModeStart(As<UIStartQuietModeData>(record))));
      break;
    case UIEndQuietModeData::kTypeId:
      out.push_back(Document(QuietModeEnd()));
      break;
    case UIUpdatePowerHistoryIdleThreshold::kTypeId: {
      UpdatePowerHistoryIdleThreshold m;
      m.threshold = As<UIUpdatePowerHistoryIdleThreshold>(record).idleThreshold;
      out.push_back(Document(m));
      break;
    }
    case UIPowerHistoryEnable::kTypeId: {
      PowerHistoryEnable m;
      m.enabled = As<UIPowerHistoryEnable>(record).enabled;
      out.push_back(Document(m));
      break;
    }
    case UIMainDialogEnable::kTypeId: {
      MainDialogEnable m;
      m.enabled = As<UIMainDialogEnable>(record).enabled;
      out.push_back(Document(m));
      if (m.enabled && context.trayMode != 2) {
        TrayModeMessage tray;
        tray.mode = context.trayMode;
        out.push_back(Document(tray));
      }
      break;
    }
    case UITrayModeMessage::kTypeId: {
      TrayModeMessage m;
      m.mode = As<UITrayModeMessage>(record).trayMode;
      out.push_back(Document(m));
      break;
    }
    case UIBalloonModeMessage::kTypeId: {
      BalloonModeMessage m;
      m.mode = As<UIBalloonModeMessage>(record).balloonMode;
      out.push_back(Document(m));
      break;
    }
    case UIStartDeepPowerSaveModeData::kTypeId:
    case UIStartLightPowerSaveModeData::kTypeId:
      out.push_back(Document(PowerSaveModeStart()));
      break;
    case UIStartNormalPowerSaveModeData::kTypeId:
      out.push_back(Document(PowerSaveModeEnd()));
      break;
    case UIActionRunningTray::kTypeId: {
      ActionRunningTray m;
      m.enabled = As<UIActionRunningTray>(record).enabled;
      out.push_back(Document(m));
      break;
    }
    case UIActionRunningTopmost::kTypeId: {
      ActionRunningTopmost m;
      m.enabled = As<UIActionRunningTopmost>(record).enabled;
      out.push_back(Document(m));
      break;
    }
    case UIStartingDownload::kTypeId: {
      StartingDownload m;
      m.id = As<UIStartingDownload>(record).actionId;
      out.push_back(Document(m));
      break;
    }
    case UIActionScriptData::kTypeId: {
      const auto& s = As<UIActionScriptData>(record);
      out.push_back(Document(ActionScript(s.actionId, s.scriptType.Ref(), s.scriptBody.Ref())));
      break;
    }
    case UIOfferRelevanceChangeData::kTypeId: {
      const auto& r = As<UIOfferRelevanceChangeData>(record);
      out.push_back(Document(OfferRelevanceChange(r.offerId, r.relevant)));
      break;
    }
    default:
      break;
  }
  return out;
}

}  // namespace orv::agent_ui
