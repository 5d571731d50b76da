#include "content/agent_state/client.h"

#include <cstring>
#include <memory>
#include <optional>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/text_receivers.h"
#include "content/evaluation/eval_context.h"
#include "foundation/files/json_writer.h"
#include "foundation/files/storage_path.h"
#include "inspectors/agent/agent_state_areas.h"
#include "content/agent_state/inspector_library.h"
#include "inspectors/files/storage_folders.h"
#include "inspectors/hardware/hardware.h"
#include "inspectors/hardware/uuid.h"
#include "inspectors/network/operating_system.h"
#include "inspectors/network/subnet_text.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/authentication_context.h"
#include "foundation/charsets/encoding_startup.h"

using namespace orv::evaluation;
using namespace orv::hardware;
using namespace orv::network;
using namespace orv::agent_inspectors;
using namespace orv::system;
using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

namespace orv::agent_state {

namespace {

// Both live until the process ends; each evaluating program has one evaluating thread.
std::optional<client>& CachedClient() {
  static auto* cached = new std::optional<client>;
  return *cached;
}
std::optional<std::string>& CachedInfo() {
  static auto* cached = new std::optional<std::string>;
  return *cached;
}

inspector_string TextValue(const std::string& text) {
  return AsInspectorString(ConstData(text.data(), text.data() + text.size()));
}

bool IsZero(const uuid& u) {
  static const uuid zero;
  return std::memcmp(&u, &zero, sizeof u) == 0;
}

// A uuid written in the machine's order and read back the same way, as the document keeps
// it.
uuid RoundTrip(const uuid& u) {
  const bool little = OSIsLittleEndian();
  return StringAsUuid(UuidAsString(u, little), little);
}

std::string Text(const inspector_string& s) {
  return std::string(reinterpret_cast<const char*>(s.Begin()), s.ByteLength());
}

// A storage-area folder as a "folder"; NoSuchObject unless it exists as one.
folder StorageAreaFolder(const FileLocation& (*InspectorStorageContext::*member)()) {
  const InspectorStorageContext& area = CurrentContextArea<InspectorStorageContext>();
  const auto get = area.*member;
  if (get == nullptr)
    throw InspectorStorageContextError();
  return folder(filesystem_object(get()));
}

using SetName = void (*)(std::string&);

// A character-set name from the area; fallback (may be null) when the member throws.
inspector_string CharacterSetName(SetName InspectorCharacterSetContext::*member,
                                  const std::string& (*fallback)()) {
  const InspectorCharacterSetContext& area = CurrentContextArea<InspectorCharacterSetContext>();
  std::string name;
  if (const SetName get = area.*member; get != nullptr) {
    if (fallback == nullptr) {
      get(name);
    } else {
      try {
        get(name);
      } catch (...) {
        // The agent's transcoding cannot tell: the process's own encoding answers.
        name = fallback();
      }
    }
  }
  if (name.empty())
    throw NoSuchObject();
  return TextValue(name);
}

bool TimeOf(Instant (*InspectorEvaluationManagerContext::*member)(),
            InspectorResult<moment> result) {
  const InspectorEvaluationManagerContext& area =
      CurrentContextArea<InspectorEvaluationManagerContext>();
  const auto get = area.*member;
  const Instant instant = get != nullptr ? get() : Instant();
  if (instant.Microseconds() <= 0)
    return false;
  if (result.Wanted())
    result.Set(AsMoment(instant));
  return true;
}

}  // namespace

void ForgetClientCachesForTesting() {
  CachedClient().reset();
  CachedInfo().reset();
}

client ClientOfWorld() {
  // The area first: a context without it has no client, even once one is cached.
  const InspectorStorageContext& area = CurrentContextArea<InspectorStorageContext>();
  std::optional<client>& cached = CachedClient();
  if (cached)
    return *cached;
  if (area.executableLocation == nullptr)
    throw InspectorStorageContextError();
  const FileLocation location = area.executableLocation();
  // NoSuchObject when nothing is there, a link leads nowhere or it is no regular file.
  client made{filesystem_object(location)};
  cached.emplace(made);
  return made;
}

inspector_string ClientInfo(const client& /*c*/) {
  std::optional<std::string>& cached = CachedInfo();
  if (cached)
    return TextValue(*cached);
  bool nothingRead = true;
  std::string serial;
  uuid hardwareUuid;
  uuid osUuid;
  // Each fact is optional: a machine without one still describes itself by the others.
  try {
    serial = Text(hardware_serial(hardware_of_world()));
    nothingRead = false;
  } catch (...) {
    // No serial: the machine is described by its other facts.
  }
  try {
    hardwareUuid = RoundTrip(hardware_uuid(hardware_of_world()));
    nothingRead = false;
  } catch (...) {
    // No hardware UUID: the machine is described by its other facts.
  }
  try {
    osUuid = RoundTrip(Uuid_of(Os_of_world()));
    nothingRead = false;
  } catch (...) {
    // No system UUID: the machine is described by its other facts.
  }
  if (nothingRead)
    throw NoSuchObject();

  AutoUString<UTF8> text;
  UStringReceiver<AutoUString<UTF8>> out(text);
  JSONWriter writer(out);
  writer.BeginDocument().BeginObject();
  if (!serial.empty())
    writer.AddKey(U8("hardwareSerial"))
        .WriteString(
            UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(serial.data()),
                             reinterpret_cast<const std::uint8_t*>(serial.data()) + serial.size()));
  if (!IsZero(hardwareUuid)) {
    const inspector_string t = UuidAsString(hardwareUuid, false);
    writer.AddKey(U8("hardwareUuid")).WriteString(UStringRef<UTF8>(t.Begin(), t.End()));
  }
  if (!IsZero(osUuid)) {
    const inspector_string t = UuidAsString(osUuid, OSIsLittleEndian());
    writer.AddKey(U8("osUuid")).WriteString(UStringRef<UTF8>(t.Begin(), t.End()));
  }
  writer.EndObject().EndDocument();
  const UStringRef<UTF8> ref(text);
  cached.emplace(reinterpret_cast<const char*>(ref.begin()), ref.SizeInUnits());
  return TextValue(*cached);
}

ipv4or6_inspector_address RegistrationAddress(const client& /*c*/) {
  IPAddressUnified address;
  if (!CurrentContextArea<WakeOnLanContext>().GetAddress(address))
    throw NoSuchObject();
  return ipv4or6_inspector_address(address);
}

ipv4or6_inspector_address RegistrationSubnetAddress(const client& /*c*/) {
  IPSubnetUnified subnet;
  if (!CurrentContextArea<WakeOnLanContext>().GetSubnetAddress(subnet))
    throw NoSuchObject();
  return ipv4or6_inspector_address(subnet.address);
}

inspector_string RegistrationCidrAddress(const client& /*c*/) {
  const WakeOnLanContext& area = CurrentContextArea<WakeOnLanContext>();
  IPAddressUnified address;
  if (!area.GetAddress(address))
    throw NoSuchObject();
  IPSubnetUnified subnet;
  if (!area.GetSubnetAddress(subnet))
    throw NoSuchObject();
  return IPSubnetInspectorString(address, subnet.mask, false);
}

inspector_string RegistrationMacAddress(const client& /*c*/) {
  std::string mac;
  if (!CurrentContextArea<WakeOnLanContext>().GetMacAddress(mac))
    throw NoSuchObject();
  return TextValue(mac);
}

inspector_string Brand(const client& /*c*/) {
  return AsInspectorString(ConstData(cRESERVED_COMPANY_NAME));
}

bool BuildTarget(InspectorResult<inspector_string> result, const client& /*c*/) {
  if (result.Wanted())
    result.Set(AsInspectorString(ConstData("Linux x86_64")));
  return true;
}

bool LastCommandTime(InspectorResult<moment> result, const client& /*c*/) {
  return TimeOf(&InspectorEvaluationManagerContext::lastCommandTime, result);
}

bool LastReportTime(InspectorResult<moment> result, const client& /*c*/) {
  return TimeOf(&InspectorEvaluationManagerContext::lastReportTime, result);
}

folder DataFolder(const client& /*c*/) {
  return StorageAreaFolder(&InspectorStorageContext::dataLocation);
}

folder StorageFolder(const client& /*c*/) {
  return StorageAreaFolder(&InspectorStorageContext::storageLocation);
}

boolean Authenticating(const client& /*c*/) {
  return CurrentContextArea<AuthenticationContext>().IsAuthenticating();
}

x509_certificate Certificate(const client& /*c*/) {
  const AuthenticationContext& area = CurrentContextArea<AuthenticationContext>();
  if (!area.HasCertificate())
    throw NoSuchObject();
  return area.GetAuthenticationCertificate();
}

inspector_string DeploymentCharacterSet(const client& c) {
  return ZqfCharacterSet(c);
}

inspector_string ReportCharacterSet(const client& /*c*/) {
  return CharacterSetName(&InspectorCharacterSetContext::reportSetName, nullptr);
}

inspector_string ZqfCharacterSet(const client& /*c*/) {
  return CharacterSetName(&InspectorCharacterSetContext::zqfSetName, &GetZQFEncodingName);
}

inspector_string LocalCharacterSet(const client& /*c*/) {
  return CharacterSetName(&InspectorCharacterSetContext::localSetName, &GetLocalEncodingName);
}

types::UnixPlatform::inspector_version ClientVersion(const client& /*c*/) {
  const inspector_library host = Module(AsInspectorString(ConstData("HostApplication")));
  // The program's "Version" fact, which every module shares.
  return types::UnixPlatform::AsVersion(
      VersionString(AsInspectorString(ConstData("Version")), host));
}

inspector_string character_set_iterator::First(const client& c) {
  const InspectorCharacterSetContext& area = CurrentContextArea<InspectorCharacterSetContext>();
  names_.clear();
  if (area.ianaCharacterSets != nullptr)
    area.ianaCharacterSets(names_);
  return Next(c);
}

inspector_string character_set_iterator::Next(const client& /*c*/) {
  if (names_.empty())
    throw NoSuchObject();
  const inspector_string name = TextValue(names_.front());
  names_.pop_front();
  return name;
}

inspector_string plugin_iterator::First(const client& c) {
  const InspectorPluginBlackListContext& area =
      CurrentContextArea<InspectorPluginBlackListContext>();
  names_.clear();
  if (area.blackListedPlugins != nullptr)
    area.blackListedPlugins(names_);
  return Next(c);
}

inspector_string plugin_iterator::Next(const client& /*c*/) {
  if (names_.empty())
    throw NoSuchObject();
  const UStringRef<UTF8> ref(names_.front());
  const inspector_string name = ExactInspectorString(ref);
  names_.pop_front();
  return name;
}

}  // namespace orv::agent_state
