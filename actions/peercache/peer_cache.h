#pragma once

// The peer download cache: agents of one subnet fetch a file from the relay once and share
// it. Per action it keeps which hashed download files it asked its peers about; per file
// hash one request (shared by every action that needs it) that moves through
//   1 eligibility (asked, waiting for answers) -> 2 waiting for a peer's download
//   -> 4 available on a peer, or 1 -> 3 this agent fetches it from the relay.
// Among agents that need the same file the stronger one (higher priority, then lower
// client id; a passive asker always loses) answers "I am downloading" and the weaker waits.
// When the elected agent has the file it tells everybody, and the others fetch it from
// that agent's file server at "https://{address}:{port}/{hash}".
//
// A disabled cache is never consulted: every action query answers "not a peer action",
// no request is sent and no peer URL is given out. Messages of an agent of another
// deployment (both deployment ids set and different) and this agent's own are dropped;
// a message whose hash is not a digest is refused by every handler.
//
// Threads: configuration and the action engine's calls run on the main thread, received
// messages on the listener's thread, peer URLs on job threads. The lock guards the request
// and action maps and is never held while a datagram is sent or the pacing sleeps.
//
// Example:
//   KestrinSettings s; s.enabled = true; s.computerId = 7; s.port = listenPort;
//   KestrinDownloadCache& cache = KestrinDownloadCache::The();
//   cache.ConfigurePeerCache(s);
//   cache.SetListenerEnabled(true);
//   if (PeerDownloadsAvailable(cache, actionId, items)) ...   // main loop, each pass
//   cache.ReceivedCommand(sender, command, payload);         // listener thread

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <netinet/in.h>

#include "actions/downloads/client_download_manager.h"
#include "actions/downloads/download_cache.h"
#include "actions/downloads/download_configuration.h"
#include "actions/peercache/peer_message.h"
#include "foundation/base/threads/checked_locks.h"
#include "net/http/address_ordering.h"

namespace orv::control {
class OptionsManager;
}  // namespace orv::control

namespace orv::peercache {

enum KestrinJobStatus : std::uint32_t {
  JobNone = 0,
  JobAskingPeers = 1,
  JobNeedsRelay = 2,
  JobAllOnPeers = 3,
  JobBlocked = 4,
  JobRelayFallback = 5,
  JobFailed = 6,
};

// An IP address of either family; ordered by family and bytes.
struct KestrinIPAddress {
  int family = AF_INET;
  std::uint8_t bytes[16] = {};
  std::uint32_t scope = 0;

  static std::optional<KestrinIPAddress> Parse(std::string_view text);
  std::string Text() const;     // dotted or colon form, zone included
  std::string UrlHost() const;  // IPv6 in brackets
  bool IsUnspecified() const;
  friend bool operator<(const KestrinIPAddress& a, const KestrinIPAddress& b);
  friend bool operator==(const KestrinIPAddress& a, const KestrinIPAddress& b);
};

struct KestrinAddress {
  KestrinIPAddress address;
  std::uint32_t priority = 0;
  friend bool operator<(const KestrinAddress& a, const KestrinAddress& b) {
    return a.address < b.address;
  }
};

// The settings the agent reads from its options (defaults: the option table's).
struct KestrinSettings {
  bool enabled = false;
  bool isPassive = false;
  bool useBroadcast = false;
  bool useNoSpaceDownload = false;
  bool localRelayService = false;  // a gather, relay or Hexport service runs here
  std::uint32_t priority = 100;
  std::uint64_t computerId = 0;
  std::uint32_t deploymentId = 0;
  std::uint16_t port = 52311;
  http::ResolveHostAddressesOrderingMode ipFamilyMode =
      http::ResolveHostAddressesOrderingMode::Ipv4ThenIpv6;
  std::uint32_t retryLimit = 6;
  std::uint32_t multicastIntervalMillis = 10;
  std::uint32_t responseTimeout = 30;
  std::uint32_t waitingRemoteTimeout = 300;
  std::uint32_t downloadTimeout = 120;
  std::uint64_t cacheLimitMB = 2048;
  std::uint64_t minimumDiskFreeMB = 20;
  std::string excludedSubnetList;
  std::string cacheFolder;             // the download manager's peer cache folder
  std::string storageFolder;           // its file system's free space decides EnoughSpace
  std::string debugOutPath;            // the debug log; empty: keep the one in use
  std::uint64_t maxLogSize = 4194304;  // bytes before the debug log rotates; 0: no log
};

// The cache's own debug log, shared by every cache of the process: one line per text,
// "{local time} {text}", rotated by size.
class KestrinLog {
 public:
  // The size always; the path only when it is not empty and its folder exists (an empty
  // path keeps the log in use, a size of 0 stops it).
  static void SetDebugLogOut(const std::string& path, std::uint64_t maxSize);
  static void LogDebugMessage(const std::string& text);
};

struct KestrinTargetRequest {
  KestrinTargetRequest() = default;
  KestrinTargetRequest(std::string hash, std::uint64_t size, std::uint64_t actionId,
                       std::chrono::steady_clock::time_point now, bool enoughSpace);

  void AddAction(std::uint64_t actionId) { m_actions.insert(actionId); }
  void RemoveAction(std::uint64_t actionId) { m_actions.erase(actionId); }
  bool HasActions() const { return !m_actions.empty(); }
  // False only when the text is not an IP address; a known address keeps its priority.
  bool AddPeerAddress(std::string_view address, std::uint32_t priority);
  // A peer chosen by announced priority among the first 15 in address order.
  std::optional<KestrinAddress> GetPeerAddress() const;
  // The last peer is never removed.
  void RemovePeerAddress(std::string_view address);

  std::string m_hash;
  std::uint64_t m_size = 0;
  std::chrono::steady_clock::time_point m_statusTime;
  std::set<std::uint64_t> m_actions;
  KestrinTargetRequestStatus m_status = RequestEligibility;
  std::set<KestrinAddress> m_peers;
  bool m_enoughSpace = true;
};

struct KestrinTargetAction {
  KestrinJobStatus m_jobStatus = JobAskingPeers;
  std::set<std::string> m_requestedFiles;
  std::uint16_t m_noHashFiles = 0;
  std::uint16_t m_retries = 0;
};

class KestrinDownloadCache;

// What download jobs ask for peer URLs; forwards to the cache.
class KestrinDownloadConfigFiles : public downloads::KestrinDownloadConfiguration {
 public:
  explicit KestrinDownloadConfigFiles(KestrinDownloadCache& cache) : m_cache(cache) {}
  bool GetDownloadURL(const base::UStringRef<base::UTF8>& hash, files::URL& url) const override;
  void RemovePeerFromList(const files::URL& url, const base::UStringRef<base::UTF8>& hash) override;

 private:
  KestrinDownloadCache& m_cache;
};

class KestrinDownloadCache : public downloads::PeerDownloadCache {
 public:
  using Clock = std::chrono::steady_clock;

  KestrinDownloadCache();
  ~KestrinDownloadCache() override;
  KestrinDownloadCache(const KestrinDownloadCache&) = delete;
  KestrinDownloadCache& operator=(const KestrinDownloadCache&) = delete;

  static KestrinDownloadCache& The();

  // Lifecycle (main thread).
  void ConfigurePeerCache(const KestrinSettings& settings);
  // Re-reads passive, priority, pacing interval, response time-out and the no-space flag.
  void ReconfigurePeerCache(const KestrinSettings& settings);
  void UpdateDeploymentId(std::uint32_t id) { m_deploymentId = id; }
  // The port of peers (their listener's and file server's), when a registration moved it.
  void SetPeerPort(std::uint16_t port) { m_port = port; }
  // This agent's client id, once a registration gave it one (its own messages are told by it).
  void SetComputerId(std::uint64_t id) { m_computerId = id; }
  void SetListenerEnabled(bool on) { m_listenerEnabled = on; }
  // Selects the interface whose address is the text; peer datagrams leave from it.
  void SetIfIndexFromSocket(std::string_view localAddress);
  // The subnet broadcast addresses used in broadcast mode (SetupBroadcast fills them from
  // the interfaces at configuration).
  void SetBroadcastAddresses(std::vector<KestrinIPAddress> addresses);
  void SetupBroadcast();
  // The address peer datagrams leave from, without the interface lookup (peers that share
  // one host on loopback addresses).
  void SetInterfaceAddress(const KestrinIPAddress& address) { m_ifAddress = address; }

  bool IsPeerClientActive() const override { return m_enabled && !m_isPassive; }
  bool Enabled() const { return m_enabled; }
  bool IsPassive() const { return m_isPassive; }
  // Peer messages may be sent (the listener is on and the agent registered).
  bool ListenerEnabled() const { return m_listenerEnabled; }

  // Per action (action engine).
  KestrinJobStatus IsKestrinAction(std::uint64_t aid) const;
  bool NeedsPeerProcessing(std::uint64_t aid);
  bool IsPeerProcessingAction(std::uint64_t aid) const;
  bool IsPeerProcessingDownloads(std::uint64_t aid) const;
  bool IsPeerRemoveList(std::uint64_t aid) const;
  bool KestrinNeedsRetry(std::uint64_t aid);
  void SetKestrinDownloadBlocked(std::uint64_t aid);
  bool KestrinDownloadFailed(std::uint64_t aid);
  void SetActionJobStatus(std::uint64_t aid, KestrinJobStatus status);
  KestrinJobStatus GetActionJobStatus(std::uint64_t aid) const;
  void AddKestrinAction(std::uint64_t aid);
  void AddActionNoHashFiles(std::uint64_t aid);
  std::uint64_t GetPeerFilesSize(std::uint64_t aid) const;
  void ClearActionTargetList(std::uint64_t aid);
  void DeleteActionFromCache(std::uint64_t aid);
  void RemoveAllActionFiles(std::uint64_t aid);
  std::vector<std::string> GetKestrinAvailableFiles(std::uint64_t aid, bool all) const;

  // Requests.
  bool EnoughSpace(std::uint64_t size) const;
  void AskPeersForTarget(const KestrinTargetRequest& request, std::uint64_t aid);
  bool CheckRequestStatusTimeout(const KestrinTargetRequest& request) const;
  bool ActionPeerStatus(std::uint64_t aid);
  std::uint32_t PeerUpdateDownloadStatus(std::uint64_t aid);
  void PeerDownloadFileComplete(const base::UStringRef<base::UTF8>& hash) override;
  void PeerDownloadFileComplete(std::string_view hash);
  // The status of the request of a hash, or empty.
  std::optional<KestrinTargetRequestStatus> RequestStatus(std::string_view hash) const;

  // Received datagrams (listener thread): the source address, the command number and the
  // payload bytes.
  void ReceivedCommand(std::string_view sender, std::uint32_t command, std::string_view payload);
  bool DiscardMessage(const UDPPeerMessagePayload& payload) const;

  // Peer URLs (any thread).
  bool GetDownloadURL(std::string_view hash, std::string& url) const;
  void RemovePeerFromList(std::string_view url, std::string_view hash);
  downloads::KestrinDownloadConfiguration* ConfigFiles() { return &m_configFiles; }

  // Sending (no lock held).
  void SendPeerMessage(std::string_view peer, std::string_view hash, std::uint32_t command);
  void SendMulticastRequest(std::string_view hash, std::uint32_t command,
                            bool announceWithoutSpace);

  // Listening sockets.
  void JoinMulticastGroupIfNeeded(int fd);
  void CleanMulticastGroup(int fd);

  // Hooks: the debug log and the clock (steady time), for the agent and for tests.
  std::function<void(const std::string&)> m_debug;
  std::function<Clock::time_point()> m_now = [] { return Clock::now(); };
  std::function<std::optional<std::uint64_t>()> m_freeSpace;  // bytes, empty: unknown

 private:
  void Debug(const std::string& text) const;
  void SlowdownMulticastMessages();
  void SendToAddress(const KestrinIPAddress& to, const std::vector<std::uint8_t>& datagram,
                     bool broadcast);
  std::string BuildPeerMessage(std::string_view hash) const;
  void DetachActionFiles(KestrinTargetAction& action, std::uint64_t aid) ORV_REQUIRES(m_lock);
  void ReceivedDownloadRequest(std::string_view sender, const UDPPeerMessagePayload& p);
  void ReceivedPeerDownloadingFile(const UDPPeerMessagePayload& p);
  void ReceivedFileAvailableOnPeer(std::string_view sender, const UDPPeerMessagePayload& p);
  std::uint32_t TimeoutOf(const KestrinTargetRequest& request) const;

  std::atomic<bool> m_enabled{false};
  std::atomic<bool> m_isPassive{false};
  std::atomic<bool> m_useBroadcast{false};
  std::atomic<bool> m_listenerEnabled{false};
  std::atomic<std::uint32_t> m_priority{5};
  std::atomic<std::uint64_t> m_computerId{0};
  std::atomic<std::uint32_t> m_deploymentId{0};
  std::atomic<std::uint16_t> m_port{52311};
  std::atomic<http::ResolveHostAddressesOrderingMode> m_ipFamilyMode{
      http::ResolveHostAddressesOrderingMode::Ipv4ThenIpv6};
  std::atomic<std::uint32_t> m_retryLimit{6};
  std::uint32_t m_ifIndex = 0;
  KestrinIPAddress m_ifAddress;
  std::string m_ifSubnet;  // "{a}/{s}", empty: none
  std::vector<KestrinIPAddress> m_broadcastAddresses;
  std::atomic<std::uint32_t> m_multicastIntervalMillis{1};
  std::atomic<std::uint32_t> m_responseTimeout{30};
  std::string m_excludedSubnetList;
  std::atomic<std::uint32_t> m_waitingRemoteTimeout{300};
  std::atomic<std::uint32_t> m_downloadTimeout{120};
  std::atomic<bool> m_useNoSpaceDownload{false};
  std::uint64_t m_cacheLimitMB = 2048;
  std::uint64_t m_minimumDiskFreeMB = 20;
  std::string m_cacheLocation;
  std::string m_storageFolder;

  mutable base::CheckedMutex m_lock;
  std::map<std::string, KestrinTargetRequest> m_requests ORV_GUARDED_BY(m_lock);
  std::map<std::uint64_t, KestrinTargetAction> m_actions ORV_GUARDED_BY(m_lock);

  std::uint32_t m_burstCount = 0;
  std::optional<Clock::time_point> m_lastMulticast;
  KestrinDownloadConfigFiles m_configFiles{*this};
};

// The settings as the agent's options hold them (RefreshPeerControls has run).
KestrinSettings ReadKestrinSettings(control::OptionsManager& options);

// The action engine's entry: true when the cache has resolved every file of the action.
bool PeerDownloadsAvailable(KestrinDownloadCache& cache, std::uint64_t aid,
                            const std::vector<downloads::RelevantDownloadItem>& items);
bool AddRelevantFilesToDownload(KestrinDownloadCache& cache, std::uint64_t aid,
                                const std::vector<downloads::RelevantDownloadItem>& items);
bool RelevantFilesToDownloadChanged(KestrinDownloadCache& cache, std::uint64_t aid,
                                    const std::vector<downloads::RelevantDownloadItem>& items);

}  // namespace orv::peercache
