#pragma once

// RefreshFipsModeFromConfiguration: the entry through which every program starts the crypto
// library in the FIPS mode its configuration asks for (trust/credentials/fips_mode_choice.h), and
// through which it later notices that the wish has changed.
//
//   RefreshFipsModeFromConfiguration(masthead, log, verbosity) -> bool
//     masthead   the action-site masthead file
//     log        called with each message as narrow text; may be null (nothing is logged)
//     verbosity  level-3 messages (the choice, the library in use) at 3 and above, outcome
//                messages (level 2) at 2 and above, failure messages (level 1) unless 0
//     result     false only when the FIPS mode asked for by the setting could not be set up
//                (the agent stops with reason 28); an optional masthead wish that fails
//                answers true, and the process goes on out of FIPS mode
//
// Steps:
//   1. the choice (ClientFipsModeConfiguration): 0 FIPS "FIPS mode enabled by setting.",
//      1 normal "FIPS mode disabled by setting.", 2 FIPS "FIPS mode enabled by masthead.",
//      anything else normal "FIPS mode disabled by default."; logged at level 3;
//   2. once the library is started, it is never started again: the wanted mode equal to
//      CurrentFIPSMode records "Already in desired FIPS mode." for the inspectors and logs
//      "Cryptographic module already initialized in FIPS mode." / "Cryptographic module
//      already initialized."; a different one records "Restart required." and logs "FIPS
//      mode changed, restart required."; both answer true;
//   3. otherwise InitializeOpenSSL (trust/crypto/startup.h) with the wanted mode and the folder of
//      the executable (none when it was never recorded). Its refusal of the FIPS mode
//      (ORV_FIPS_mode_set_Failed, and only that) gives, followed directly by the failure's
//      text, "Cryptographic module failed to enter optional FIPS mode:" for a masthead wish
//      (true), else "Cryptographic module failed to initialize required FIPS mode:" or
//      "Cryptographic module failed to initialize:" (false); recorded and logged at level 1;
//   4. success records "" and logs "Cryptographic module initialized successfully in FIPS
//      mode." / "Cryptographic module initialized successfully." (level 2) and "Using crypto
//      library <name> - <version>" (level 3).
// "Started" means IsOpenSSLInitialized: a first refresh whose binding failed leaves the
// library unstarted, and the next refresh binds again instead of comparing a wish with a
// library that is not there. The failures of the choice (an unreadable masthead) and of
// binding pass to the caller before anything is recorded; in the query tools' build
// (foundation/settings/build_variant.h) an unreadable masthead is logged at level 1 as "Unable to
// open masthead for FIPS mode, defaulting to disabled" and the choice is the default one.
//
// The outcome is recorded with SetEvalFipsContext (trust/signatures/eval_fips_context.h) for the
// inspectors.
//
// Threads: one thread at a time (the main thread of the agent, the only thread of the tools).
//
// Example:
//   if (!RefreshFipsModeFromConfiguration(UnixPlatform::ActionMasthead(), &LogLine, 65535))
//     Stop(28);   // "Failed setting up FIPS compatible OpenSSL"

#include "foundation/files/file_location.h"
#include "trust/crypto/startup.h"
#include "trust/credentials/fips_mode_choice.h"

namespace orv::credentials {

using FipsLogFunction = void (*)(const char* message);

bool RefreshFipsModeFromConfiguration(const files::FileLocation& masthead, FipsLogFunction log,
                                      unsigned verbosity);

// The refresh in two parts, for a program that starts the library at its first use
// (trust/crypto/startup.h): step 1 at its start (the choice, logged, its failures passed on
// as the refresh passes them), steps 2 to 4 for that choice at the first use, with the
// refresh's result. RefreshFipsModeFromConfiguration is the two in a row.
struct FipsModeChoice {
  unsigned configuration = FipsModeDisabledByDefault;
  bool fipsWanted = false;
};
FipsModeChoice ChooseFipsModeFromConfiguration(const files::FileLocation& masthead,
                                               FipsLogFunction log, unsigned verbosity);
bool StartChosenFipsMode(const FipsModeChoice& choice, FipsLogFunction log, unsigned verbosity);

// Steps 2 to 4 for a program that starts the library at its first use: a choice of FIPS
// mode by setting (a required mode) starts the library at once, with StartChosenFipsMode's
// result, since a required mode that cannot be entered ends the program at its start; any
// other choice names `start` for the first use (StartCryptoAtFirstUse) and answers true, and
// the outcome of an optional mode is logged at that first use.
bool StartRequiredFipsModeNow(const FipsModeChoice& choice, FipsLogFunction log, unsigned verbosity,
                              crypto::CryptoStartAtFirstUse start);

}  // namespace orv::credentials
