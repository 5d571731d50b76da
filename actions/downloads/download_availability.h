#pragma once

// Whether the relay already holds an action's downloads, and where the job may fetch them
// from: the relay ("mirror"), the files' own URLs ("direct"), or the relay again as the
// recovery source of a failed direct download. The decision goes into the action's
// DownloadConfiguration (download_configuration.h); the answer tells the engine whether the
// job may start now.
//
// Two questions to the relay:
//   DownloadsAvailable            GET {relay download folder}/{action id}/0; a 200 answer
//                                 of exactly one byte means available, HTTP 507 sets
//                                 ActiveDownloadsNoSpace. For actions whose files are all
//                                 listed by ordinal.
//   ItemizedDownloadsAvailable    POST of one line per file to {relay}/DownloadRequest
//                                 (download_request.h). Answers are matched to the files
//                                 asked by name, never counted: the job may start only when
//                                 every file has an Available answer; files the relay
//                                 already has leave the list, so the next question asks only
//                                 for the rest. A bad answer line loses only its own file's
//                                 answer. Any ActiveDownloadsNoSpace line sets that status.
// Every failure of a transfer (and an agent stop) answers "not available"; the engine asks
// again later.
//
// The agent's side (relay URLs, registration, connected address, credentials, proxy) comes
// through DownloadAvailability(); start-up installs the hooks, tests install their own.
// Settings read: "_ORVClient_Download_DirectRecovery", "_ORVClient_Download_DirectOnFail",
// "_ORVClient_Download_RetryLimit", "_ORVClient_Download_Direct_SubnetList".
//
// Threads: main thread only; the hooks are set before any query.
//
// Example:
//   std::vector<RelevantDownloadItem> items;
//   manager.BuildNeedToDownloadFiles(jobFolder, named, list, items, 0);
//   DownloadManager::Status status = DownloadManager::JobNeeded;
//   bool go = !items.empty() && !items.front().byOrdinal
//                 ? ItemizedDownloadsAvailable(id, configuration, items, status)
//                 : DownloadsAvailable(id, configuration, items, status);

#include <cstdint>
#include <functional>
#include <vector>

#include "actions/downloads/client_download_manager.h"
#include "actions/downloads/download_configuration.h"
#include "actions/downloads/download_manager.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/url.h"
#include "net/http/authentication_handler.h"
#include "net/http/header_handler.h"
#include "net/http/ip_address.h"
#include "net/http/transport_status.h"

namespace orv::downloads {

// A file of the list that cannot be asked about (code 0).
class ErrorPreparingDownloadRequestPostFile : public base::ExceptionPL {
 public:
  ErrorPreparingDownloadRequestPostFile();
};

struct DownloadProxySettings {
  base::CopiedUString<base::UTF8> user;
  base::CopiedUString<base::UTF8> password;
  base::CopiedUString<base::UTF8> domain;
  base::CopiedUString<base::UTF8> server;
  std::uint16_t port = 0;
  bool encryptedCredentials = false;
  bool requireTLS12 = false;
  std::uint32_t ipFamilyPreferred = 0;
};

struct DownloadAvailabilityHooks {
  std::function<bool()> isUnregistered;
  // The relay's download folder base, its itemized request URL and the base of files by
  // hash; an empty URL when no relay is known.
  std::function<files::URL()> relayDownloadUrl;
  std::function<files::URL()> dynamicRequestUrl;
  std::function<files::URL()> dynamicFileUrl;
  std::function<http::IPAddressUnified()> connectedAddress;
  std::function<credentials::ClientAuthenticationCredentials()> credentials;
  std::function<DownloadProxySettings()> proxy;
  // Asks the agent to stop (reason 31, a fatal communication error).
  std::function<void()> fatalCommunicationError;
  std::function<bool()> stopRequested;
  // Client log and diagnostic log lines.
  std::function<void(const base::UStringRef<base::UTF8>& line)> log;
  std::function<void(const base::UStringRef<base::UTF8>& line)> debug;
  // A folder for the queries' temporary files (removed when each query ends).
  std::function<files::FileLocation()> temporaryFolder;
};
// Empty hooks answer: registered, no relay URL, no address, empty credentials and proxy, no
// stop, no log.
DownloadAvailabilityHooks& DownloadAvailability();

bool DownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                        std::vector<RelevantDownloadItem>& items, DownloadManager::Status& status);
bool DownloadsAvailable(std::uint64_t actionId, const files::URL& relayBase,
                        DownloadManager::Status& status);
bool ItemizedDownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                                std::vector<RelevantDownloadItem>& items,
                                DownloadManager::Status& status);
// Throws ErrorPreparingDownloadRequestPostFile for an item that cannot become a target.
bool ItemizedDownloadsAvailable(std::uint64_t actionId, const files::URL& requestUrl,
                                std::vector<RelevantDownloadItem>& items,
                                DownloadManager::Status& status);
bool AllUrlCanDownloadDirect(std::uint64_t actionId, DownloadConfiguration& configuration,
                             const std::vector<RelevantDownloadItem>& items);
// Whether this computer may download directly: true when unregistered, without a subnet
// list, or when the connected address lies strictly inside one of the list's subnets.
bool CheckDownloadDirectSubnetList();
bool CheckDownloadDirectSubnetList(const http::IPAddressUnified& connected);
// A relay-control fetch over TLS first; on "SSL protocol not supported" once more in clear
// text. The body is not kept.
http::TransportStatus GetURLTrySslFirst(const files::URL& url, http::HeaderHandler& headers,
                                        const base::UStringRef<base::UTF8>& caller);

}  // namespace orv::downloads
