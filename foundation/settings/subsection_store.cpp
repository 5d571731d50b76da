/*
 * Supplies the parts of the subsection stores that need no template argument: the getters with
 * defaults, the text conversions, the store over a fixed registry key and the functions that hand
 * out the named stores. A getter with a default calls the typed virtual getter of the concrete
 * store, then uses found, and in some cases a range, to choose between the value and the default.
 * UnixORVSubsectionStore passes its reads and writes to the registry functions under its own key
 * path. The named stores are function-local statics, so callers share one object per name and may
 * keep the reference.
 */
#include "foundation/settings/subsection_store.h"

#include "foundation/settings/registry_simulator.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

// ---------------------------------------------------------------------------------------
// Convenience getters.

SubsectionStore::~SubsectionStore() = default;

// Only found decides, so a stored empty text is returned as it is and does not bring in the
// default.
AutoUString<UTF8> SubsectionStore::GetStringWithDefault(UStringRef<UTF8> name,
                                                        UStringRef<UTF8> otherwise) const {
  bool found = false;
  AutoUString<UTF8> value = GetString(name, found, nullptr);
  return found ? value : MakeUString(otherwise);
}

uint32_t SubsectionStore::GetUInt32WithDefault(UStringRef<UTF8> name, uint32_t otherwise) const {
  bool found = false;
  uint32_t value = GetUInt32(name, found);
  return found ? value : otherwise;
}

// Both limits are inclusive, and the default itself is not checked against them. With limits 10 to
// 20 and default 15, a stored 20 is returned and a stored 25 gives 15. If minimum is above
// maximum, no value can pass and the default is returned.
uint32_t SubsectionStore::GetUInt32WithMinMaxDefault(UStringRef<UTF8> name, uint32_t minimum,
                                                     uint32_t maximum, uint32_t otherwise) const {
  bool found = false;
  uint32_t value = GetUInt32(name, found);
  return found && minimum <= value && value <= maximum ? value : otherwise;
}

uint64_t SubsectionStore::GetUInt64WithDefault(UStringRef<UTF8> name, uint64_t otherwise,
                                               int flags) const {
  bool found = false;
  uint64_t value = GetUInt64(name, found, flags);
  return found ? value : otherwise;
}

// Both concrete stores ignore the flags in GetUInt64, so they do not change the result here.
uint64_t SubsectionStore::GetUInt64WithMinMaxDefault(UStringRef<UTF8> name, uint64_t minimum,
                                                     uint64_t maximum, uint64_t otherwise,
                                                     int flags) const {
  bool found = false;
  uint64_t value = GetUInt64(name, found, flags);
  return found && minimum <= value && value <= maximum ? value : otherwise;
}

int64_t SubsectionStore::GetInt64WithDefault(UStringRef<UTF8> name, int64_t otherwise,
                                             int flags) const {
  bool found = false;
  int64_t value = GetInt64(name, found, flags);
  return found ? value : otherwise;
}

// The limits apply after the bits are taken as signed. A stored 18446744073709551615 read with
// kAcceptUnsignedAsSigned becomes -1 and passes limits of -10 to 10; without the flag it is not
// found and the default is returned.
int64_t SubsectionStore::GetInt64WithMinMaxDefault(UStringRef<UTF8> name, int64_t minimum,
                                                   int64_t maximum, int64_t otherwise,
                                                   int flags) const {
  bool found = false;
  int64_t value = GetInt64(name, found, flags);
  return found && minimum <= value && value <= maximum ? value : otherwise;
}

// What counts as found depends on the store: a stored 2 gives the default from a section store but
// true from a fixed key.
bool SubsectionStore::GetBoolWithDefault(UStringRef<UTF8> name, bool otherwise) const {
  bool found = false;
  bool value = GetBool(name, found);
  return found ? value : otherwise;
}

FileLocation SubsectionStore::GetFileLocationWithDefault(UStringRef<UTF8> name,
                                                         const FileLocation& otherwise,
                                                         bool storeDefault) {
  bool found = false;
  FileLocation location = GetFileLocation(name, found);
  if (found)
    return location;
  // An empty default is not stored, so the name stays absent and a later call can still store a
  // real location.
  if (storeDefault && !otherwise.IsEmpty())
    (void)SetFileLocation(name, otherwise);
  return otherwise;
}

namespace subsection_internal {

// The number is parsed into a local first, so value is untouched on failure and the section
// store's getter returns the 0 it started with.
bool ReadUnsigned32(UStringRef<UTF8> text, uint32_t& value) {
  unsigned n = 0;
  if (TryReadAsciiDecimalNumeral(EncodingCast<ConstData>(text), n) != ReadNumeralResult::Success)
    return false;
  value = n;
  return true;
}

bool ReadUnsigned64(UStringRef<UTF8> text, uint64_t& value) {
  unsigned long long n = 0;
  if (TryReadAsciiDecimalNumeral(EncodingCast<ConstData>(text), n) != ReadNumeralResult::Success)
    return false;
  value = n;
  return true;
}

// Text above 9223372036854775807 fails here. The section store's GetInt64 relies on that failure
// to move on to ReadUnsigned64 when its flag allows it.
bool ReadSigned64(UStringRef<UTF8> text, int64_t& value) {
  long long n = 0;
  if (TryReadAsciiDecimalNumeral(EncodingCast<ConstData>(text), n) != ReadNumeralResult::Success)
    return false;
  value = n;
  return true;
}

FileLocation LocationOf(UStringRef<UTF8> text) {
  return FileLocation(text);
}

bool PathTextOf(const FileLocation& location, CopiedUString<UTF8>& text) {
  // Turning the exception into false lets SetFileLocation, in both kinds of store, stop before it
  // writes anything. Exceptions not derived from std::exception still reach the caller.
  try {
    text = location.PathRef();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace subsection_internal

// ---------------------------------------------------------------------------------------
// Fixed keys.

namespace UnixPlatform {

UnixORVSubsectionStore::UnixORVSubsectionStore(UStringRef<UTF8> keyBase, UStringRef<UTF8> keyName)
    : keyPath_(keyBase) {
  // The parts are joined with no separator added, so keyBase has to end in a backslash.
  keyPath_ += keyName;
}

AutoUString<UTF8> UnixORVSubsectionStore::GetString(UStringRef<UTF8> name, bool& found,
                                                    unsigned* flags) const {
  AutoUString<UTF8> text;
  bool inAgentFile = false;
  found = GetRegString(rootSelector_, KeyPath(), name, text, &inAgentFile);
  // flags is written only for a value that was found: 1 when it came from the agent file, else 0.
  // On a miss the caller's variable keeps its old content.
  if (found && flags)
    *flags = inAgentFile ? 1u : 0u;
  return found ? text : AutoUString<UTF8>();
}

bool UnixORVSubsectionStore::SetString(UStringRef<UTF8> name, UStringRef<UTF8> value) {
  return SetRegString(rootSelector_, KeyPath(), name, value);
}

// A fixed key holds no date beside the value, so this does the same as SetString.
bool UnixORVSubsectionStore::SetStringValueOnly(UStringRef<UTF8> name, UStringRef<UTF8> value) {
  return SetRegString(rootSelector_, KeyPath(), name, value);
}

uint32_t UnixORVSubsectionStore::GetUInt32(UStringRef<UTF8> name, bool& found) const {
  uint32_t value = 0;
  found = GetRegUint32(rootSelector_, KeyPath(), name, value);
  return value;
}

bool UnixORVSubsectionStore::SetUInt32(UStringRef<UTF8> name, uint32_t value) {
  return SetRegUint32(rootSelector_, KeyPath(), name, value, false);
}

uint64_t UnixORVSubsectionStore::GetUInt64(UStringRef<UTF8> name, bool& found, int) const {
  uint64_t value = 0;
  found = GetRegUint64(rootSelector_, KeyPath(), name, value);
  return value;
}

bool UnixORVSubsectionStore::SetUInt64(UStringRef<UTF8> name, uint64_t value) {
  return SetRegUint64(rootSelector_, KeyPath(), name, value);
}

// The signed read comes first, so -5 is returned as it stands whatever the flags. Only when it
// fails and the flag is set is the value read again as unsigned: 18446744073709551615 then has all
// 64 bits set and the cast gives -1. found reports the last read made.
int64_t UnixORVSubsectionStore::GetInt64(UStringRef<UTF8> name, bool& found, int flags) const {
  int64_t value = 0;
  found = GetRegInt64(rootSelector_, KeyPath(), name, value);
  if (found || (flags & kAcceptUnsignedAsSigned) == 0)
    return value;
  uint64_t bits = 0;
  found = GetRegUint64(rootSelector_, KeyPath(), name, bits);
  return found ? static_cast<int64_t>(bits) : 0;
}

// A negative number keeps its sign in the stored text, so it reads back without
// kAcceptUnsignedAsSigned, unlike one written by a section store.
bool UnixORVSubsectionStore::SetInt64(UStringRef<UTF8> name, int64_t value) {
  return SetRegInt64(rootSelector_, KeyPath(), name, value);
}

bool UnixORVSubsectionStore::GetBool(UStringRef<UTF8> name, bool& found) const {
  // GetUInt32 must stay on the left: it sets found, and && evaluates its left side first. The
  // other way round, the caller's old found would be tested.
  return GetUInt32(name, found) != 0 && found;
}

bool UnixORVSubsectionStore::SetBool(UStringRef<UTF8> name, bool value) {
  return SetRegUint32(rootSelector_, KeyPath(), name, value ? 1 : 0, false);
}

orv::files::FileLocation UnixORVSubsectionStore::GetFileLocation(UStringRef<UTF8> name,
                                                                 bool& found) const {
  AutoUString<UTF8> text;
  found = GetRegString(rootSelector_, KeyPath(), name, text, nullptr);
  return found ? subsection_internal::LocationOf(text.Ref()) : orv::files::FileLocation();
}

bool UnixORVSubsectionStore::SetFileLocation(UStringRef<UTF8> name,
                                             const orv::files::FileLocation& location) {
  CopiedUString<UTF8> path;
  // The && skips the registry write when the location has no path text, so the earlier value stays
  // in place.
  return subsection_internal::PathTextOf(location, path) &&
         SetRegString(rootSelector_, KeyPath(), name, path.Ref());
}

// This class holds no pending writes: the setters call the registry functions directly and return
// their result. The name is therefore ignored.
bool UnixORVSubsectionStore::Flush(UStringRef<UTF8>) {
  return true;
}

bool UnixORVSubsectionStore::Flush() {
  return true;
}

bool UnixORVSubsectionStore::ResetDates() {
  return true;
}

namespace {

// The closing backslash of both bases is required, since the constructor appends the key name
// directly.
const UStringRef<UTF8> kAgentKeys = U8("Software\\Velkor\\RazovazevuDedoro\\");
const UStringRef<UTF8> kServerKeys = U8("Software\\Velkor\\Enterprise Server\\");

}  // namespace

// The key path is built on the first call only; later calls return the same object.
SubsectionStore& ORVGlobalOptionStore() {
  static UnixORVSubsectionStore store(kAgentKeys, U8("GlobalOptions"));
  return store;
}

SubsectionStore& ORVServerClientRegister() {
  static UnixORVSubsectionStore store(kAgentKeys, U8("ClientRegister"));
  return store;
}

SubsectionStore& GatherServiceSettingStore() {
  static UnixORVSubsectionStore store(kServerKeys, U8("GatherService"));
  return store;
}

SubsectionStore& PropServerSettingStore() {
  static UnixORVSubsectionStore store(kServerKeys, U8("PropServer"));
  return store;
}

}  // namespace UnixPlatform

// ---------------------------------------------------------------------------------------
// Sections of the agent settings store.

namespace {

using SectionStore = ORVSubsectionSettings<SettingStore<UnixSettingIterator>>;

}  // namespace

// The store obtained on the first call is kept as a pointer for as long as this object lives, so
// ORVSettingStore() must refer to an object that lasts as long.
SubsectionStore& ORVClientSettingStore() {
  static SectionStore store(UnixPlatform::ORVSettingStore(), U8("Client"));
  return store;
}

// The administrators' names serve as setting names in this section, and an entry may have an empty
// value.
SubsectionStore& ORVAdministratorsSettingStore() {
  static SectionStore store(UnixPlatform::ORVSettingStore(), U8("Administrators"));
  return store;
}

SubsectionStore& ORVAgentInterfacesSettingStore() {
  static SectionStore store(UnixPlatform::ORVSettingStore(), U8("AgentInterfaces"));
  return store;
}

SubsectionStore& ORVCustomSiteSettingStore() {
  static SectionStore store(UnixPlatform::ORVSettingStore(), U8("CustomSites"));
  return store;
}

SubsectionStore& ORVUserOrMachineSettingStore() {
  static SectionStore store(UnixPlatform::ORVSettingStore(), U8("UserOrMachine"));
  return store;
}

// ---------------------------------------------------------------------------------------
// The inspectors' settings context.

InspectorSettingsContext::~InspectorSettingsContext() = default;

// The context owns neither store; it passes on references to the shared ones, so different
// contexts see the same settings.
SettingStore<UnixSettingIterator>& ORVSettingsContext::GetInspectorSettingStore() const {
  return UnixPlatform::ORVSettingStore();
}

SettingStore<UnixSettingIterator>& ORVSettingsContext::GetInspectorSitesStore() const {
  return UnixPlatform::ORVSitesStore();
}

// Gives the same store as GetInspectorSettingStore, but is not virtual, so a derived context that
// overrides that getter does not change this one.
SettingStore<UnixSettingIterator>& ORVSettingsContext::Settings() const {
  return UnixPlatform::ORVSettingStore();
}

}  // namespace orv::settings
