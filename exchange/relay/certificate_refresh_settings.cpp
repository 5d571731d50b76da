#include "exchange/relay/certificate_refresh_settings.h"

#include "foundation/base/bytes/message_receiver.h"
#include "foundation/base/threads/main_thread.h"
#include "trust/masthead/header_set.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/masthead/masthead_reading.h"
#include "trust/masthead/signature_policy.h"
#include "trust/mime/relevance_guard.h"

namespace orv::relay {

using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

CertificateRefreshSettings::CertificateRefreshSettings(const FileLocation& masthead) {
  RequireMainThread();
  MastheadHeaderSet headers;
  GuardReceiverBase guard;
  MastheadHeaderSetMaker maker(guard);
  SignatureSet signatures;
  MastheadSignaturePolicy policy;
  ReadMasthead(masthead, maker(headers, 2), MessageReceiver::Ignore(), signatures,
               policy(headers, MastheadTypeSet(7)));
  maxValidity = headers.clientCertificateMaxValidity;
  refreshBefore = headers.clientCertificateRefreshBefore;
  if (refreshBefore.Microseconds() == 0)
    refreshBefore = cDefaultClientCertificateRefreshBeforeExpirationPeriod;
}

}  // namespace orv::relay
