#include "content/evaluation/velkor_context.h"

#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/pragle_callbacks.h"
#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/url.h"
#include "foundation/charsets/character_set.h"
#include "trust/registry/site.h"
#include "trust/registry/site_map_holder.h"
#include "foundation/base/seams/seams.h"

using namespace orv::agent_inspectors;
using namespace orv::values;
using namespace orv::http;

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::transcoding;

using namespace orv::agent_state;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

// ---- NewEvaluationContext ---------------------------------------------------------------

void NewEvaluationContext::Save() {
  previousSite_ = SiteMapHolder::GetCurrentSite();
  const AdviceList& index = AdviceList::TheAdviceList();
  previousIndex_ = index.CurrentEvaluationIndex();
  previousEvaluating_ = index.EvaluatingPragleRelevance();
}

NewEvaluationContext::NewEvaluationContext(const SiteMap* site, std::uint32_t index,
                                           bool evaluating) {
  Save();
  // The holder keeps a mutable pointer; nothing here writes through it.
  SiteMapHolder::SetCurrentSite(const_cast<SiteMap*>(site));
  AdviceList& list = AdviceList::TheAdviceList();
  list.SetCurrentEvaluationIndex(index);
  list.SetEvaluatingPragleRelevance(evaluating);
}

NewEvaluationContext::NewEvaluationContext(ConstData siteContext) {
  Save();
  if (siteContext.Length() == 0)
    return;
  SiteMap* map = nullptr;
  try {
    URL url(siteContext);
    if (Site* site = Site::FindSite(url))
      map = site->GetSiteMap();
  } catch (const URLNonAscii&) {
    // Text that is no URL names no subscribed site.
  }
  SiteMapHolder::SetCurrentSite(map);
}

NewEvaluationContext::~NewEvaluationContext() {
  SiteMapHolder::SetCurrentSite(previousSite_);
  AdviceList& list = AdviceList::TheAdviceList();
  list.SetCurrentEvaluationIndex(previousIndex_);
  list.SetEvaluatingPragleRelevance(previousEvaluating_);
}

// ---- VelkorContext ----------------------------------------------------------------------

namespace {

VelkorContext::TrickleQuery trickleQuery = nullptr;

// The interrupter of a context, when it has one.
const InspectorInterrupterPort* InterrupterOf(const InspectorContext* context) {
  return dynamic_cast<const InspectorInterrupterPort*>(context);
}

}  // namespace

VelkorContext::VelkorContext(TimingInspectorInterrupterPortHelper* controller,
                             const PacingTimeSource& time)
    // The crypto area only keeps the pointer; it is used once construction is done.
    : EvalContext(this),
      TimingInspectorInterrupterPort(true, 480, 10, 5000, controller, TimeInterval::Zero(), time),
      InspectorYieldContext(&VelkorContext::YieldTimeSliceLocal, &VelkorContext::TrickleLocal) {
  SetEvalContext(*this, false);
  groupMembership = &AdviceList::ContextGetGroupFromId;

  InspectorPragleContext& items = *this;
  items.properties = &FRGetPragleProperties;
  items.headerSize = &FRGetPragleHeaderSize;
  items.headerData = &FRGetPragleHeaderData;
  items.header = &FRGetPragleHeaderField;
  items.filesMissing = &AdviceList::ContextFilesMissing;
  items.evaluatingRelevance = &AdviceList::ContextGetEvaluatingPragleRelevance;
  items.changeCount = &AdviceList::ContextGetChangeCount;
  items.relevanceCount = &AdviceList::ContextGetRelevanceCount;
  items.anyHeader = &FRGetPragleHeader;

  InspectorCharacterSetContext& sets = *this;
  sets.reportSetName = &GetClientTranscodeReportSetName;
  sets.zqfSetName = &GetClientTranscodeZqfSetName;
  sets.localSetName = &GetClientTranscodeLocalSetName;
  sets.ianaCharacterSets = &GetIANACharacterSets;

  AdviceListReceiver::context = this;
}

VelkorContext::~VelkorContext() {
  if (AdviceListReceiver::context == this)
    AdviceListReceiver::context = nullptr;
}

void VelkorContext::SetTrickleQuery(TrickleQuery query) {
  base::seams::MarkInstalled(base::seams::Seam::TrickleQuery, query != nullptr);
  trickleQuery = query;
}

void VelkorContext::YieldTimeSliceLocal(const InspectorContext* context) {
  const InspectorInterrupterPort* port = InterrupterOf(context);
  if (port == nullptr)
    return;
  const auto* agent = dynamic_cast<const VelkorContext*>(context);
  port->Sleep(agent != nullptr ? agent->yieldSleepMs_ : kYieldSleepMs);
}

void VelkorContext::TrickleLocal(const InspectorContext* context) {
  const InspectorInterrupterPort* port = InterrupterOf(context);
  if (port == nullptr)
    return;
  const auto* agent = dynamic_cast<const VelkorContext*>(context);
  if (agent == nullptr || !agent->trickling_)
    return;
  if (trickleQuery == nullptr || !trickleQuery())
    return;
  port->Sleep(agent->trickleSleepMs_);
}

bool VelkorContext::GetUploadStatusString(AutoUString<UTF8>& text) const {
  return status_ != nullptr && status_->GetUploadStatusString(text);
}

bool VelkorContext::GetCloudDataRefresh() const {
  return cloud_ != nullptr && cloud_->GetCloudDataRefresh();
}

CloudData VelkorContext::GetCloudInspectorData(CloudProviderName candidate) const {
  if (cloud_ != nullptr)
    return cloud_->GetCloudInspectorData(candidate);
  CloudData data;
  data.provider = candidate;
  data.document += U8("{}");
  return data;
}

bool VelkorContext::IsAgentActive() const {
  return a2a_ != nullptr && a2a_->IsAgentActive();
}

bool VelkorContext::IsQuarantineCapable() const {
  return a2a_ != nullptr && a2a_->IsQuarantineCapable();
}

bool VelkorContext::IsQuarantined() const {
  return a2a_ != nullptr && a2a_->IsQuarantined();
}

bool VelkorContext::GetQuarantineState(AutoUString<UTF8>& state) const {
  return a2a_ != nullptr && a2a_->GetQuarantineState(state);
}

int VelkorContext::GetQuarantineLastExitCode() const {
  // Without a server nothing was ever cached.
  return a2a_ != nullptr ? a2a_->GetQuarantineLastExitCode() : -1033;
}

bool VelkorContext::ExistAgentInterface(const UStringRef<UTF8>& product) const {
  return a2a_ != nullptr && a2a_->ExistAgentInterface(product);
}

bool VelkorContext::ExistAgentInterfaceCap(const UStringRef<UTF8>& product,
                                           const UStringRef<UTF8>& capability,
                                           AutoUString<UTF8>& value) const {
  return a2a_ != nullptr && a2a_->ExistAgentInterfaceCap(product, capability, value);
}

void VelkorContext::StartAgentInterface(Position& position) const {
  if (a2a_ != nullptr)
    a2a_->StartAgentInterface(position);
  else
    position = 0;
}

bool VelkorContext::FinishedAgentInterface(Position position) const {
  return a2a_ == nullptr || a2a_->FinishedAgentInterface(position);
}

void VelkorContext::SetCapabilityStringsIterators(const UStringRef<UTF8>& product, Position& first,
                                                  Position& last, bool& notFound) const {
  if (a2a_ != nullptr)
    a2a_->SetCapabilityStringsIterators(product, first, last, notFound);
}

std::uint32_t VelkorContext::GetEffectiveInterfaceVersionMax() const {
  return a2a_ != nullptr ? a2a_->GetEffectiveInterfaceVersionMax() : 0;
}

void VelkorContext::GetDeploymentData(InspectorDeploymentData& data) const {
  if (deployment_ != nullptr)
    deployment_->GetDeploymentData(data);
}

bool VelkorContext::IsAnyRestartPending() const {
  return restarts_ != nullptr && restarts_->IsAnyRestartPending();
}

bool VelkorContext::IsRestartPending(const UStringRef<UTF8>& name) const {
  return restarts_ != nullptr && restarts_->IsRestartPending(name);
}

AutoUString<UTF8> VelkorContext::GetPendingRestartName(unsigned index) const {
  if (restarts_ == nullptr)
    throw NoSuchObject();
  return restarts_->GetPendingRestartName(index);
}

const InspectorActionContext::Table& VelkorContext::Operations() const {
  return actionData_ != nullptr ? actionData_->Operations() : actionOperations;
}

bool VelkorContext::GetCidrString(std::string& cidr) const {
  return wakeOnLan_ != nullptr && wakeOnLan_->GetCidrString(cidr);
}

bool VelkorContext::GetMacAddress(std::string& mac) const {
  return wakeOnLan_ != nullptr && wakeOnLan_->GetMacAddress(mac);
}

bool VelkorContext::GetAddress(IPAddressUnified& address) const {
  return wakeOnLan_ != nullptr && wakeOnLan_->GetAddress(address);
}

bool VelkorContext::GetSubnetAddress(IPSubnetUnified& subnet) const {
  return wakeOnLan_ != nullptr && wakeOnLan_->GetSubnetAddress(subnet);
}

}  // namespace orv::evaluation
