#pragma once

// Small text helpers shared by the client log's own files (client_log.cpp, log_messages.cpp,
// day_banner.cpp): views of std::string as UTF-8 text and back, decimal numbers, and the
// client log's process state that the banner reads. Not for use outside the client log.
//
// Threads: the state accessors are main-thread only, as the client log is.
//
// Example:
//   std::string line = "Process ID: " + client_log_text::Decimal(getpid());
//   Log::Write(client_log_text::Ref(line));

#include <cstdint>
#include <string>

#include "runtime/control/log_messages.h"
#include "foundation/base/text/ustring.h"

namespace orv::control {

namespace client_log_text {

inline base::UStringRef<base::UTF8> Ref(const std::string& text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
  return base::UStringRef<base::UTF8>(p, p + text.size());
}

template <class E>
std::string String(const base::UStringRef<E>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}
template <class E>
std::string String(const base::AutoUString<E>& text) {
  return String(text.Ref());
}

inline std::string Decimal(uint64_t value) {
  return std::to_string(value);
}

// Three blanks: the indentation of every body line.
inline constexpr char kIndent[] = "   ";
// The top and bottom line of the banner: 44 asterisks.
inline constexpr char kRowSeparator[] = "********************************************";
// The UTF-8 byte-order mark.
inline constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// The day whose file the log holds open (or last held).
const LogDate& CurrentLogDate();

}  // namespace client_log_text

// The client log's links to the options manager and the diagnostic log
// (client_log_links.cpp).
namespace client_log_internal {
uint32_t SettingLogDays();     // "_ORVClient_Log_Days"
uint64_t SettingLogMaxSize();  // "_ORVClient_Log_MaxSize", bytes
// One line of the diagnostic log at its debug level.
void ToDiagnosticLog(const base::UStringRef<base::UTF8>& text);
// Persists the reason of the agent's stop.
void SaveShutdownReason(const base::UStringRef<base::UTF8>& reason);

// What the banner reports of the settings and of the diagnostic log.
struct BannerSettings {
  bool useCpuTime = false;
  uint32_t entitlement = 0;  // percent
  uint32_t workIdle = 0;     // milliseconds
  uint32_t sleepIdle = 0;    // milliseconds
  uint64_t computerId = 0;   // 0: not registered
  bool overrideToUTF8 = false;
  uint32_t diagnosticDetail = 0;
  std::string diagnosticFile;
};
BannerSettings ReadBannerSettings();
}  // namespace client_log_internal

}  // namespace orv::control
