#pragma once

// ReadMasthead: the one way the system reads a masthead. It parses the masthead's S/MIME
// structure, streams the header fields of the signed content to a header receiver
// (normally the header set maker, trust/masthead/header_set_maker.h), each part of the
// masthead body to a message receiver (normally the part locator,
// trust/masthead/part_locator.h), collects the signatures, and at the end verifies and
// authorizes the signers against a policy (normally trust/masthead/signature_policy.h).
//
// The format it accepts:
//   1. one message (foundation/base/bytes/message_maker.h) of type multipart/signed; its other
//   header
//      fields play no part;
//   2. the first part, the signed content, carries the masthead header fields and a
//      Content-Type of multipart/related whose "type" parameter is, ignoring case,
//      "Application/x-Pragle-Site-Masthead"; a signed content of type multipart/signed is
//      unwrapped (trust/masthead/masthead_maker.h);
//   3. its body holds the masthead parts (description, "Operator-List",
//      "Encryption-Certificate", image/x-bmp), each a MIME entity of its own;
//   4. the second part holds one or more detached PKCS#7 signatures over the signed content.
// Only header fields inside the signed content reach the header receiver, so every masthead
// value is covered by the signature.
//
// The receivers see the header values and part positions while the file is read, before
// any signature is checked: what they collected may be used only when ReadMasthead returns
// normally. Nothing is caught here; in order of occurrence the failures are the file errors,
// NotASignedMessage (trust/signatures/signed_message.h), NotAMasthead, the MIME parsers' errors,
// ParsingFailure (a client-certificate interval), RequiredValueWouldOverflow (a part beyond
// 32 bits), and from the signature set NoVerifiedSignature or NoAuthorizedSignature
// (carrying the last refusal). After a failure the receivers and the set may hold partial
// results.
//
// The readers of the parts take their bytes from the file by position (part_locator.h), so
// the file's line breaks must be the ones the signature covered as the PEM and MIME readers
// see them: a carriage return that no line feed follows (which the line stage takes for a
// break and `openssl smime -verify` does not) raises MastheadLineBreakRefused as soon as it is
// read, wherever it stands.
//
// Sources: a reader (read to its end), a file (from its first byte), UTF-8 text or a
// narrow string in memory.
//
// Threads: each call builds its own parsers; the receivers, set and policy are used by the
// calling thread only.
//
// Example:
//   MastheadHeaderSet headers;
//   GuardReceiverBase guard;
//   MastheadHeaderSetMaker maker(guard);
//   MastheadPartSet parts;
//   MastheadPartLocator locator;
//   MastheadSignaturePolicy policy;
//   PKCS7SignatureSet signatures;    // a SignatureSet
//   ReadMasthead(file, maker(headers, 2), locator(parts), signatures,
//                policy(headers, MastheadTypeEnterprise | MastheadTypeAction));

#include <string>

#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/bytes/message_receiver.h"
#include "foundation/files/file_location.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/signatures/signature_policy.h"

namespace orv::masthead {

class MastheadLineBreakRefused : public base::DebuggableException {};

void ReadMasthead(base::DataReader& source, MastheadHeaderReceiver& headers,
                  base::MessageReceiver& parts, signatures::SignatureSet& signatures,
                  const signatures::SignatureAcceptancePolicy& policy);
void ReadMasthead(const files::FileLocation& file, MastheadHeaderReceiver& headers,
                  base::MessageReceiver& parts, signatures::SignatureSet& signatures,
                  const signatures::SignatureAcceptancePolicy& policy);
void ReadMasthead(const base::UStringRef<base::UTF8>& text, MastheadHeaderReceiver& headers,
                  base::MessageReceiver& parts, signatures::SignatureSet& signatures,
                  const signatures::SignatureAcceptancePolicy& policy);
void ReadMasthead(const std::string& bytes, MastheadHeaderReceiver& headers,
                  base::MessageReceiver& parts, signatures::SignatureSet& signatures,
                  const signatures::SignatureAcceptancePolicy& policy);

}  // namespace orv::masthead
