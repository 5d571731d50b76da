#pragma once

// The FIPS area of an evaluation context: how the "cryptography" inspector reads the crypto
// library's FIPS state without touching the library. The inspector asks the
// InspectorFipsContext of the thread's current context
// (CurrentContextArea<InspectorFipsContext>(), which raises NoInspectorContext when the
// context has no FIPS area).
//
//   InspectorFipsData      the record GetFipsData fills: the library's FIPS mode, the mode
//                          desired, the message of the last FIPS-mode refresh, the report-
//                          encryption state (once known), the library's version text; the
//                          texts belong to the context, an empty text means none
//   InspectorFipsContext   the area's interface; EvalFipsContext (trust/signatures/
//                          eval_fips_context.h) implements it over the agent's recorded
//                          state, and the evaluation contexts of the agent and of the query
//                          tools derive from that implementation
//
// The area is declared here, with the core types, so that the inspector families can call
// it while the trust layer, which stands higher, fills it.
//
// Example:
//   InspectorFipsData data;
//   CurrentContextArea<InspectorFipsContext>().GetFipsData(data);

namespace orv::types {

struct InspectorFipsData {
  bool fipsMode = false;
  bool desiredFipsMode = false;
  const char* fipsModeFailureMessage = "";
  bool encryptReportKnown = false;
  bool encryptReport = false;
  bool desiredEncryptReport = false;
  const char* encryptReportFailureMessage = "";
  const char* cryptoLibraryVersion = "";
};

class InspectorFipsContext {
 public:
  virtual ~InspectorFipsContext();
  virtual void GetFipsData(InspectorFipsData& data) const = 0;
};

}  // namespace orv::types
