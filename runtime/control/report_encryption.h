#pragma once

// ReportEncryption: whether reports must, may or must not be encrypted, as the setting
// "_ORVClient_Report_Encryption" says ("required", "optional", anything else: none). The
// options manager reads it (OptionsManager::GetReportEncryption); the report and query
// senders act on it.
//
// Example:
//   if (OptionsManager::The().GetReportEncryption() == ReportEncryption::kRequired) ...

#include <cstdint>

namespace orv::control {

enum class ReportEncryption : uint32_t {
  kRequired = 0,
  kOptional = 1,
  kNone = 2,
};

}  // namespace orv::control
