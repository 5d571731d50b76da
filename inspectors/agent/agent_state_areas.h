#pragma once

// Areas of the agent's evaluation context that only the running agent can answer: upload
// progress, the cloud provider's instance data, the agent-to-agent interface, the
// evaluation manager's times, the character sets, the banned plug-ins, the analysis, system
// and deployment records, pending restarts and the registration interface. Inspectors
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
//   InspectorEvaluationManagerContext  plain: the longest and the average evaluation cycle,
//                           the time per main-loop phase (kEvaluationPhases intervals), the
//                           last command and report times, the tracking log
//   InspectorCharacterSetContext  plain: the report, content-exchange (zqf) and local set
//                           names and every set name the agent knows
//   InspectorPluginBlackListContext  plain: the prefetch plug-ins the agent refuses to run
//   InspectorAnalysisContext, InspectorSystemContext  plain: fill the current analysis's
//                           record and the system record; false when there is none
//   InspectorDeploymentContext  fills the deployment record from the registration state
//   PendingRestartInspectorContext  the restarts requested since the computer last started
//   WakeOnLanContext        the interface the agent last registered through: its subnet as
//                           CIDR text, hardware address, address and subnet; each false when
//                           that description is missing or unreadable
//
// Plain areas hold one function pointer per operation; a null member is an operation this
// context lacks. The evaluation-manager, character-set and plug-in areas read a null member
// as zero or empty; the analysis and system areas raise their error class.
//
// The operations are listed in slot order. Threads: the evaluating thread only.
//
// Example:
//   const InspectorCloudContext& cloud = CurrentContextArea<InspectorCloudContext>();
//   if (cloud.GetCloudDataRefresh())
//     CloudData data = cloud.GetCloudInspectorData(CloudProviderName::Unknown);

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "net/http/ip_address.h"
#include "net/http/ip_subnet.h"

namespace orv::evaluation {
struct InspectorAnalysisData;
}  // namespace orv::evaluation
namespace orv::agent_state {
struct TrackingLogEntry;
}  // namespace orv::agent_state

namespace orv::agent_inspectors {

// The storage, site and library areas (content/evaluation/eval_context.h) lack an operation
// an inspector needs; so do the analysis and system areas below.
class InspectorSiteContextError : public base::DebuggableException {};
class InspectorLibraryContextError : public base::DebuggableException {};
class InspectorAnalysisContextError : public base::DebuggableException {};
class InspectorSystemContextError : public base::DebuggableException {};

// Records filled by areas whose inspectors define them.
struct InspectorSystemData;
struct InspectorDeploymentData;

class InspectorEvaluationManagerContext {
 public:
  static constexpr unsigned kEvaluationPhases = 13;

  virtual ~InspectorEvaluationManagerContext();
  // 0 before the first cycle.
  base::TimeInterval (*maxCycleTime)() = nullptr;
  base::TimeInterval (*avgCycleTime)() = nullptr;
  // The first of kEvaluationPhases intervals, or null.
  const base::TimeInterval* (*evaluationTimeIntervals)() = nullptr;
  // The epoch before the first command.
  base::Instant (*lastCommandTime)() = nullptr;
  // The first of count entries; null while tracking is off (count untouched).
  const orv::agent_state::TrackingLogEntry* (*trackingLog)(unsigned& count) = nullptr;
  // The epoch before the first report.
  base::Instant (*lastReportTime)() = nullptr;
};

class InspectorCharacterSetContext {
 public:
  virtual ~InspectorCharacterSetContext();
  void (*reportSetName)(std::string& name) = nullptr;
  void (*zqfSetName)(std::string& name) = nullptr;
  void (*localSetName)(std::string& name) = nullptr;
  void (*ianaCharacterSets)(std::list<std::string>& names) = nullptr;
};

class InspectorPluginBlackListContext {
 public:
  virtual ~InspectorPluginBlackListContext();
  void (*blackListedPlugins)(std::list<base::AutoUString<base::UTF8>>& names) = nullptr;
};

class InspectorAnalysisContext {
 public:
  virtual ~InspectorAnalysisContext();
  bool (*currentAnalysisData)(orv::evaluation::InspectorAnalysisData* data) = nullptr;
};

class InspectorSystemContext {
 public:
  virtual ~InspectorSystemContext();
  bool (*systemData)(InspectorSystemData* data) = nullptr;
};

class InspectorDeploymentContext {
 public:
  virtual ~InspectorDeploymentContext();
  virtual void GetDeploymentData(InspectorDeploymentData& data) const = 0;
};

class PendingRestartInspectorContext {
 public:
  virtual ~PendingRestartInspectorContext();
  virtual bool IsAnyRestartPending() const = 0;
  // The name compares ignoring ASCII letter case.
  virtual bool IsRestartPending(const base::UStringRef<base::UTF8>& name) const = 0;
  // The index-th recorded name; NoSuchObject past the last.
  virtual base::AutoUString<base::UTF8> GetPendingRestartName(unsigned index) const = 0;
};

class WakeOnLanContext {
 public:
  virtual ~WakeOnLanContext();
  // The subnet as CIDR text (at most 68 characters).
  virtual bool GetCidrString(std::string& cidr) const = 0;
  // Six two-digit lower-case hexadecimal bytes joined by "-".
  virtual bool GetMacAddress(std::string& mac) const = 0;
  virtual bool GetAddress(http::IPAddressUnified& address) const = 0;
  // The network address (host bits zero), its prefix length and mask.
  virtual bool GetSubnetAddress(http::IPSubnetUnified& subnet) const = 0;
};

// The wake-on-LAN area over the description the last registration recorded
// (net/http/ip_subnet.h: MAC "_" subnet "_" address "_" flag, or MAC "^" address/prefix
// "_" flag), which the source gives afresh on every call. An empty or unreadable text
// answers false everywhere. A source that is null answers as an empty text.
class ClientWakeOnLanContext : public WakeOnLanContext {
 public:
  using Source = base::AutoUString<base::UTF8> (*)();
  explicit ClientWakeOnLanContext(Source source) : source_(source) {}

  bool GetCidrString(std::string& cidr) const override;
  bool GetMacAddress(std::string& mac) const override;
  bool GetAddress(http::IPAddressUnified& address) const override;
  bool GetSubnetAddress(http::IPSubnetUnified& subnet) const override;

 private:
  bool Read(http::WakeOnLANAdapterInfo& info) const;
  Source source_;
};

class InspectorStatusContext {
 public:
  virtual ~InspectorStatusContext() = default;
  virtual bool GetUploadStatusString(base::AutoUString<base::UTF8>& text) const = 0;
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
  base::AutoUString<base::UTF8> document;  // "{}" when nothing was fetched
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
  virtual bool GetQuarantineState(base::AutoUString<base::UTF8>& state) const = 0;
  virtual int GetQuarantineLastExitCode() const = 0;
  virtual bool ExistAgentInterface(const base::UStringRef<base::UTF8>& product) const = 0;
  // An exact capability name of a product; a found one sets value to the empty text.
  virtual bool ExistAgentInterfaceCap(const base::UStringRef<base::UTF8>& product,
                                      const base::UStringRef<base::UTF8>& capability,
                                      base::AutoUString<base::UTF8>& value) const = 0;
  virtual void StartAgentInterface(Position& position) const = 0;
  virtual bool FinishedAgentInterface(Position position) const = 0;
  // The range of a known product's capability names, notFound then false; nothing changes
  // for a product that is not in the table.
  virtual void SetCapabilityStringsIterators(const base::UStringRef<base::UTF8>& product,
                                             Position& first, Position& last,
                                             bool& notFound) const = 0;
  virtual std::uint32_t GetEffectiveInterfaceVersionMax() const = 0;
};

}  // namespace orv::agent_inspectors
