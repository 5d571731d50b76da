#include "net/relay/certificate_refresh_settings.h"

#include "base/bytes/message_receiver.h"
#include "base/threads/main_thread.h"
#include "sites/masthead/header_set.h"
#include "sites/masthead/header_set_maker.h"
#include "sites/masthead/masthead_reading.h"
#include "sites/masthead/signature_policy.h"
#include "sites/mime/relevance_guard.h"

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
