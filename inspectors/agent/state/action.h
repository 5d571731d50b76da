#pragma once
// The relevance type "action": one action as the action engine describes it through the
// action area (inspectors/values/inspector_action_context.h), kept as a full copy of the
// record made when the value was made. Nothing here changes an action.
//
//   action               the record; its properties only read it
//   ActionStatus         "Running", "Waiting", "Not Executed", "Failed", "Executed" or
//                        "Not Relevant", decided from the record in that order: running;
//                        pending and held; pending and never run; pending and (no group
//                        leader, or a failed group); pending; never run; a failed group;
//                        otherwise executed
//   ConstraintValue      the held code when 200 or less, else 0; SystemConstraintValue the
//                        code less 200 above 200; DownloadFailureValue the code less 213 for
//                        213 to 215; each false when the action is not held or the code is
//                        outside its range
//   ActionStateText      the one-line text form: tag and value pairs of the stored
//                        vocabulary (files/stored_vocabulary.h), ending with a lone ":";
//                        booleans "1"/"0", times in whole seconds since 1970 (the low 32
//                        bits), a zero time left out with its tag
//
// Threads: plain values; any thread.
//
// Example:
//   action a(data);
//   ActionStatus(a.Data());              // "Not Executed"
//   ActionStateText(a.Data());           // ":pending=1:id=42:...:s=Not Executed:pr=0:pl=0:"

#include <cstdint>
#include <string>

#include "base/text/ustring.h"
#include "inspectors/values/inspector_action_context.h"

class action {
 public:
  explicit action(const InspectorActionData& data) : data_(data) {}
  const InspectorActionData& Data() const { return data_; }
  static const char* TypeName() { return "action"; }

 private:
  InspectorActionData data_;
};

UStringRef<UTF8> ActionStatus(const InspectorActionData& data);
bool ConstraintValue(const InspectorActionData& data, std::uint8_t& value);
bool SystemConstraintValue(const InspectorActionData& data, std::uint8_t& value);
bool DownloadFailureValue(const InspectorActionData& data, std::uint8_t& value);
std::string ActionStateText(const InspectorActionData& data);
