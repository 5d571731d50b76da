// One agent's peer cache in a process of its own, driven line by line on standard input:
//   ask | status | advance {seconds} | complete | url | quit
// Arguments: address client-id priority port folder [excluded subnets]. It listens on the
// port of every address, joins the peers' group on the interface of its address and prints
// "ready", or "disabled" when its subnet is excluded.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "actions/peercache/peer_cache.h"
#include "testing/actions/peer_receive_test_support.h"
#include "trust/crypto/startup.h"

using namespace orv::peercache;
using namespace orv::downloads;
using namespace orv::http;
using namespace orv::crypto;
using namespace orv::base;

namespace {
const std::string kDigest(64, 'b');
}

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7)
    return 2;
  InitializeOpenSSL(false);
  std::string address = argv[1], folder = argv[5];
  std::atomic<std::int64_t> offset{0};
  auto base = KestrinDownloadCache::Clock::now();

  KestrinDownloadCache cache;
  cache.m_now = [&] { return base + std::chrono::seconds(offset.load()); };
  KestrinSettings s;
  s.enabled = true;
  s.computerId = std::stoull(argv[2]);
  s.priority = std::uint32_t(std::stoul(argv[3]));
  s.port = std::uint16_t(std::stoul(argv[4]));
  s.deploymentId = 42;
  s.ipFamilyMode = ResolveHostAddressesOrderingMode::OnlyIpv4;
  s.cacheFolder = folder;
  s.cacheLimitMB = 0;
  s.minimumDiskFreeMB = 0;
  if (argc == 7)
    s.excludedSubnetList = argv[6];
  cache.ConfigurePeerCache(s);
  cache.SetListenerEnabled(true);
  cache.SetIfIndexFromSocket(address);

  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(s.port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
    return 3;
  std::atomic<bool> joined{false};
  cache.m_debug = [&](const std::string& line) {
    if (line.find("successfully joined") != std::string::npos)
      joined = true;
  };
  cache.CleanMulticastGroup(fd);
  cache.JoinMulticastGroupIfNeeded(fd);
  if (!cache.Enabled()) {
    std::cout << "disabled" << std::endl;
    return 0;
  }
  if (!joined)
    return 4;

  std::atomic<bool> stop{false};
  std::thread listener([&] {
    while (!stop) {
      if (auto got = ReceivePeerDatagram(fd, 50))
        cache.ReceivedCommand(got->first, got->second.command, got->second.payload);
    }
  });

  RelevantDownloadItem item;
  const auto* h = reinterpret_cast<const std::uint8_t*>(kDigest.data());
  item.hashValue = CopiedUString<UTF8>(UStringRef<UTF8>(h, h + kDigest.size()));
  item.hashAlgorithm = CopiedUString<UTF8>(U8("sha256"));
  item.size = 7;
  std::cout << "ready" << std::endl;
  std::string command;
  while (std::cin >> command && command != "quit") {
    if (command == "ask") {
      std::cout << PeerDownloadsAvailable(cache, 1, {item}) << std::endl;
    } else if (command == "status") {
      auto st = cache.RequestStatus(kDigest);
      std::cout << (st ? std::uint32_t(*st) : 0u) << std::endl;
    } else if (command == "advance") {
      std::int64_t seconds = 0;
      std::cin >> seconds;
      offset += seconds;
      std::cout << "ok" << std::endl;
    } else if (command == "complete") {
      std::ofstream(folder + "/" + kDigest) << "content";
      cache.PeerDownloadFileComplete(kDigest);
      std::cout << "ok" << std::endl;
    } else if (command == "url") {
      std::string url;
      std::cout << (cache.GetDownloadURL(kDigest, url) ? url : std::string("none")) << std::endl;
    }
  }
  stop = true;
  listener.join();
  close(fd);
  return 0;
}
