#pragma once

// The conversion of the main thread's UI records into the documents the UI processes read:
// each record kind that reaches a UI becomes its "ClientToUI" document (ui/messages'
// records, ConvertToXML), field by field.
//
//   ConvertOffer            an offer record for one user ("OfferAvailable"; the announce and
//                           hidden flags are that user's)
//   ConvertMessage          a message record ("MessageRequest"; no "Timeout" for 0 s)
//   ConvertProgress         a stored progress record ("ProgressNotification": id, offer
//                           flag, status only)
//   ConvertStartProgress    the first report of an action, with its descriptive members
//   ProgressStatus          the "Status" of a progress report: the state text after its
//                           first colon (and one space after it), the download figures
//   ConvertPage             a page record ("PageAvailable") with its dashboard file name
//   ConvertRecord           every other kind: the documents of one record, in sending
//                           order (none for the kinds that never reach a UI)
//   GetRestartCmdString     "Restart", "Shutdown", "None" for a post-action command type
//   OfferPageName           "_offer{id}.html"
//   ShouldSendToClient      whether a UI cache file goes to a new UI process
//
// Times: the deadline of an action request and the times of a progress report are local
// times; the quiet-mode bounds are GMT times.
//
// Failures: a record whose class does not match its kind raises DynamicCastFailed; the
// writers raise nothing of their own.
//
// Threads: plain functions of their arguments.
//
// Example:
//   RecordConversionContext context{Instant::Now(), /*trayMode=*/3};
//   for (const std::string& document : ConvertRecord(*record, context))
//     SendToAll(document);

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "ui/agent/page_relevance.h"  // the built-in tabs
#include "ui/agent/ui_data.h"
#include "ui/messages/ui_messages.h"

namespace orv::agent_ui {

const char* GetRestartCmdString(std::uint32_t commandType);
std::string OfferPageName(std::uint64_t offerId);
bool ShouldSendToClient(const std::string& fileName);

// The text after the first ":" and one space directly after it; empty without a ":".
std::string TextAfterFirstColon(const std::string& text);

messages::UIActionStatus ProgressStatus(const UIActionProgressData& progress);
messages::ProgressNotification ConvertProgress(const UIActionProgressData& progress);
messages::ProgressNotification ConvertStartProgress(
    const UIActionStartActionProgressData& progress);
messages::OfferNotification ConvertOffer(const UIOfferData& offer, bool newToUser, bool hidden);
messages::MessageRequest ConvertMessage(const UIMessageData& message);
messages::PageAvailable ConvertPage(const UIPageAvailableData& page);
messages::QuietModeStart ConvertQuietModeStart(const UIStartQuietModeData& quiet);

struct RecordConversionContext {
  base::Instant now;           // for the relative deadline of an action request
  std::uint32_t trayMode = 0;  // the tray mode the manager holds
};

// The documents of one record of the kinds 1, 3 to 7, 11, 12, 14, 17, 18, 27 to 34 and 36
// to 40; the others (offers, which differ per user, the listener's configuration, the
// kinds that travel to the agent) give none. A progress record (6) is converted as it is:
// the caller passes its stored record after merging the new one into it.
std::vector<std::string> ConvertRecord(const control::UIData& record,
                                       const RecordConversionContext& context);

}  // namespace orv::agent_ui
