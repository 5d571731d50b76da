#pragma once
// The outcome of the agent's last report encryption, for relevance: whether the report was
// encrypted, whether that was wanted, and why it failed. Read through the FIPS area of the
// evaluation context (relevance/types/fips_inspector_context.h), where the report side
// records it before each report.
//
//   client_cryptography_of_world   a copy of the recorded outcome; no value while none was
//                                  recorded (always so in the query tools)
//   EncryptReport, DesiredEncryptReport   its two flags
//   EncryptReportFailureMessage    the failure text (read as UTF-8, NFC); NoSuchObject when
//                                  the last attempt did not fail
//
// A context without the FIPS area raises NoInspectorContext.
//
// Threads: the evaluating thread; the value is a plain copy, untouched by later reports.
//
// Example:
//   InspectorResult<client_cryptography> slot(&place);
//   client_cryptography_of_world(slot);

#include <string>

#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"

namespace orv::agent_state {

class client_cryptography {
 public:
  client_cryptography(bool encrypted, bool desired, std::string failureMessage)
      : encrypted_(encrypted), desired_(desired), failureMessage_(std::move(failureMessage)) {}

  bool Encrypted() const { return encrypted_; }
  bool Desired() const { return desired_; }
  const std::string& FailureMessage() const { return failureMessage_; }
  static const char* TypeName() { return "client_cryptography"; }

 private:
  bool encrypted_;
  bool desired_;
  std::string failureMessage_;
};

bool client_cryptography_of_world(relevance_engine::InspectorResult<client_cryptography> result);
relevance_engine::boolean EncryptReport(const client_cryptography& c);
relevance_engine::boolean DesiredEncryptReport(const client_cryptography& c);
relevance_engine::inspector_string EncryptReportFailureMessage(const client_cryptography& c);

}  // namespace orv::agent_state
