#pragma once

// The proof that an action's message file was signed by someone who may issue actions for
// the site that holds it. The engine believes nothing an action says that has effect outside
// the agent (its download commands, what it shows a user, what it runs) before the proof.
//
//   VerifyActionFileSignature (file, site, signer out [, masthead])
//       reads the action site's masthead (UnixPlatform::ActionMasthead unless a location is
//       given) and verifies it; trusts the keys of its signers; adds the certificates of the
//       site folder's "*_crt.dat" files (one certificate each; a file that does not read is
//       skipped), or, when none read, those of its "CertStore.dat"; reads the action file as
//       an S/MIME signed message and authorizes its signers with the file-list policy of the
//       site (action site, sequence number, operator site, the signer must be allowed to
//       issue actions, the site's tag unless it is a mailbox site; certificate dates are not
//       checked). True when one signer is authorized; the signer name is then its
//       certificate's "DBName:" subject entry, else its common name. False for a null site
//       and for every failure; it never throws, and the name is written only on success.
//
//   ActionSignaturePurpose  for Downloads, for UI, for Execution
//   CheckActionSignatureFor (purpose, host, item, file, site, signer out)
//       the callers' common reaction: "for Downloads" and "for UI" are skipped (true) once
//       the item's downloadGate is set; a success logs "Action signature verified for ..."
//       and sets downloadGate; a failure marks a report pending and the action's analysis
//       for evaluation, logs "action failed signature verification for ...", sets the
//       failed bit, code 222 and current line 0 in the action's state, and returns false:
//       the action goes no further in this pass.
//
// Example:
//   CopiedUString<UTF8> signer;
//   if (!CheckActionSignatureFor(ActionSignaturePurpose::execution, host, item, file, site,
//                                signer))
//     return;                              // refused, code 222 recorded
//
// Each call reads the masthead, the certificates and the action file again; nothing is kept
// but the caller's downloadGate. Main thread only.

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::action_engine {

class ActionEngineHost;
struct RelevantActionItem;

inline constexpr std::uint8_t cSignatureFailureCode = 222;

bool VerifyActionFileSignature(const files::FileLocation& actionFile, const registry::Site* site,
                               base::CopiedUString<base::UTF8>& signerName);
bool VerifyActionFileSignature(const files::FileLocation& actionFile, const registry::Site* site,
                               base::CopiedUString<base::UTF8>& signerName,
                               const files::FileLocation& masthead);

enum class ActionSignaturePurpose { downloads, ui, execution };

// "Action signature verified for Downloads" and its kin; "action failed signature
// verification for Downloads" and its kin.
const char* SignatureVerifiedText(ActionSignaturePurpose purpose);
const char* SignatureFailedText(ActionSignaturePurpose purpose);

bool CheckActionSignatureFor(ActionSignaturePurpose purpose, ActionEngineHost& host,
                             RelevantActionItem& item, const files::FileLocation& actionFile,
                             const registry::Site* site,
                             base::CopiedUString<base::UTF8>& signerName);
bool CheckActionSignatureFor(ActionSignaturePurpose purpose, ActionEngineHost& host,
                             RelevantActionItem& item, const files::FileLocation& actionFile,
                             const registry::Site* site,
                             base::CopiedUString<base::UTF8>& signerName,
                             const files::FileLocation& masthead);

}  // namespace orv::action_engine
