#pragma once

// The FIPS mode choice: whether the agent must run its crypto library in FIPS mode, decided
// before the library is started, from a local setting and then from the action-site
// masthead.
//
//   ClientFipsModeConfiguration(masthead)   the code below; the masthead is examined first,
//                                           whatever the setting says
//   ClientFipsModeConfiguration(wish)       the same for a masthead wish already known
//   MastheadRequiresFIPSCryptography(file)  whether the masthead's header
//                                           "x-orv-require-fips-cryptography" is a number
//                                           other than 0
//
// Codes (FipsModeConfiguration):
//   0 enabled by setting    "_ORVClient_Cryptography_FipsMode" is "required" (any case)
//   1 disabled by setting   the setting is "none" (any case)
//   2 enabled by masthead   no deciding setting, and the masthead requires FIPS
//   3 disabled by default   no deciding setting, and no masthead requirement
// A missing setting and any other value leave the decision to the masthead.
//
// The masthead is read before the crypto library exists, so its signature is not verified:
// the file is split as a multipart/signed message, the signature part is dropped unread, and
// the signed content's header fields reach a masthead header set. A missing masthead, or one
// that is not a regular file, requires nothing. One that exists but cannot be read or parsed
// raises: NotASignedMessage (trust/signatures/signed_message.h) when it is not multipart/signed,
// NotAMasthead when its signed content is not a masthead, and the file and MIME errors;
// nothing here catches them, even when the setting alone would have decided.
//
// Threads: main thread (start-up and later refreshes); no state of its own.
//
// Example:
//   unsigned code = ClientFipsModeConfiguration(UnixPlatform::ActionMasthead());

#include "foundation/files/file_location.h"

namespace orv::credentials {

enum FipsModeConfiguration : unsigned {
  FipsModeEnabledBySetting = 0,
  FipsModeDisabledBySetting = 1,
  FipsModeEnabledByMasthead = 2,
  FipsModeDisabledByDefault = 3,
};

// "_ORVClient_Cryptography_FipsMode".
inline constexpr char kFipsModeSettingName[] = "_ORVClient_Cryptography_FipsMode";

unsigned ClientFipsModeConfiguration(const files::FileLocation& masthead);
unsigned ClientFipsModeConfiguration(bool mastheadRequiresFips);
bool MastheadRequiresFIPSCryptography(const files::FileLocation& masthead);

}  // namespace orv::credentials
