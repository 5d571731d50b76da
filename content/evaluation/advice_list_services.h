#pragma once

// AdviceListServices: what the message index and the state changes of its messages ask of
// the subsystems above content evaluation (the user-interface hook, the client log, the
// action engine, the offer manager, the site map's change count). Those are built above this
// library, so the calls are declared here and the agent installs their implementation at
// start-up; until then, and in tests and tools, every call does nothing.
//
//   MessageFileClosing       a message file's messages are about to leave the index
//   RemoveAdviceIndices      the entries [first, end) left the index; later ones moved down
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

#include "content/evaluation/message_location.h"

namespace orv::registry {
class MessageFile;
}  // namespace orv::registry

namespace orv::evaluation {

class AdviceListServices {
 public:
  virtual ~AdviceListServices();
  virtual void MessageFileClosing(registry::MessageFile& /*file*/) {}
  virtual void RemoveAdviceIndices(std::uint32_t /*first*/, std::uint32_t /*end*/) {}
  virtual void ClearRelevantActionList() {}
  virtual void LocationChanged(const MessageLocation& /*location*/) {}
  virtual void LocationRelevant(MessageLocation& /*location*/, bool /*relevant*/) {}
  virtual void LogRelevant(const MessageLocation& /*location*/, bool /*relevant*/, bool /*plain*/,
                           RelevanceReason /*reason*/) {}
  virtual void LogUserRead(const MessageLocation& /*location*/, bool /*read*/) {}
  virtual void LogDelete(const MessageLocation& /*location*/, bool /*deleted*/) {}
  virtual void AddRelevantAction(MessageLocation& /*location*/, std::uint32_t /*index*/,
                                 bool /*relevanceChanged*/) {}
  virtual void PurgeActivationConstraintOptimization(std::uint32_t /*index*/) {}
  virtual void AddOffer(MessageLocation& /*location*/, std::uint32_t /*index*/,
                        bool /*relevanceChanged*/) {}

  virtual bool GetStopRequest() const { return false; }

  static AdviceListServices& The();
  static void Install(AdviceListServices* services);
};

}  // namespace orv::evaluation
