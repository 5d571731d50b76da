// The URL of a peer heard over IPv6 link-local carries the zone of the interface it was
// heard on, in the form the download job's HTTP client turns back into that interface.
#include <gtest/gtest.h>
#include <net/if.h>

#include <string>

#include "actions/peercache/peer_cache.h"
#include "foundation/files/url.h"
#include "net/http/host_address_resolver.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::peercache {

namespace {

// The host of "https://{host}:52311/{hash}" as the HTTP client takes it from the URL.
std::string ClientHost(const KestrinIPAddress& peer) {
  const std::string url = "https://" + peer.UrlHost() + ":52311/0123abcd";
  URLInfo info(ConstData(url.data(), url.size()));
  const UStringRef<UTF8> host = info.UnbracketedHost();
  return std::string(reinterpret_cast<const char*>(host.begin()), host.SizeInUnits());
}

TEST(PeerUrl, ALinkLocalPeerIsReachedThroughTheInterfaceItWasHeardOn) {
  const unsigned lo = if_nametoindex("lo");
  ASSERT_NE(lo, 0u);
  const struct {
    const char* heard;
    std::uint32_t scope;
    const char* urlHost;
    std::string resolvable;
  } cases[] = {
      {"fe80::2", lo, "[fe80::2%25lo]", "fe80::2%" + std::to_string(lo)},
      // An index without an interface name stays the index.
      {"fe80::2", 999999, "[fe80::2%25999999]", "fe80::2%999999"},
      // Only a link-local address carries a zone.
      {"2001:db8::2", lo, "[2001:db8::2]", "2001:db8::2"},
      {"192.0.2.2", 0, "192.0.2.2", "192.0.2.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heard);
    std::optional<KestrinIPAddress> peer = KestrinIPAddress::Parse(c.heard);
    ASSERT_TRUE(peer);
    peer->scope = c.scope;
    EXPECT_EQ(peer->UrlHost(), c.urlHost);
    EXPECT_EQ(ResolvableUrlHost(ClientHost(*peer)), c.resolvable);
  }
  // The notification text of a link-local sender carries the index: it parses to the same
  // interface.
  std::optional<KestrinIPAddress> noticed =
      KestrinIPAddress::Parse("fe80::2%" + std::to_string(lo));
  ASSERT_TRUE(noticed);
  EXPECT_EQ(noticed->scope, lo);
  EXPECT_EQ(noticed->UrlHost(), "[fe80::2%25lo]");
}

}  // namespace

}  // namespace orv::peercache
