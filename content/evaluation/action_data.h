#pragma once

// What the action engine learns from an action message's header fields, and the two
// scoped values its relevance evaluation reads. The engine owns the meaning of every field;
// this library only fills them (ActionFieldReceiver, content/evaluation/action_field_receiver.h),
// so the record is declared here, below the engine, and the engine uses it as its own.
//
//   ActionParameterTable   the action's named parameters (action_parameter_table.h)
//   ActionData             the record one parse of one action message fills
//   OriginPragleID         scoped: the content id an action's relevance is evaluated for
//   CurrentSite            scoped: the URL of the site whose content is being processed
//
// The scoped markers set a process-wide value for their lifetime and put back the one they
// found when they end, also when an exception leaves the scope. They are main-thread only,
// like all content evaluation.
//
// Example:
//   ActionData data;
//   {
//     OriginPragleID origin(42);
//     CurrentSite site(U8("http://sites.example/actions"));
//     OriginPragleID::Current();        // 42
//   }
//   OriginPragleID::Current();          // what it was before

#include <cstdint>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/range.h"
#include "foundation/base/text/ustring.h"
#include "content/evaluation/action_parameter_table.h"
#include "trust/mime/structured_field.h"

namespace orv::evaluation {

struct ActionData {
  // Capacities of the raw-valued fields; longer values are cut at these sizes.
  static constexpr std::size_t distributionPeriodRoom = 64;
  static constexpr std::size_t userInterfaceRoom = 256;
  static constexpr std::size_t deadlineRoom = 64;
  static constexpr std::size_t postActionShutdownRoom = 64;

  // Offsets of the body in the message: (start of body, end of message).
  base::Range<unsigned long long> bodyRange;
  mime::MIMEType contentType = mime::MIMEType::TextPlain;
  // "activate-when" fields accepted so far (stops at 200), and whether one did not hold.
  std::uint8_t activationCount = 0;
  bool activationFalse = false;

  // "site-context", "pragle-context".
  base::CopiedUString<base::UTF8> siteContext;
  base::CopiedUString<base::UTF8> contentContext;

  base::CopiedUString<base::UTF8> distributor;             // "action-distributor"
  base::CopiedUString<base::UTF8> issuerName;              // "action-issuer-name"
  base::CopiedUString<base::UTF8> confirmationMessage;     // "action-ui-confirmation-message"
  base::CopiedUString<base::UTF8> endUserGroup;            // "action-ui-end-user-group", decoded
  base::CopiedUString<base::UTF8> userInterfaceName;       // "action-ui-name"
  base::CopiedUString<base::UTF8> progressText;            // "action-ui-progress-text"
  base::CopiedUString<base::UTF8> progressTitle;           // "action-ui-progress-title"
  base::CopiedUString<base::UTF8> shortDescription;        // "action-ui-short-description"
  base::CopiedUString<base::UTF8> lockingExempt;           // "locking-exempt"
  base::CopiedUString<base::UTF8> postActionMessageText;   // "post-action-ui-message-text"
  base::CopiedUString<base::UTF8> postActionMessageTitle;  // "post-action-ui-message-title"

  base::BufferOfSize<distributionPeriodRoom> distributionPeriod;  // "action-distribution-period"
  base::BufferOfSize<userInterfaceRoom> userInterface;            // "action-ui-1"
  base::BufferOfSize<deadlineRoom> deadline;                      // "action-ui-deadline-to-run"
  base::BufferOfSize<postActionShutdownRoom> postActionShutdown;  // "post-action-shutdown"

  unsigned allowPostponeSeconds = 0;     // "action-ui-allow-postpone-seconds"
  unsigned autorunSeconds = 0;           // "action-ui-autorun-seconds"
  unsigned remoteConsoles = 0;           // "action-ui-remote-consoles"
  unsigned requestSave = 0;              // "action-ui-request-save"
  unsigned shutdownAllowCancel = 0;      // "post-action-ui-shutdown-allow-cancel"
  unsigned shutdownPostponeSeconds = 0;  // "post-action-ui-shutdown-postpone-seconds"

  bool trivial = false;  // "trivial-action: 1"
  ActionParameterTable parameters;
};

class OriginPragleID {
 public:
  explicit OriginPragleID(std::uint64_t id);
  ~OriginPragleID();
  OriginPragleID(const OriginPragleID&) = delete;
  OriginPragleID& operator=(const OriginPragleID&) = delete;

  // The innermost live marker's id; 0 outside every marker.
  static std::uint64_t Current();

 private:
  std::uint64_t previous_;
};

class CurrentSite {
 public:
  // url is copied.
  explicit CurrentSite(const base::UStringRef<base::UTF8>& url);
  ~CurrentSite();
  CurrentSite(const CurrentSite&) = delete;
  CurrentSite& operator=(const CurrentSite&) = delete;

  // The innermost live marker's URL; empty outside every marker. Valid while that marker
  // lives.
  static base::UStringRef<base::UTF8> Current();

 private:
  base::CopiedUString<base::UTF8> url_;
  const CurrentSite* previous_;
};

}  // namespace orv::evaluation
