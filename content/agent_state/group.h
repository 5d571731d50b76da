#pragma once
// Manual and server-based groups for relevance: the groups the computer was told about,
// kept as settings of section "Client" of the agent settings store named by a prefix
// ("__Group_0_" manual, "__Group_1_" server-based) and the group's name, the value "True"
// for membership. One pattern serves both kinds; they differ in the prefix and in that
// the server-based kind passes over deleted settings (a date but no value). Removed
// settings (neither value nor date) are no group of either kind.
//
//   settings_group<K>      a copy of the full setting name (percent-decoded in the content
//                          character set, prefix included) and the value text as stored
//   AsString               the name without the prefix; NoSuchObject for the bare prefix
//   IsMember               the value is exactly "True"; NoSuchObject for an empty value
//   GetSetting             the first setting of "Client" whose decoded name is the full name
//   NamedGroup             the group named with or without the prefix; byte-exact; empty: none
//   group_iterator<K>      one group per setting whose stored (undecoded) name begins with
//                          the prefix, in the store's order
//
// A context without the settings area raises NoInspectorContext wherever the store is
// reached. A stored name that does not decode in the content set raises the transcoding
// error (CharacterSetResult) from the walks that decode it.
//
// Threads: the evaluating thread; a group is a plain copy.
//
// Example:
//   manual_group_iterator it;
//   manual_group first = it.Start(ClientOfWorld());

#include <memory>
#include <string>

#include "content/agent_state/client.h"
#include "content/agent_state/setting.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"
#include "foundation/settings/setting_store.h"

namespace orv::agent_state {

enum class GroupKind { Manual, ServerBased };

template <GroupKind K>
class settings_group {
 public:
  settings_group(std::string fullName, std::string value)
      : fullName_(std::move(fullName)), value_(std::move(value)) {}

  const std::string& FullName() const { return fullName_; }
  const std::string& Value() const { return value_; }
  static const char* Prefix() { return K == GroupKind::Manual ? "__Group_0_" : "__Group_1_"; }
  static const char* TypeName() {
    return K == GroupKind::Manual ? "manual group" : "server based group";
  }

 private:
  std::string fullName_;
  std::string value_;
};

using manual_group = settings_group<GroupKind::Manual>;
using serverbased_group = settings_group<GroupKind::ServerBased>;

template <GroupKind K>
relevance_engine::inspector_string AsString(const settings_group<K>& group);
template <GroupKind K>
relevance_engine::boolean IsMember(const settings_group<K>& group);
template <GroupKind K>
bool GetSetting(relevance_engine::InspectorResult<setting> result, const settings_group<K>& group);
template <GroupKind K>
bool NamedGroup(relevance_engine::InspectorResult<settings_group<K>> result,
                const relevance_engine::inspector_string& name, const client& c);

template <GroupKind K>
class group_iterator {
 public:
  settings_group<K> Start(const client& c);
  settings_group<K> Next(const client& c);

 private:
  std::unique_ptr<settings::WrappedSettingIterator<settings::UnixSettingIterator>> position_;
};

using manual_group_iterator = group_iterator<GroupKind::Manual>;
using serverbased_group_iterator = group_iterator<GroupKind::ServerBased>;

}  // namespace orv::agent_state
