#include "programs/agent/enrollment_verbs.h"

#include <cstdint>
#include <string>
#include <vector>

#include "programs/agent/internal/byte_text.h"
#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/retry_timer.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/url.h"
#include "exchange/relay/client_certificate_exchange.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/subsection_store.h"
#include "trust/masthead/masthead.h"
#include "trust/credentials/client_authentication.h"
#include "trust/secrets/masthead_derived_key.h"
#include "trust/secrets/text_obfuscator.h"

using namespace orv::relay;
using namespace orv::control;

namespace orv::orvclient {

using namespace orv::credentials;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::secrets;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using verbs_internal::Ref;
using verbs_internal::Std;

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string Trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsAsciiSpace(text[begin]))
    ++begin;
  while (end > begin && IsAsciiSpace(text[end - 1]))
    --end;
  return text.substr(begin, end - begin);
}

// The list trimmed, cut at each ";", each item trimmed and made a relay URL.
void AppendManualRelays(OptionsManager& options, const std::string& list,
                        std::vector<std::string>& relays) {
  std::string rest = Trimmed(list);
  while (!rest.empty()) {
    const size_t cut = rest.find(';');
    const std::string item = Trimmed(rest.substr(0, cut));
    rest = cut == std::string::npos ? std::string() : Trimmed(rest.substr(cut + 1));
    if (item.empty())
      continue;
    URL url;
    options.BuildManualRelayUrl(Ref(item), url);
    if (!url.IsEmpty())
      relays.push_back(Std(url.Text()));
  }
}

// The action-site masthead's gather URL; empty when the masthead does not load.
std::string MastheadGatherUrl() {
  try {
    const FileLocation& file = settings::UnixPlatform::ActionMasthead();
    Masthead masthead;
    GuardReceiverBase everything;
    masthead.Load(file, file, everything);
    return Std(masthead.GatherUrl().Text());
  } catch (...) {
    return std::string();
  }
}

}  // namespace

std::string DefaultRegistrationPort(const std::string& gatherUrl) {
  if (gatherUrl.empty())
    return "52311";
  try {
    const URLInfo info(Ref(gatherUrl));
    if (info.HasAuthority() && info.HasPort())
      return std::to_string(info.Port());
  } catch (...) {
    // A URL that cannot be read has no port of its own: the default below.
  }
  return "52311";
}

std::string EnrollmentRequestUrl(const std::string& relay, const std::string& defaultPort) {
  if (relay.empty())
    return std::string();
  const URLInfo info(Ref(relay));
  std::string url = info.HasScheme() ? Std(info.Scheme()) : std::string("http");
  url += "://";
  if (info.HasAuthority())
    url += Std(info.Authority().Text());
  if (!(info.HasAuthority() && info.HasPort()))
    url += ":" + defaultPort;
  if (url.back() != '/')
    url += "/";
  return url;
}

std::vector<std::string> EnrollmentRelayList(OptionsManager& options) {
  std::vector<std::string> relays;
  const std::string primary = Std(options.PrimaryDownloadRelayUrl().Text());
  if (!primary.empty())
    relays.push_back(primary);
  const std::string secondary = Std(options.SecondaryDownloadRelayUrl().Text());
  if (!secondary.empty())
    relays.push_back(secondary);
  AppendManualRelays(options, Std(options.ManualRelayList()), relays);
  const std::string failoverList = Std(options.FailoverRelayList());
  if (Trimmed(failoverList).empty()) {
    const std::string failover = Std(options.FailoverRelayUrl().Text());
    if (!failover.empty())
      relays.push_back(failover);
  } else {
    AppendManualRelays(options, failoverList, relays);
  }
  return relays;
}

bool UEMClientRegister(const UStringRef<UTF8>& password, const UStringRef<UTF8>& relay,
                       const UStringRef<UTF8>& defaultPort) {
  if (relay.SizeInUnits() == 0)
    return false;
  std::string url;
  try {
    url = EnrollmentRequestUrl(Std(relay), Std(defaultPort));
  } catch (...) {
    Log::MakeEntry(Ref("Error collecting client certificate"));
    return false;
  }
  Log::MakeEntry(Ref("Sending key exchange request to " + url));
  OptionsManager& options = OptionsManager::The();
  std::uint64_t computerId = options.ComputerId();
  AutoUString<UTF8> serverMessage;
  std::vector<ExchangeProxy> proxies;
  if (options.GetProxyServer().SizeInUnits() != 0)
    proxies.push_back(ExchangeProxy{Std(options.GetProxyServer()), options.GetProxyPort()});
  if (ClientCertificateExchange::GetAuthenticationCertificate(
          computerId, settings::UnixPlatform::ActionMasthead(), options.KeyStorageLocation(),
          URL(Ref(url)), U8("agent"), password, proxies, serverMessage)) {
    if (options.ComputerId() == 0)
      options.SetComputerId(computerId);
    Log::MakeEntry(U8("Successfully collected client certificate."));
    return true;
  }
  std::string line = "Error collecting client certificate";
  if (serverMessage.SizeInUnits() != 0)
    line += " with server message: " + Std(serverMessage.Ref());
  Log::MakeEntry(Ref(line));
  return false;
}

bool UEMOtaEnrollment(OptionsManager& options, const UStringRef<UTF8>& secureRegistration) {
  // 1. The password behind whichever form the setting holds.
  AutoUString<UTF8> password = textobfuscator::Unobfuscate(secureRegistration);
  if (MastheadDerivedKeysEncryptor::IsUStringEncrypted(password.Ref()))
    password = MastheadDerivedKeysEncryptor::The(settings::UnixPlatform::ActionMasthead())
                   ->DecryptUString(password.Ref());

  // 2. Never left in clear in the settings file. The legacy form cannot be obfuscated as it
  // stands: its secret is stored in the current form instead.
  const bool legacy =
      textobfuscator::GetObfuscationStatus(secureRegistration) == textobfuscator::OBFObfuscated;
  const AutoUString<UTF8> stored =
      legacy ? textobfuscator::Obfuscate(textobfuscator::Unobfuscate(secureRegistration).Ref())
             : textobfuscator::Obfuscate(secureRegistration);
  {
    // Kept in memory while the file cannot be written, so that the clear form is not the one
    // written later.
    settings::KeptSettingsWrites kept;
    ORVClientSettingStore().SetString(U8("_ORVClient_SecureRegistration"), stored.Ref());
  }

  // 3. Credentials that already work end the enrollment.
  try {
    std::uint64_t computerId = options.ComputerId();
    const FileLocation keyStorage = options.KeyStorageLocation();
    if (computerId != 0 &&
        Exists(keyStorage.Child(U8(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE)))) {
      ClientAuthentication::SetupForClientAuthentication(
          computerId, settings::UnixPlatform::ActionMasthead(), keyStorage);
      EMsg::RelayAuthentication(
          U8("Aborting key exchange because valid credentials already exist."));
      return true;
    }
  } catch (...) {
    // A stored certificate that does not set up: a new one is asked for below.
  }

  // 4 and 5.
  const std::vector<std::string> relays = EnrollmentRelayList(options);
  const std::string defaultPort = DefaultRegistrationPort(MastheadGatherUrl());

  // 6.
  ControlManager& control = ControlManager::The();
  for (const std::string& relay : relays) {
    std::uint32_t attempts = options.GetRegisterAttemptCount();
    const std::uint32_t minimum = options.GetMinRegisterAttemptDelaySeconds();
    const std::uint32_t maximum = options.GetMaxRegisterAttemptDelaySeconds();
    EMsg::RelayAuthentication(Ref(std::to_string(attempts) + " retries for relay " + relay + "."));
    const TimeInterval shortest(std::int64_t(minimum) * 1000000);
    const TimeInterval longest(std::int64_t(maximum) * 1000000);
    RetryTimer timer(shortest, longest, longest, Instant::First(), Instant::First());
    while (!control.GetStopRequest() && attempts > 0) {
      const Instant now = Instant::Now();
      timer.FollowClock(now);
      if (timer.NextTry() < now) {
        if (UEMClientRegister(password.Ref(), Ref(relay), Ref(defaultPort)))
          return true;
        --attempts;
        timer.MarkFailure(Instant::Now());
      }
      control.Sleep(1000, 250, true);
    }
  }
  return false;
}

}  // namespace orv::orvclient
