#pragma once

// UI records: the heap objects that the agent's main thread and the UI I/O manager thread
// hand each other through the record queues (UIDataQueue, runtime/control/control_commands.h).
// Every record is of a class derived from UIData (declared there, with the three records
// the control manager reads or sends: UIListenerConfigurationData 20, UIControlCommandData
// 21, UILogData 22); its kind (GetKind, the type id) says which class it is, and a receiver
// selects the class by a switch over the kind and takes it with DynamicCast, which tests
// the class first.
//
// Ownership: a record is held by exactly one std::unique_ptr at a time: its creator, then
// a queue, then its receiver, which deletes it or hands it on. Records carry no locks; one
// thread uses a record at a time.
//
// Directions (the id table): to the UI (offers, action requests, messages, progress,
// removals, quiet and power-save modes, UI settings); to the agent (users' answers, remind
// choices, UI errors, logins and logouts, activity, constraint changes); to the control
// manager (commands and log lines of the notification listener). Id 2 belongs to no class.
//
// Construction: every class sets its id in its constructor. The small records take their
// fields in order; the two large ones (UIOfferData, UIActionData) are built empty and
// filled member by member, as their makers fill them from an action.
//
// DynamicCast(target, source): when the record in `source` is a T (or a class derived from
// it: id 7 is also a UIActionProgressData, id 23 also a UIUserLoginData), `target` takes
// it (deleting what it held before) and `source` is left empty; otherwise DynamicCastFailed
// is raised and both keep what they held, so the record is never lost.
//
// Example:
//   std::unique_ptr<UIData> record = std::make_unique<UIRemoveActionData>(42);
//   switch (record->GetKind()) {
//     case UIRemoveActionData::kTypeId: {
//       std::unique_ptr<UIRemoveActionData> removal;
//       DynamicCast(removal, record);   // record is empty now
//       Withdraw(removal->actionId);
//     }
//   }

#include <cstdint>
#include <memory>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "runtime/control/control_commands.h"
#include "ui/agent/io_channel.h"

namespace orv::agent_ui {

using UIText = base::CopiedUString<base::UTF8>;

class DynamicCastFailed : public base::DebuggableException {};

template <class T>
void DynamicCast(std::unique_ptr<T>& target, std::unique_ptr<control::UIData>& source) {
  T* cast = dynamic_cast<T*>(source.get());
  if (cast == nullptr)
    throw DynamicCastFailed();
  source.release();
  if (target.get() != cast)
    target.reset(cast);
}

// Declares a record class with a fixed id; the body lists its fields.
// The post-action command types the records carry (postActionCommandType,
// includedCommandType, postActionBehaviour): the command numbers of the action script's
// restart and shutdown, 0 for none.
inline constexpr std::uint32_t kUIRestartCommand = 28;
inline constexpr std::uint32_t kUIShutdownCommand = 29;

#define ORV_UI_RECORD(Name, Id)                  \
  class Name : public control::UIData {          \
   public:                                       \
    static constexpr std::uint32_t kTypeId = Id; \
    std::uint32_t GetKind() const override { return kTypeId; }

// ---- to the UI, and back to the agent with the user's answer ----

ORV_UI_RECORD(UIOfferData, 0)
UIOfferData() = default;
std::uint64_t offerId = 0;
UIText title;
UIText category;
UIText description;
UIText targetGroup;
UIText metadata;
UIText taker;
UIText subActionIds;
UIText correlationTag;
UIText actionState;
std::int32_t postActionBehaviour = 0;
base::Instant issueDate;
bool group = false;
std::uint32_t subActionCount = 0;
bool declined = false;
bool accepted = false;
bool remote = false;
bool takenThroughChildApp = false;
bool announce = false;
bool relevant = false;
bool beenAccepted = false;
};

ORV_UI_RECORD(UIActionData, 1)
UIActionData() = default;
bool cancelled = false;
bool accepted = false;
bool notShown = false;
bool engineFlag = false;
bool forceRun = false;
bool cancellable = false;
bool previewWanted = false;
bool requestSave = false;
bool remote = false;
bool needsUser = false;
bool userInterfaceWanted = false;
bool groupFilter = false;
bool cannedStrings = false;
std::uint32_t forceValue = 0;
std::uint32_t relativeDeadline = 0;
base::TimeObject deadline{};  // the default value: unset
std::uint64_t actionId = 0;
std::uint8_t constraintCode = 0;
UIText title;
UIText shortDescription;
UIText preActionMessage;
UIText preview;
UIText targetGroup;
UIText taker;
UIText sourceActionTitle;
UIText metadata;
std::uint32_t postActionCommandType = 0;
std::uint32_t includedCommandType = 0;
}
;

// ---- to the UI ----

ORV_UI_RECORD(UIRemoveAllData, 3)
explicit UIRemoveAllData(std::uint64_t id) : actionId(id) {}
std::uint64_t actionId;
}
;

ORV_UI_RECORD(UIMessageData, 4)
UIMessageData(std::uint64_t id, base::UStringRef<base::UTF8> titleText,
              base::UStringRef<base::UTF8> messageText, base::UStringRef<base::UTF8> group,
              base::UStringRef<base::UTF8> state, std::uint32_t timeout, bool isCompletion,
              bool isRemote)
    : messageId(id),
      title(titleText),
      message(messageText),
      targetGroup(group),
      actionState(state),
      timeoutSeconds(timeout),
      completion(isCompletion),
      remote(isRemote) {}
std::uint64_t messageId;
UIText title;
UIText message;
UIText targetGroup;
UIText actionState;
std::uint32_t timeoutSeconds;
bool completion;
bool remote;
}
;

ORV_UI_RECORD(UIRemoveMessageData, 5)
explicit UIRemoveMessageData(std::uint64_t id) : messageId(id) {}
std::uint64_t messageId;
}
;

class UIActionProgressData : public orv::control::UIData {
 public:
  static constexpr std::uint32_t kTypeId = 6;
  std::uint32_t GetKind() const override { return kTypeId; }
  std::uint64_t actionId = 0;
  std::uint16_t tryCount = 0;
  std::uint16_t reserved = 0;  // always 0
  std::string statusText;      // owned bytes
  std::uint32_t bytesDownloaded = 0;
  std::uint32_t bytesToDownload = 0;  // 0: no download figures
  bool offer = false;
};

class UIActionStartActionProgressData : public UIActionProgressData {
 public:
  static constexpr std::uint32_t kTypeId = 7;
  std::uint32_t GetKind() const override { return kTypeId; }
  UIText issuer;
  base::Instant issued;
  base::Instant lastChange;
  UIText name;
  UIText subActionIds;
  bool trivial = false;
  bool userInterface = false;
  bool group = false;
};

ORV_UI_RECORD(UIRemoveOfferData, 11)
UIRemoveOfferData(std::uint64_t id, bool wasDeleted) : offerId(id), deleted(wasDeleted) {}
std::uint64_t offerId;
bool deleted;
}
;

ORV_UI_RECORD(UIRemoveActionData, 12)
explicit UIRemoveActionData(std::uint64_t id) : actionId(id) {}
std::uint64_t actionId;
}
;

ORV_UI_RECORD(UIPageAvailableData, 14)
UIPageAvailableData(base::UStringRef<base::UTF8> pageText, base::UStringRef<base::UTF8> tab,
                    std::uint32_t target)
    : page(pageText), tabId(tab), targetChannelId(target) {}
UIText page;
UIText tabId;
std::uint32_t targetChannelId;
}
;

ORV_UI_RECORD(UIStartQuietModeData, 17)
UIStartQuietModeData(base::Instant from, base::Instant to) : start(from), end(to) {}
base::Instant start;
base::Instant end;
}
;

ORV_UI_RECORD(UIEndQuietModeData, 18)
}
;

ORV_UI_RECORD(UIUpdatePowerHistoryIdleThreshold, 27)
explicit UIUpdatePowerHistoryIdleThreshold(base::TimeInterval t) : idleThreshold(t) {}
base::TimeInterval idleThreshold;
}
;

ORV_UI_RECORD(UIPowerHistoryEnable, 28)
explicit UIPowerHistoryEnable(bool on) : enabled(on) {}
bool enabled;
}
;

ORV_UI_RECORD(UIMainDialogEnable, 29)
explicit UIMainDialogEnable(bool on) : enabled(on) {}
bool enabled;
}
;

ORV_UI_RECORD(UITrayModeMessage, 30)
explicit UITrayModeMessage(std::uint32_t mode) : trayMode(mode) {}
std::uint32_t trayMode;
}
;

ORV_UI_RECORD(UIBalloonModeMessage, 31)
explicit UIBalloonModeMessage(std::uint32_t mode) : balloonMode(mode) {}
std::uint32_t balloonMode;
}
;

ORV_UI_RECORD(UIStartDeepPowerSaveModeData, 32)
}
;

ORV_UI_RECORD(UIStartLightPowerSaveModeData, 33)
}
;

ORV_UI_RECORD(UIStartNormalPowerSaveModeData, 34)
}
;

ORV_UI_RECORD(UIActionRunningTray, 36)
explicit UIActionRunningTray(bool on) : enabled(on) {}
bool enabled;
}
;

ORV_UI_RECORD(UIActionRunningTopmost, 37)
explicit UIActionRunningTopmost(bool on) : enabled(on) {}
bool enabled;
}
;

ORV_UI_RECORD(UIStartingDownload, 38)
explicit UIStartingDownload(std::uint64_t id) : actionId(id) {}
std::uint64_t actionId;
}
;

ORV_UI_RECORD(UIActionScriptData, 39)
UIActionScriptData(std::uint64_t id, base::UStringRef<base::UTF8> type,
                   base::UStringRef<base::UTF8> body, base::UStringRef<base::UTF8> group,
                   bool isRemote)
    : actionId(id), scriptType(type), scriptBody(body), targetGroup(group), remote(isRemote) {}
std::uint64_t actionId;
UIText scriptType;
UIText scriptBody;
UIText targetGroup;
bool remote;
}
;

ORV_UI_RECORD(UIOfferRelevanceChangeData, 40)
UIOfferRelevanceChangeData(std::uint64_t id, bool isRelevant, base::UStringRef<base::UTF8> group,
                           bool isRemote)
    : offerId(id), relevant(isRelevant), targetGroup(group), remote(isRemote) {}
std::uint64_t offerId;
bool relevant;
UIText targetGroup;
bool remote;
}
;

// ---- to the agent ----

ORV_UI_RECORD(UIRemindTimeData, 8)
explicit UIRemindTimeData(const base::TimeObject& t) : remindTime(t) {}
base::TimeObject remindTime;
}
;

ORV_UI_RECORD(UIRemindIntervalData, 9)
explicit UIRemindIntervalData(base::TimeInterval t) : remindInterval(t) {}
base::TimeInterval remindInterval;
}
;

ORV_UI_RECORD(UISetRunAtTimeData, 10)
UISetRunAtTimeData(const base::TimeObject& t, std::uint64_t id) : runAtTime(t), actionId(id) {}
base::TimeObject runAtTime;
std::uint64_t actionId;
}
;

ORV_UI_RECORD(UILoadRequestData, 13)
UILoadRequestData(base::UStringRef<base::UTF8> linkText, base::UStringRef<base::UTF8> tab,
                  std::uint32_t ordinal)
    : link(linkText), tabId(tab), processOrdinal(ordinal) {}
UIText link;
UIText tabId;
std::uint32_t processOrdinal;
}
;

ORV_UI_RECORD(UIUserLogoutData, 15)
}
;

class UIUserLoginData : public orv::control::UIData {
 public:
  static constexpr std::uint32_t kTypeId = 16;
  std::uint32_t GetKind() const override { return kTypeId; }
  UIUserLoginData(const IOChannelStatus& status, base::UStringRef<base::UTF8> user)
      : channelStatus(status), userName(user) {}
  IOChannelStatus channelStatus;
  UIText userName;
};

ORV_UI_RECORD(UIErrorMessageData, 19)
UIErrorMessageData(std::int32_t code, base::UStringRef<base::UTF8> text)
    : errorCode(code), errorText(text) {}
std::int32_t errorCode;
UIText errorText;
}
;

// The kill reason (all zero when the user's login went away) and the user.
class UISessionErrorData : public UIUserLoginData {
 public:
  static constexpr std::uint32_t kTypeId = 23;
  std::uint32_t GetKind() const override { return kTypeId; }
  UISessionErrorData(const IOChannelStatus& status, base::UStringRef<base::UTF8> user)
      : UIUserLoginData(status, user) {}
};

ORV_UI_RECORD(UIActivityTracking, 24)
UIActivityTracking(std::int64_t time, std::uint32_t type, std::uint32_t channel)
    : eventTime(time), eventType(type), channelId(channel) {}
std::int64_t eventTime;
std::uint32_t eventType;
std::uint32_t channelId;
}
;

ORV_UI_RECORD(UIActivityTrackingLogOff, 25)
explicit UIActivityTrackingLogOff(std::uint32_t channel) : channelId(channel) {}
std::uint32_t channelId;
}
;

ORV_UI_RECORD(UIActivityTrackingLogOn, 26)
explicit UIActivityTrackingLogOn(std::uint32_t channel) : channelId(channel) {}
std::uint32_t channelId;
}
;

ORV_UI_RECORD(UIChangeActionConstraintData, 35)
static constexpr std::uint8_t kUserCanBeAsked = 217;
static constexpr std::uint8_t kNoUserToAsk = 4;
UIChangeActionConstraintData(std::uint64_t id, std::uint8_t code, std::uint32_t commandType)
    : actionId(id), constraintCode(code), postActionCommandType(commandType) {}
std::uint64_t actionId;
std::uint8_t constraintCode;
std::uint32_t postActionCommandType;
}
;

ORV_UI_RECORD(UIActionRetryData, 41)
UIActionRetryData(std::uint64_t id, base::UStringRef<base::UTF8> user)
    : offerId(id), userName(user) {}
std::uint64_t offerId;
UIText userName;
}
;

#undef ORV_UI_RECORD

}  // namespace orv::agent_ui
