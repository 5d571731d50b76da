/*
 * Keeps one process-wide record of the FIPS and report-encryption settings, filled by two setters
 * and handed to the inspectors by GetFipsData. The library's current FIPS mode is not part of the
 * record; it is asked for each time. Asking can run a start-up still due, which records the
 * desired mode, so the readers ask first and read that wish afterwards.
 */
#include "trust/signatures/eval_fips_context.h"

#include <string>

#include "trust/crypto/startup.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::types;

namespace {

struct FipsState {
  bool desiredFipsMode = false;
  std::string fipsMessage;
  bool encryptReportKnown = false;
  bool encryptReport = false;
  bool desiredEncryptReport = false;
  std::string encryptReportMessage;
};

FipsState& State() {
  static FipsState state;
  return state;
}

}  // namespace

void EvalFipsContext::GetFipsData(InspectorFipsData& data) const {
  // This is a reference, not a copy, so whatever a start-up run by the next line records is seen
  // by the reads below it.
  const FipsState& state = State();
  data.fipsMode = CurrentFIPSMode();  // first: it runs a start still due
  data.desiredFipsMode = state.desiredFipsMode;
  data.fipsModeFailureMessage = state.fipsMessage.c_str();
  data.encryptReportKnown = state.encryptReportKnown;
  if (state.encryptReportKnown) {
    data.encryptReport = state.encryptReport;
    data.desiredEncryptReport = state.desiredEncryptReport;
    data.encryptReportFailureMessage = state.encryptReportMessage.c_str();
  }
  // The version is known once the library is bound; asking before would raise.
  if (IsOpenSSLInitialized())
    data.cryptoLibraryVersion = CurrentOpenSSLVersion();
}

void SetEvalFipsContext(bool desiredFipsMode, const char* message) {
  FipsState& state = State();
  state.desiredFipsMode = desiredFipsMode;
  // Assigning a null pointer to a std::string is undefined, so null is turned into the empty text
  // first.
  state.fipsMessage = message != nullptr ? message : "";
}

void SetEncryptReportContext(bool encryptReport, bool desiredEncryptReport, const char* message) {
  FipsState& state = State();
  state.encryptReportKnown = true;
  state.encryptReport = encryptReport;
  state.desiredEncryptReport = desiredEncryptReport;
  state.encryptReportMessage = message != nullptr ? message : "";
}

bool IsInDesiredFipsMode() {
  const bool current = CurrentFIPSMode();  // runs a start still due, which records the wish
  return current == State().desiredFipsMode;
}

bool GetDesiredFipsMode() {
  StartCryptoIfDeferred();
  return State().desiredFipsMode;
}

}  // namespace orv::signatures
