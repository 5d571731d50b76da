#pragma once

// CertificateRefreshSettings: how long the deployment wants the agents' client certificates
// to be valid and how long before expiry they are renewed, as the signed action-site
// masthead on disk says now. Each object reads the masthead afresh, so a changed masthead
// is seen by the next object built, without a restart.
//
//   maxValidity    "x-orv-client-certificate-max-validity"; 0 (no requirement) when absent
//   refreshBefore  "x-orv-client-certificate-refresh-before"; 45 days when absent or 0
//
// The masthead is read whole and its signature verified and authorized (enterprise, action
// and consumer kinds) before a value is taken. Every failure of reading or verifying (a
// missing file, a bad signature, a malformed interval) raises out of the constructor
// unchanged; the caller decides.
//
// Main thread only; each use builds a new object.
//
// Example:
//   CertificateRefreshSettings settings(UnixPlatform::ActionMasthead());
//   if (expiry - now < settings.refreshBefore) ... renew ...

#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
// cDefaultClientCertificateRefreshBeforeExpirationPeriod, the 45 days.
#include "trust/masthead/header_set.h"

namespace orv::relay {

class CertificateRefreshSettings {
 public:
  explicit CertificateRefreshSettings(const files::FileLocation& masthead);

  base::TimeInterval maxValidity;
  base::TimeInterval refreshBefore;
};

}  // namespace orv::relay
