#include "content/agent_state/group.h"

#include <cstring>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/icu_result.h"
#include "foundation/files/percent_coding.h"
#include "relevance/engine/as_inspector_string.h"
#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_startup.h"

using namespace orv::network;
using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::settings;
using namespace orv::files;

namespace orv::agent_state {

namespace {

using Position = WrappedSettingIterator<UnixSettingIterator>;

std::string Text(UStringRef<UTF8> text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}
UStringRef<UTF8> Ref(const std::string& text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  return UStringRef<UTF8>(begin, begin + text.size());
}

// Stored names are percent-encoded bytes of the content character set.
std::string Decoded(UStringRef<UTF8> stored) {
  return Text(PercentDecodeToUTF8WithEncoding(stored, GetZQFNamedTextEncoding(),
                                              CharacterSet::StopOnInvalidCharacter)
                  .Ref());
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A removed setting (neither value nor date, as a client reset leaves it) is no group of
// either kind; server-based groups pass over deleted ones (a date but no value) as well.
template <GroupKind K>
bool Considered(const UnixSetting& current) {
  if constexpr (K == GroupKind::ServerBased)
    return current.Exists() && !current.Deleted();
  return current.Exists();
}

// Whether a stored name decodes to fullName. A name that does not decode in the content
// set names no group, so one foreign setting cannot break every lookup behind it.
bool Names(UStringRef<UTF8> stored, const std::string& fullName) {
  try {
    return Decoded(stored) == fullName;
  } catch (const CharacterSetResult&) {
    return false;
  }
}

// The first setting of "Client" whose decoded name is fullName, or the end.
template <GroupKind K>
Position Find(const std::string& fullName) {
  Position walk = GetSettingStore().FindSection(U8("Client"));
  for (; !walk->AtEnd(); walk++) {
    if (Considered<K>(walk->Current()) && Names(walk->Name(), fullName))
      break;
  }
  return walk;
}

}  // namespace

template <GroupKind K>
inspector_string AsString(const settings_group<K>& group) {
  const std::string& name = group.FullName();
  const std::size_t length = std::strlen(settings_group<K>::Prefix());
  if (name.size() <= length || !StartsWith(name, settings_group<K>::Prefix()))
    throw NoSuchObject();
  return AsInspectorString(Ref(name.substr(length)));
}

template <GroupKind K>
boolean IsMember(const settings_group<K>& group) {
  if (group.Value().empty())
    throw NoSuchObject();
  return boolean(group.Value() == "True");
}

template <GroupKind K>
bool GetSetting(InspectorResult<setting> result, const settings_group<K>& group) {
  const Position found = Find<K>(group.FullName());
  if (found->AtEnd())
    return false;
  result.Set(found);
  return true;
}

template <GroupKind K>
bool NamedGroup(InspectorResult<settings_group<K>> result, const inspector_string& name,
                const client&) {
  std::string fullName(reinterpret_cast<const char*>(name.Begin()), name.ByteLength());
  if (fullName.empty())
    return false;
  if (!StartsWith(fullName, settings_group<K>::Prefix()))
    fullName = settings_group<K>::Prefix() + fullName;
  const Position found = Find<K>(fullName);
  if (found->AtEnd())
    return false;
  result.Set(fullName, Text(found->Current().Value()));
  return true;
}

template <GroupKind K>
settings_group<K> group_iterator<K>::Start(const client& c) {
  position_ = std::make_unique<Position>(GetSettingStore().FindSection(U8("Client")));
  return Next(c);
}

template <GroupKind K>
settings_group<K> group_iterator<K>::Next(const client&) {
  if (position_ == nullptr)
    throw NoSuchObject();
  Position& walk = *position_;
  for (; !walk->AtEnd(); walk++) {
    if (!Considered<K>(walk->Current()))
      continue;
    // The prefix is tested on the stored name: an escaped prefix is not listed.
    if (!StartsWith(Text(walk->Name()), settings_group<K>::Prefix()))
      continue;
    settings_group<K> group(Decoded(walk->Name()), Text(walk->Current().Value()));
    walk++;
    return group;
  }
  throw NoSuchObject();
}

#define ORV_GROUP_KIND(K)                                                               \
  template inspector_string AsString(const settings_group<K>&);                         \
  template boolean IsMember(const settings_group<K>&);                                  \
  template bool GetSetting(InspectorResult<setting>, const settings_group<K>&);         \
  template bool NamedGroup(InspectorResult<settings_group<K>>, const inspector_string&, \
                           const client&);                                              \
  template class group_iterator<K>;
ORV_GROUP_KIND(GroupKind::Manual)
ORV_GROUP_KIND(GroupKind::ServerBased)
#undef ORV_GROUP_KIND

}  // namespace orv::agent_state
