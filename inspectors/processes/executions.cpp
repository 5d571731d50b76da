#include "inspectors/processes/executions.h"

#include <new>
#include <utility>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/agent/pragle_context.h"
#include "inspectors/calendar/time_range.h"
#include "inspectors/system/process_table_context.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"

using namespace orv::agent_inspectors;
using namespace orv::system;
using namespace orv::calendar;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace orv::processes {

namespace {

UStringRef<UTF8> Ref(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return UStringRef<UTF8>(bytes, bytes + text.size());
}

void RefuseInsideRelevance(const InspectorPragleContext& items) {
  if (items.evaluatingRelevance == nullptr)
    throw InspectorPragleContextError();
  if (items.evaluatingRelevance())
    throw CannotEvaluateNow();
}

void RefuseInsideRelevance() {
  RefuseInsideRelevance(CurrentContextArea<InspectorPragleContext>());
}

decltype(InspectorProcessTableContext::GetAppEvent) AppEvents() {
  const InspectorProcessTableContext& table = CurrentContextArea<InspectorProcessTableContext>();
  if (table.GetAppEvent == nullptr)
    throw InspectorProcessTableContextError();
  return table.GetAppEvent;
}

// The interval between two times with its count, in the evaluation's memory: a timed
// value refers to its members.
TimedValue<integer> Interval(Instant a, Instant b, uint32_t count) {
  if (b < a)
    std::swap(a, b);
  auto* range =
      new (Allocate_Inspector_Memory(sizeof(time_range))) time_range(AsMoment(a), AsMoment(b));
  auto* number =
      new (Allocate_Inspector_Memory(sizeof(integer))) integer(static_cast<int64_t>(count));
  TimedValue<integer> value;
  value.PointTo(*range, *number);
  return value;
}

}  // namespace

execution execution_app_iterator::First(const inspector_string& key) {
  m_stream.Reset();
  return Next(key);
}

execution execution_app_iterator::Next(const inspector_string& key) {
  RefuseInsideRelevance();
  if (!AppEvents()(UStringRef<UTF8>(key.Begin(), key.End()), m_stream))
    throw NoSuchObject();
  const ExecutionEvent& event = m_stream.m_event;
  execution value;
  value.m_identity.assign(reinterpret_cast<const char*>(key.Begin()),
                          reinterpret_cast<const char*>(key.End()));
  value.m_time = event.m_time;
  value.m_type = event.m_type;
  value.m_modificationTime = event.m_modificationTime;
  value.m_path = event.m_path;
  value.m_version = event.m_version;
  return value;
}

TimedValue<integer> application_usage::First(const inspector_string& key) {
  m_stream.Reset();
  m_runningCount = 0;
  m_lastEventTime = Instant();
  m_haveEvent = false;
  return Next(key);
}

TimedValue<integer> application_usage::Next(const inspector_string& key) {
  if (const auto* items =
          dynamic_cast<const InspectorPragleContext*>(InspectorContextMaintainer::Current()))
    RefuseInsideRelevance(*items);
  auto events = AppEvents();
  const UStringRef<UTF8> ident(key.Begin(), key.End());
  for (;;) {
    if (!m_haveEvent && !events(ident, m_stream))
      throw NoSuchObject();
    m_haveEvent = false;
    const Instant t = m_stream.m_event.m_time;
    const Instant last = m_lastEventTime;
    const uint32_t count = m_runningCount;
    switch (m_stream.m_event.m_type) {
      case StartSampling:
        m_lastEventTime = t;
        m_runningCount = 0;
        break;
      case ApplicationStart:
        ++m_runningCount;
        if (t != last) {
          m_lastEventTime = t;
          return Interval(last, t, count);
        }
        break;
      case ApplicationEnd:
        if (m_runningCount > 0)
          --m_runningCount;
        if (t != last) {
          m_lastEventTime = t;
          return Interval(last, t, count);
        }
        break;
      case EndSampling:
        if (t != last) {
          m_runningCount = 0;
          m_lastEventTime = t;
          return Interval(last, t, 0);
        }
        break;
      default:
        break;
    }
  }
}

inspector_string Identity_of_execution(const execution& e) {
  return AsInspectorString(Ref(e.m_identity));
}

moment Time_of_execution(const execution& e) {
  return AsMoment(e.m_time);
}

inspector_string Type_of_execution(const execution& e) {
  switch (e.m_type) {
    case StartSampling:
      return AsInspectorString(U8("Start Sampling"));
    case ApplicationStart:
      return AsInspectorString(U8("Application Start"));
    case ApplicationEnd:
      return AsInspectorString(U8("Application End"));
    case EndSampling:
      return AsInspectorString(U8("End Sampling"));
  }
  throw NoSuchObject();
}

inspector_string Path_of_execution(const execution& e) {
  return AsInspectorString(Ref(e.m_path));
}

moment ModificationTime_of_execution(const execution& e) {
  return AsMoment(e.m_modificationTime);
}

inspector_string VersionInfo_of_execution(const execution& e) {
  return AsInspectorString(Ref(e.m_version));
}

}  // namespace orv::processes
