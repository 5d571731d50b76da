/*
 * Turns the FIPS choice into a started crypto library and records the outcome for evaluation.
 * Choosing maps the configuration code to a wish; starting applies it, or only compares it when
 * the library already runs. RefreshFipsModeFromConfiguration does both in one go, while
 * StartRequiredFipsModeNow may put the start off until first use.
 */
#include "trust/credentials/fips_refresh.h"

#include <string>

#include "foundation/base/numbers/null_or_const_ref.h"
#include "trust/crypto/startup.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/build_variant.h"
#include "trust/signatures/eval_fips_context.h"
#include "trust/credentials/fips_mode_choice.h"

namespace orv::credentials {

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::files;
using namespace orv::settings;
using namespace orv::base;

namespace {

// Failures are logged at level 1, the outcome of a start at 2 and details at 3. A null log
// function silences them all.
void Log(FipsLogFunction log, unsigned verbosity, unsigned level, const std::string& message) {
  if (log && verbosity >= level)
    log(message.c_str());
}

}  // namespace

bool RefreshFipsModeFromConfiguration(const FileLocation& masthead, FipsLogFunction log,
                                      unsigned verbosity) {
  return StartChosenFipsMode(ChooseFipsModeFromConfiguration(masthead, log, verbosity), log,
                             verbosity);
}

FipsModeChoice ChooseFipsModeFromConfiguration(const FileLocation& masthead, FipsLogFunction log,
                                               unsigned verbosity) {
  unsigned configuration = FipsModeDisabledByDefault;
  try {
    configuration = ClientFipsModeConfiguration(masthead);
  } catch (...) {
    // The query tools evaluate on any machine, with or without a readable masthead; the
    // agent must not start on one it cannot read.
    if (!SettingsWritesDisabled())
      throw;
    // The assignment did not take place, so configuration still holds FipsModeDisabledByDefault
    // and the switch below treats the failure as that code.
    Log(log, verbosity, 1, "Unable to open masthead for FIPS mode, defaulting to disabled");
  }
  bool fipsWanted = false;
  const char* choice = "FIPS mode disabled by default.";
  switch (configuration) {
    case FipsModeEnabledBySetting:
      fipsWanted = true;
      choice = "FIPS mode enabled by setting.";
      break;
    case FipsModeDisabledBySetting:
      choice = "FIPS mode disabled by setting.";
      break;
    case FipsModeEnabledByMasthead:
      fipsWanted = true;
      choice = "FIPS mode enabled by masthead.";
      break;
    // FipsModeDisabledByDefault lands here and keeps the values set before the switch.
    default:
      break;
  }
  Log(log, verbosity, 3, choice);
  return FipsModeChoice{configuration, fipsWanted};
}

bool StartChosenFipsMode(const FipsModeChoice& choice, FipsLogFunction log, unsigned verbosity) {
  const unsigned configuration = choice.configuration;
  const bool fipsWanted = choice.fipsWanted;
  if (IsOpenSSLInitialized()) {
    if (CurrentFIPSMode() == fipsWanted) {
      SetEvalFipsContext(fipsWanted, "Already in desired FIPS mode.");
      Log(log, verbosity, 2,
          fipsWanted ? "Cryptographic module already initialized in FIPS mode."
                     : "Cryptographic module already initialized.");
    } else {
      // A running library is not switched to another mode here. The context receives the wanted
      // mode, not the current one, and the text tells that the two differ.
      SetEvalFipsContext(fipsWanted, "Restart required.");
      Log(log, verbosity, 2, "FIPS mode changed, restart required.");
    }
    // True even when a restart is required: the result tells that the library is running, not that
    // it runs in the wanted mode.
    return true;
  }

  FileLocation folder;
  bool haveFolder = true;
  try {
    folder = StoragePath::GetExecutableLocation();
  } catch (const UnsetExecutableLocation&) {
    // An unset executable location is no failure; the library is then initialized without a
    // folder.
    haveFolder = false;
  }

  try {
    if (haveFolder)
      InitializeOpenSSL(fipsWanted, NullOrConstRef<FileLocation>(folder));
    else
      InitializeOpenSSL(fipsWanted);
  } catch (const ORV_FIPS_mode_set_Failed& failure) {
    // Only the masthead's wish is optional. When initialization fails, code 2 is logged and still
    // returns true, while code 0 returns false, as do 1 and 3, where no FIPS mode was asked for.
    bool optional = fipsWanted && configuration == FipsModeEnabledByMasthead;
    std::string message = optional ? "Cryptographic module failed to enter optional FIPS mode:"
                          : fipsWanted
                              ? "Cryptographic module failed to initialize required FIPS mode:"
                              : "Cryptographic module failed to initialize:";
    message += failure.what();
    SetEvalFipsContext(fipsWanted, message.c_str());
    Log(log, verbosity, 1, message);
    return optional;
  }

  SetEvalFipsContext(fipsWanted, "");
  Log(log, verbosity, 2,
      fipsWanted ? "Cryptographic module initialized successfully in FIPS mode."
                 : "Cryptographic module initialized successfully.");
  // Tested here rather than left to Log, so that the library's name and version are asked for only
  // when they will be printed.
  if (log && verbosity >= 3) {
    std::string library = std::string("Using crypto library ") + CurrentCryptoLibName() + " - " +
                          CurrentOpenSSLVersion();
    log(library.c_str());
  }
  return true;
}

bool StartRequiredFipsModeNow(const FipsModeChoice& choice, FipsLogFunction log, unsigned verbosity,
                              CryptoStartAtFirstUse start) {
  // Only code 0 starts the library at once, so its failure reaches the caller. For codes 1 to 3
  // the starter is just registered: true then says nothing yet about whether the library will
  // start, and the choice itself is not handed on.
  if (choice.configuration == FipsModeEnabledBySetting)
    return StartChosenFipsMode(choice, log, verbosity);
  StartCryptoAtFirstUse(start);
  return true;
}

}  // namespace orv::credentials
