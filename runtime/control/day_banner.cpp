/*
 * Builds the banner as lines of text and hands them in a fixed order to the FileWriter that
 * Log::DayBanner receives; nearly all of them also go to the diagnostic log. The helpers before it
 * gather one fact each: the running system, the build target, the interface addresses and the
 * wording of a character-set line. Text in the local character set passes through LocalText first,
 * so that the file stays UTF-8. Two pieces of state outlive a call: the address source, a plain
 * global without a lock, and the transcoder's error count, which the banner reads and resets.
 */
#include "runtime/control/day_banner.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "runtime/control/client_log.h"
#include "runtime/control/client_log_text.h"
#include "foundation/base/numbers/small_utils.h"
#include "foundation/base/text/icu_text.h"
#include "foundation/files/open_file.h"
#include "foundation/files/storage_path.h"
#include "foundation/charsets/character_set.h"
#include "trust/transcoding/client_transcode.h"

using namespace orv::evaluation;

namespace orv::control {

using namespace orv::transcoding;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

using client_log_text::Decimal;
using client_log_text::Ref;
using client_log_text::String;

namespace {

// Never null, because SetBannerAddressSource turns null into the default; DayBanner therefore
// calls it unchecked.
BannerAddressSource gAddressSource = BannerIPAddresses;

// Local 8-bit text as UTF-8 through the agent's transcoder. Text it cannot convert keeps
// its US-ASCII bytes and shows "?" for every other byte, so the banner line stays readable
// UTF-8 (the transcoder has already logged and counted the failure).
std::string LocalText(const std::string& local) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(local.data());
  AutoUString<UTF8> converted;
  if (ClientTranscode()
          .LocalToUTF8(UStringRef<Local8Bit>(p, p + local.size()), converted)
          .IsSuccess())
    return String(converted);
  std::string plain = local;
  for (char& c : plain)
    if (static_cast<unsigned char>(c) >= 0x80)
      c = '?';
  return plain;
}

// Asks the running kernel, whereas BannerBuildTarget is settled at compile time, so the two can
// differ. An exception while the text is put together also ends in "Unknown" instead of cutting
// the banner short.
std::string RunningText() {
  try {
    utsname names{};
    if (uname(&names) != 0)
      return "Unknown";
    return std::string("sysname:") + names.sysname + " release:" + names.release +
           " arch:" + names.machine;
  } catch (...) {
    return "Unknown";
  }
}

bool AllZero(const unsigned char* bytes, size_t length) {
  return std::all_of(bytes, bytes + length, [](unsigned char b) { return b == 0; });
}

// Takes the set by value because the description is appended to it. The lookup needs the bare
// name, so it comes before the conversion and before any other text is added. An empty name gives
// "ICU report character set: (not configured) - Transcoding Disabled" when transcoding is false.
std::string CharacterSetLine(const char* kind, std::string set, bool transcoding) {
  if (set.empty()) {
    set = "(not configured)";
  } else {
    AppendCharacterSetDescription(set);
  }
  return std::string("ICU ") + kind + " character set: " + LocalText(set) + " - Transcoding " +
         (transcoding ? "Enabled" : "Disabled");
}

}  // namespace

UStringRef<UTF8> BannerBuildTarget() {
#if defined(__linux__)
#define ORV_BANNER_SYSTEM "Linux"
#else
#define ORV_BANNER_SYSTEM "Unix"
#endif
#if defined(__x86_64__)
#define ORV_BANNER_MACHINE "x86_64"
#elif defined(__aarch64__)
#define ORV_BANNER_MACHINE "aarch64"
#elif defined(__i386__)
#define ORV_BANNER_MACHINE "i686"
#else
#define ORV_BANNER_MACHINE "unknown"
#endif
  // Adjacent string literals are joined by the compiler, so U8 receives one constant such as
  // "Linux x86_64".
  return U8(ORV_BANNER_SYSTEM " " ORV_BANNER_MACHINE);
#undef ORV_BANNER_SYSTEM
#undef ORV_BANNER_MACHINE
}

std::vector<std::string> BannerIPAddresses() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  // A failed enumeration yields an empty list, so the banner merely has no address lines.
  if (getifaddrs(&list) != 0)
    return addresses;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An entry can come without an address, so the null test must precede every read of sa_family.
    // The list has one entry per address: an interface with two addresses appears twice.
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 ||
        (entry->ifa_flags & IFF_LOOPBACK) != 0)
      continue;
    // INET6_ADDRSTRLEN covers the longest IPv6 text with its terminator, and so any IPv4 text too.
    char text[INET6_ADDRSTRLEN] = {};
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* a = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      if (AllZero(reinterpret_cast<const unsigned char*>(&a->sin_addr), sizeof a->sin_addr) ||
          inet_ntop(AF_INET, &a->sin_addr, text, sizeof text) == nullptr)
        continue;
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      // inet_ntop sees only the 16 address bytes, so a link-local address is shown without its
      // interface scope.
      if (AllZero(reinterpret_cast<const unsigned char*>(&a->sin6_addr), sizeof a->sin6_addr) ||
          inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text) == nullptr)
        continue;
    } else {
      // Other families, such as the link-layer entries Linux returns, have no IP text.
      continue;
    }
    addresses.emplace_back(text);
  }
  // The vector holds copies of the texts, so nothing points into the list any more.
  freeifaddrs(list);
  return addresses;
}

BannerAddressSource SetBannerAddressSource(BannerAddressSource source) {
  BannerAddressSource previous = gAddressSource;
  // The returned pointer is never null and can be passed back later to restore the earlier source.
  gAddressSource = source != nullptr ? source : BannerIPAddresses;
  return previous;
}

void AppendCharacterSetDescription(std::string& name) {
  const std::string& description = GetIANACharacterSetDescription(name);
  if (!description.empty())
    name += " (" + description + ")";
}

void Log::DayBanner(FileWriter& writer) {
  using client_log_internal::ToDiagnosticLog;
  // Writes the bytes to the file only, exactly as given; the caller supplies indentation and
  // newline.
  auto put = [&writer](const std::string& bytes) {
    writer << ConstData(bytes.data(), bytes.data() + bytes.size());
  };
  // Writes to both logs: the file gets the indent and the newline, the diagnostic log the bare
  // text.
  auto indented = [&put](const std::string& text) {
    put(client_log_text::kIndent + text + "\n");
    ToDiagnosticLog(Ref(text));
  };

  // A position other than zero means the file already has content, and a blank line sets the
  // banner off from it. A fresh file starts directly with the separator.
  if (writer.Position() != 0)
    put("\n");
  const std::string separator = client_log_text::kRowSeparator;
  put(separator + "\n");
  ToDiagnosticLog(Ref(separator));
  put("Current Date: " + String(client_log_text::CurrentLogDate().PrettyName()) + "\n");

  // Appended in place: GCC 12 takes the concatenation of a temporary for an overflow.
  std::string version = "Client version ";
  version.append(kBannerClientVersion).append(" built for ");
  indented(version + String(BannerBuildTarget()) + " running on " + RunningText());

  // Read once, so that all lines below describe the same state of the settings.
  client_log_internal::BannerSettings settings = client_log_internal::ReadBannerSettings();
  std::string balance = "Current Balance Settings: Use CPU: ";
  // The entitlement appears only when CPU use is on: "Use CPU: True Entitlement: 25 WorkIdle: 20",
  // but "Use CPU: False WorkIdle: 10".
  balance += settings.useCpuTime ? "True Entitlement: " + Decimal(settings.entitlement)
                                 : std::string("False");
  balance +=
      " WorkIdle: " + Decimal(settings.workIdle) + " SleepIdle: " + Decimal(settings.sleepIdle);
  indented(balance);

  std::string locale = "Locale:";
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one both show as "", since getenv's null must not reach the
    // string.
    locale += std::string(" ") + name + "=\"" + (value != nullptr ? value : "") + "\"";
  }
  indented(LocalText(locale));

  // The source may itself make log entries; the banner does not depend on the log staying quiet
  // during this call.
  std::vector<std::string> addresses = gAddressSource();
  for (size_t i = 0; i < addresses.size(); ++i)
    indented("IP Address " + Decimal(i) + ": " + addresses[i]);

  indented("Host name: " + String(ComputerName().Name()));
  if (settings.computerId != 0)
    indented("Computer ID: " + Decimal(settings.computerId));
  indented("Process ID: " + Decimal(static_cast<uint64_t>(getpid())));
  indented("Executable Location: " + String(StoragePath::GetExecutableLocation().GetDisplayPath()));
  indented("File Log Location: " + String(StoragePath::GetLogLocation().GetDisplayPath()));

  ClientTranscode transcode;
  indented("ICU " + GetICUVersion() +
           " init status: " + LocalText(transcode.GetInitResultString()));
  std::string internal = client_log_text::kIndent;
  internal.append("Agent internal character set: UTF-8\n");
  // Uses put instead of indented, which keeps this line out of the diagnostic log.
  put(internal);
  indented(CharacterSetLine("report", transcode.GetReportSetName(),
                            transcode.RequiredForReportAndUTF8()));
  indented(CharacterSetLine("zqf", transcode.GetZqfSetName(), transcode.RequiredForZqfAndUTF8()));
  std::string local =
      CharacterSetLine("local", transcode.GetLocalSetName(), transcode.RequiredForLocalAndUTF8());
  if (settings.overrideToUTF8)
    local += " (forced by _ORVClient_ClientEncoding_OverrideToUTF8)";
  indented(local);

  // Reading also resets the count, which is shared by all ClientTranscode objects, so the next
  // banner reports only later errors. It comes after the LocalText calls, so failures caused by
  // the locale or character-set lines are still included here.
  unsigned errors = transcode.GetErrorCount(ClientTranscode::ResetErrorCount);
  if (errors != 0)
    indented("ICU transcoding errors logged: " + Decimal(errors));

  if (settings.diagnosticDetail != 0) {
    indented("EMSG Logging file: " + settings.diagnosticFile);
    indented("EMSG Logging Detail Level set to: " + Decimal(settings.diagnosticDetail));
  }
  put(separator + "\n");
  ToDiagnosticLog(Ref(separator));
}

}  // namespace orv::control
