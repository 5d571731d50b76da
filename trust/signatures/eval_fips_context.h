#pragma once

// The FIPS and report-encryption state that the inspectors report, recorded as the agent
// goes, and the inspector-context area through which they read it.
//
//   SetEvalFipsContext(desired, message)       the FIPS mode the configuration asked for
//                                              and what the crypto start-up said about it
//   SetEncryptReportContext(encrypt, desired, message)
//                                              whether reports are encrypted, whether that
//                                              is wanted, and why not; marks the state known
//                                              for the rest of the process
//   IsInDesiredFipsMode()                      the library's FIPS mode equals the desired one
//   GetDesiredFipsMode()                       the recorded desired mode
//   EvalFipsContext                            the inspectors' area (InspectorFipsContext,
//                                              relevance/types/fips_inspector_context.h)
//                                              over this state; part of the evaluation
//                                              contexts of the agent and of the query tools
//
// The library's FIPS mode is the one start-up set up (trust/crypto/startup.h): on only while the
// FIPS provider is loaded and the FIPS properties are on.
//
// GetFipsData fills only what it knows: the report-encryption fields only once
// SetEncryptReportContext has been called (never in the query tools), the library version
// only once the library has started; the rest stays as the caller initialised it. The texts
// point into this file's process-wide storage and stay valid until the next call of the
// matching setter. A null message is recorded as the empty text.
//
// The report manager records before each report: (false, false, "") when encryption is not
// wanted; (true, true, "") when the encryption certificate was loaded; (false, true,
// "Failing to load encryption certificate from masthead.") when loading it failed.
//
// Threads: the state has no lock; it is written and read on the main thread (start-up, the
// report manager, the inspectors).
//
// Example:
//   SetEncryptReportContext(true, true, "");
//   InspectorFipsData data;
//   EvalFipsContext().GetFipsData(data);      // data.encryptReportKnown, data.encryptReport

#include "relevance/types/fips_inspector_context.h"

namespace orv::signatures {

class EvalFipsContext : public types::InspectorFipsContext {
 public:
  void GetFipsData(types::InspectorFipsData& data) const override;
};

void SetEvalFipsContext(bool desiredFipsMode, const char* message);
void SetEncryptReportContext(bool encryptReport, bool desiredEncryptReport, const char* message);
bool IsInDesiredFipsMode();
bool GetDesiredFipsMode();

}  // namespace orv::signatures
