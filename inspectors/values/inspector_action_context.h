#pragma once
// InspectorActionContext: the context area through which inspectors learn about the action
// that is running, when the evaluation belongs to one. The action engine implements it;
// inspectors reach it with CurrentContextArea<InspectorActionContext>() or a dynamic_cast
// of the current context.
//
//   InspectorActionData          what an action tells the inspectors: whether the running
//                                command substitutes relevance into text that it writes to
//                                a file, and the action's state (filled by the engine)
//   Operations()                 a table of entries, each filling the record and telling
//                                whether there is such an action: the active action, the
//                                current one, then the one with a given id (which may call
//                                the interruption callback while it searches). An entry may
//                                be missing (null).
//   findParameter                a record's lookup of a named parameter of the action with
//                                the given id: the running action's table when that action
//                                runs, the table being prepared when it is being prepared,
//                                else false (another action's parameters are never answered
//                                for it); null: no parameters
//   InspectorActionContextError  an inspector needs an entry that is missing
//
// Threads: the area belongs to the evaluating thread's context; the entries are called on
// that thread only.

#include <cstdint>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "relevance/engine/inspector_context.h"

namespace orv::values {

struct InspectorActionData {
  bool substitutesIntoWrittenFile = false;

  // The action's state as the engine reads it from the message's notation.
  bool pending = false;  // relevant
  std::uint64_t id = 0;
  std::uint32_t adviceIndex = 0;
  base::Instant dateTrue;
  base::Instant dateFalse;
  bool multiActionGroup = false;
  bool groupLeader = false;
  bool offer = false;
  bool pendingRestart = false;
  bool pendingLogin = false;
  bool constrained = false;
  bool offerAccepted = false;
  std::uint8_t constraint = 0;
  std::uint8_t constraintDetail = 0;
  std::uint16_t firstActiveCount = 0;  // runs
  std::uint16_t activeCount = 0;       // tries
  std::uint16_t activeLineNumber = 0;
  base::Instant activeStartTime;
  std::uint16_t lastActiveLineNumber = 0;
  base::Instant lastActiveTime;
  base::Instant lastChangeTime;
  bool waitingForDownloads = false;
  std::uint64_t subActionId = 0;
  std::int32_t subActionOrdinal = -1;
  bool active = false;
  std::uint64_t originId = 0;
  std::int32_t exitCode = 0;
  bool exitCodeValid = false;
  bool groupFailed = false;
  // The value view refers to the parameter table's storage.
  bool (*findParameter)(std::uint64_t actionId, base::UStringRef<base::UTF8> name,
                        base::UStringRef<base::UTF8>& value) = nullptr;
};

class InspectorActionContext {
 public:
  using ActionDataFunction = bool (*)(const InspectorActionContext& area,
                                      InspectorActionData& data);
  // The action with a content id; callback (may be null) is called now and then while a
  // long search goes on, so that the caller can yield.
  using ActionDataByIdFunction = bool (*)(const InspectorActionContext& area, std::uint64_t id,
                                          InspectorActionData& data, void (*callback)());
  struct Table {
    ActionDataFunction activeAction = nullptr;
    ActionDataFunction currentAction = nullptr;
    ActionDataByIdFunction actionById = nullptr;
  };

  virtual ~InspectorActionContext() = default;
  virtual const Table& Operations() const = 0;
};

class InspectorActionContextError : public base::DebuggableException {};

}  // namespace orv::values
