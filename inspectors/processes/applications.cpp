#include "inspectors/processes/applications.h"

#include <cstdint>
#include <optional>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/system/process_table_context.h"
#include "relevance/engine/inspector_context.h"

using namespace orv::system;
using namespace orv::file_inspectors;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace orv::processes {

namespace {

const InspectorProcessTableContext& Table() {
  return CurrentContextArea<InspectorProcessTableContext>();
}

template <class Slot>
Slot Need(Slot slot) {
  if (slot == nullptr)
    throw InspectorProcessTableContextError();
  return slot;
}

// The value of an entry's path; empty when it cannot be made or, for an executable that
// existed, is no existing regular file.
std::optional<application> MakeApplication(const AutoUString<UTF8>& path, bool exists) {
  try {
    FileLocation location(path.Ref());
    if (!exists)
      return application(filesystem_object(false, location));
    application value{filesystem_object(location)};
    if (!value.IsFile())
      return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

UStringRef<UTF8> Key(const inspector_string& key) {
  return UStringRef<UTF8>(key.Begin(), key.End());
}

application ByKey(decltype(InspectorProcessTableContext::GetProcessByName) slot,
                  const inspector_string& key) {
  AutoUString<UTF8> path;
  bool exists = false;
  if (!Need(slot)(Key(key), path, exists))
    throw NoSuchObject();
  std::optional<application> value = MakeApplication(path, exists);
  if (!value)
    throw NoSuchObject();
  return std::move(*value);
}

}  // namespace

application RunApp_of(const inspector_string& key) {
  return ByKey(Table().GetProcessActiveByName, key);
}

application RecentApp_of(const inspector_string& key) {
  return ByKey(Table().GetProcessByName, key);
}

void DependsOnProcessTable(Fingerprinter& fingerprinter) {
  std::uint32_t instance = Need(Table().GetInstance)();
  fingerprinter.Accumulate(
      ConstData(reinterpret_cast<const unsigned char*>(&instance), sizeof instance));
}

bool running_app_iterator::First(InspectorResult<application> result) {
  index_ = 0;
  return Next(result);
}

bool running_app_iterator::Next(InspectorResult<application> result) {
  const InspectorProcessTableContext& table = Table();
  auto name = Need(table.GetProcessName);
  auto active = Need(table.GetProcessActive);
  for (;;) {
    AutoUString<UTF8> path;
    bool isFirst = false, exists = false;
    unsigned index = index_;
    if (!name(index, path, isFirst, exists))
      return false;
    ++index_;
    if (!active(index) || !isFirst)
      continue;
    std::optional<application> value = MakeApplication(path, exists);
    if (!value)
      continue;
    result.Set(std::move(*value));
    return true;
  }
}

bool recent_app_iterator::First(InspectorResult<application> result) {
  index_ = 0;
  return Next(result);
}

bool recent_app_iterator::Next(InspectorResult<application> result) {
  auto name = Need(Table().GetProcessName);
  for (;;) {
    AutoUString<UTF8> path;
    bool isFirst = false, exists = false;
    if (!name(index_, path, isFirst, exists))
      return false;
    ++index_;
    std::optional<application> value = MakeApplication(path, exists);
    if (!value)
      continue;
    result.Set(std::move(*value));
    return true;
  }
}

}  // namespace orv::processes
