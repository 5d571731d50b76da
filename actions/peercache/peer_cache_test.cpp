/*
 * Runs peer download caches in one process over real loopback datagrams and checks how they elect
 * a downloader, answer each other and time out. The fixture binds one socket per agent, gives each
 * cache its own folder and replaces its clock, so time passes by moving FakeClock rather than by
 * sleeping. A listener thread reads an agent's socket and hands sender, command and payload to
 * ReceivedCommand; tests that need a fixed order stop that thread first and call ReceivedCommand
 * themselves. PeerDownloadsAvailable is the step a test repeats after a message or a clock move,
 * and RequestStatus shows the state reached.
 */
#include "actions/peercache/peer_cache.h"
#include "testing/actions/peer_receive_test_support.h"
#include "testing/foundation/test_support.h"
#include "actions/downloads/client_download_manager.h"

#include <gtest/gtest.h>

#include "trust/crypto/startup.h"
#include "testing/foundation/settings_test_support.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using namespace orv::downloads;

namespace orv::peercache {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

// Message ids come from the cryptographic generator.
struct CryptoEnvironment : ::testing::Environment {
  void SetUp() override { InitializeOpenSSL(false); }
};
// Initialising this constant registers the environment before main runs the tests. googletest owns
// the object from then on, so nothing here deletes it.
const auto* const kCrypto = ::testing::AddGlobalTestEnvironment(new CryptoEnvironment);

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// 64 hex characters, the length of a sha256 digest, which matches the default algorithm of Item.
const std::string kDigest(64, 'a');
// 40 hex characters, the length of a sha1 digest, so it also passes as a file name among peers.
const std::string kOther = "0123456789abcdef0123456789abcdef01234567";
constexpr std::uint32_t kDeployment = 42;

// A clock the test moves; shared by every cache of a test.
struct FakeClock {
  // Atomic because a listener thread may read the clock through m_now while the test thread
  // advances it.
  std::atomic<std::int64_t> offsetMs{0};
  // Taken once, so the time stands still until Advance is called and a slow test run causes no
  // timeout.
  KestrinDownloadCache::Clock::time_point base = KestrinDownloadCache::Clock::now();
  KestrinDownloadCache::Clock::time_point Now() const {
    return base + std::chrono::milliseconds(offsetMs.load());
  }
  void Advance(std::chrono::seconds s) { offsetMs += s.count() * 1000; }
};

// A datagram socket bound to one loopback address and the shared port.
struct Endpoint {
  int fd = -1;
  std::string address;
  ~Endpoint() {
    if (fd >= 0)
      close(fd);
  }
  // The port goes both ways: 0 lets the system choose and the choice is written back, so the next
  // call can bind the same port on another address. On failure the port is left as it was.
  bool Bind(const std::string& addr, std::uint16_t& port) {
    address = addr;
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, addr.c_str(), &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      return false;
    socklen_t n = sizeof a;
    // After binding to port 0 only the socket knows its number, so it is read back here.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    return true;
  }
  // The next well-formed datagram and its source, waiting at most the bound.
  std::optional<std::pair<std::string, PeerDatagram>> Receive(std::chrono::milliseconds bound) {
    auto end = std::chrono::steady_clock::now() + bound;
    // An empty result does not end the wait; the loop asks again until the bound has passed.
    while (std::chrono::steady_clock::now() < end)
      if (auto got = ReceivePeerDatagram(fd, 20))
        return got;
    return std::nullopt;
  }
};

// One agent's cache with the listener loop that hands it its datagrams.
struct Agent {
  KestrinDownloadCache cache;
  Endpoint endpoint;
  std::string folder;
  // Written by the test thread and read by the listener, hence atomic.
  std::atomic<bool> stop{false};
  std::thread listener;

  // The thread uses cache and endpoint, so it is joined here, before those members are destroyed.
  // A test that has already joined it leaves nothing to join.
  ~Agent() {
    stop = true;
    if (listener.joinable())
      listener.join();
  }
  void Start() {
    listener = std::thread([this] {
      while (!stop) {
        // The short bound limits how long a stop request goes unnoticed on a quiet socket.
        auto got = endpoint.Receive(50ms);
        if (got)
          cache.ReceivedCommand(got->first, got->second.command, got->second.payload);
      }
    });
  }
};

// For states that a listener thread changes: returns as soon as the condition holds and gives up
// after about 10 seconds.
template <class F>
bool PollFor(F ok) {
  auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    if (ok())
      return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last check catches a change that came during the final sleep.
  return ok();
}

RelevantDownloadItem Item(const std::string& hash, const char* alg = "sha256") {
  RelevantDownloadItem item;
  // The view points into the string it is given. For alg that is a temporary that ends with the
  // statement, so the view must not be kept.
  auto ref = [](const std::string& s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    return UStringRef<UTF8>(p, p + s.size());
  };
  item.hashValue = CopiedUString<UTF8>(ref(hash));
  item.hashAlgorithm = CopiedUString<UTF8>(ref(alg));
  item.size = 1000;
  return item;
}

// Tests call MakeAgents for as many caches as they need; all of them share one port, one clock and
// one root folder.
class PeerCacheTest : public ::testing::Test {
 protected:
  TemporarySettingsRoot settings_;  // the download manager a refreshed file reaches reads it
  void SetUp() override { root = folder.Path(); }
  void TearDown() override {
    // Joins the listeners and destroys the caches before their folders are removed beneath them.
    agents.clear();
    fs::remove_all(root);
  }

  // Agents on 127.0.0.1, .2, ... on one port, each asking all the others.
  void MakeAgents(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& idAndPriority,
                  bool enabled = true) {
    // The port given to the first agent may be taken on a later address. The attempt is then
    // dropped and begins again with a new port, up to 20 times.
    for (int attempt = 0; attempt < 20; ++attempt) {
      agents.clear();
      port = 0;
      bool bound = true;
      for (std::size_t i = 0; i < idAndPriority.size() && bound; ++i) {
        auto a = std::make_unique<Agent>();
        bound = a->endpoint.Bind("127.0.0." + std::to_string(i + 1), port);
        agents.push_back(std::move(a));
      }
      if (bound)
        break;
    }
    std::vector<KestrinIPAddress> all;
    for (auto& a : agents)
      all.push_back(*KestrinIPAddress::Parse(a->endpoint.address));
    // A second pass, because each cache is given the addresses of all agents and these are
    // complete only after the binding loop.
    for (std::size_t i = 0; i < agents.size(); ++i) {
      Agent& a = *agents[i];
      a.folder = root + "/agent" + std::to_string(i);
      fs::create_directories(a.folder);
      KestrinSettings s;
      s.enabled = enabled;
      s.computerId = idAndPriority[i].first;
      s.priority = idAndPriority[i].second;
      s.deploymentId = kDeployment;
      s.port = port;
      s.useBroadcast = true;
      s.cacheFolder = a.folder;
      // With this limit and the free-space minimum both 0 any size fits, so the state of the disk
      // cannot affect a test.
      s.cacheLimitMB = 0;
      s.minimumDiskFreeMB = 0;
      a.cache.ConfigurePeerCache(s);
      // The list stands in for a subnet broadcast and holds the agent's own address too.
      a.cache.SetBroadcastAddresses(all);
      a.cache.SetInterfaceAddress(all[i]);
      a.cache.SetListenerEnabled(true);
      a.cache.m_now = [this] { return clock.Now(); };
      // Started last, because the thread calls into the cache at once and needs settings,
      // addresses and clock in place.
      a.Start();
    }
  }

  TempFolder folder;
  std::string root;
  FakeClock clock;
  std::uint16_t port = 0;
  // Held by pointer because each listener keeps the address of its Agent, which must not move when
  // the vector grows.
  std::vector<std::unique_ptr<Agent>> agents;
};

// Empty when the cache has no request for the digest; comparing an empty result with a status
// gives false.
std::optional<KestrinTargetRequestStatus> StatusOf(Agent& a, const std::string& hash) {
  return a.cache.RequestStatus(hash);
}

TEST_F(PeerCacheTest, ElectedPeerFetchesOnceAndOthersTakeItFromIt) {
  // Equal priorities: the lower client id wins; the weaker priority waits too.
  MakeAgents({{1, 100}, {2, 100}, {3, 50}});
  std::vector<RelevantDownloadItem> items{Item(kDigest)};
  const std::uint64_t aid = 77;
  // The first call opens the request and asks the peers, so it cannot report success yet.
  for (auto& a : agents)
    EXPECT_FALSE(PeerDownloadsAvailable(a->cache, aid, items));
  // Agent 2 loses to agent 1 on the id, 2 against 1 at priority 100; agent 3 loses on priority, 50
  // against 100. The questions arrive on the listener threads, hence the polling.
  ASSERT_TRUE(PollFor([&] {
    return StatusOf(*agents[1], kDigest) == RequestWaitingRemote &&
           StatusOf(*agents[2], kDigest) == RequestWaitingRemote;
  }));
  EXPECT_EQ(StatusOf(*agents[0], kDigest), RequestEligibility);

  // Nobody answered the winner in time: it fetches from the relay; the others keep waiting.
  clock.Advance(31s);
  // The first call after the timeout moves the request to downloading and still returns false; the
  // next one reports that the relay is needed.
  EXPECT_FALSE(PeerDownloadsAvailable(agents[0]->cache, aid, items));
  EXPECT_TRUE(PeerDownloadsAvailable(agents[0]->cache, aid, items));
  EXPECT_EQ(agents[0]->cache.GetActionJobStatus(aid), JobNeedsRelay);
  EXPECT_EQ(StatusOf(*agents[0], kDigest), RequestDownloading);
  // 31 seconds end the wait for answers but not the wait for another peer's download, which lasts
  // longer than 200 seconds in the timeout test below.
  for (int i : {1, 2}) {
    EXPECT_FALSE(PeerDownloadsAvailable(agents[i]->cache, aid, items));
    EXPECT_EQ(StatusOf(*agents[i], kDigest), RequestWaitingRemote);
  }

  // The download lands in the winner's peer folder and it tells everybody.
  std::ofstream(agents[0]->folder + "/" + kDigest) << "content";
  // The file is in place before completion is reported, so peers that hear of it can be served.
  agents[0]->cache.PeerDownloadFileComplete(kDigest);
  ASSERT_TRUE(PollFor([&] {
    return StatusOf(*agents[1], kDigest) == RequestAvailable &&
           StatusOf(*agents[2], kDigest) == RequestAvailable;
  }));
  for (int i : {1, 2}) {
    EXPECT_TRUE(PeerDownloadsAvailable(agents[i]->cache, aid, items));
    EXPECT_EQ(agents[i]->cache.GetActionJobStatus(aid), JobAllOnPeers);
    URL url;
    const auto* p = reinterpret_cast<const std::uint8_t*>(kDigest.data());
    ASSERT_TRUE(agents[i]->cache.ConfigFiles()->GetDownloadURL(
        UStringRef<UTF8>(p, p + kDigest.size()), url));
    std::string text(reinterpret_cast<const char*>(url.Text().begin()), url.Text().SizeInUnits());
    // The host is the winner's address, not the agent's own, and the digest is the whole path.
    EXPECT_EQ(text, "https://127.0.0.1:" + std::to_string(port) + "/" + kDigest);
  }

  // A late asker is answered from the folder at once.
  agents[1]->cache.DeleteActionFromCache(aid);
  EXPECT_FALSE(StatusOf(*agents[1], kDigest));
  EXPECT_FALSE(PeerDownloadsAvailable(agents[1]->cache, aid, items));
  ASSERT_TRUE(PollFor([&] { return StatusOf(*agents[1], kDigest) == RequestAvailable; }));
}

TEST_F(PeerCacheTest, AWaitingPeerHearsOfAFileRefreshedInTheFolder) {
  MakeAgents({{1, 100}, {2, 100}});
  std::vector<RelevantDownloadItem> items{Item(kDigest)};
  const std::uint64_t aid = 78;
  for (auto& a : agents)
    EXPECT_FALSE(PeerDownloadsAvailable(a->cache, aid, items));
  ASSERT_TRUE(PollFor([&] { return StatusOf(*agents[1], kDigest) == RequestWaitingRemote; }));

  // The winner's folder already holds the file; its download manager is handed it again.
  std::ofstream(agents[0]->folder + "/" + kDigest) << "content";
  // Placed outside the agent's folder, so its disappearance shows that the manager dealt with the
  // source.
  const std::string source = root + "/source.bin";
  std::ofstream(source) << "content";
  ClientDownloadManager manager;
  manager.SetKestrinCacheLoc(FileLocation(agents[0]->folder.c_str()));
  manager.SetPeerCache(&agents[0]->cache);
  const auto* p = reinterpret_cast<const std::uint8_t*>(kDigest.data());
  manager.AddOrTouchKestrinFile(FileLocation(source.c_str()),
                                UStringRef<UTF8>(p, p + kDigest.size()),
                                ClientDownloadManager::MoveSource);
  // The source is gone although the folder already held a file of that name.
  EXPECT_FALSE(fs::exists(source));
  // Nothing calls PeerDownloadFileComplete here: the waiting agent learns of the file through the
  // cache attached to the manager.
  EXPECT_TRUE(PollFor([&] { return StatusOf(*agents[1], kDigest) == RequestAvailable; }));
  EXPECT_TRUE(PeerDownloadsAvailable(agents[1]->cache, aid, items));
  // Detached first, so Reset runs without the peer cache.
  manager.SetPeerCache(nullptr);
  manager.Reset();
}

TEST_F(PeerCacheTest, ReceivedRequestWithoutDigestNeverLooksIntoTheFolder) {
  MakeAgents({{1, 100}});
  Agent& a = *agents[0];
  a.stop = true;
  // stop has to be set before this join, or the loop would never end. From here on only the test
  // thread feeds the cache.
  a.listener.join();
  // Files a name that is not a digest could reach: beside the folder, and inside it under
  // a short hex name.
  std::ofstream(root + "/secret") << "x";
  std::ofstream(a.folder + "/abc123") << "x";
  std::ofstream(a.folder + "/" + kOther) << "x";
  // A copy, because Bind writes the port back. It is not 0, so the asker gets the shared port,
  // where the agent sends its answers.
  std::uint16_t p = port;
  Endpoint asker;
  ASSERT_TRUE(asker.Bind("127.0.0.9", p));

  // Lengths 9, 6, 7 and 42: none is 40 or 64, so each payload reads as invalid. The last would
  // still resolve to an existing file if it were used as a path.
  for (std::string hash : {std::string("../secret"), std::string("abc123"), std::string("abc123/"),
                           std::string(kOther + "/.")})
    a.cache.ReceivedCommand("127.0.0.9", RequestEligibility,
                            BuildPeerPayload(hash, 100, 9, kDeployment));
  // The one true answer comes first, so nothing was sent for the others.
  a.cache.ReceivedCommand("127.0.0.9", RequestEligibility,
                          BuildPeerPayload(kOther, 100, 9, kDeployment));
  auto got = asker.Receive(10s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->second.command, RequestAvailable);
  EXPECT_EQ(ReadPeerMessage(got->second.payload).m_hash, kOther);
}

TEST_F(PeerCacheTest, PeersOfAnotherDeploymentRefused) {
  MakeAgents({{1, 100}});
  Agent& a = *agents[0];
  a.stop = true;
  a.listener.join();
  // All rows announce the same file from the same address; only the deployment and client ids
  // decide whether the notice counts.
  struct Case {
    std::uint32_t deployment;
    std::uint64_t client;
    bool taken;
  } cases[] = {
      {43, 9, false},           // another deployment
      {0, 9, false},            // no deployment named: cannot be shown to be ours
      {kDeployment, 1, false},  // this agent's own message
      {kDeployment, 9, true},
  };
  for (const auto& c : cases) {
    // Without this an accepted notice would stay recorded for the next row. On the first pass
    // there is nothing to delete.
    a.cache.DeleteActionFromCache(5);
    ASSERT_FALSE(PeerDownloadsAvailable(a.cache, 5, {Item(kDigest)}));
    ASSERT_EQ(StatusOf(a, kDigest), RequestEligibility);
    a.cache.ReceivedCommand("127.0.0.9", RequestAvailable,
                            BuildPeerPayload(kDigest, 100, c.client, c.deployment));
    EXPECT_EQ(StatusOf(a, kDigest) == RequestAvailable, c.taken) << c.deployment;
  }
}

TEST_F(PeerCacheTest, DisabledCacheNeverConsulted) {
  MakeAgents({{1, 100}, {2, 100}}, false);
  Agent& off = *agents[0];
  std::ofstream(off.folder + "/" + kDigest) << "x";
  // The file lies in the agent's own folder, yet the call neither succeeds nor records an action
  // or a request.
  EXPECT_FALSE(PeerDownloadsAvailable(off.cache, 5, {Item(kDigest)}));
  EXPECT_EQ(off.cache.IsKestrinAction(5), JobNone);
  EXPECT_FALSE(off.cache.IsPeerClientActive());
  EXPECT_FALSE(off.cache.RequestStatus(kDigest));
  // A notice that an enabled agent would accept: right deployment and a foreign client id. It must
  // not produce a URL either.
  off.cache.ReceivedCommand("127.0.0.1", RequestAvailable,
                            BuildPeerPayload(kDigest, 100, 9, kDeployment));
  std::string url;
  EXPECT_FALSE(off.cache.GetDownloadURL(kDigest, url));

  // Asked for a file it holds, the disabled agent stays silent: the first answer the asker
  // sees is the one of an enabled agent, sent after.
  agents[1]->stop = true;
  // The test reads this agent's socket itself below, so the listener must not take the datagram
  // first.
  agents[1]->listener.join();
  off.cache.ReceivedCommand("127.0.0.2", RequestEligibility,
                            BuildPeerPayload(kDigest, 100, 9, kDeployment));
  // Serves the same folder under id 3. It needs no bound socket of its own because the test hands
  // it the question directly.
  KestrinDownloadCache on;
  KestrinSettings s;
  s.enabled = true;
  s.computerId = 3;
  s.deploymentId = kDeployment;
  s.port = port;
  s.cacheFolder = off.folder;
  on.ConfigurePeerCache(s);
  on.SetListenerEnabled(true);
  on.ReceivedCommand("127.0.0.2", RequestEligibility,
                     BuildPeerPayload(kDigest, 100, 9, kDeployment));
  auto got = agents[1]->endpoint.Receive(10s);
  ASSERT_TRUE(got);
  // Had the disabled agent answered, its datagram with id 1 would have been queued first.
  EXPECT_EQ(ReadPeerMessage(got->second.payload).m_clientId, 3u);
}

TEST(PeerCacheRequest, PeerChoiceWeighedByPriority) {
  KestrinTargetRequest r(kDigest, 1, 1, {}, true);
  EXPECT_FALSE(r.GetPeerAddress());
  EXPECT_FALSE(r.AddPeerAddress("not an address", 5));
  ASSERT_TRUE(r.AddPeerAddress("10.0.0.1", 100));
  ASSERT_TRUE(r.AddPeerAddress("10.0.0.2", 100));
  ASSERT_TRUE(r.AddPeerAddress("10.0.0.3", 0));
  ASSERT_TRUE(r.AddPeerAddress("10.0.0.1", 0));  // keeps its first priority
  int counts[3] = {};
  for (int i = 0; i < 3000; ++i)
    ++counts[r.GetPeerAddress()->address.bytes[3] - 1];
  // Priority 0 gives no share of the choice while other peers have some.
  EXPECT_EQ(counts[2], 0);
  EXPECT_GT(counts[0], 1200);
  EXPECT_GT(counts[1], 1200);

  KestrinTargetRequest many(kDigest, 1, 1, {}, true);
  for (int i = 1; i <= 20; ++i)
    many.AddPeerAddress("10.0.0." + std::to_string(i), 10);
  // Of 20 equal peers added in order, only the first 15 take part in the choice.
  for (int i = 0; i < 2000; ++i)
    EXPECT_LE(many.GetPeerAddress()->address.bytes[3], 15);

  // Priorities whose sum passes 32 bits still share the choice.
  KestrinTargetRequest large(kDigest, 1, 1, {}, true);
  // The sum is 8589934590. Cut to 32 bits it would be 4294967294, less than the first priority
  // alone, and a draw below that would never reach the second peer.
  large.AddPeerAddress("10.0.0.1", 4294967295u);
  large.AddPeerAddress("10.0.0.2", 4294967295u);
  int second = 0;
  for (int i = 0; i < 400; ++i)
    second += large.GetPeerAddress()->address.bytes[3] == 2;
  EXPECT_GT(second, 100);
  EXPECT_LT(second, 300);

  KestrinTargetRequest one(kDigest, 1, 1, {}, true);
  one.AddPeerAddress("10.0.0.1", 1);
  one.RemovePeerAddress("10.0.0.1");
  // The only peer stays in the list even when its removal is asked for.
  EXPECT_EQ(one.m_peers.size(), 1u);
}

TEST(PeerCacheSpace, Limits) {
  const std::uint64_t mb = 1048576;
  // All values in MB. Taking 5 from 24 free leaves 19, under the reserve of 20, so it is refused;
  // 1500 is below the limit of 2048 but above the 1024 free. With limit and reserve both 0 even
  // 5000 passes with 1 free, while limit 0 with a reserve of 20 refuses 1.
  struct Case {
    std::uint64_t limit, reserve, freeMb, sizeMb;
    bool fits;
  } cases[] = {
      {2048, 20, 1024, 500, true},   {2048, 20, 1024, 3000, false}, {2048, 20, 24, 5, false},
      {2048, 20, 1024, 1500, false}, {0, 0, 1, 5000, true},         {0, 20, 1024, 1, false},
      {2048, 20, 1024, 1024, false},
  };
  for (const auto& c : cases) {
    KestrinDownloadCache cache;
    KestrinSettings s;
    s.cacheLimitMB = c.limit;
    s.minimumDiskFreeMB = c.reserve;
    cache.ConfigurePeerCache(s);
    // Replaces the real disk figure, in bytes. It refers to the current row, which outlives the
    // cache built in the same pass.
    cache.m_freeSpace = [&] { return std::optional<std::uint64_t>(c.freeMb * mb); };
    EXPECT_EQ(cache.EnoughSpace(c.sizeMb * mb), c.fits) << c.freeMb << " " << c.sizeMb;
  }
}

TEST(PeerCacheActions, RetriesSharedHashesAndHashlessFiles) {
  KestrinDownloadCache cache;
  KestrinSettings s;
  s.enabled = true;
  s.cacheLimitMB = 0;
  s.minimumDiskFreeMB = 0;
  cache.ConfigurePeerCache(s);
  // Action 9 was never added, and an unknown action counts as removable; action 1 below does not,
  // as it is still open.
  EXPECT_TRUE(cache.IsPeerRemoveList(9));
  std::vector<RelevantDownloadItem> items{Item(kDigest)};
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, items));
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 2, items));
  EXPECT_FALSE(cache.IsPeerRemoveList(1));
  // Six retries are granted for an action and the seventh is refused.
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(cache.KestrinNeedsRetry(1));
  EXPECT_FALSE(cache.KestrinNeedsRetry(1));
  // Actions 1 and 2 share one request for the digest. It survives the first deletion and goes with
  // its last user.
  cache.DeleteActionFromCache(1);
  EXPECT_TRUE(cache.RequestStatus(kDigest));
  cache.DeleteActionFromCache(2);
  EXPECT_FALSE(cache.RequestStatus(kDigest));

  // A file without a usable digest (none, "null", or the wrong length for its algorithm)
  // is never asked about and sends the action to the relay.
  for (auto item : {Item("null"), Item(kOther, "sha256"), Item(kDigest, "")}) {
    cache.DeleteActionFromCache(3);
    // The first call only takes the action in; the second reports it ready, with the relay as the
    // source.
    EXPECT_FALSE(PeerDownloadsAvailable(cache, 3, {item}));
    EXPECT_TRUE(cache.GetKestrinAvailableFiles(3, true).empty());
    EXPECT_TRUE(PeerDownloadsAvailable(cache, 3, {item}));
    EXPECT_EQ(cache.GetActionJobStatus(3), JobNeedsRelay);
  }
}

}  // namespace

namespace {

// Settings for caches built without the fixture. No cache folder is set, so a test that needs one
// adds it.
KestrinSettings Enabled(std::uint64_t id, std::uint16_t port, std::uint32_t priority = 100) {
  KestrinSettings s;
  s.enabled = true;
  s.computerId = id;
  s.priority = priority;
  s.deploymentId = kDeployment;
  s.port = port;
  s.cacheLimitMB = 0;
  s.minimumDiskFreeMB = 0;
  return s;
}

TEST_F(PeerCacheTest, ElectionAnswers) {
  MakeAgents({{50, 100}});
  // This agent only supplies the bound port; the caches under test are built row by row below.
  agents[0]->stop = true;
  agents[0]->listener.join();
  std::uint16_t p = port;
  Endpoint asker;
  ASSERT_TRUE(asker.Bind("127.0.0.9", p));
  // A second agent that always answers afterwards: the first datagram the asker sees tells
  // whether the agent under test answered.
  KestrinDownloadCache control;
  control.SetListenerEnabled(true);
  control.SetInterfaceAddress(*KestrinIPAddress::Parse("127.0.0.1"));
  // The control serves the root folder and is asked for another digest than the agent under test,
  // so the two cannot answer for each other.
  std::ofstream(root + "/" + kOther) << "x";
  KestrinSettings controlSettings = Enabled(99, port);
  controlSettings.cacheFolder = root;
  control.ConfigurePeerCache(controlSettings);

  // The agent under test has id 50 and an open request for the same file. The after field is the
  // state of that request: an agent that loses the election waits for the remote peer, one that
  // wins or holds the file keeps its state.
  struct Case {
    std::uint32_t ownPriority;
    bool ownPassive;
    std::uint32_t askerPriority;
    std::uint64_t askerId;
    bool answers;
    KestrinTargetRequestStatus after;
    bool holdsFile = false;
  } cases[] = {
      {100, false, 50, 9, true, RequestEligibility},         // stronger
      {100, false, 200, 9, false, RequestWaitingRemote},     // weaker
      {100, false, 100, 60, true, RequestEligibility},       // same priority, lower id
      {100, false, 100, 40, false, RequestWaitingRemote},    // same priority, higher id
      {100, false, 0, 9, true, RequestEligibility},          // a passive asker always loses
      {100, true, 50, 9, false, RequestWaitingRemote},       // a passive agent never answers
      {100, true, 50, 9, false, RequestEligibility, true},   // not even from its folder
      {100, false, 200, 9, true, RequestEligibility, true},  // the folder answers first
  };
  for (const auto& c : cases) {
    KestrinDownloadCache cache;
    KestrinSettings s = Enabled(50, port, c.ownPriority);
    s.isPassive = c.ownPassive;
    std::string folder = root + "/own";
    // Emptied for each row, so a file from an earlier row cannot answer in a later one.
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (c.holdsFile)
      std::ofstream(folder + "/" + kDigest) << "x";
    s.cacheFolder = folder;
    cache.ConfigurePeerCache(s);
    cache.SetInterfaceAddress(*KestrinIPAddress::Parse("127.0.0.1"));
    // Opens the agent's own request first, so that the asker's question meets a competing one.
    ASSERT_FALSE(PeerDownloadsAvailable(cache, 1, {Item(kDigest)}));
    cache.SetListenerEnabled(true);
    cache.ReceivedCommand("127.0.0.9", RequestEligibility,
                          BuildPeerPayload(kDigest, c.askerPriority, c.askerId, kDeployment));
    control.ReceivedCommand("127.0.0.9", RequestEligibility,
                            BuildPeerPayload(kOther, 100, 9, kDeployment));
    auto got = asker.Receive(10s);
    ASSERT_TRUE(got);
    UDPPeerMessagePayload answer = ReadPeerMessage(got->second.payload);
    // The control has id 99, so id 50 in the first datagram can only come from the agent under
    // test.
    EXPECT_EQ(answer.m_clientId == 50, c.answers) << c.askerPriority << " " << c.askerId;
    // The control's datagram is then still queued and must be read here, or the next row would
    // take it for its first answer.
    if (c.answers) {
      EXPECT_EQ(got->second.command, c.holdsFile ? RequestAvailable : RequestDownloading);
      ASSERT_TRUE(asker.Receive(10s));  // the control's answer
    }
    EXPECT_EQ(cache.RequestStatus(kDigest), c.after) << c.askerPriority << " " << c.askerId;
  }
}

TEST(PeerCacheTimeouts, WaitRenewedByDownloadingNotices) {
  FakeClock clock;
  KestrinDownloadCache cache;
  cache.m_now = [&] { return clock.Now(); };
  cache.ConfigurePeerCache(Enabled(1, 9));
  std::vector<RelevantDownloadItem> items{Item(kDigest)};
  ASSERT_FALSE(PeerDownloadsAvailable(cache, 1, items));
  std::string notice = BuildPeerPayload(kDigest, 100, 2, kDeployment);
  // Passed straight to the cache, so this test needs neither socket nor thread.
  cache.ReceivedCommand("10.0.0.2", RequestDownloading, notice);
  ASSERT_EQ(cache.RequestStatus(kDigest), RequestWaitingRemote);
  // The rounds add up to 1000 seconds, while 301 without a notice end the wait below. It lasts
  // only because each notice starts it again.
  for (int i = 0; i < 5; ++i) {
    clock.Advance(200s);
    EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, items));
    EXPECT_EQ(cache.RequestStatus(kDigest), RequestWaitingRemote);
    cache.ReceivedCommand("10.0.0.2", RequestDownloading, notice);
  }
  // Without notices the wait ends and the file is asked for again.
  clock.Advance(301s);
  // This call notices the expired wait and puts the request back to asking.
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, items));
  EXPECT_EQ(cache.RequestStatus(kDigest), RequestEligibility);
  // An own download ignores availability notices; another peer's is recorded once asked.
  cache.ReceivedCommand("10.0.0.3", RequestAvailable, notice);
  // The command decides what a notice means: the payload is the same one that announced a download
  // above.
  EXPECT_EQ(cache.RequestStatus(kDigest), RequestAvailable);
}

TEST(PeerCacheConfiguration, TimeoutsPassiveAndLocalRelay) {
  KestrinDownloadCache cache;
  std::vector<std::string> lines;
  // Set before the configuration call, because the message looked for below is logged during that
  // call.
  cache.m_debug = [&](const std::string& l) { lines.push_back(l); };
  KestrinSettings s = Enabled(1, 9);
  s.waitingRemoteTimeout = 300;
  s.downloadTimeout = 150;  // 300 is not more than twice 150: both keep their values
  cache.ConfigurePeerCache(s);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Kestrin: WaitingRemote and SendDownloadTimeout set to invalid values: "
                      "ignoring."),
            lines.end());
  FakeClock clock;
  cache.m_now = [&] { return clock.Now(); };
  ASSERT_FALSE(PeerDownloadsAvailable(cache, 1, {Item(kDigest)}));
  clock.Advance(31s);
  EXPECT_FALSE(PeerDownloadsAvailable(cache, 1, {Item(kDigest)}));
  ASSERT_EQ(cache.RequestStatus(kDigest), RequestDownloading);
  // A download begun 121 seconds ago counts as timed out, which it would not if the refused 150
  // were in force.
  KestrinTargetRequest probe(kDigest, 1, 1, clock.Now() - 121s, true);
  probe.m_status = RequestDownloading;
  EXPECT_TRUE(cache.CheckRequestStatusTimeout(probe));

  EXPECT_TRUE(cache.IsPeerClientActive());
  // Blocking one action drops its request and makes the whole client inactive until it is
  // configured again.
  cache.SetKestrinDownloadBlocked(1);
  EXPECT_FALSE(cache.IsPeerClientActive());
  EXPECT_EQ(cache.GetActionJobStatus(1), JobBlocked);
  EXPECT_FALSE(cache.RequestStatus(kDigest));
  cache.ReconfigurePeerCache(s);
  EXPECT_TRUE(cache.IsPeerClientActive());

  KestrinDownloadCache withRelay;
  KestrinSettings r = Enabled(1, 9);
  r.localRelayService = true;
  withRelay.ConfigurePeerCache(r);
  EXPECT_FALSE(PeerDownloadsAvailable(withRelay, 1, {Item(kDigest)}));
  // With a relay service on the same machine the cache takes no part, so the action is not even
  // recorded.
  EXPECT_EQ(withRelay.IsKestrinAction(1), JobNone);
}

}  // namespace

namespace {

TEST_F(PeerCacheTest, DebugLogKeptStoppedAndRotated) {
  // Gives 0 for a missing file, because the error_code form of file_size does not throw.
  auto size = [](const std::string& f) {
    std::error_code e;
    auto n = fs::file_size(f, e);
    return e ? std::uintmax_t(0) : n;
  };
  std::string first = root + "/first.log";
  // A limit of 1 MiB, far above these few lines, so no rotation disturbs the size comparisons.
  KestrinLog::SetDebugLogOut(first, 1 << 20);
  KestrinLog::LogDebugMessage("Kestrin: one");
  auto one = size(first);
  EXPECT_GT(one, 0u);
  // An empty path, or one whose folder is missing, keeps the log in use.
  KestrinLog::SetDebugLogOut("", 1 << 20);
  KestrinLog::SetDebugLogOut(root + "/missing/second.log", 1 << 20);
  KestrinLog::LogDebugMessage("Kestrin: two");
  EXPECT_GT(size(first), one);
  EXPECT_FALSE(fs::exists(root + "/missing"));
  // Size 0 stops it.
  auto two = size(first);
  KestrinLog::SetDebugLogOut("", 0);
  KestrinLog::LogDebugMessage("Kestrin: three");
  EXPECT_EQ(size(first), two);
  // A small limit rotates it.
  KestrinLog::SetDebugLogOut("", 10);
  KestrinLog::LogDebugMessage("Kestrin: four");
  EXPECT_TRUE(fs::exists(first + ".0"));
  std::ifstream in(first);
  std::string line;
  std::getline(in, line);
  // The message is on the first line, which shows that a new file was begun and the old one not
  // appended to.
  EXPECT_NE(line.find(" Kestrin: four"), std::string::npos) << line;
  // The log settings are shared by the whole process and the folder is about to be removed, so
  // logging is stopped here.
  KestrinLog::SetDebugLogOut("", 0);
}

}  // namespace

}  // namespace orv::peercache
