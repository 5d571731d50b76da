#pragma once

// The agent's private key file: the key of its client certificate as unencrypted PKCS#8 PEM
// text (the crypto layer's WritePrivateKey with no cipher), nothing before or after it. The
// file's protection is its mode and the way it is replaced:
//
//   WriteSecurePrivateKey(key, location, flag)
//       encodes the key in memory, creates a new file "TempSecurePrivateKey" plus six random
//       characters in the location's folder with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600
//       (set again with fchmod, whatever the file-creation mask), writes and flushes the
//       text, then moves it over the location (ForceMoveFile), replacing a key file there.
//       The key is only ever readable by the owner, from the first byte written.
//   ReadSecurePrivateKey(location, flag)
//       the whole file decoded as a PEM private key with an empty pass phrase.
//
// The flags are accepted and not used on this platform (callers pass true).
//
// Failures: file errors of the temporary file, the writing and the move (the temporary file
// is removed again, so no copy of the key stays behind); a missing or unreadable key file
// raises the file layer's error; a file without a decodable key (one encrypted under a pass
// phrase included) raises ReadPrivateKeyFailed (trust/crypto/keys.h).
//
// Threads: any thread; two writers of one location race as the rename races.
//
// Example:
//   WriteSecurePrivateKey(key, folder.Child(U8("client.key")), true);   // mode 0600
//   AutoEVP_PKEY back = ReadSecurePrivateKey(folder.Child(U8("client.key")), true);

#include <openssl/evp.h>

#include "trust/crypto/keys.h"
#include "foundation/files/file_location.h"

namespace orv::secrets {

void WriteSecurePrivateKey(EVP_PKEY* key, const files::FileLocation& location, bool unused);
crypto::AutoEVP_PKEY ReadSecurePrivateKey(const files::FileLocation& location, bool unused);

}  // namespace orv::secrets
