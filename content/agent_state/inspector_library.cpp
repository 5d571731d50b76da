/*
 * Answers questions about modules by calling function pointers that the current evaluation context
 * supplies, and questions about versions from the program's resource properties. A lookup by name
 * or by number wraps the entry pointer it receives without copying the entry. The version getters
 * ignore the module they are given and share one helper, which turns a failed lookup into
 * NoSuchObject.
 */
#include "content/agent_state/inspector_library.h"

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base_services/resource_properties.h"
#include "content/evaluation/eval_context.h"
#include "inspectors/agent/agent_state_areas.h"
#include "inspectors/files/filesystem_object.h"
#include "relevance/engine/inspector_context.h"

using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::system;
using namespace orv::file_inspectors;
using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;

namespace orv::agent_state {

namespace {

// The version text under exactly this key, its bytes unchanged.
inspector_string ResourceText(const UStringRef<UTF8>& key) {
  try {
    return ExactInspectorString(GetResourceProperty(key));
  } catch (...) {
    // A key the table lacks, or a lookup that fails for any other reason, is no value.
    throw NoSuchObject();
  }
}

// Borrows the bytes of s without copying, so the string must outlive the reference.
UStringRef<UTF8> TextOf(const inspector_string& s) {
  return UStringRef<UTF8>(s.Begin(), s.End());
}

}  // namespace

inspector_library Module(const inspector_string& name) {
  const InspectorLibraryContext& area = CurrentContextArea<InspectorLibraryContext>();
  // A missing operation is an error of the context, kept apart from NoSuchObject, which means that
  // the operation ran and found nothing.
  if (area.find == nullptr)
    throw InspectorLibraryContextError();
  const auto length = static_cast<unsigned>(name.ByteLength());
  const InspectorLibraryInfo* info = area.find(name.Begin(), length);
  if (info == nullptr)
    throw NoSuchObject();
  return inspector_library(info);
}

inspector_string VersionString(const inspector_string& key, const inspector_library& /*module*/) {
  return ResourceText(TextOf(key));
}

inspector_string GetName(const inspector_library& /*module*/) {
  return ResourceText(U8("ModuleName"));
}

types::UnixPlatform::inspector_version Version(const inspector_library& /*module*/) {
  // A missing property throws in ResourceText, before AsVersion sees any text.
  return types::UnixPlatform::AsVersion(ResourceText(U8("ProductVersion")));
}

inspector_library inspector_library_iterator::First() {
  next_ = 0;
  return Next();
}

inspector_library inspector_library_iterator::Next() {
  const InspectorLibraryContext& area = CurrentContextArea<InspectorLibraryContext>();
  // The number advances before anything can throw, so a call that fails still uses it up; First is
  // what goes back to entry 0.
  const std::uint32_t number = next_++;
  if (area.findByNumber == nullptr)
    throw InspectorLibraryContextError();
  const InspectorLibraryInfo* info = area.findByNumber(number);
  if (info == nullptr)
    throw NoSuchObject();
  return inspector_library(info);
}

}  // namespace orv::agent_state
