#include "inspectors/processes/executions.h"

#include "base/errors/no_such_object.h"
#include "inspectors/agent/pragle_context.h"
#include "inspectors/system/process_table_context.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"

namespace {

UStringRef<UTF8> Ref(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return UStringRef<UTF8>(bytes, bytes + text.size());
}

void RefuseInsideRelevance() {
  const InspectorPragleContext& items = CurrentContextArea<InspectorPragleContext>();
  if (items.evaluatingRelevance == nullptr)
    throw InspectorPragleContextError();
  if (items.evaluatingRelevance())
    throw CannotEvaluateNow();
}

}  // namespace

execution execution_app_iterator::First(const inspector_string& key) {
  m_stream.Reset();
  return Next(key);
}

execution execution_app_iterator::Next(const inspector_string& key) {
  RefuseInsideRelevance();
  const InspectorProcessTableContext& table = CurrentContextArea<InspectorProcessTableContext>();
  if (table.GetAppEvent == nullptr)
    throw InspectorProcessTableContextError();
  if (!table.GetAppEvent(UStringRef<UTF8>(key.Begin(), key.End()), m_stream))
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
