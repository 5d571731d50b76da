#pragma once

// AdviceListServices: what the message index and the state changes of its messages ask of
// the subsystems above content evaluation (the user-interface hook, the client log, the
// action engine, the offer manager, the site map's change count). Those are built above this
// library, so the calls are declared here, each pure, and the agent installs its
// implementation at start-up; tests install the recorder of
// testing/content/advice_list_test_fixture.h. Until something is installed (and after
// Install(nullptr)) nobody hears of the changes and nothing asks the index to stop.
//
//   MessageFileClosing       a message file's messages are about to leave the index
//   RemoveAdviceIndices      the entries [first, end) left the index; later ones moved down
//   RemoveAdviceRanges       the same at once for several ranges [first, end), ascending and
//                            apart, each in the positions before any of them left
//   ClearRelevantActionList  the index is destroyed: the action engine forgets its actions
//   LocationChanged          an entry's display state changed (read, unread)
//   LocationRelevant         a leaf or group leader changed relevance (after the index has
//                            marked it for the next report): the action engine hears of it
//                            and the site map counts the change
//   LogRelevant              one client-log line for that change: plain says the message is
//                            plain content (its end is logged as fixed); reason selects the
//                            wording
//   LogUserRead, LogDelete   client-log lines for read/unread and trash/restore
//   AddRelevantAction        the action engine takes up a complete relevant action
//   PurgeActivationConstraintOptimization   the action engine forgets what it concluded of
//                            a group's activation
//   AddOffer                 the offer manager takes up an offer
//   GetStopRequest           whether the agent is stopping (a file read gives up early)
//
// Install replaces the services (null restores the defaults); the object must outlive its
// use. Main thread only.

#include <cstdint>
#include <utility>
#include <vector>

#include "content/evaluation/message_location.h"

namespace orv::registry {
class MessageFile;
}  // namespace orv::registry

namespace orv::evaluation {

class AdviceListServices {
 public:
  virtual ~AdviceListServices();
  virtual void MessageFileClosing(registry::MessageFile& file) = 0;
  virtual void RemoveAdviceIndices(std::uint32_t first, std::uint32_t end) = 0;
  virtual void RemoveAdviceRanges(
      const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) = 0;
  virtual void ClearRelevantActionList() = 0;
  virtual void LocationChanged(const MessageLocation& location) = 0;
  virtual void LocationRelevant(MessageLocation& location, bool relevant) = 0;
  virtual void LogRelevant(const MessageLocation& location, bool relevant, bool plain,
                           RelevanceReason reason) = 0;
  virtual void LogUserRead(const MessageLocation& location, bool read) = 0;
  virtual void LogDelete(const MessageLocation& location, bool deleted) = 0;
  virtual void AddRelevantAction(MessageLocation& location, std::uint32_t index,
                                 bool relevanceChanged) = 0;
  virtual void PurgeActivationConstraintOptimization(std::uint32_t index) = 0;
  virtual void AddOffer(MessageLocation& location, std::uint32_t index, bool relevanceChanged) = 0;

  virtual bool GetStopRequest() const = 0;

  static AdviceListServices& The();
  static void Install(AdviceListServices* services);
};

}  // namespace orv::evaluation
