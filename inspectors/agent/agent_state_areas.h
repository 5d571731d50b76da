#pragma once

// Areas of the agent's evaluation context that only the running agent can answer: upload
// progress, the cloud provider's instance data and the agent-to-agent interface. Inspectors
// reach them by cross-casting the thread's current context
// (CurrentContextArea<InspectorCloudContext>(), relevance/engine/inspector_context.h); a
// context without the area raises NoInspectorContext there, as for every area.
//
//   InspectorStatusContext  GetUploadStatusString: the upload service's progress text;
//                           false, the text untouched, when there is no upload service
//   InspectorCloudContext   GetCloudDataRefresh: whether a refresh of the cloud data is due;
//                           GetCloudInspectorData: the provider settled on from a candidate,
//                           with its instance-metadata document (UTF-8 JSON)
//   InspectorA2AContext     the agent-to-agent session, its quarantine state and the table
//                           of agent interfaces (product name to capability names), walked
//                           with positions into that table
//
// The operations are listed in slot order. Threads: the evaluating thread only.
//
// Example:
//   const InspectorCloudContext& cloud = CurrentContextArea<InspectorCloudContext>();
//   if (cloud.GetCloudDataRefresh())
//     CloudData data = cloud.GetCloudInspectorData(CloudProviderName::Unknown);

#include <cstddef>
#include <cstdint>

#include "base/text/ustring.h"

class InspectorStatusContext {
 public:
  virtual ~InspectorStatusContext() = default;
  virtual bool GetUploadStatusString(AutoUString<UTF8>& text) const = 0;
};

// The provider enumeration shared with the cloud inspectors (32-bit values).
enum class CloudProviderName : std::uint32_t {
  AmazonWebServices = 0,
  MicrosoftAzure = 1,
  GoogleCloudPlatform = 2,
  OnPremises = 3,
  Unknown = 4,
  Unrecognized = 5,
  VMware = 6,
  VirtualBox = 7,
  Nutanix = 8,
};

struct CloudData {
  CloudProviderName provider = CloudProviderName::Unknown;
  AutoUString<UTF8> document;  // "{}" when nothing was fetched
};

class InspectorCloudContext {
 public:
  virtual ~InspectorCloudContext() = default;
  virtual bool GetCloudDataRefresh() const = 0;
  virtual CloudData GetCloudInspectorData(CloudProviderName candidate) const = 0;
};

class InspectorA2AContext {
 public:
  // A position in the table of agent interfaces; the end is reported by
  // FinishedAgentInterface, positions stay valid while the evaluation runs.
  using Position = std::size_t;

  virtual ~InspectorA2AContext() = default;
  // Whether an agent-to-agent session is valid.
  virtual bool IsAgentActive() const = 0;
  virtual bool IsQuarantineCapable() const = 0;
  virtual bool IsQuarantined() const = 0;
  // The quarantine mode's text; false, the text untouched, when it cannot be read.
  virtual bool GetQuarantineState(AutoUString<UTF8>& state) const = 0;
  virtual int GetQuarantineLastExitCode() const = 0;
  virtual bool ExistAgentInterface(const UStringRef<UTF8>& product) const = 0;
  // An exact capability name of a product; a found one sets value to the empty text.
  virtual bool ExistAgentInterfaceCap(const UStringRef<UTF8>& product,
                                      const UStringRef<UTF8>& capability,
                                      AutoUString<UTF8>& value) const = 0;
  virtual void StartAgentInterface(Position& position) const = 0;
  virtual bool FinishedAgentInterface(Position position) const = 0;
  // The range of a known product's capability names, notFound then false; nothing changes
  // for a product that is not in the table.
  virtual void SetCapabilityStringsIterators(const UStringRef<UTF8>& product, Position& first,
                                             Position& last, bool& notFound) const = 0;
  virtual std::uint32_t GetEffectiveInterfaceVersionMax() const = 0;
};
