#pragma once
// cloud_provider: the relevance "cloud provider", in which public cloud the machine runs (or
// that it runs on premises or under a local virtualisation product), with the instance's
// metadata; instance_data: the relevance "instance data", the metadata document.
//
// Two stages. GetCandidateProvider guesses from the machine: a physical machine is "On
// Premises"; a virtual one is guessed from its hypervisor (hypervisor.h) and three DMI texts
// (the BIOS version, the base board product and the system manufacturer, lower-cased):
//   VMware -> VMware, Hyper-V -> Azure, KVM -> Google when a text holds "google", else AWS
//   when one holds "amazon", else Google; Google Cloud Engine -> Google, VirtualBox ->
//   VirtualBox, Xen and QEMU -> AWS when a text holds "amazon" else no guess, Nutanix ->
//   Nutanix, Amazon Nitro -> AWS, anything else -> no guess.
// Then the evaluation context's cloud area (InspectorCloudContext) turns the guess into the
// provider that answered and its document. The result is kept process-wide and reused until
// the cloud area says a refresh is due; the first "cloud provider" of a process always asks.
//
//   CloudProvider_of_world   "cloud provider"; CloudProviderInspectorDefinedError while the
//                            client setting "_ORVClient_Inspector_DisableCloudProvider" is
//                            exactly "1"; NoInspectorContext without a cloud area;
//                            CloudProviderInspectorFailure when a refresh fails (the state is
//                            then "Unrecognized" with "{}")
//   name, unique id, version, region, private ip   texts of the settled provider: the name
//                            of the table below, and the items at the provider's JSON paths
//                            (empty for a provider without them; InvalidJSONPath when the
//                            document lacks one); a non-string item is its JSON text
//   instance data / json / path / keys   the document (kept by the value as it was when made)
//   cloudProviderDependency  "CloudProviderProperties": the switch setting, the hypervisor
//                            override, the refreshes done and whether one is due, so that a
//                            refresh or a changed setting makes earlier results stale
//
// Threads: the evaluating thread, one at a time (the kept state has no lock).
//
// Example:
//   cloud_provider p = CloudProvider_of_world();   // asks the cloud area when due
//   p.GetName();                                   // "Amazon Web Services"
//   p.GetRegion();                                 // the text at "$.region"

#include <cstdint>

#include "foundation/base/threads/sharing.h"
#include "foundation/files/json_value.h"
#include "inspectors/agent/agent_state_areas.h"
#include "relevance/engine/global_dependencies.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/inspector_defined_error.h"

namespace orv::hardware {

class CloudProviderInspectorFailure : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override;
};
class CloudProviderInspectorDefinedError : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override;
};

enum class CloudKeyName : std::uint32_t { UniqueId = 0, Version = 1, Region = 2, PrivateIp = 3 };

class cloud_provider {
 public:
  // Refreshes the kept state when a refresh is due.
  cloud_provider();
  static const char* TypeName() { return "cloud provider"; }

  relevance_engine::inspector_string GetName() const;
  relevance_engine::inspector_string GetUniqueID() const;
  relevance_engine::inspector_string GetVersion() const;
  relevance_engine::inspector_string GetRegion() const;
  relevance_engine::inspector_string GetPrivateIP() const;
  const base::SharingPtr<files::JSONValue>& GetInstanceData() const;
  // The text at the path; the empty string for an empty path.
  relevance_engine::inspector_string FindInJSON(
      const relevance_engine::inspector_string& path) const;
};

struct instance_data {
  explicit instance_data(const cloud_provider& provider) : document(provider.GetInstanceData()) {}
  base::SharingPtr<files::JSONValue> document;
  static const char* TypeName() { return "instance data"; }
};

bool cloud_provider_inspector_enabled();
bool IsCloudDataRefreshTime();
agent_inspectors::CloudProviderName GetCandidateProvider();
cloud_provider CloudProvider_of_world();
// The JSON path of the item for the settled provider; empty when it has none.
relevance_engine::inspector_string GetKeyName(CloudKeyName key);
// "Amazon Web Services" ... "Nutanix"; "Unknown" for 4 and every value above 8.
const char* CloudProviderDisplayName(agent_inspectors::CloudProviderName provider);

// Forgets the kept state, as at process start (for tests).
void ForgetCloudProviderState();

extern relevance_engine::DependencyNode cloudProviderDependency;

}  // namespace orv::hardware
