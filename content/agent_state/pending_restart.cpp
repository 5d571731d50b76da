/*
 * Forwards each question about pending restarts to the area of the current context and converts
 * the answer to a relevance value. The area is looked up anew on each call, so the iterator keeps
 * nothing but a number between steps.
 */
#include "content/agent_state/pending_restart.h"

#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"

using namespace orv::agent_inspectors;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::agent_state {

namespace {

const PendingRestartInspectorContext& Area() {
  return CurrentContextArea<PendingRestartInspectorContext>();
}

UStringRef<UTF8> Utf8(const inspector_string& s) {
  return UStringRef<UTF8>(s.Begin(), s.End());
}

}  // namespace

boolean PendingRestart() {
  return boolean(Area().IsAnyRestartPending());
}

boolean NamedPendingRestart(const inspector_string& name) {
  return boolean(Area().IsRestartPending(Utf8(name)));
}

inspector_string pending_restart_name_iterator::First() {
  index_ = 0;
  return Next();
}

// There is no end test here: the walk stops when GetPendingRestartName throws for an index past
// the last name.
inspector_string pending_restart_name_iterator::Next() {
  const PendingRestartInspectorContext& area = Area();
  const std::uint32_t at = index_++;
  // Holds the text while AsInspectorString reads it through Ref.
  AutoUString<UTF8> name = area.GetPendingRestartName(at);
  return AsInspectorString(name.Ref());
}

}  // namespace orv::agent_state
