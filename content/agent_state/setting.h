#pragma once
// The relevance type "setting": one dated setting of the agent's settings store (section
// "Client", "Administrators", ...) or of the site settings store (a site's own section),
// read through the settings area of the evaluation context
// (foundation/settings/subsection_store.h).
//
//   setting              a private copy made when the setting is found: its name (as the
//                        lookup wrote it), its settings-file value, its effective date,
//                        whether it is deleted (a date but no value) and whether its value
//                        is protected (kept in the side files,
//                        foundation/settings/protected_settings.h)
//   setting_of_section   the named lookup in a section of the agent settings store; the
//                        name matches as a whole ignoring ASCII case; live or deleted; an
//                        empty name, an absent setting or any failure of the store: no value
//   setting_of_client / setting_of_site   the same in "Client" / in the site's section
//   setting_iterator     the live settings of a section, in the store's order
//   value_of, sha256_of  the value and the SHA-256 (64 lower-case hex digits) of the value
//                        in the content character set; no value for a deleted setting. A
//                        protected setting is refused with ProtectedSettingError: no
//                        expression reads a secret or a digest of it.
//   effective_date_of    the date; none stored (or unreadable): no value
//   enabled_of           the settings-file value is "enabled", ignoring ASCII case
//   AsString             "name=value" with the settings-file value (empty for a protected
//                        setting); a deleted setting is NoSuchObject
//   customEffectiveDate  the date of the "CustomSites" setting of that name; an absent one
//                        is NoSuchObject
//
// A context without the settings area raises NoInspectorContext (even for an empty name);
// "sha256" also needs the crypto area when a value is asked.
//
// Threads: the evaluating thread; a setting is a plain copy.
//
// Example:
//   InspectorResult<setting> slot(&place);
//   setting_of_client(slot, AsInspectorString(U8("_ORVClient_X")), ClientOfWorld());

#include <memory>
#include <string>

#include "foundation/base/time/instant.h"
#include "content/agent_state/client.h"
#include "content/agent_state/site.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/inspector_defined_error.h"
#include "foundation/settings/setting_store.h"

namespace orv::agent_state {

class ProtectedSettingError : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override;
};

class setting {
 public:
  // NoSuchObject when the iterator is at its end.
  explicit setting(const settings::WrappedSettingIterator<settings::UnixSettingIterator>& position);

  const std::string& Name() const { return name_; }
  const std::string& StoredValue() const { return value_; }
  bool Deleted() const { return deleted_; }
  bool Protected() const { return protected_; }
  bool HasDate() const { return hasDate_; }
  base::Instant Date() const { return date_; }
  static const char* TypeName() { return "setting"; }

 private:
  std::string name_;
  std::string value_;
  base::Instant date_;
  bool hasDate_ = false;
  bool deleted_ = false;
  bool protected_ = false;
};

settings::SettingStore<settings::UnixSettingIterator>& GetSettingStore();
settings::SettingStore<settings::UnixSettingIterator>& GetSitesStore();

bool setting_of_section(relevance_engine::InspectorResult<setting> result,
                        const base::UStringRef<base::UTF8>& section,
                        const relevance_engine::inspector_string& name);
bool setting_of_client(relevance_engine::InspectorResult<setting> result,
                       const relevance_engine::inspector_string& name, const client& c);
bool setting_of_site(relevance_engine::InspectorResult<setting> result,
                     const relevance_engine::inspector_string& name, const site& s);

relevance_engine::inspector_string name_of(const setting& s);
bool value_of(relevance_engine::InspectorResult<relevance_engine::inspector_string> result,
              const setting& s);
bool sha256_of(relevance_engine::InspectorResult<relevance_engine::inspector_string> result,
               const setting& s);
bool effective_date_of(relevance_engine::InspectorResult<values::moment> result, const setting& s);
relevance_engine::boolean enabled_of(const setting& s);
bool customEffectiveDate(relevance_engine::InspectorResult<values::moment> result,
                         const relevance_engine::inspector_string& name);
relevance_engine::inspector_string AsString(const setting& s);

class setting_iterator {
 public:
  setting StartClient(const client& c);
  setting NextClient(const client& c);
  setting StartSite(const site& s);
  setting NextSite(const site& s);
  // The section of the agent settings store, or of the given store.
  setting Start(const base::UStringRef<base::UTF8>& section);
  setting Start(settings::SettingStore<settings::UnixSettingIterator>& store,
                const base::UStringRef<base::UTF8>& section);
  setting Next();
  bool Finished() const;

 private:
  std::unique_ptr<settings::WrappedSettingIterator<settings::UnixSettingIterator>> position_;
};

}  // namespace orv::agent_state
