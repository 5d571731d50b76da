#pragma once

// Subsection stores: typed access (text, unsigned 32-bit, unsigned and signed 64-bit,
// boolean, file location) to the settings of one section, with getters that substitute a
// default and enforce limits. Two kinds:
//
//   ORVSubsectionSettings<Store>          one section of a setting store
//                                         (foundation/settings/setting_store.h): dated settings,
//                                         every write dated now (Instant::Now)
//   UnixPlatform::UnixORVSubsectionStore  one fixed key of the registry simulator: plain
//                                         typed values, no dates
//
// The named stores, each made on first use:
//   ORVClientSettingStore()                section "Client" of the agent settings store
//   ORVAdministratorsSettingStore()        section "Administrators"
//   ORVAgentInterfacesSettingStore()       section "AgentInterfaces"
//   ORVCustomSiteSettingStore()            section "CustomSites"
//   ORVUserOrMachineSettingStore()         section "UserOrMachine"
//   UnixPlatform::ORVGlobalOptionStore()   key "Software\Velkor\RazovazevuDedoro\GlobalOptions"
//   UnixPlatform::ORVServerClientRegister()   "...\RazovazevuDedoro\ClientRegister"
//   UnixPlatform::GatherServiceSettingStore() "Software\Velkor\Enterprise Server\GatherService"
//   UnixPlatform::PropServerSettingStore()    "Software\Velkor\Enterprise Server\PropServer"
//
// Reading. Every get asks the store again (nothing is cached here). found is set on every
// call; when it is false the returned value is meaningless and callers ignore it. A section
// store finds a setting that exists and is not deleted; a protected setting reads as its
// stored empty value. Numbers parse the whole text: digits only for the unsigned types, one
// optional sign for the signed one; no blanks, no hexadecimal, no overflow. With the flag
// kAcceptUnsignedAsSigned a signed read also takes an unsigned 64-bit numeral and its bits.
// A section store's boolean is 0 or 1 (any other number is not found); a fixed key's is
// any number, non-zero meaning true.
//
// Writing. A section store writes numbers as plain decimal text and a signed number as the
// unsigned decimal of its 64-bit pattern (so -1 is 18446744073709551615 and reads back only
// with kAcceptUnsignedAsSigned); booleans as "1" and "0". A write fails (false) when the
// store fails or refuses an older date. In the query tools every write fails.
//
// Threads: the stores have no state after creation; each call is as safe as the registry
// simulator's lock makes it. Creation on first use is not guarded: call the accessors once
// on the main thread during start-up.
//
// Example:
//   SubsectionStore& client = ORVClientSettingStore();
//   uint32_t interval = client.GetUInt32WithMinMaxDefault(U8("_ORVClient_X"), 10, 600, 60);
//   client.SetBool(U8("_ORVClient_Y"), true);

#include <cstdint>

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/settings/setting_store.h"

namespace orv::settings {

// GetUInt64 / GetInt64 flag: also accept an unsigned 64-bit numeral and take its bits as
// signed (GetInt64 only).
inline constexpr int kAcceptUnsignedAsSigned = 2;

class SubsectionStore {
 public:
  virtual ~SubsectionStore();

  virtual base::AutoUString<base::UTF8> GetString(base::UStringRef<base::UTF8> name, bool& found,
                                                  unsigned* flags) const = 0;
  virtual bool SetString(base::UStringRef<base::UTF8> name, base::UStringRef<base::UTF8> value) = 0;
  virtual bool SetStringValueOnly(base::UStringRef<base::UTF8> name,
                                  base::UStringRef<base::UTF8> value) = 0;
  virtual uint32_t GetUInt32(base::UStringRef<base::UTF8> name, bool& found) const = 0;
  virtual bool SetUInt32(base::UStringRef<base::UTF8> name, uint32_t value) = 0;
  virtual uint64_t GetUInt64(base::UStringRef<base::UTF8> name, bool& found, int flags) const = 0;
  virtual bool SetUInt64(base::UStringRef<base::UTF8> name, uint64_t value) = 0;
  virtual int64_t GetInt64(base::UStringRef<base::UTF8> name, bool& found, int flags) const = 0;
  virtual bool SetInt64(base::UStringRef<base::UTF8> name, int64_t value) = 0;
  virtual bool GetBool(base::UStringRef<base::UTF8> name, bool& found) const = 0;
  virtual bool SetBool(base::UStringRef<base::UTF8> name, bool value) = 0;
  virtual files::FileLocation GetFileLocation(base::UStringRef<base::UTF8> name,
                                              bool& found) const = 0;
  virtual bool SetFileLocation(base::UStringRef<base::UTF8> name,
                               const files::FileLocation& location) = 0;
  virtual bool Flush(base::UStringRef<base::UTF8> name) = 0;
  virtual bool Flush() = 0;
  virtual bool ResetDates() = 0;

  // The value when found, else a copy of the default.
  base::AutoUString<base::UTF8> GetStringWithDefault(base::UStringRef<base::UTF8> name,
                                                     base::UStringRef<base::UTF8> otherwise) const;
  uint32_t GetUInt32WithDefault(base::UStringRef<base::UTF8> name, uint32_t otherwise) const;
  // The value when found and within [minimum, maximum]; else the default (never clamped).
  uint32_t GetUInt32WithMinMaxDefault(base::UStringRef<base::UTF8> name, uint32_t minimum,
                                      uint32_t maximum, uint32_t otherwise) const;
  uint64_t GetUInt64WithDefault(base::UStringRef<base::UTF8> name, uint64_t otherwise,
                                int flags) const;
  uint64_t GetUInt64WithMinMaxDefault(base::UStringRef<base::UTF8> name, uint64_t minimum,
                                      uint64_t maximum, uint64_t otherwise, int flags) const;
  int64_t GetInt64WithDefault(base::UStringRef<base::UTF8> name, int64_t otherwise,
                              int flags) const;
  int64_t GetInt64WithMinMaxDefault(base::UStringRef<base::UTF8> name, int64_t minimum,
                                    int64_t maximum, int64_t otherwise, int flags) const;
  bool GetBoolWithDefault(base::UStringRef<base::UTF8> name, bool otherwise) const;
  // The location when found; else, with storeDefault and a non-empty default, the default is
  // written first (its result not looked at); returns the default.
  files::FileLocation GetFileLocationWithDefault(base::UStringRef<base::UTF8> name,
                                                 const files::FileLocation& otherwise,
                                                 bool storeDefault);
};

namespace subsection_internal {
// Whole-text numeral readers: true and the number when the text parses.
bool ReadUnsigned32(base::UStringRef<base::UTF8> text, uint32_t& value);
bool ReadUnsigned64(base::UStringRef<base::UTF8> text, uint64_t& value);
bool ReadSigned64(base::UStringRef<base::UTF8> text, int64_t& value);
files::FileLocation LocationOf(base::UStringRef<base::UTF8> text);
// The path text of a location; false for a location held as bytes that are not UTF-8.
bool PathTextOf(const files::FileLocation& location, base::CopiedUString<base::UTF8>& text);
}  // namespace subsection_internal

template <class Store>
class ORVSubsectionSettings : public SubsectionStore {
 public:
  // The store is borrowed and outlives this object.
  ORVSubsectionSettings(Store& store, base::UStringRef<base::UTF8> section)
      : store_(&store), section_(section) {}

  base::AutoUString<base::UTF8> GetString(base::UStringRef<base::UTF8> name, bool& found,
                                          unsigned* flags) const override {
    auto it = store_->FindItem(section_.Ref(), name);
    found = !it->AtEnd() && !it->Current().Deleted();
    if (!found)
      return base::AutoUString<base::UTF8>();
    if (flags)
      *flags = it->PlatformFlags();
    return MakeUString(it->Current().Value());
  }
  bool SetString(base::UStringRef<base::UTF8> name, base::UStringRef<base::UTF8> value) override {
    return store_->Set(section_.Ref(), name, value, base::Instant::Now(), nullptr);
  }
  bool SetStringValueOnly(base::UStringRef<base::UTF8> name,
                          base::UStringRef<base::UTF8> value) override {
    return store_->SetValueOnly(section_.Ref(), name, value);
  }
  uint32_t GetUInt32(base::UStringRef<base::UTF8> name, bool& found) const override {
    base::AutoUString<base::UTF8> text = GetString(name, found, nullptr);
    uint32_t value = 0;
    found = found && subsection_internal::ReadUnsigned32(text.Ref(), value);
    return value;
  }
  bool SetUInt32(base::UStringRef<base::UTF8> name, uint32_t value) override {
    base::USAsciiStringOfCapacity<10> text = base::MakeAsciiDecimalNumeral(value, 1);
    return SetString(name, EncodingCast<base::UStringRef<base::UTF8>>(base::ConstData(text)));
  }
  uint64_t GetUInt64(base::UStringRef<base::UTF8> name, bool& found, int) const override {
    base::AutoUString<base::UTF8> text = GetString(name, found, nullptr);
    uint64_t value = 0;
    found = found && subsection_internal::ReadUnsigned64(text.Ref(), value);
    return value;
  }
  bool SetUInt64(base::UStringRef<base::UTF8> name, uint64_t value) override {
    base::USAsciiStringOfCapacity<20> text = base::MakeAsciiDecimalNumeral64(value, 1);
    return SetString(name, EncodingCast<base::UStringRef<base::UTF8>>(base::ConstData(text)));
  }
  int64_t GetInt64(base::UStringRef<base::UTF8> name, bool& found, int flags) const override {
    base::AutoUString<base::UTF8> text = GetString(name, found, nullptr);
    if (!found)
      return 0;
    int64_t value = 0;
    if (subsection_internal::ReadSigned64(text.Ref(), value))
      return value;
    uint64_t bits = 0;
    found = (flags & kAcceptUnsignedAsSigned) != 0 &&
            subsection_internal::ReadUnsigned64(text.Ref(), bits);
    return found ? static_cast<int64_t>(bits) : 0;
  }
  bool SetInt64(base::UStringRef<base::UTF8> name, int64_t value) override {
    return SetUInt64(name, static_cast<uint64_t>(value));
  }
  bool GetBool(base::UStringRef<base::UTF8> name, bool& found) const override {
    uint32_t value = GetUInt32(name, found);
    if (found && value > 1)
      found = false;
    return found && value == 1;
  }
  bool SetBool(base::UStringRef<base::UTF8> name, bool value) override {
    return SetUInt32(name, value ? 1 : 0);
  }
  files::FileLocation GetFileLocation(base::UStringRef<base::UTF8> name,
                                      bool& found) const override {
    base::AutoUString<base::UTF8> text = GetString(name, found, nullptr);
    return found ? subsection_internal::LocationOf(text.Ref()) : files::FileLocation();
  }
  bool SetFileLocation(base::UStringRef<base::UTF8> name,
                       const files::FileLocation& location) override {
    base::CopiedUString<base::UTF8> path;
    return subsection_internal::PathTextOf(location, path) && SetString(name, path.Ref());
  }
  bool Flush(base::UStringRef<base::UTF8> name) override {
    return store_->Flush(section_.Ref(), name);
  }
  bool Flush() override { return store_->Flush(section_.Ref()); }
  bool ResetDates() override { return store_->ResetDates(section_.Ref()); }

  base::UStringRef<base::UTF8> Section() const { return section_.Ref(); }

 private:
  Store* store_;
  base::CopiedUString<base::UTF8> section_;
};

namespace UnixPlatform {

class UnixORVSubsectionStore : public SubsectionStore {
 public:
  // The key: the two parts joined ("Software\Velkor\RazovazevuDedoro\" and "GlobalOptions").
  UnixORVSubsectionStore(base::UStringRef<base::UTF8> keyBase,
                         base::UStringRef<base::UTF8> keyName);

  base::AutoUString<base::UTF8> GetString(base::UStringRef<base::UTF8> name, bool& found,
                                          unsigned* flags) const override;
  bool SetString(base::UStringRef<base::UTF8> name, base::UStringRef<base::UTF8> value) override;
  bool SetStringValueOnly(base::UStringRef<base::UTF8> name,
                          base::UStringRef<base::UTF8> value) override;
  uint32_t GetUInt32(base::UStringRef<base::UTF8> name, bool& found) const override;
  bool SetUInt32(base::UStringRef<base::UTF8> name, uint32_t value) override;
  uint64_t GetUInt64(base::UStringRef<base::UTF8> name, bool& found, int flags) const override;
  bool SetUInt64(base::UStringRef<base::UTF8> name, uint64_t value) override;
  int64_t GetInt64(base::UStringRef<base::UTF8> name, bool& found, int flags) const override;
  // The signed decimal numeral.
  bool SetInt64(base::UStringRef<base::UTF8> name, int64_t value) override;
  bool GetBool(base::UStringRef<base::UTF8> name, bool& found) const override;
  bool SetBool(base::UStringRef<base::UTF8> name, bool value) override;
  orv::files::FileLocation GetFileLocation(base::UStringRef<base::UTF8> name,
                                           bool& found) const override;
  bool SetFileLocation(base::UStringRef<base::UTF8> name,
                       const orv::files::FileLocation& location) override;
  // Nothing to do: true.
  bool Flush(base::UStringRef<base::UTF8> name) override;
  bool Flush() override;
  bool ResetDates() override;

  base::UStringRef<base::UTF8> KeyPath() const { return keyPath_.Ref(); }

 private:
  int32_t rootSelector_ = 0;
  base::CopiedUString<base::UTF8> keyPath_;
};

SubsectionStore& ORVGlobalOptionStore();
SubsectionStore& ORVServerClientRegister();
SubsectionStore& GatherServiceSettingStore();
SubsectionStore& PropServerSettingStore();

}  // namespace UnixPlatform

SubsectionStore& ORVClientSettingStore();
SubsectionStore& ORVAdministratorsSettingStore();
SubsectionStore& ORVAgentInterfacesSettingStore();
SubsectionStore& ORVCustomSiteSettingStore();
SubsectionStore& ORVUserOrMachineSettingStore();

// The settings part of the context that relevance inspectors receive: inspectors cast their
// context to InspectorSettingsContext and ask it for the two setting stores. The evaluation
// contexts of the agent and of the query tools derive from ORVSettingsContext.
class InspectorSettingsContext {
 public:
  virtual ~InspectorSettingsContext();
  virtual SettingStore<UnixSettingIterator>& GetInspectorSettingStore() const = 0;
  virtual SettingStore<UnixSettingIterator>& GetInspectorSitesStore() const = 0;
};

class ORVSettingsContext : public InspectorSettingsContext {
 public:
  // The agent settings store and the sites store.
  SettingStore<UnixSettingIterator>& GetInspectorSettingStore() const override;
  SettingStore<UnixSettingIterator>& GetInspectorSitesStore() const override;
  // The agent settings store.
  SettingStore<UnixSettingIterator>& Settings() const;
};

}  // namespace orv::settings
