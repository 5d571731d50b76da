#include "content/evaluation/action_field_receiver.h"

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/time/token_table.h"
#include "foundation/charsets/encoding_startup.h"
#include "trust/transcoding/client_transcode.h"

namespace orv::evaluation {

using namespace orv::transcoding;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;

namespace {

enum Field : unsigned {
  kIgnored = 0,
  kDistributionPeriod,
  kDistributor,
  kIssuerName,
  kParameter,
  kUserInterface,
  kAllowPostponeSeconds,
  kAutorunSeconds,
  kConfirmationMessage,
  kDeadline,
  kEndUserGroup,
  kUserInterfaceName,
  kProgressText,
  kProgressTitle,
  kRemoteConsoles,
  kRequestSave,
  kShortDescription,
  kActivateWhen,
  kContentType,
  kLockingExempt,
  kPostActionShutdown,
  kPostActionMessageText,
  kPostActionMessageTitle,
  kShutdownAllowCancel,
  kShutdownPostponeSeconds,
  kContentContext,
  kSiteContext,
  kTrivialAction,
  kFieldCount
};

// ORDER: sorted by name in unsigned byte order.
constexpr TokenTableAssociation<unsigned> kFields[] = {
    {"action-distribution-period", kDistributionPeriod},
    {"action-distributor", kDistributor},
    {"action-issuer-name", kIssuerName},
    {"action-parameter", kParameter},
    {"action-ui-1", kUserInterface},
    {"action-ui-allow-postpone-seconds", kAllowPostponeSeconds},
    {"action-ui-autorun-seconds", kAutorunSeconds},
    {"action-ui-confirmation-message", kConfirmationMessage},
    {"action-ui-deadline-to-run", kDeadline},
    {"action-ui-end-user-group", kEndUserGroup},
    {"action-ui-name", kUserInterfaceName},
    {"action-ui-progress-text", kProgressText},
    {"action-ui-progress-title", kProgressTitle},
    {"action-ui-remote-consoles", kRemoteConsoles},
    {"action-ui-request-save", kRequestSave},
    {"action-ui-short-description", kShortDescription},
    {"activate-when", kActivateWhen},
    {"content-type", kContentType},
    {"locking-exempt", kLockingExempt},
    {"post-action-shutdown", kPostActionShutdown},
    {"post-action-ui-message-text", kPostActionMessageText},
    {"post-action-ui-message-title", kPostActionMessageTitle},
    {"post-action-ui-shutdown-allow-cancel", kShutdownAllowCancel},
    {"post-action-ui-shutdown-postpone-seconds", kShutdownPostponeSeconds},
    {"pragle-context", kContentContext},
    {"site-context", kSiteContext},
    {"trivial-action", kTrivialAction},
    {nullptr, kIgnored},
};
static_assert(sizeof(kFields) / sizeof(kFields[0]) == kFieldCount, "one row per field");

constexpr TokenTable<unsigned> kFieldTable(kFields);

ConstData Bytes(const CopiedUString<UTF8>& text) {
  return ConstData(text.Ref().begin(), text.SizeInUnits());
}

}  // namespace

UTextReceiver<UTF8>& ActionFieldReceiver::TextTarget::operator()(CopiedUString<UTF8>& target) {
  target_ = &target;
  return *this;
}

void ActionFieldReceiver::TextTarget::Start(const UTF8& encoding) {
  builder_.Start(encoding);
}

void ActionFieldReceiver::TextTarget::Receive(ConstArrayOf<Unit> units) {
  builder_.Receive(units);
}

void ActionFieldReceiver::TextTarget::ReceiveEnd() {
  builder_.ReceiveEnd();
  if (target_ != nullptr)
    *target_ = builder_.Text();
  target_ = nullptr;
}

ActionFieldReceiver::ActionFieldReceiver(ActionData& data, bool everyActivation, bool headerOnly,
                                         InspectorContext* context)
    : data_(data),
      guard_(context),
      everyActivation_(everyActivation),
      headerOnly_(headerOnly),
      textLabeller_(textTarget_),
      contentTypeField_(contentType_) {}

ActionFieldReceiver::~ActionFieldReceiver() = default;

void ActionFieldReceiver::Start(std::uint64_t) {
  guard_.Reset();
}

DataReceiver& ActionFieldReceiver::Text(CopiedUString<UTF8>& target) {
  textTarget_(target);
  return textLabeller_;
}

DataReceiver& ActionFieldReceiver::StartField(std::uint64_t, ConstData name) {
  evaluatingActivation_ = false;
  collectingParameter_ = false;
  const unsigned field = kFieldTable[name];
  switch (field) {
    case kParameter:
      collectingParameter_ = true;
      return Text(parameterText_);
    case kActivateWhen: {
      const bool accepted = !headerOnly_ && !data_.activationFalse &&
                            (everyActivation_ || data_.activationCount == 0);
      if (!accepted)
        return DataReceiver::Ignore();
      if (data_.activationCount < maxActivationCount)
        ++data_.activationCount;
      evaluatingActivation_ = true;
      activationText_ = CopiedUString<UTF8>();
      return activationTee_(guard_, Text(activationText_));
    }
    case kContentType:
      return contentTypeField_(contentType_);
    case kContentContext:
      return Text(data_.contentContext);
    case kSiteContext:
      return Text(data_.siteContext);
    default:
      break;
  }
  if (headerOnly_)
    return DataReceiver::Ignore();
  switch (field) {
    case kDistributionPeriod:
      return bytes_(data_.distributionPeriod);
    case kUserInterface:
      return bytes_(data_.userInterface);
    case kDeadline:
      return bytes_(data_.deadline);
    case kPostActionShutdown:
      return bytes_(data_.postActionShutdown);
    case kDistributor:
      return Text(data_.distributor);
    case kIssuerName:
      return Text(data_.issuerName);
    case kConfirmationMessage:
      return Text(data_.confirmationMessage);
    case kUserInterfaceName:
      return Text(data_.userInterfaceName);
    case kProgressText:
      return Text(data_.progressText);
    case kProgressTitle:
      return Text(data_.progressTitle);
    case kShortDescription:
      return Text(data_.shortDescription);
    case kLockingExempt:
      return Text(data_.lockingExempt);
    case kPostActionMessageText:
      return Text(data_.postActionMessageText);
    case kPostActionMessageTitle:
      return Text(data_.postActionMessageTitle);
    case kEndUserGroup:
      return percentDecoder_(Text(data_.endUserGroup));
    case kAllowPostponeSeconds:
      return integer_(data_.allowPostponeSeconds);
    case kAutorunSeconds:
      return integer_(data_.autorunSeconds);
    case kRemoteConsoles:
      return integer_(data_.remoteConsoles);
    case kRequestSave:
      return integer_(data_.requestSave);
    case kShutdownAllowCancel:
      return integer_(data_.shutdownAllowCancel);
    case kShutdownPostponeSeconds:
      return integer_(data_.shutdownPostponeSeconds);
    case kTrivialAction:
      return integer_(trivialAction_);
    default:
      return DataReceiver::Ignore();
  }
}

void ActionFieldReceiver::EndField(std::uint64_t) {
  if (evaluatingActivation_)
    EndActivation();
  else if (collectingParameter_)
    EndParameter();
}

void ActionFieldReceiver::EndActivation() {
  evaluatingActivation_ = false;
  unsigned long long contentId = 0;
  if (!ConstDataToUint64(Bytes(data_.contentContext), contentId))
    contentId = 0;
  // Both markers put back what they found, also when the evaluation is interrupted.
  OriginPragleID origin(contentId);
  CurrentSite site(data_.siteContext.Ref());
  guard_.Test();
  data_.activationFalse = !guard_.IsRelevant();
  guard_.Reset();
  if (data_.activationFalse)
    wantsMore_ = false;
}

void ActionFieldReceiver::EndParameter() {
  collectingParameter_ = false;
  const UStringRef<UTF8> raw = parameterText_.Ref();
  const UStringRef<IANANamedTextEncoding> content(raw.begin(), raw.begin() + raw.SizeInUnits(),
                                                  GetZQFNamedTextEncoding());
  AutoUString<UTF8> converted;
  if (ClientTranscode().ZqfToUTF8(content, converted).IsSuccess())
    data_.parameters.Add(converted.Ref(), true);
  parameterText_ = CopiedUString<UTF8>();
}

LineReceiver& ActionFieldReceiver::StartBody(std::uint64_t offset) {
  data_.bodyRange = Range<unsigned long long>{offset, offset};
  wantsMore_ = false;
  return LineReceiver::Ignore();
}

void ActionFieldReceiver::ReceiveEnd(std::uint64_t offset) {
  data_.bodyRange.second = offset;
  if (!headerOnly_)
    data_.trivial = trivialAction_ == 1;
  data_.contentType = contentType_.Type();
}

}  // namespace orv::evaluation
