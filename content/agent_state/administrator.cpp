#include "content/agent_state/administrator.h"

#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/icu_text.h"
#include "foundation/settings/setting_store.h"

using namespace orv::file_inspectors;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::settings;

namespace orv::agent_state {

namespace {

constexpr const char kSection[] = "Administrators";

UStringRef<UTF8> Ref(const std::string& text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  return UStringRef<UTF8>(begin, begin + text.size());
}
UStringRef<UTF8> Ref(const inspector_string& s) {
  return UStringRef<UTF8>(s.Begin(), s.End());
}

}  // namespace

bool IsAdministrator(const setting& s) {
  if (s.Deleted())
    return false;
  const AutoUString<UTF8> lower = ToLower(Ref(s.StoredValue()));
  const UStringRef<UTF8> text = lower.Ref();
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits()) == "allow";
}

bool administrator_of_client(InspectorResult<setting> result, const inspector_string& name,
                             const client&) {
  SettingStore<UnixSettingIterator>& store = GetSettingStore();
  if (name.ByteLength() == 0)
    return false;
  try {
    const WrappedSettingIterator<UnixSettingIterator> found =
        store.FindItem(U8(kSection), Ref(name));
    if (found->AtEnd() || !found->Current().Exists())
      return false;
    if (!IsAdministrator(setting(found)))
      return false;
    result.Set(found);
    return true;
  } catch (...) {
    // A bad name or a store failure is no administrator.
    return false;
  }
}

administrative_rights administrative_rights_of(const client&) {
  return {};
}

boolean enabled_of(const administrative_rights&) {
  return boolean(true);
}

setting administrator_iterator::Start(const client&) {
  setting first = settings_.Start(U8(kSection));
  if (IsAdministrator(first))
    return first;
  return Following();
}

setting administrator_iterator::Next(const client&) {
  return Following();
}

setting administrator_iterator::Following() {
  for (;;) {
    setting next = settings_.Next();  // NoSuchObject past the last ends the list
    if (IsAdministrator(next))
      return next;
  }
}

}  // namespace orv::agent_state
