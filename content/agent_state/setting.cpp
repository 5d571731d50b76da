/*
 * Finds settings in the agent and site stores of the current evaluation context, copies them out
 * and answers questions about the copies. The named lookups pass through Lookup, which turns a
 * failed search into no value, while customEffectiveDate goes to the store directly and lets
 * exceptions out. setting_iterator walks one section and yields its live settings. The readers
 * work on the copy alone, apart from sha256_of, which also needs the crypto area to make a digest.
 * Where a reader checks both deletion and protection, deletion comes first.
 */
#include "content/agent_state/setting.h"

#include <cstring>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/text_ops.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/crypto_inspector_context.h"
#include "foundation/settings/protected_settings.h"
#include "foundation/settings/subsection_store.h"
#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_startup.h"

using namespace orv::network;
using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::settings;

namespace orv::agent_state {

namespace {

std::string Text(UStringRef<UTF8> text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}
// The result borrows the string's bytes, so the string must outlive it. sha256_of and AsString
// hold their text in a local variable for this.
UStringRef<UTF8> Ref(const std::string& text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  return UStringRef<UTF8>(begin, begin + text.size());
}
UStringRef<UTF8> Ref(const inspector_string& s) {
  return UStringRef<UTF8>(s.Begin(), s.End());
}

const InspectorSettingsContext& SettingsArea() {
  return CurrentContextArea<InspectorSettingsContext>();
}

// The caller fetches the store before the try begins, so a missing settings area still raises its
// error, even for an empty name.
bool Lookup(InspectorResult<setting> result, SettingStore<UnixSettingIterator>& store,
            UStringRef<UTF8> section, const inspector_string& name) {
  if (name.ByteLength() == 0)
    return false;
  try {
    const WrappedSettingIterator<UnixSettingIterator> found = store.FindItem(section, Ref(name));
    if (found->AtEnd())
      return false;
    // Builds the setting from the iterator inside the try, so a throw while copying also ends as
    // no value.
    result.Set(found);
    return true;
  } catch (...) {
    // A bad name or a store failure is no value.
    return false;
  }
}

void RefuseProtected(const setting& s) {
  if (s.Protected())
    throw ProtectedSettingError();
}

}  // namespace

ConstData ProtectedSettingError::Message() const {
  static const char text[] = "The value of a protected setting cannot be inspected.";
  return ConstData(text, text + std::strlen(text));
}

setting::setting(const WrappedSettingIterator<UnixSettingIterator>& position) {
  if (position->AtEnd())
    throw NoSuchObject();
  const UnixSetting& current = position->Current();
  // The name comes from the iterator, not from the stored setting: a lookup of _orvclient_a gives
  // back _orvclient_a although the store was given _ORVClient_A.
  name_ = Text(position->Name());
  deleted_ = current.Deleted();
  value_ = Text(current.Value());
  date_ = current.Date();
  // Instant::First() stands for "no date stored".
  hasDate_ = date_ != Instant::First();
  protected_ = ClientObfSettingMapping::The().DoesRequireObfuscation(Ref(name_));
}

SettingStore<UnixSettingIterator>& GetSettingStore() {
  return SettingsArea().GetInspectorSettingStore();
}

SettingStore<UnixSettingIterator>& GetSitesStore() {
  return SettingsArea().GetInspectorSitesStore();
}

bool setting_of_section(InspectorResult<setting> result, const UStringRef<UTF8>& section,
                        const inspector_string& name) {
  return Lookup(result, GetSettingStore(), section, name);
}

bool setting_of_client(InspectorResult<setting> result, const inspector_string& name,
                       const client&) {
  return Lookup(result, GetSettingStore(), U8("Client"), name);
}

bool setting_of_site(InspectorResult<setting> result, const inspector_string& name, const site& s) {
  return Lookup(result, GetSitesStore(), s.SiteName(), name);
}

inspector_string name_of(const setting& s) {
  return AsInspectorString(Ref(s.Name()));
}

bool value_of(InspectorResult<inspector_string> result, const setting& s) {
  if (s.Deleted())
    return false;
  // Comes after the deletion check, so a deleted protected setting has no value rather than an
  // error.
  RefuseProtected(s);
  result.Set(AsInspectorString(Ref(s.StoredValue())));
  return true;
}

bool sha256_of(InspectorResult<inspector_string> result, const setting& s) {
  if (s.Deleted())
    return false;
  RefuseProtected(s);
  // Hashed in the content character set; what it cannot represent is substituted.
  CharacterSet set(GetZQFEncodingName(), CharacterSet::SubstituteInvalidCharacters, false);
  AutoUString<Local8Bit> bytes;
  (void)set.ConvertFromUTF8(Ref(s.StoredValue()), bytes);
  // When only existence is asked, the answer is given before the crypto area is needed; the
  // refusal above has already applied.
  if (!result.Wanted())
    return true;
  const auto& crypto = CurrentContextArea<CryptoInspectorContext>();
  const std::string digest = crypto.HashConstData(
      ConstData(bytes.Ref().begin(), bytes.Ref().begin() + bytes.Ref().SizeInUnits()),
      HashAlgorithm::SHA256);
  result.Set(AsInspectorString(Ref(digest)));
  return true;
}

// Deleted settings are answered too, with the date of their deletion.
bool effective_date_of(InspectorResult<moment> result, const setting& s) {
  if (!s.HasDate())
    return false;
  result.Set(AsMoment(s.Date()));
  return true;
}

boolean enabled_of(const setting& s) {
  return boolean(EqualIgnoringCase(Ref(s.StoredValue()), U8("enabled")));
}

bool customEffectiveDate(InspectorResult<moment> result, const inspector_string& name) {
  SettingStore<UnixSettingIterator>& store = GetSettingStore();
  // An absent name leaves the iterator at its end and the constructor throws NoSuchObject; a
  // setting that is there without a date gives false instead.
  const setting found(store.FindItem(U8("CustomSites"), Ref(name)));
  return effective_date_of(result, found);
}

inspector_string AsString(const setting& s) {
  if (s.Deleted())
    throw NoSuchObject();
  std::string text = s.Name() + "=" + s.StoredValue();
  return AsInspectorString(Ref(text));
}

setting setting_iterator::StartClient(const client&) {
  return Start(U8("Client"));
}
setting setting_iterator::NextClient(const client&) {
  return Next();
}
setting setting_iterator::StartSite(const site& s) {
  return Start(GetSitesStore(), s.SiteName());
}
setting setting_iterator::NextSite(const site&) {
  return Next();
}

setting setting_iterator::Start(const UStringRef<UTF8>& section) {
  return Start(GetSettingStore(), section);
}

setting setting_iterator::Start(SettingStore<UnixSettingIterator>& store,
                                const UStringRef<UTF8>& section) {
  position_ =
      std::make_unique<WrappedSettingIterator<UnixSettingIterator>>(store.FindSection(section));
  return Next();
}

// Looks at the raw position only: with just deleted settings left it is still false, and Next then
// throws NoSuchObject, so a caller must take that as the end too.
bool setting_iterator::Finished() const {
  return position_ == nullptr || position_->operator->()->AtEnd();
}

setting setting_iterator::Next() {
  if (position_ == nullptr)
    throw NoSuchObject();
  while (!(*position_)->AtEnd()) {
    const UnixSetting& current = (*position_)->Current();
    if (current.Exists() && !current.Deleted()) {
      // Copied before the step, so the setting is read from the old place while position_ already
      // stands on the next one.
      WrappedSettingIterator<UnixSettingIterator> here = *position_;
      (*position_)++;
      return setting(here);
    }
    (*position_)++;
  }
  throw NoSuchObject();
}

}  // namespace orv::agent_state
