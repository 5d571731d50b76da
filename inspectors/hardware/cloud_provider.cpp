#include "inspectors/hardware/cloud_provider.h"

#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/json_path.h"
#include "inspectors/hardware/dmi_inspector.h"
#include "inspectors/hardware/hardware.h"
#include "inspectors/hardware/hypervisor.h"
#include "inspectors/hardware/smbios_inspectors.h"
#include "inspectors/markup/json_value.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"
#include "foundation/settings/subsection_store.h"

using namespace orv::network;
using namespace orv::agent_inspectors;
using namespace orv::markup;
using namespace orv::values;
using namespace orv::http;

namespace orv::hardware {

using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

struct CloudState {
  CloudProviderName provider = CloudProviderName::Unknown;
  SharingPtr<JSONValue> document;
  std::uint32_t refreshes = 0;  // refreshes begun, for the dependency
};

CloudState& State() {
  static CloudState state;
  return state;
}

inspector_string Text(const char* text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text);
  return AsInspectorString(UStringRef<UTF8>(p, p + std::char_traits<char>::length(text)));
}

// The switch setting's text through the evaluation's settings area; empty when there is
// none, or no area, or it cannot be read.
std::string SwitchSetting() {
  try {
    const InspectorSettingsContext& settings = CurrentContextArea<InspectorSettingsContext>();
    UnixSettingIterator it = settings.GetInspectorSettingStore().IteratorForSingleItem(
        U8("Client"), U8("_ORVClient_Inspector_DisableCloudProvider"));
    if (it.AtEnd() || !it.Current().Exists() || it.Current().Deleted())
      return std::string();
    UStringRef<UTF8> value = it.Current().Value();
    return std::string(value.begin(), value.end());
  } catch (...) {
    return std::string();
  }
}

inspector_string LowerDmiText(const dmi& d, const char* structure, const char* field) {
  return AsLowercase(GetNamedValueOfNamedBIOSStructure(d, Text(structure), Text(field)));
}

void FingerprintCloudProvider(Fingerprinter& f) {
  for (const std::string& text : {SwitchSetting(), HypervisorOverride()}) {
    f.Accumulate(ConstData(reinterpret_cast<const unsigned char*>(text.data()),
                           reinterpret_cast<const unsigned char*>(text.data()) + text.size()));
    f.AccumulateConstant(0);
  }
  const std::uint32_t refreshes = State().refreshes;
  for (int shift = 0; shift < 32; shift += 8)
    f.AccumulateConstant(static_cast<unsigned char>(refreshes >> shift));
  bool due = false;
  try {
    due = IsCloudDataRefreshTime();
  } catch (...) {
    // Without a cloud area "cloud provider" fails anyway, the same each time.
  }
  f.AccumulateConstant(due ? 1 : 0);
}

const char* const kNames[] = {"Amazon Web Services",
                              "Microsoft Azure",
                              "Google Cloud Platform",
                              "On Premises",
                              "Unknown",
                              "Unrecognized",
                              "VMware",
                              "VirtualBox",
                              "Nutanix"};

// The paths of the four items: AWS, Azure, Google.
const char* const kPaths[3][4] = {
    {"$.instanceId", "$.version", "$.region", "$.privateIp"},
    {"$.compute.vmId", "$.compute.version", "$.compute.location",
     "$.network.interface[0].ipv4.ipAddress[0].privateIpAddress"},
    {"$.id", "", "$.zone", "$.networkInterfaces[0].ip"},
};

}  // namespace

DependencyNode cloudProviderDependency("CloudProviderProperties", &FingerprintCloudProvider);

ConstData CloudProviderInspectorFailure::Message() const {
  return "cloud provider inspector failed to retrieve data";
}

ConstData CloudProviderInspectorDefinedError::Message() const {
  return "cloud provider inspector is disabled";
}

bool cloud_provider_inspector_enabled() {
  return SwitchSetting() != "1";
}

bool IsCloudDataRefreshTime() {
  const InspectorCloudContext& cloud = CurrentContextArea<InspectorCloudContext>();
  const bool due = cloud.GetCloudDataRefresh();
  return State().provider == CloudProviderName::Unknown || due;
}

CloudProviderName GetCandidateProvider() {
  if (!hardware_is_virtual(hardware_of_world()))
    return CloudProviderName::OnPremises;
  const int kind = GetHypervisor().code;
  const dmi d = Dmi_of_world();
  const inspector_string board = LowerDmiText(d, "base_board_information", "product");
  const inspector_string bios = LowerDmiText(d, "bios_information", "bios_version");
  const inspector_string system = LowerDmiText(d, "system_information", "manufacturer");
  auto marked = [&](const char* marker) {
    const inspector_string m = Text(marker);
    return bool(Contains(bios, m)) || bool(Contains(board, m)) || bool(Contains(system, m));
  };
  switch (kind) {
    case kVMware:
      return CloudProviderName::VMware;
    case kHyperV:
      return CloudProviderName::MicrosoftAzure;
    case kKVM:
      if (marked("google"))
        return CloudProviderName::GoogleCloudPlatform;
      return marked("amazon") ? CloudProviderName::AmazonWebServices
                              : CloudProviderName::GoogleCloudPlatform;
    case kGoogleCloudEngine:
      return CloudProviderName::GoogleCloudPlatform;
    case kVirtualBox:
      return CloudProviderName::VirtualBox;
    case kXen:
    case kQEMU:
      return marked("amazon") ? CloudProviderName::AmazonWebServices : CloudProviderName::Unknown;
    case kNutanix:
      return CloudProviderName::Nutanix;
    case kAmazonNitro:
      return CloudProviderName::AmazonWebServices;
    default:
      return CloudProviderName::Unknown;
  }
}

cloud_provider::cloud_provider() {
  if (!IsCloudDataRefreshTime())
    return;
  CloudState& state = State();
  ++state.refreshes;
  try {
    const CloudProviderName candidate = GetCandidateProvider();
    const InspectorCloudContext& cloud = CurrentContextArea<InspectorCloudContext>();
    CloudData data = cloud.GetCloudInspectorData(candidate);
    state.provider = data.provider;
    state.document = ParseJSONToTree(data.document.Ref());
  } catch (...) {
    state.provider = CloudProviderName::Unrecognized;
    state.document = ParseJSONToTree(U8("{}"));
    throw CloudProviderInspectorFailure();
  }
}

cloud_provider CloudProvider_of_world() {
  if (!cloud_provider_inspector_enabled())
    throw CloudProviderInspectorDefinedError();
  return cloud_provider();
}

const char* CloudProviderDisplayName(CloudProviderName provider) {
  const auto value = static_cast<std::uint32_t>(provider);
  return value < 9 ? kNames[value] : "Unknown";
}

inspector_string GetKeyName(CloudKeyName key) {
  const auto provider = static_cast<std::uint32_t>(State().provider);
  const auto item = static_cast<std::uint32_t>(key);
  if (provider > 2 || item > 3)
    return inspector_string();
  return Text(kPaths[provider][item]);
}

inspector_string cloud_provider::GetName() const {
  return Text(CloudProviderDisplayName(State().provider));
}

inspector_string cloud_provider::FindInJSON(const inspector_string& path) const {
  if (path.Begin() == path.End())
    return inspector_string();
  return AsString(
      json_value(ParseJSONPath(UStringRef<UTF8>(path.Begin(), path.End()), State().document)));
}

inspector_string cloud_provider::GetUniqueID() const {
  return FindInJSON(GetKeyName(CloudKeyName::UniqueId));
}
inspector_string cloud_provider::GetVersion() const {
  return FindInJSON(GetKeyName(CloudKeyName::Version));
}
inspector_string cloud_provider::GetRegion() const {
  return FindInJSON(GetKeyName(CloudKeyName::Region));
}
inspector_string cloud_provider::GetPrivateIP() const {
  return FindInJSON(GetKeyName(CloudKeyName::PrivateIp));
}

const SharingPtr<JSONValue>& cloud_provider::GetInstanceData() const {
  return State().document;
}

void ForgetCloudProviderState() {
  State() = CloudState();
}

}  // namespace orv::hardware
