#include "actions/engine/action_signature.h"

#include <openssl/x509.h>

#include "actions/engine/action_manager.h"
#include "trust/crypto/certificate_files.h"
#include "trust/crypto/signature_set.h"
#include "trust/crypto/x509_stack.h"
#include "foundation/files/file_loop.h"
#include "foundation/settings/platform_defaults.h"
#include "exchange/filelist/signature_policy.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/masthead/masthead_reading.h"
#include "trust/masthead/signature_policy.h"
#include "trust/mime/relevance_guard.h"
#include "trust/registry/site.h"
#include "trust/signatures/signed_message.h"
#include "trust/signatures/site_certificates.h"

using namespace orv::filelist;
using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::registry;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

// The extra certificates of the site folder: every readable "*_crt.dat", or, when not one
// of those reads, the stack of "CertStore.dat".
AutoX509Stack SiteCertificates(const FileLocation& folder) {
  AutoX509Stack stack = CreateX509Stack();
  int read = 0;
  try {
    for (FileLoop loop(folder, U8("*_crt.dat"), false); loop.Unfinished(); ++loop) {
      if (!loop->IsFile())
        continue;
      try {
        AutoX509 certificate = ReadX509File(loop->Location());
        if (sk_X509_push(stack.Get(), certificate.Get()) > 0) {
          certificate.Release();
          ++read;
        }
      } catch (...) {
        // A damaged certificate file is skipped; the others still count.
      }
    }
  } catch (...) {
    // A folder that cannot be listed holds no certificates; the store below is tried.
  }
  if (read == 0) {
    try {
      return ReadMultipleX509FromFile(folder.Child(U8("CertStore.dat")));
    } catch (...) {
      // No certificate store either: no certificates.
    }
  }
  return stack;
}

CopiedUString<UTF8> Text(ConstData bytes) {
  CopiedUString<UTF8> text;
  text = MakeUString(UStringRef<UTF8>(bytes.Start(), bytes.Start() + bytes.Length()));
  return text;
}

}  // namespace

bool VerifyActionFileSignature(const FileLocation& actionFile, const Site* site,
                               CopiedUString<UTF8>& signerName, const FileLocation& masthead) {
  if (site == nullptr)
    return false;
  try {
    MastheadHeaderSet headers;
    GuardReceiverBase guard;
    MastheadHeaderSetMaker maker(guard);
    SignatureSet keys;
    MastheadSignaturePolicy mastheadPolicy;
    ReadMasthead(masthead, maker(headers, 2), MessageReceiver::Ignore(), keys,
                 mastheadPolicy(headers, MastheadTypeSet(7)));

    const SiteType& type = site->GetSiteType();
    CopiedUString<UTF8> tag;
    if (!type.isMailboxSite)
      tag = CopiedUString<UTF8>(site->SiteTag());
    // The policy ignores certificate dates: an action stays genuine after its signer's
    // certificate expired.
    FileListSignaturePolicy policy(type.isActionSite, type.GetSequenceNumber(), type.isOperatorSite,
                                   true, tag.Ref());
    policy.SetKeys(keys);

    AutoX509Stack extra = SiteCertificates(site->SiteFolder());
    SignatureSet signatures;
    ReadActionFile(actionFile, policy, signatures, extra.Get());

    CopiedUString<UTF8> name;
    if (signatures.AuthorizedSignerCount() > 0) {
      STACK_OF(X509)* chain = signatures.AuthorizedSigner(0);
      const X509* signer = sk_X509_num(chain) > 0 ? sk_X509_value(chain, 0) : nullptr;
      ConstData db = FirstNameWithHead(signer, ConstData("DBName:"));
      name = Text(db.IsEmpty() ? CommonName(signer) : db);
    }
    signerName = std::move(name);
    return true;
  } catch (...) {
    return false;
  }
}

bool VerifyActionFileSignature(const FileLocation& actionFile, const Site* site,
                               CopiedUString<UTF8>& signerName) {
  if (site == nullptr)
    return false;
  return VerifyActionFileSignature(actionFile, site, signerName,
                                   settings::UnixPlatform::ActionMasthead());
}

const char* SignatureVerifiedText(ActionSignaturePurpose purpose) {
  switch (purpose) {
    case ActionSignaturePurpose::downloads:
      return "Action signature verified for Downloads";
    case ActionSignaturePurpose::ui:
      return "Action signature verified for UI";
    case ActionSignaturePurpose::execution:
      break;
  }
  return "Action signature verified for Execution";
}

const char* SignatureFailedText(ActionSignaturePurpose purpose) {
  switch (purpose) {
    case ActionSignaturePurpose::downloads:
      return "action failed signature verification for Downloads";
    case ActionSignaturePurpose::ui:
      return "action failed signature verification for UI";
    case ActionSignaturePurpose::execution:
      break;
  }
  return "action failed signature verification for Execution";
}

bool CheckActionSignatureFor(ActionSignaturePurpose purpose, ActionEngineHost& host,
                             RelevantActionItem& item, const FileLocation& actionFile,
                             const Site* site, CopiedUString<UTF8>& signerName,
                             const FileLocation& masthead) {
  // Downloads and UI are proved once per item; every run is proved again.
  if (purpose != ActionSignaturePurpose::execution && item.downloadGate)
    return true;
  if (VerifyActionFileSignature(actionFile, site, signerName, masthead)) {
    host.LogActionMessage(item.adviceIndex, SignatureVerifiedText(purpose));
    item.downloadGate = true;
    return true;
  }
  host.SetReportPending();
  host.MarkActionAnalysisForEvaluation(item.adviceIndex, item.actionId);
  host.LogActionMessage(item.adviceIndex, SignatureFailedText(purpose));
  ActionState state = host.State(item.adviceIndex);
  state.actionFlags |= ActionStateFlag::codeInForce;
  state.actionCode = cSignatureFailureCode;
  state.SetCurrentLine(0);  // the current line
  host.SetState(item.adviceIndex, state);
  return false;
}

bool CheckActionSignatureFor(ActionSignaturePurpose purpose, ActionEngineHost& host,
                             RelevantActionItem& item, const FileLocation& actionFile,
                             const Site* site, CopiedUString<UTF8>& signerName) {
  return CheckActionSignatureFor(purpose, host, item, actionFile, site, signerName,
                                 settings::UnixPlatform::ActionMasthead());
}

}  // namespace orv::action_engine
