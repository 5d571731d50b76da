#include "actions/downloads/download_availability.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "actions/downloads/download_request.h"
#include "actions/downloads/internal/plain_files.h"
#include "runtime/control/control_manager.h"
#include "foundation/base/errors/current_exception_text.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base_services/temporary_files.h"
#include "trust/crypto/hash_value.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "net/http/ip_subnet.h"
#include "net/http/stop_test.h"
#include "net/http/url_transfer.h"
#include "exchange/relay/relay_header_handler.h"
#include "foundation/settings/setting_value.h"

using namespace orv::relay;
using namespace orv::control;
using namespace orv::http;

namespace orv::downloads {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;
using namespace orv::base_services;
using namespace orv::settings;

namespace {

using download_files::Ref;
using download_files::Str;

void Log(const std::string& line) {
  const DownloadAvailabilityHooks& hooks = DownloadAvailability();
  if (hooks.log)
    hooks.log(Ref(line));
}
void Debug(std::uint64_t actionId, const std::string& line) {
  const DownloadAvailabilityHooks& hooks = DownloadAvailability();
  if (hooks.debug)
    hooks.debug(Ref("Download debug (action " + std::to_string(actionId) + ") " + line));
}

bool Unregistered() {
  const DownloadAvailabilityHooks& hooks = DownloadAvailability();
  return hooks.isUnregistered && hooks.isUnregistered();
}
URL Hooked(const std::function<URL()>& hook) {
  return hook ? hook() : URL();
}

bool StopRequested() {
  const DownloadAvailabilityHooks& hooks = DownloadAvailability();
  return hooks.stopRequested && hooks.stopRequested();
}

class AgentInterruptor : public Interruptor {
 public:
  void ThrowOnStopRequest() const override {
    if (StopRequested())
      throw StopRequest();
  }
};

void FatalCommunicationError(const TransportStatus& status) {
  if (status.Code() != TransportStatusCode::SocketHung)
    return;
  const DownloadAvailabilityHooks& hooks = DownloadAvailability();
  if (hooks.fatalCommunicationError)
    hooks.fatalCommunicationError();
}

AuthenticationHandler AgentAuthentication() {
  const DownloadAvailabilityHooks& hooks = DownloadAvailability();
  const DownloadProxySettings proxy = hooks.proxy ? hooks.proxy() : DownloadProxySettings();
  AuthenticationHandler auth(
      {.proxyUser = proxy.user,
       .proxyPassword = proxy.password,
       .proxyDomain = proxy.domain,
       .serverUser = UStringRef<UTF8>(),
       .serverPassword = UStringRef<UTF8>(),
       .proxyHost = proxy.server,
       .proxyPort = proxy.port,
       .encryptedProxyCredInUse = proxy.encryptedCredentials,
       .requireTls12 = proxy.requireTLS12,
       .addressOrdering = static_cast<ResolveHostAddressesOrderingMode>(proxy.ipFamilyPreferred)});
  if (hooks.credentials)
    auth.credentials = hooks.credentials();
  return auth;
}

bool Setting(const char* name) {
  bool value = false;
  GetSettingValueBoolean(Ref(name), value, false);
  return value;
}

void RemoveQuietly(const FileLocation& file) {
  try {
    ForceNonexistenceWithRetry(file);
  } catch (...) {
    // Best-effort removal: a file left behind is overwritten by the next check.
  }
}

bool HasUsableHash(const RelevantDownloadItem& item) {
  return item.hashAlgorithm.SizeInUnits() != 0 && item.hashValue.SizeInUnits() != 0 &&
         Str(item.hashValue) != "null";
}

// The source decision shared by both queries; relayBase and fileBase differ for the
// itemized one.
template <typename Ask>
bool DecideSources(std::uint64_t actionId, DownloadConfiguration& configuration,
                   const std::vector<RelevantDownloadItem>& items, const URL& relayBase,
                   const URL& fileBase, Ask ask) {
  const bool directRecovery = Setting("_ORVClient_Download_DirectRecovery");
  if (AllUrlCanDownloadDirect(actionId, configuration, items)) {
    Debug(actionId, "DownloadDirect enabled");
    configuration.SetMirrorUrl(URL(), 0);
    if (!directRecovery || configuration.m_recoveryRetryCount == 0)
      return true;
    Debug(actionId, "DownloadDirectRecovery enabled");
    if (Unregistered()) {
      Debug(actionId, "client is unregistered");
      return false;
    }
    if (relayBase.IsEmpty() || !ask(relayBase))
      return false;
    Debug(actionId, "files available on relay for recovery");
    configuration.SetRecoveryUrl(fileBase, actionId);
    return true;
  }
  if (Unregistered()) {
    Debug(actionId, "client is unregistered");
  } else if (!relayBase.IsEmpty()) {
    if (!ask(relayBase))
      return false;
    Debug(actionId, "files available on relay");
    configuration.SetMirrorUrl(fileBase, actionId);
    if (directRecovery && configuration.m_recoveryRetryCount > 0) {
      Debug(actionId, "DownloadDirectRecovery enabled");
      configuration.SetRecoveryUrl(fileBase, actionId);
    }
    return true;
  }
  if (!Setting("_ORVClient_Download_DirectOnFail"))
    return false;
  Debug(actionId, "DownloadDirectOnFail enabled");
  configuration.m_downloadDirect = true;
  configuration.SetMirrorUrl(URL(), 0);
  if (directRecovery) {
    Debug(actionId, "DownloadDirectRecovery enabled");
    std::uint32_t limit = 0;
    GetSettingValueNumeric(U8("_ORVClient_Download_RetryLimit"), limit, 0, 0xFFFFFFFFu, 6);
    configuration.m_recoveryRetryCount = limit;
  }
  return true;
}

// Whether address lies strictly between the subnet's network and broadcast addresses.
bool StrictlyInside(IPAddressUnified address, const IPSubnetUnified& subnet) {
  address.unmapToIPV4();
  if (address.maskThisAddress(subnet.mask, false) !=
      subnet.address.maskThisAddress(subnet.mask, false))
    return false;
  const IPAddressUnified host = address.maskThisAddress(subnet.mask, true);
  const IPAddressUnified allHostBits =
      subnet.mask.createSubnetMask(128).maskThisAddress(subnet.mask, true);
  return !host.isAnyAddress() && host != allHostBits;
}

}  // namespace

ErrorPreparingDownloadRequestPostFile::ErrorPreparingDownloadRequestPostFile()
    : ExceptionPL(U8("Error preparing itemized download request.")) {}

DownloadAvailabilityHooks& DownloadAvailability() {
  static DownloadAvailabilityHooks hooks;
  return hooks;
}

bool CheckDownloadDirectSubnetList() {
  const DownloadAvailabilityHooks& hooks = DownloadAvailability();
  return CheckDownloadDirectSubnetList(hooks.connectedAddress ? hooks.connectedAddress()
                                                              : IPAddressUnified());
}

bool CheckDownloadDirectSubnetList(const IPAddressUnified& connected) {
  if (Unregistered())
    return true;
  AutoUString<UTF8> listText;
  bool found = false;
  GetSettingValueString(U8("_ORVClient_Download_Direct_SubnetList"), listText, found);
  std::string list = Str(listText.Ref());
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!list.empty() && blank(list.front()))
    list.erase(list.begin());
  while (!list.empty() && blank(list.back()))
    list.pop_back();
  if (!found || list.empty())
    return true;
  const auto held = IPAddressToText(connected, false, enumIPAddressToTextFormat::Compressed);
  const ConstData heldText = held;
  const std::string connectedText(reinterpret_cast<const char*>(heldText.Start()),
                                  heldText.Length());
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(';', start), list.size());
    std::string item = list.substr(start, end - start);
    while (!item.empty() && blank(item.front()))
      item.erase(item.begin());
    while (!item.empty() && blank(item.back()))
      item.pop_back();
    start = end + 1;
    if (item.empty())
      continue;
    try {
      const IPSubnetUnified subnet =
          TextToIPSubnet(ConstData(item.data(), item.data() + item.size()));
      if (StrictlyInside(connected, subnet)) {
        Log("Check Direct Download Subnet List: the connected address " + connectedText +
            " belongs to the subnet range " + item + " ");
        return true;
      }
    } catch (...) {
      Log("Check Direct Download Subnet List: Error reading subnet " + item + ", wrong format ");
    }
  }
  Log("Check Direct Download Subnet List: the connected address " + connectedText +
      " does not belong to any of the subnet ranges in the list ");
  return false;
}

bool AllUrlCanDownloadDirect(std::uint64_t actionId, DownloadConfiguration& configuration,
                             const std::vector<RelevantDownloadItem>& items) {
  configuration.m_directSubnetAllowed = CheckDownloadDirectSubnetList();
  if (!configuration.m_directSubnetAllowed || items.empty())
    return false;
  for (const RelevantDownloadItem& item : items)
    if (!configuration.IsDownloadDirect(item.url))
      return false;
  Debug(actionId, "All Url can DownloadDirect");
  return true;
}

bool DownloadsAvailable(std::uint64_t actionId, const URL& relayBase,
                        DownloadManager::Status& status) {
  if (relayBase.IsEmpty())
    return false;
  const std::string id = std::to_string(actionId);
  const URL query(Ref(Str(relayBase.Text()) + "/" + id + "/0"));
  const FileLocation target = TemporaryClientDataFileLocation(U8("itc"));
  DEVuvaziHeaderHandler headers;
  AuthenticationHandler auth = AgentAuthentication();
  Log("DownloadsAvailable: checking for '" + Str(query.Text()) + "'");
  GetStopAdapter stop(&StopRequested);
  std::uint64_t bytes = 0;
  const TransportStatus transfer =
      Transport::GetURL(query, target, bytes, headers, auth, HttpProgressCallback(), stop);
  FatalCommunicationError(transfer);
  if (bytes == 0) {
    struct stat status;
    if (::stat(download_files::Native(target).c_str(), &status) == 0)
      bytes = static_cast<std::uint64_t>(status.st_size);
  }
  RemoveQuietly(target);
  if (transfer.Code() == TransportStatusCode::Success && bytes == 1) {
    Debug(actionId, "DownloadAvailable(true)");
    Log("DownloadsAvailable: true (action id " + id + ")");
    return true;
  }
  if (transfer.HasHttpStatus() && transfer.HttpStatus() == 507) {
    status = DownloadManager::ActiveDownloadsNoSpace;
    Log("DownloadsAvailable: false (action id " + id +
        "); no space in the relay active downloads folder");
  } else {
    Log("DownloadsAvailable: false (action id " + id + ")");
  }
  Debug(actionId, "DownloadAvailable(false)");
  return false;
}

bool DownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                        std::vector<RelevantDownloadItem>& items, DownloadManager::Status& status) {
  const URL base = Hooked(DownloadAvailability().relayDownloadUrl);
  return DecideSources(actionId, configuration, items, base, base,
                       [&](const URL& url) { return DownloadsAvailable(actionId, url, status); });
}

bool ItemizedDownloadsAvailable(std::uint64_t actionId, const URL& requestUrl,
                                std::vector<RelevantDownloadItem>& items,
                                DownloadManager::Status& status) {
  std::vector<DownloadRequestTarget> targets;
  try {
    for (const RelevantDownloadItem& item : items) {
      std::vector<OpenSSLHashValue> hashes;
      if (HasUsableHash(item)) {
        const std::string hex = Str(item.hashValue);
        hashes.push_back(MakeOpenSSLHashValueFromHex(ConstData(hex.data(), hex.data() + hex.size()),
                                                     item.hashAlgorithm));
      }
      targets.emplace_back(
          NullOr<ActionID>(static_cast<ActionID>(actionId)),
          item.byOrdinal ? NullOr<std::uint32_t>(item.ordinal) : NullOr<std::uint32_t>(), hashes,
          NullOr<std::uint64_t>(item.size), NullOr<URL>(URL(item.url)));
    }
  } catch (...) {
    throw ErrorPreparingDownloadRequestPostFile();
  }

  std::vector<DownloadResponse> answers;
  const FileLocation requestFile = TemporaryClientDataFileLocation(U8("ida"));
  FileLocation responseFile;
  try {
    CreateFile(requestFile);
    responseFile = TemporaryClientDataFileLocation(U8("ida"));
    const DownloadAvailabilityHooks& hooks = DownloadAvailability();
    const DownloadProxySettings proxy = hooks.proxy ? hooks.proxy() : DownloadProxySettings();
    AgentInterruptor interruptor;
    answers = UpstreamDownloadRequest(
        targets,
        {.requestFile = requestFile,
         .responseFile = responseFile,
         .requestUrl = requestUrl,
         .timeout = TimeInterval::Minute(),
         .connection = {.proxyUser = proxy.user,
                        .proxyPassword = proxy.password,
                        .proxyDomain = proxy.domain,
                        .proxyHost = proxy.server,
                        .proxyPort = proxy.port,
                        .encryptedProxyCredInUse = proxy.encryptedCredentials,
                        .requireTls12 = proxy.requireTLS12,
                        .addressOrdering =
                            static_cast<ResolveHostAddressesOrderingMode>(proxy.ipFamilyPreferred)},
         .credentials =
             hooks.credentials ? hooks.credentials() : ClientAuthenticationCredentials()},
        interruptor);
  } catch (...) {
    Debug(actionId, "availability request failed: " + Str(CurrentExceptionText()));
    answers.clear();
  }
  RemoveQuietly(requestFile);
  if (!responseFile.IsEmpty())
    RemoveQuietly(responseFile);

  for (const DownloadResponse& answer : answers)
    if (answer.GetStatus() == DownloadResponse::ActiveDownloadsNoSpace)
      status = DownloadManager::ActiveDownloadsNoSpace;
  // Each file counts as available only through an answer that names it.
  const std::vector<NullOr<DownloadResponse>> matched = MatchDownloadResponses(targets, answers);
  std::vector<bool> available(items.size(), false);
  std::size_t count = 0;
  for (std::size_t i = 0; i < matched.size() && i < items.size(); ++i) {
    available[i] = !matched[i].IsNull() && matched[i]->GetStatus() == DownloadResponse::Available;
    count += available[i] ? 1 : 0;
  }
  const std::string id = std::to_string(actionId);
  if (count == items.size()) {
    Log("ItemizedDownloadsAvailable: true (action id " + id + ")");
    return true;
  }
  std::vector<RelevantDownloadItem> rest;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!available[i])
      rest.push_back(items[i]);
  items.swap(rest);
  Log(status == DownloadManager::ActiveDownloadsNoSpace
          ? "ItemizedDownloadsAvailable: false (action id " + id +
                "); no space in the relay active downloads folder"
          : "ItemizedDownloadsAvailable: false (action id " + id + ")");
  for (const DownloadRequestTarget& target : targets)
    Debug(actionId,
          "ItemizedDownloadsAvailable: " + Str(DownloadRequestTargetToText(target).Ref()));
  return false;
}

bool ItemizedDownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                                std::vector<RelevantDownloadItem>& items,
                                DownloadManager::Status& status) {
  const DownloadAvailabilityHooks& hooks = DownloadAvailability();
  const URL request = Hooked(hooks.dynamicRequestUrl);
  const URL files = Hooked(hooks.dynamicFileUrl);
  return DecideSources(actionId, configuration, items, request, files, [&](const URL& url) {
    return ItemizedDownloadsAvailable(actionId, url, items, status);
  });
}

TransportStatus GetURLTrySslFirst(const URL& url, HeaderHandler& headers,
                                  const UStringRef<UTF8>& caller) {
  AuthenticationHandler auth = AgentAuthentication();
  auth.credentials.useTls = true;
  auth.credentials.verifyRelay = true;
  auth.credentials.requireVerifiedRelay = false;
  GetStopAdapter stop(&StopRequested);
  std::uint64_t bytes = 0;
  TransportStatus status =
      Transport::GetURL(url, FileLocation(), bytes, headers, auth, HttpProgressCallback(), stop);
  FatalCommunicationError(status);
  if (status.Code() != TransportStatusCode::SSLProtocolNotSupported)
    return status;
  Log(Str(caller) + ": backing off from SSL, attempting in clear text");
  auth.credentials = ClientAuthenticationCredentials();
  bytes = 0;
  status =
      Transport::GetURL(url, FileLocation(), bytes, headers, auth, HttpProgressCallback(), stop);
  FatalCommunicationError(status);
  return status;
}

}  // namespace orv::downloads
