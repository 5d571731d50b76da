#pragma once
// InspectorActionContext: the context area through which inspectors learn about the action
// that is running, when the evaluation belongs to one. The action engine implements it;
// inspectors reach it with CurrentContextArea<InspectorActionContext>() or a dynamic_cast
// of the current context.
//
//   InspectorActionData          what an action tells the inspectors: only whether the
//                                running command substitutes relevance into text that it
//                                writes to a file
//   Operations()                 a table of two entries, each filling the record and telling
//                                whether there is such an action: the active action, then
//                                the current one. An entry may be missing (null).
//   InspectorActionContextError  an inspector needs an entry that is missing
//
// Threads: the area belongs to the evaluating thread's context; the entries are called on
// that thread only.

#include "base/errors/debuggable_exception.h"
#include "relevance/engine/inspector_context.h"

struct InspectorActionData {
  bool substitutesIntoWrittenFile = false;
};

class InspectorActionContext {
 public:
  using ActionDataFunction = bool (*)(const InspectorActionContext& area,
                                      InspectorActionData& data);
  struct Table {
    ActionDataFunction activeAction = nullptr;
    ActionDataFunction currentAction = nullptr;
  };

  virtual ~InspectorActionContext() = default;
  virtual const Table& Operations() const = 0;
};

class InspectorActionContextError : public DebuggableException {};
