#include "actions/peercache/peer_cache.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "trust/crypto/random.h"
#include "foundation/files/file_location.h"
#include "foundation/settings/log_rotation.h"

using namespace orv::downloads;
using namespace orv::http;

namespace orv::peercache {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

constexpr char kGroup4[] = "224.0.0.75";
constexpr char kGroup6[] = "ff02::75";
constexpr std::size_t kMaxWeightedPeers = 15;

std::string Str(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

std::string Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && blank(s.back()))
    s.remove_suffix(1);
  return std::string(s);
}

int PrefixLength(const sockaddr* mask) {
  const std::uint8_t* p = nullptr;
  std::size_t n = 0;
  if (mask->sa_family == AF_INET) {
    p = reinterpret_cast<const std::uint8_t*>(
        &reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    n = 4;
  } else {
    p = reinterpret_cast<const std::uint8_t*>(
        &reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    n = 16;
  }
  int bits = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (int b = 7; b >= 0; --b)
      if (p[i] & (1 << b))
        ++bits;
  return bits;
}

KestrinIPAddress FromSockaddr(const sockaddr* sa) {
  KestrinIPAddress a;
  a.family = sa->sa_family;
  if (sa->sa_family == AF_INET) {
    std::memcpy(a.bytes, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
  } else {
    auto* s6 = reinterpret_cast<const sockaddr_in6*>(sa);
    std::memcpy(a.bytes, &s6->sin6_addr, 16);
    a.scope = s6->sin6_scope_id;
  }
  return a;
}

socklen_t ToSockaddr(const KestrinIPAddress& a, std::uint16_t port, sockaddr_storage& out) {
  std::memset(&out, 0, sizeof out);
  if (a.family == AF_INET) {
    auto* s = reinterpret_cast<sockaddr_in*>(&out);
    s->sin_family = AF_INET;
    s->sin_port = htons(port);
    std::memcpy(&s->sin_addr, a.bytes, 4);
    return sizeof(sockaddr_in);
  }
  auto* s = reinterpret_cast<sockaddr_in6*>(&out);
  s->sin6_family = AF_INET6;
  s->sin6_port = htons(port);
  std::memcpy(&s->sin6_addr, a.bytes, 16);
  s->sin6_scope_id = a.scope;
  return sizeof(sockaddr_in6);
}

// The peers' groups on the selected interface (any interface when none is selected).
ip_mreq Membership4(const KestrinIPAddress& interfaceAddress) {
  ip_mreq m{};
  inet_pton(AF_INET, kGroup4, &m.imr_multiaddr);
  if (interfaceAddress.family == AF_INET)
    std::memcpy(&m.imr_interface, interfaceAddress.bytes, 4);
  return m;
}

// An IPv6 socket that also takes IPv4 datagrams.
bool DualStack(int fd) {
  int v6only = 1;
  socklen_t n = sizeof v6only;
  return getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &n) == 0 && v6only == 0;
}

ipv6_mreq Membership6(std::uint32_t interfaceIndex) {
  ipv6_mreq m{};
  inet_pton(AF_INET6, kGroup6, &m.ipv6mr_multiaddr);
  m.ipv6mr_interface = interfaceIndex;
  return m;
}

}  // namespace

// --- addresses ------------------------------------------------------------------------

std::optional<KestrinIPAddress> KestrinIPAddress::Parse(std::string_view text) {
  std::string t(text);
  if (t.size() > 2 && t.front() == '[' && t.back() == ']')
    t = t.substr(1, t.size() - 2);
  KestrinIPAddress a;
  if (inet_pton(AF_INET, t.c_str(), a.bytes) == 1) {
    a.family = AF_INET;
    return a;
  }
  std::string zone;
  if (auto pct = t.find('%'); pct != std::string::npos) {
    zone = t.substr(pct + 1);
    t.resize(pct);
  }
  if (inet_pton(AF_INET6, t.c_str(), a.bytes) != 1)
    return std::nullopt;
  a.family = AF_INET6;
  static const std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(a.bytes, mapped, 12) == 0) {
    KestrinIPAddress v4;
    v4.family = AF_INET;
    std::memcpy(v4.bytes, a.bytes + 12, 4);
    return v4;
  }
  if (!zone.empty()) {
    a.scope = if_nametoindex(zone.c_str());
    if (a.scope == 0 && zone.size() <= 9 && std::all_of(zone.begin(), zone.end(), ::isdigit))
      a.scope = std::uint32_t(std::stoul(zone));
  }
  return a;
}

std::string KestrinIPAddress::Text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(family, bytes, buf, sizeof buf);
  std::string s(buf);
  if (family == AF_INET6 && scope != 0 && bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80) {
    char name[IF_NAMESIZE] = {};
    s += '%';
    s += if_indextoname(scope, name) ? std::string(name) : std::to_string(scope);
  }
  return s;
}

std::string KestrinIPAddress::UrlHost() const {
  if (family != AF_INET6)
    return Text();
  std::string t = Text();
  // A zone in a URL host is written with its percent sign escaped.
  if (auto pct = t.find('%'); pct != std::string::npos)
    t.replace(pct, 1, "%25");
  return "[" + t + "]";
}

bool KestrinIPAddress::IsUnspecified() const {
  std::size_t n = family == AF_INET ? 4 : 16;
  return std::all_of(bytes, bytes + n, [](std::uint8_t b) { return b == 0; });
}

bool operator<(const KestrinIPAddress& a, const KestrinIPAddress& b) {
  if (a.family != b.family)
    return a.family < b.family;
  return std::memcmp(a.bytes, b.bytes, 16) < 0;
}

bool operator==(const KestrinIPAddress& a, const KestrinIPAddress& b) {
  return a.family == b.family && std::memcmp(a.bytes, b.bytes, 16) == 0;
}

// --- requests -------------------------------------------------------------------------

KestrinTargetRequest::KestrinTargetRequest(std::string hash, std::uint64_t size,
                                           std::uint64_t actionId,
                                           std::chrono::steady_clock::time_point now,
                                           bool enoughSpace)
    : m_hash(std::move(hash)),
      m_size(size),
      m_statusTime(now),
      m_actions{actionId},
      m_enoughSpace(enoughSpace) {}

bool KestrinTargetRequest::AddPeerAddress(std::string_view address, std::uint32_t priority) {
  auto parsed = KestrinIPAddress::Parse(address);
  if (!parsed)
    return false;
  m_peers.insert(KestrinAddress{*parsed, priority});
  return true;
}

std::optional<KestrinAddress> KestrinTargetRequest::GetPeerAddress() const {
  if (m_peers.empty())
    return std::nullopt;
  if (m_peers.size() == 1)
    return *m_peers.begin();
  std::uint64_t total = 0;
  std::size_t n = 0;
  for (auto it = m_peers.begin(); it != m_peers.end() && n < kMaxWeightedPeers; ++it, ++n)
    total += it->priority;
  if (total == 0)
    return *m_peers.begin();
  // A 64-bit draw: announced priorities are any 32-bit value, and their sum may not fit.
  std::uint64_t r = SecureRandom64(total - 1);
  n = 0;
  for (auto it = m_peers.begin(); it != m_peers.end() && n < kMaxWeightedPeers; ++it, ++n) {
    if (r < it->priority)
      return *it;
    r -= it->priority;
  }
  return *m_peers.begin();
}

void KestrinTargetRequest::RemovePeerAddress(std::string_view address) {
  auto parsed = KestrinIPAddress::Parse(address);
  if (!parsed || m_peers.size() < 2)
    return;
  m_peers.erase(KestrinAddress{*parsed, 0});
}

// --- configuration --------------------------------------------------------------------

KestrinDownloadCache::KestrinDownloadCache() = default;
KestrinDownloadCache::~KestrinDownloadCache() = default;

KestrinDownloadCache& KestrinDownloadCache::The() {
  static KestrinDownloadCache cache;
  return cache;
}

namespace {
std::mutex s_debugOutLock;
std::string s_debugOutPath;
std::uint64_t s_maxLogSize = 0;
}  // namespace

void KestrinLog::SetDebugLogOut(const std::string& path, std::uint64_t maxSize) {
  std::lock_guard lock(s_debugOutLock);
  s_maxLogSize = maxSize;
  if (path.empty())
    return;
  std::error_code error;
  if (std::filesystem::is_directory(std::filesystem::path(path).parent_path(), error))
    s_debugOutPath = path;
}

void KestrinLog::LogDebugMessage(const std::string& text) {
  std::lock_guard lock(s_debugOutLock);
  if (s_debugOutPath.empty() || s_maxLogSize == 0)
    return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = std::string(stamp) + " " + text + "\n";
  const auto* p = reinterpret_cast<const std::uint8_t*>(line.data());
  try {
    WriteWithLogRotation(FileLocation(s_debugOutPath.c_str()), s_maxLogSize,
                         UStringRef<UTF8>(p, p + line.size()));
  } catch (const std::exception&) {
    // A debug line that cannot be written is dropped; the cache goes on.
  }
}

void KestrinDownloadCache::Debug(const std::string& text) const {
  if (m_debug)
    m_debug(text);
  KestrinLog::LogDebugMessage(text);
}

void KestrinDownloadCache::ConfigurePeerCache(const KestrinSettings& s) {
  if (s.localRelayService) {
    Debug("Kestrin: a Relay is installed on this client, disabling kestrin.");
    m_enabled = false;
    return;
  }
  m_enabled = s.enabled;
  m_excludedSubnetList = s.excludedSubnetList;
  m_isPassive = s.isPassive;
  m_priority = s.priority;
  m_multicastIntervalMillis = s.multicastIntervalMillis;
  m_responseTimeout = s.responseTimeout;
  m_computerId = s.computerId;
  m_port = s.port;
  m_ipFamilyMode = s.ipFamilyMode;
  m_useBroadcast = s.useBroadcast;
  m_retryLimit = s.retryLimit;
  m_useNoSpaceDownload = s.useNoSpaceDownload;
  m_deploymentId = s.deploymentId;
  m_cacheLocation = s.cacheFolder;
  m_storageFolder = s.storageFolder;
  m_cacheLimitMB = s.cacheLimitMB;
  m_minimumDiskFreeMB = s.minimumDiskFreeMB;
  KestrinLog::SetDebugLogOut(s.debugOutPath, s.maxLogSize);
  if (s.waitingRemoteTimeout > 2 * std::uint64_t(s.downloadTimeout)) {
    m_waitingRemoteTimeout = s.waitingRemoteTimeout;
    m_downloadTimeout = s.downloadTimeout;
  } else {
    Debug("Kestrin: WaitingRemote and SendDownloadTimeout set to invalid values: ignoring.");
  }
  if (m_useBroadcast)
    SetupBroadcast();
  if (m_enabled)
    Debug("Kestrin: configure kestrin: Enabled: True; IsPassive: " +
          std::string(m_isPassive ? "True" : "False") + "; Priority: " +
          std::to_string(m_priority) + "; Timeout: " + std::to_string(m_responseTimeout));
}

void KestrinDownloadCache::ReconfigurePeerCache(const KestrinSettings& s) {
  m_isPassive = s.isPassive;
  m_priority = s.priority;
  m_multicastIntervalMillis = s.multicastIntervalMillis;
  m_responseTimeout = s.responseTimeout;
  m_useNoSpaceDownload = s.useNoSpaceDownload;
  KestrinLog::SetDebugLogOut(s.debugOutPath, s.maxLogSize);
}

void KestrinDownloadCache::SetIfIndexFromSocket(std::string_view localAddress) {
  if (!m_enabled)
    return;
  m_ifIndex = 0;
  m_ifAddress = KestrinIPAddress{};
  m_ifSubnet.clear();
  auto wanted = KestrinIPAddress::Parse(localAddress);
  if (!wanted)
    return;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0)
    return;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6))
      continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK) ||
        !(i->ifa_flags & IFF_MULTICAST))
      continue;
    if (!(FromSockaddr(i->ifa_addr) == *wanted))
      continue;
    unsigned index = if_nametoindex(i->ifa_name);
    if (index == 0)
      break;
    m_ifIndex = index;
    m_ifAddress = *wanted;
    Debug("Kestrin: Interface selected is " + std::to_string(index) + " with address " +
          std::string(localAddress));
    if (i->ifa_netmask) {
      int prefix = PrefixLength(i->ifa_netmask);
      KestrinIPAddress net = *wanted;
      std::size_t n = net.family == AF_INET ? 4 : 16;
      for (std::size_t b = 0; b < n; ++b) {
        int keep = std::clamp(prefix - int(b * 8), 0, 8);
        net.bytes[b] &= std::uint8_t(0xff << (8 - keep));
      }
      net.scope = 0;
      m_ifSubnet = net.Text() + "/" + std::to_string(prefix);
      Debug("Kestrin: Interface selected is in the subnet " + m_ifSubnet);
    }
    break;
  }
  freeifaddrs(list);
}

void KestrinDownloadCache::SetBroadcastAddresses(std::vector<KestrinIPAddress> addresses) {
  m_broadcastAddresses = std::move(addresses);
}

void KestrinDownloadCache::SetupBroadcast() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0)
    return;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
        !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr)
      continue;
    KestrinIPAddress own = FromSockaddr(i->ifa_addr);
    if (!own.IsUnspecified())
      m_broadcastAddresses.push_back(FromSockaddr(i->ifa_broadaddr));
  }
  freeifaddrs(list);
}

// --- per action -----------------------------------------------------------------------

KestrinJobStatus KestrinDownloadCache::IsKestrinAction(std::uint64_t aid) const {
  if (!m_enabled)
    return JobNone;
  base::CheckedHold lock(m_lock);
  auto it = m_actions.find(aid);
  return it == m_actions.end() ? JobNone : it->second.m_jobStatus;
}

bool KestrinDownloadCache::NeedsPeerProcessing(std::uint64_t aid) {
  if (!m_enabled)
    return false;
  KestrinJobStatus s = IsKestrinAction(aid);
  if (s == JobNone || s == JobAskingPeers || s == JobAllOnPeers)
    return true;
  if (s == JobNeedsRelay)
    PeerUpdateDownloadStatus(aid);
  return false;
}

bool KestrinDownloadCache::IsPeerProcessingAction(std::uint64_t aid) const {
  KestrinJobStatus s = IsKestrinAction(aid);
  return m_enabled && s != JobNone && s != JobFailed;
}

bool KestrinDownloadCache::IsPeerProcessingDownloads(std::uint64_t aid) const {
  KestrinJobStatus s = IsKestrinAction(aid);
  return m_enabled && (s == JobAskingPeers || s == JobNeedsRelay || s == JobAllOnPeers);
}

bool KestrinDownloadCache::IsPeerRemoveList(std::uint64_t aid) const {
  return !m_enabled || IsKestrinAction(aid) != JobAskingPeers;
}

bool KestrinDownloadCache::KestrinNeedsRetry(std::uint64_t aid) {
  if (!m_enabled)
    return false;
  base::CheckedHold lock(m_lock);
  auto it = m_actions.find(aid);
  if (it == m_actions.end() || it->second.m_retries >= m_retryLimit)
    return false;
  ++it->second.m_retries;
  return true;
}

void KestrinDownloadCache::SetKestrinDownloadBlocked(std::uint64_t aid) {
  SetActionJobStatus(aid, JobBlocked);
  RemoveAllActionFiles(aid);
  m_isPassive = true;
}

bool KestrinDownloadCache::KestrinDownloadFailed(std::uint64_t aid) {
  if (!m_enabled)
    return false;
  base::CheckedHold lock(m_lock);
  auto it = m_actions.find(aid);
  if (it == m_actions.end() || it->second.m_jobStatus == JobFailed)
    return false;
  it->second.m_jobStatus = JobFailed;
  for (const auto& hash : it->second.m_requestedFiles) {
    auto r = m_requests.find(hash);
    if (r != m_requests.end() && r->second.m_status == RequestAvailable)
      return true;
  }
  return false;
}

void KestrinDownloadCache::SetActionJobStatus(std::uint64_t aid, KestrinJobStatus status) {
  base::CheckedHold lock(m_lock);
  auto it = m_actions.find(aid);
  if (it != m_actions.end())
    it->second.m_jobStatus = status;
}

KestrinJobStatus KestrinDownloadCache::GetActionJobStatus(std::uint64_t aid) const {
  base::CheckedHold lock(m_lock);
  auto it = m_actions.find(aid);
  return it == m_actions.end() ? JobNone : it->second.m_jobStatus;
}

void KestrinDownloadCache::AddKestrinAction(std::uint64_t aid) {
  base::CheckedHold lock(m_lock);
  m_actions.emplace(aid, KestrinTargetAction{});
}

void KestrinDownloadCache::AddActionNoHashFiles(std::uint64_t aid) {
  base::CheckedHold lock(m_lock);
  auto it = m_actions.find(aid);
  if (it != m_actions.end())
    ++it->second.m_noHashFiles;
}

std::uint64_t KestrinDownloadCache::GetPeerFilesSize(std::uint64_t aid) const {
  base::CheckedHold lock(m_lock);
  auto it = m_actions.find(aid);
  return it == m_actions.end() ? 0 : it->second.m_requestedFiles.size() + it->second.m_noHashFiles;
}

void KestrinDownloadCache::DetachActionFiles(KestrinTargetAction& action, std::uint64_t aid) {
  for (const auto& hash : action.m_requestedFiles) {
    auto r = m_requests.find(hash);
    if (r == m_requests.end())
      continue;
    r->second.RemoveAction(aid);
    if (!r->second.HasActions())
      m_requests.erase(r);
  }
  action.m_requestedFiles.clear();
  action.m_noHashFiles = 0;
}

void KestrinDownloadCache::ClearActionTargetList(std::uint64_t aid) {
  base::CheckedHold lock(m_lock);
  auto it = m_actions.find(aid);
  if (it != m_actions.end())
    DetachActionFiles(it->second, aid);
}

void KestrinDownloadCache::DeleteActionFromCache(std::uint64_t aid) {
  if (!m_enabled)
    return;
  {
    base::CheckedHold lock(m_lock);
    auto it = m_actions.find(aid);
    if (it == m_actions.end())
      return;
    DetachActionFiles(it->second, aid);
    m_actions.erase(it);
  }
  Debug("Kestrin: Action " + std::to_string(aid) + " removed from peer list.");
}

void KestrinDownloadCache::RemoveAllActionFiles(std::uint64_t aid) {
  {
    base::CheckedHold lock(m_lock);
    auto it = m_actions.find(aid);
    if (it == m_actions.end())
      return;
    for (const auto& hash : it->second.m_requestedFiles)
      m_requests.erase(hash);
  }
  Debug("Kestrin: Action " + std::to_string(aid) + " reset in peer list.");
}

std::vector<std::string> KestrinDownloadCache::GetKestrinAvailableFiles(std::uint64_t aid,
                                                                        bool all) const {
  std::vector<std::string> out;
  base::CheckedHold lock(m_lock);
  auto it = m_actions.find(aid);
  if (it == m_actions.end())
    return out;
  for (const auto& hash : it->second.m_requestedFiles) {
    auto r = m_requests.find(hash);
    if (r != m_requests.end() && (all || r->second.m_status == RequestAvailable))
      out.push_back(hash);
  }
  return out;
}

// --- requests -------------------------------------------------------------------------

bool KestrinDownloadCache::EnoughSpace(std::uint64_t size) const {
  const std::uint64_t mb = 1048576;
  std::uint64_t limit = m_cacheLimitMB * mb, reserve = m_minimumDiskFreeMB * mb;
  if (limit == 0 && reserve == 0)
    return true;
  std::optional<std::uint64_t> free;
  if (m_freeSpace) {
    free = m_freeSpace();
  } else if (!m_storageFolder.empty()) {
    struct statvfs v {};
    if (statvfs(m_storageFolder.c_str(), &v) == 0)
      free = std::uint64_t(v.f_bavail) * v.f_frsize;
  }
  bool spaceOk = !free || (size<*free&& * free - size> reserve);
  return spaceOk && size <= limit;
}

void KestrinDownloadCache::AskPeersForTarget(const KestrinTargetRequest& request,
                                             std::uint64_t aid) {
  Debug("Kestrin: Asking for file " + request.m_hash);
  bool send = false, withoutSpace = false;
  {
    base::CheckedHold lock(m_lock);
    auto r = m_requests.find(request.m_hash);
    if (r == m_requests.end()) {
      KestrinTargetRequest copy = request;
      copy.m_status = RequestEligibility;
      m_requests.emplace(copy.m_hash, copy);
      send = true;
      withoutSpace = m_useNoSpaceDownload && !request.m_enoughSpace;
    } else {
      r->second.AddAction(aid);
    }
    m_actions[aid].m_requestedFiles.insert(request.m_hash);
  }
  if (send)
    SendMulticastRequest(request.m_hash, RequestEligibility, withoutSpace);
}

std::uint32_t KestrinDownloadCache::TimeoutOf(const KestrinTargetRequest& request) const {
  switch (request.m_status) {
    case RequestWaitingRemote:
      return m_waitingRemoteTimeout;
    case RequestDownloading:
      return m_downloadTimeout;
    default:
      return m_responseTimeout;
  }
}

bool KestrinDownloadCache::CheckRequestStatusTimeout(const KestrinTargetRequest& request) const {
  std::uint32_t limit = TimeoutOf(request);
  if (m_now() - request.m_statusTime < std::chrono::seconds(limit))
    return false;
  std::string t = std::to_string(limit);
  if (request.m_status == RequestWaitingRemote)
    Debug(
        "Kestrin: timeout reached while waiting for file availability on remote peer. "
        "Timeout is set to " +
        t + " seconds.");
  else if (request.m_status == RequestDownloading)
    Debug("Kestrin: timeout reached while downloading file. Timeout is set to " + t + " seconds.");
  else
    Debug(
        "Kestrin: timeout reached waiting for response from peers during eligibility "
        "phase. Timeout is set to " +
        t + " seconds.");
  return true;
}

bool KestrinDownloadCache::ActionPeerStatus(std::uint64_t aid) {
  std::vector<std::pair<std::string, bool>> ask;
  bool resolved = false;
  {
    base::CheckedHold lock(m_lock);
    auto it = m_actions.find(aid);
    if (it == m_actions.end())
      return true;
    std::uint16_t total = std::uint16_t(it->second.m_requestedFiles.size());
    std::uint16_t self = 0, peer = 0;
    for (const auto& hash : it->second.m_requestedFiles) {
      auto r = m_requests.find(hash);
      if (r == m_requests.end()) {
        ++self;
        continue;
      }
      KestrinTargetRequest& q = r->second;
      if (q.m_status == RequestEligibility && CheckRequestStatusTimeout(q)) {
        q.m_status = RequestDownloading;
        q.m_statusTime = m_now();
      } else if (q.m_status == RequestWaitingRemote && CheckRequestStatusTimeout(q)) {
        q.m_status = RequestEligibility;
        q.m_statusTime = m_now();
        ask.emplace_back(hash, m_useNoSpaceDownload && !q.m_enoughSpace);
      } else if (q.m_status == RequestDownloading) {
        ++self;
      } else if (q.m_status == RequestAvailable) {
        ++peer;
      }
    }
    if (std::uint16_t(self + peer) == total) {
      it->second.m_jobStatus =
          self >= 1 || it->second.m_noHashFiles > 0 ? JobNeedsRelay : JobAllOnPeers;
      resolved = true;
    }
  }
  for (const auto& [hash, withoutSpace] : ask)
    SendMulticastRequest(hash, RequestEligibility, withoutSpace);
  return resolved;
}

std::uint32_t KestrinDownloadCache::PeerUpdateDownloadStatus(std::uint64_t aid) {
  if (!m_enabled)
    return 0;
  std::vector<std::string> announce;
  {
    base::CheckedHold lock(m_lock);
    auto it = m_actions.find(aid);
    if (it == m_actions.end() || it->second.m_jobStatus != JobNeedsRelay)
      return 0;
    for (const auto& hash : it->second.m_requestedFiles) {
      auto r = m_requests.find(hash);
      if (r == m_requests.end() || r->second.m_status != RequestDownloading ||
          !CheckRequestStatusTimeout(r->second))
        continue;
      r->second.m_statusTime = m_now();
      if (!m_useNoSpaceDownload || r->second.m_enoughSpace)
        announce.push_back(hash);
    }
  }
  for (const auto& hash : announce)
    SendMulticastRequest(hash, RequestDownloading, false);
  return std::uint32_t(announce.size());
}

void KestrinDownloadCache::PeerDownloadFileComplete(const UStringRef<UTF8>& hash) {
  PeerDownloadFileComplete(std::string_view(Str(hash)));
}

void KestrinDownloadCache::PeerDownloadFileComplete(std::string_view hash) {
  if (!m_enabled || hash.empty())
    return;
  {
    base::CheckedHold lock(m_lock);
    auto r = m_requests.find(std::string(hash));
    if (r != m_requests.end())
      r->second.m_status = RequestAvailable;
  }
  SendMulticastRequest(hash, RequestAvailable, false);
}

std::optional<KestrinTargetRequestStatus> KestrinDownloadCache::RequestStatus(
    std::string_view hash) const {
  base::CheckedHold lock(m_lock);
  auto r = m_requests.find(std::string(hash));
  if (r == m_requests.end())
    return std::nullopt;
  return r->second.m_status;
}

// --- received messages ----------------------------------------------------------------

bool KestrinDownloadCache::DiscardMessage(const UDPPeerMessagePayload& p) const {
  if (!p.m_valid)
    return false;
  if (p.m_clientId == m_computerId)
    return true;
  // With a deployment of its own, this agent takes messages only from agents that name the
  // same one: a sender without a deployment id cannot show that it belongs here.
  std::uint32_t own = m_deploymentId;
  return own != 0 && p.m_deploymentId != own;
}

void KestrinDownloadCache::ReceivedCommand(std::string_view sender, std::uint32_t command,
                                           std::string_view payload) {
  // A disabled cache takes no part: it neither answers from its folder nor records peers.
  if (!m_enabled)
    return;
  if (payload.size() > kPeerPayloadLimit)
    payload = payload.substr(0, kPeerPayloadLimit);
  UDPPeerMessagePayload p = ReadPeerMessage(payload);
  if (!p.m_valid)
    Debug("Kestrin: Failure reading the Peer message payload.");
  if (DiscardMessage(p))
    return;
  Debug("Kestrin: Received peer command " + std::to_string(command));
  switch (command) {
    case RequestEligibility:
      ReceivedDownloadRequest(sender, p);
      break;
    case RequestDownloading:
      ReceivedPeerDownloadingFile(p);
      break;
    case RequestAvailable:
      ReceivedFileAvailableOnPeer(sender, p);
      break;
    default:
      break;
  }
}

void KestrinDownloadCache::ReceivedDownloadRequest(std::string_view sender,
                                                   const UDPPeerMessagePayload& p) {
  if (!p.m_valid) {
    Debug(
        "Kestrin: Failure reading the Peer message payload during ReceivedDownloadRequest "
        "processing.");
    return;
  }
  Debug("Kestrin: Received peer request for file " + p.m_hash + " peer " +
        std::to_string(p.m_clientId) + " with priority " + std::to_string(p.m_priority) + ".");
  if (!m_cacheLocation.empty()) {
    struct stat st {};
    std::string path = m_cacheLocation + "/" + p.m_hash;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      SendPeerMessage(sender, p.m_hash, RequestAvailable);
      return;
    }
  }
  bool answer = false;
  {
    base::CheckedHold lock(m_lock);
    auto r = m_requests.find(p.m_hash);
    if (r != m_requests.end()) {
      KestrinTargetRequest& q = r->second;
      bool starved = m_useNoSpaceDownload && !q.m_enoughSpace;
      if (q.m_status == RequestEligibility) {
        std::uint32_t own = starved ? 0 : std::uint32_t(m_priority);
        if (p.m_priority == 0) {
          Debug("Kestrin: Requesting peer is in passive mode, ignoring request.");
          answer = true;
        } else if (m_isPassive) {
          q.m_status = RequestWaitingRemote;
          Debug("Kestrin: This peer is in passive mode, just waiting for remote download.");
        } else if (own < p.m_priority) {
          q.m_status = RequestWaitingRemote;
          Debug("Kestrin: This peer has lower priority, just waiting for remote download.");
        } else if (own > p.m_priority) {
          answer = true;
        } else if (p.m_clientId >= m_computerId) {
          answer = true;
        } else {
          q.m_status = RequestWaitingRemote;
          Debug(
              "Kestrin: This peer has same priority, but higher id, just waiting for "
              "remote download.");
        }
      } else if (q.m_status == RequestDownloading) {
        answer = true;
      }
      if (starved)
        answer = false;
    }
  }
  if (answer && !m_isPassive) {
    SendPeerMessage(sender, p.m_hash, RequestDownloading);
    Debug(
        "Kestrin: This peer is already downloading the file or has greater priority or has "
        "the same priority and lower id, stop the remote download on client " +
        std::to_string(p.m_clientId) + ".");
  }
}

void KestrinDownloadCache::ReceivedPeerDownloadingFile(const UDPPeerMessagePayload& p) {
  if (!p.m_valid) {
    Debug(
        "Kestrin: Failure reading the Peer message payload during "
        "ReceivedPeerDownloadingFile processing.");
    return;
  }
  bool known = false;
  {
    base::CheckedHold lock(m_lock);
    auto r = m_requests.find(p.m_hash);
    if (r != m_requests.end()) {
      known = true;
      if (r->second.m_status == RequestEligibility)
        r->second.m_status = RequestWaitingRemote;
      if (r->second.m_status == RequestWaitingRemote)
        r->second.m_statusTime = m_now();
    }
  }
  if (known)
    Debug("Kestrin: File " + p.m_hash + " is being downloaded by peer " +
          std::to_string(p.m_clientId) + " with priority " + std::to_string(p.m_priority) + ".");
}

void KestrinDownloadCache::ReceivedFileAvailableOnPeer(std::string_view sender,
                                                       const UDPPeerMessagePayload& p) {
  if (!p.m_valid) {
    Debug(
        "Kestrin: Failure reading the Peer message payload during "
        "ReceivedFileAvailableOnPeer processing.");
    return;
  }
  bool recorded = false;
  {
    base::CheckedHold lock(m_lock);
    auto r = m_requests.find(p.m_hash);
    if (r != m_requests.end() && r->second.m_status != RequestDownloading &&
        r->second.AddPeerAddress(sender, p.m_priority)) {
      r->second.m_status = RequestAvailable;
      r->second.m_statusTime = m_now();
      recorded = true;
    }
  }
  if (recorded)
    Debug("Kestrin: File " + p.m_hash + " is available on peer " + std::to_string(p.m_clientId) +
          " with priority " + std::to_string(p.m_priority) + ".");
}

// --- peer URLs ------------------------------------------------------------------------

bool KestrinDownloadCache::GetDownloadURL(std::string_view hash, std::string& url) const {
  if (hash.empty() || !m_enabled)
    return false;
  std::optional<KestrinAddress> peer;
  {
    base::CheckedHold lock(m_lock);
    auto r = m_requests.find(std::string(hash));
    if (r == m_requests.end() || r->second.m_status != RequestAvailable)
      return false;
    peer = r->second.GetPeerAddress();
  }
  if (!peer)
    return false;
  url =
      "https://" + peer->address.UrlHost() + ":" + std::to_string(m_port) + "/" + std::string(hash);
  Debug("Kestrin: Download peer URL " + url);
  return true;
}

void KestrinDownloadCache::RemovePeerFromList(std::string_view url, std::string_view hash) {
  // The host of "https://{host}:{port}/{hash}".
  std::string_view rest = url;
  if (auto s = rest.find("://"); s != std::string_view::npos)
    rest.remove_prefix(s + 3);
  rest = rest.substr(0, rest.find('/'));
  std::string host;
  if (!rest.empty() && rest.front() == '[') {
    host = std::string(rest.substr(1, rest.find(']') - 1));
    if (auto z = host.find("%25"); z != std::string::npos)
      host.replace(z, 3, "%");
  } else {
    host = std::string(rest.substr(0, rest.rfind(':')));
  }
  base::CheckedHold lock(m_lock);
  auto r = m_requests.find(std::string(hash));
  if (r != m_requests.end())
    r->second.RemovePeerAddress(host);
}

bool KestrinDownloadConfigFiles::GetDownloadURL(const UStringRef<UTF8>& hash, URL& url) const {
  std::string text;
  if (!m_cache.GetDownloadURL(Str(hash), text))
    return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  url = URL(UStringRef<UTF8>(p, p + text.size()));
  return true;
}

void KestrinDownloadConfigFiles::RemovePeerFromList(const URL& url, const UStringRef<UTF8>& hash) {
  m_cache.RemovePeerFromList(Str(url.Text()), Str(hash));
}

// --- sending --------------------------------------------------------------------------

std::string KestrinDownloadCache::BuildPeerMessage(std::string_view hash) const {
  return BuildPeerPayload(hash, m_isPassive ? 0 : std::uint32_t(m_priority), m_computerId,
                          m_deploymentId);
}

void KestrinDownloadCache::SendToAddress(const KestrinIPAddress& to,
                                         const std::vector<std::uint8_t>& datagram,
                                         bool broadcast) {
  int fd = ::socket(to.family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Debug("Kestrin: unable to open socket for sending the peer packet");
    return;
  }
  int on = 1;
  if (broadcast && setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
    Debug("Kestrin: cannot set broadcast on " + to.Text() + ".");
  // Leave from the selected interface, so that peers answer the address they will fetch from.
  if (!m_ifAddress.IsUnspecified() && m_ifAddress.family == to.family) {
    sockaddr_storage local;
    socklen_t n = ToSockaddr(m_ifAddress, 0, local);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), n) != 0)
      Debug("Kestrin: cannot send from the selected interface (Error #" + std::to_string(errno) +
            ").");
    if (to.family == AF_INET) {
      in_addr ifa;
      std::memcpy(&ifa, m_ifAddress.bytes, 4);
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &ifa, sizeof ifa);
    }
  }
  if (to.family == AF_INET6 && m_ifIndex != 0) {
    unsigned index = m_ifIndex;
    setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index);
  }
  sockaddr_storage dest;
  socklen_t n = ToSockaddr(to, m_port, dest);
  ssize_t sent =
      ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&dest), n);
  if (sent < 0)
    Debug("Kestrin: ERROR: unable to send peer packet to " + to.Text() + " (Error #" +
          std::to_string(errno) + ").");
  else if (std::size_t(sent) != datagram.size())
    Debug("Kestrin: ERROR: " + std::to_string(sent) + " bytes of peer message sent, " +
          std::to_string(datagram.size()) + " expected.");
  ::close(fd);
}

void KestrinDownloadCache::SendPeerMessage(std::string_view peer, std::string_view hash,
                                           std::uint32_t command) {
  if (!m_enabled || m_isPassive || !m_listenerEnabled)
    return;
  auto datagram = BuildPeerDatagram(command, BuildPeerMessage(hash));
  auto to = KestrinIPAddress::Parse(peer);
  if (!datagram || !to)
    return;
  Debug("Kestrin: Sending peer message " + std::to_string(command) + " for file " +
        std::string(hash) + ".");
  Debug("Kestrin: Sending peer message to " + std::string(peer) + ".");
  SendToAddress(*to, *datagram, false);
}

void KestrinDownloadCache::SendMulticastRequest(std::string_view hash, std::uint32_t command,
                                                bool announceWithoutSpace) {
  if (!m_enabled || !m_listenerEnabled || (m_isPassive && command != RequestEligibility))
    return;
  std::string payload = announceWithoutSpace
                            ? BuildPeerPayload(hash, 0, m_computerId, m_deploymentId)
                            : BuildPeerMessage(hash);
  auto datagram = BuildPeerDatagram(command, payload);
  if (!datagram)
    return;
  Debug("Kestrin: Sending peer message " + std::to_string(command) + " for file " +
        std::string(hash) + ".");
  SlowdownMulticastMessages();
  if (m_useBroadcast) {
    for (const auto& to : m_broadcastAddresses)
      SendToAddress(to, *datagram, true);
    return;
  }
  if (m_ipFamilyMode != ResolveHostAddressesOrderingMode::OnlyIpv4) {
    auto group = KestrinIPAddress::Parse(kGroup6);
    group->scope = m_ifIndex;
    SendToAddress(*group, *datagram, false);
  }
  if (m_ipFamilyMode != ResolveHostAddressesOrderingMode::OnlyIpv6)
    SendToAddress(*KestrinIPAddress::Parse(kGroup4), *datagram, false);
}

void KestrinDownloadCache::SlowdownMulticastMessages() {
  Clock::time_point now = m_now();
  if (!m_lastMulticast || now - *m_lastMulticast > std::chrono::seconds(60)) {
    m_lastMulticast = now;
    m_burstCount = 0;
    return;
  }
  std::chrono::milliseconds gap(m_burstCount == 0   ? 100
                                : m_burstCount == 1 ? 50
                                                    : std::uint32_t(m_multicastIntervalMillis));
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - *m_lastMulticast);
  if (elapsed < gap)
    std::this_thread::sleep_for(gap - elapsed);
  m_lastMulticast = m_now();
  ++m_burstCount;
}

// --- listening sockets ----------------------------------------------------------------

void KestrinDownloadCache::JoinMulticastGroupIfNeeded(int fd) {
  if (fd < 0)
    return;
  sockaddr_storage local{};
  socklen_t n = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0) {
    Debug("Kestrin: cannot reuse any existing socket: " + std::to_string(errno));
    return;
  }
  if (m_enabled && !m_excludedSubnetList.empty() && !m_ifSubnet.empty()) {
    std::string list = Trim(m_excludedSubnetList);
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find(';', start);
      if (end == std::string::npos)
        end = list.size();
      if (Trim(std::string_view(list).substr(start, end - start)) == m_ifSubnet) {
        m_enabled = false;
        Debug(
            "Kestrin: this client is connected to a subnet in the excluded subnet list. "
            "Kestrin will be disabled.");
        break;
      }
      start = end + 1;
    }
  }
  if (!m_enabled || m_useBroadcast || !m_listenerEnabled)
    return;
  int off = 0;
  if (local.ss_family == AF_INET) {
    ip_mreq m = Membership4(m_ifAddress);
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
      Debug("Kestrin: cannot join the multicast group: " + std::to_string(errno));
      return;
    }
    if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off) != 0)
      Debug("Kestrin: cannot unset multicast loop: " + std::to_string(errno));
    Debug("Kestrin: successfully joined the multicast group 224.0.0.75.");
  } else if (local.ss_family == AF_INET6) {
    ipv6_mreq m = Membership6(m_ifIndex);
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof m) != 0) {
      Debug("Kestrin: cannot join the multicast ipv6 group: " + std::to_string(errno));
    } else {
      if (setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &off, sizeof off) != 0)
        Debug("Kestrin: cannot unset multicast ipv6 loop: " + std::to_string(errno));
      Debug("Kestrin: successfully joined the multicast group ff02::75.");
    }
    // A dual-stack socket also hears the IPv4 group, to which IPv4 peers send.
    if (DualStack(fd) && m_ipFamilyMode != ResolveHostAddressesOrderingMode::OnlyIpv6) {
      ip_mreq m4 = Membership4(m_ifAddress);
      if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m4, sizeof m4) != 0) {
        Debug("Kestrin: cannot join the multicast group: " + std::to_string(errno));
      } else {
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off);
        Debug("Kestrin: successfully joined the multicast group 224.0.0.75.");
      }
    }
  } else {
    Debug("Kestrin: failed to get socket family in use.");
  }
}

void KestrinDownloadCache::CleanMulticastGroup(int fd) {
  if (fd < 0)
    return;
  sockaddr_storage local{};
  socklen_t n = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0)
    return;
  if (local.ss_family == AF_INET) {
    ip_mreq m = Membership4(m_ifAddress);
    if (setsockopt(fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &m, sizeof m) == 0)
      Debug("Kestrin: Socket was already joined to the IPv4 multicast group. Dropping it.");
  } else if (local.ss_family == AF_INET6) {
    ipv6_mreq m = Membership6(m_ifIndex);
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_LEAVE_GROUP, &m, sizeof m) == 0)
      Debug("Kestrin: Socket was already joined to the IPv6 multicast group. Leaving it.");
    ip_mreq m4 = Membership4(m_ifAddress);
    if (DualStack(fd) && setsockopt(fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &m4, sizeof m4) == 0)
      Debug("Kestrin: Socket was already joined to the IPv4 multicast group. Dropping it.");
  }
}

// --- the action engine's entry ----------------------------------------------------------

namespace {
bool Qualifies(const RelevantDownloadItem& item) {
  std::string hash = Str(item.hashValue.Ref()), alg = Str(item.hashAlgorithm.Ref());
  // Only a real digest is asked about: the peers' cache folders name files by it.
  return !alg.empty() && hash != "null" && IsDigestOfAlgorithm(hash, alg);
}
}  // namespace

bool AddRelevantFilesToDownload(KestrinDownloadCache& cache, std::uint64_t aid,
                                const std::vector<RelevantDownloadItem>& items) {
  cache.ClearActionTargetList(aid);
  bool any = false;
  for (const auto& item : items) {
    if (Qualifies(item)) {
      KestrinTargetRequest request(Str(item.hashValue.Ref()), item.size, aid, cache.m_now(),
                                   cache.EnoughSpace(item.size));
      cache.AskPeersForTarget(request, aid);
      any = true;
    } else {
      cache.AddActionNoHashFiles(aid);
    }
  }
  return any;
}

bool RelevantFilesToDownloadChanged(KestrinDownloadCache& cache, std::uint64_t aid,
                                    const std::vector<RelevantDownloadItem>& items) {
  if (items.size() != cache.GetPeerFilesSize(aid))
    return true;
  std::vector<std::string> known = cache.GetKestrinAvailableFiles(aid, true);
  for (const auto& item : items)
    if (Qualifies(item) &&
        std::find(known.begin(), known.end(), Str(item.hashValue.Ref())) == known.end())
      return true;
  return false;
}

bool PeerDownloadsAvailable(KestrinDownloadCache& cache, std::uint64_t aid,
                            const std::vector<RelevantDownloadItem>& items) {
  KestrinJobStatus status = cache.IsKestrinAction(aid);
  if (status == JobNone) {
    if (!cache.Enabled())
      return false;
    cache.AddKestrinAction(aid);
    AddRelevantFilesToDownload(cache, aid, items);
    return false;
  }
  if (status != JobRelayFallback && status != JobFailed &&
      RelevantFilesToDownloadChanged(cache, aid, items) &&
      AddRelevantFilesToDownload(cache, aid, items))
    cache.SetActionJobStatus(aid, JobAskingPeers);
  return cache.ActionPeerStatus(aid);
}

}  // namespace orv::peercache
