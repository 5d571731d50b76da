/*
 * Pins down which URL a DownloadConfiguration hands out for a download and how that URL is built.
 * Most tests put mirror, recovery, direct and peer settings on a fresh configuration and then
 * query it through Next, which resets the source list first. The rest cover the domain list that
 * permits direct downloads, and the wildcard matcher on its own. The tunnel ports are static,
 * shared by all configurations, so the fixture sets them back to 0 after each of its tests.
 */
#include "actions/downloads/download_configuration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/foundation/utf8_views.h"

namespace orv::downloads {

using namespace orv::base;
using namespace orv::files;

namespace {

constexpr auto S = &testing_text::Str;
constexpr auto R = &testing_text::View;

// No test here hashes any content. The text only has to agree between a peer's offer and the
// request, and to reappear at the end of by-hash URLs.
const char kSha256[] = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

class FakePeers : public KestrinDownloadConfiguration {
 public:
  // A refusal leaves url untouched, so the configuration has to go by the return value.
  bool GetDownloadURL(const UStringRef<UTF8>& hash, URL& url) const override {
    if (S(hash) != offered)
      return false;
    url = URL(U8("http://peer:8080/peer/file"));
    return true;
  }
  void RemovePeerFromList(const URL&, const UStringRef<UTF8>&) override {}
  std::string offered;
};

struct Attempt {
  bool ok = false;
  bool peer = false;
  std::string url;
  std::string error;
};

// Asks with ordinal 4 and hash kind sha256, so by-ordinal URLs end in /4 and by-hash ones in
// /sha256/ and the hash. Without the reset, a second call on the same configuration could find its
// one source already used up.
Attempt Next(DownloadConfiguration& c, bool byOrdinal, const char* fileUrl,
             const char* hash = kSha256) {
  Attempt a;
  URL url;
  CopiedUString<UTF8> error;
  c.ResetSourceList();
  a.ok = c.GetNextSource(url, byOrdinal, U8("4"), R(fileUrl), R(hash), U8("sha256"), a.peer, error);
  a.url = S(url.Text());
  a.error = S(error.Ref());
  return a;
}

class DownloadSources : public ::testing::Test {
 protected:
  void TearDown() override { DownloadConfiguration::SetPortRedirectionTunnel(0, 0); }
};

TEST_F(DownloadSources, Example) {
  DownloadConfiguration c;
  c.SetMirrorUrl(URL(U8("http://relay:52311/mirror/downloads")), 12345);
  URL url;
  // Starts as true so that the check below proves the call clears it for a mirror source.
  bool peer = true;
  CopiedUString<UTF8> error;
  c.ResetSourceList();
  ASSERT_TRUE(
      c.GetNextSource(url, true, U8("3"), U8("http://vendor/a.bin"), U8(""), U8(""), peer, error));
  EXPECT_FALSE(peer);
  EXPECT_EQ(S(url.Text()), "http://relay:52311/mirror/downloads/12345/3");
}

TEST_F(DownloadSources, MirrorFormsByOrdinalAndByHash) {
  DownloadConfiguration c;
  c.SetMirrorUrl(URL(U8("http://relay:52311/mirror/")), 12345);
  // The mirror URL keeps its own trailing slash and gets another before the id, hence the double
  // slash. The by-hash form below leaves the id 12345 out.
  EXPECT_EQ(Next(c, true, "http://vendor/a.bin").url, "http://relay:52311/mirror//12345/4");
  EXPECT_EQ(Next(c, false, "http://vendor/a.bin").url,
            std::string("http://relay:52311/mirror//sha256/") + kSha256);
}

TEST_F(DownloadSources, OneSourcePerReset) {
  DownloadConfiguration c;
  c.SetMirrorUrl(URL(U8("http://relay/m")), 1);
  URL url;
  bool peer = false;
  // The preset text shows that running out after a source was given leaves error alone. Only
  // OrderOfSources, where no source exists at all, expects a message.
  CopiedUString<UTF8> error = CopiedUString<UTF8>(U8("kept"));
  c.ResetSourceList();
  EXPECT_TRUE(c.GetNextSource(url, true, U8("1"), U8("x"), U8(""), U8(""), peer, error));
  EXPECT_FALSE(c.GetNextSource(url, true, U8("1"), U8("x"), U8(""), U8(""), peer, error));
  EXPECT_EQ(S(error.Ref()), "kept");
}

TEST_F(DownloadSources, OrderOfSources) {
  FakePeers peers;
  DownloadConfiguration c;
  c.SetMirrorUrl(URL(U8("http://relay/m")), 7);
  c.SetRecoveryUrl(URL(U8("http://recovery/r")), 8);
  c.m_directSubnetAllowed = true;
  c.m_downloadDirect = true;
  c.m_peerConfiguration = &peers;

  // Not in the recovery stage: direct wins over the mirror.
  EXPECT_EQ(Next(c, true, "http://vendor/a.bin").url, "http://vendor/a.bin");
  // Recovery stage with a recovery URL: recovery wins, and direct counts as disabled.
  c.m_recoveryRetryCount = 2;
  // Recovery's own id 8 goes into the path, followed by the ordinal 4; the mirror's id 7 plays no
  // part.
  EXPECT_EQ(Next(c, true, "http://vendor/a.bin").url, "http://recovery/r/8/4");
  EXPECT_FALSE(c.GetDownloadDirectEnabled());
  // A peer that offers the hash wins over everything.
  peers.offered = kSha256;
  // The recovery stage is still on here, so the peer is shown to beat recovery as well as direct
  // and the mirror.
  Attempt a = Next(c, true, "http://vendor/a.bin");
  EXPECT_TRUE(a.peer);
  EXPECT_EQ(a.url, "http://peer:8080/peer/file");
  peers.offered.clear();
  // Recovery count but no recovery URL: direct, then the mirror, as usual.
  c.SetRecoveryUrl(URL(), 0);
  EXPECT_EQ(Next(c, true, "http://vendor/a.bin").url, "http://vendor/a.bin");
  // Direct needs this flag as well as m_downloadDirect; with it off, the mirror comes next with id
  // 7 and ordinal 4.
  c.m_directSubnetAllowed = false;
  EXPECT_EQ(Next(c, true, "http://vendor/a.bin").url, "http://relay/m/7/4");
  // No mirror and no direct download.
  c.SetMirrorUrl(URL(), 0);
  a = Next(c, true, "http://vendor/a.bin");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "The download http://vendor/a.bin cannot start from relay or directly");
}

TEST_F(DownloadSources, TunnelRewritesEveryURLButAPeers) {
  // A URL that names port 52311 must come out with port 52312 and the scheme https.
  DownloadConfiguration::SetPortRedirectionTunnel(52311, 52312);
  FakePeers peers;
  DownloadConfiguration c;
  c.SetMirrorUrl(URL(U8("http://relay:52311/m")), 7);
  // The upper-case scheme must come out as https too.
  c.SetRecoveryUrl(URL(U8("HTTP://recovery:52311/r")), 8);
  c.m_peerConfiguration = &peers;
  EXPECT_EQ(Next(c, false, "http://vendor:52311/a").url,
            std::string("https://relay:52312/m/sha256/") + kSha256);
  c.m_directSubnetAllowed = true;
  c.m_downloadDirect = true;
  EXPECT_EQ(Next(c, false, "http://vendor:52311/a").url, "https://vendor:52312/a");
  // Another port, or no explicit port, stays as it is.
  EXPECT_EQ(Next(c, false, "http://vendor/a").url, "http://vendor/a");
  c.m_recoveryRetryCount = 1;
  EXPECT_EQ(Next(c, true, "http://vendor/a").url, "https://recovery:52312/r/8/4");
  peers.offered = kSha256;
  // The tunnel now covers the peer's own port 8080, yet the peer URL stays as it is. The mirror's
  // port 52311 no longer matches, so the dynamic source below also keeps its scheme and port.
  DownloadConfiguration::SetPortRedirectionTunnel(8080, 8443);
  EXPECT_EQ(Next(c, true, "http://vendor/a").url, "http://peer:8080/peer/file");
  URL dynamic;
  ASSERT_TRUE(c.GetDynamicSource(dynamic, R(kSha256), U8("sha256")));
  EXPECT_EQ(S(dynamic.Text()), std::string("http://relay:52311/m/sha256/") + kSha256);
  // Off again when either port is 0.
  DownloadConfiguration::SetPortRedirectionTunnel(8080, 0);
  EXPECT_FALSE(DownloadConfiguration::m_useRedirectionTunnel);
  // The 8080 just passed must not be stored: a pair with one port missing leaves the source at 0.
  EXPECT_EQ(DownloadConfiguration::m_portRedirectionTunnelSource, 0u);
}

TEST_F(DownloadSources, DynamicSource) {
  DownloadConfiguration c;
  URL url;
  EXPECT_FALSE(c.GetDynamicSource(url, R(kSha256), U8("sha256")));
  c.SetMirrorUrl(URL(U8("http://relay/m")), 7);
  c.SetRecoveryUrl(URL(U8("http://recovery/r")), 8);
  // Even in the recovery stage, the URL expected below is built on the mirror, not on the recovery
  // URL.
  c.m_recoveryRetryCount = 1;
  EXPECT_FALSE(c.GetDynamicSource(url, U8(""), U8("sha1")));
  // The word null, here in mixed case, is refused just as an empty hash is.
  EXPECT_FALSE(c.GetDynamicSource(url, U8("NuLl"), U8("sha1")));
  ASSERT_TRUE(c.GetDynamicSource(url, U8("abc"), U8("sha1")));
  EXPECT_EQ(S(url.Text()), "http://relay/m/sha1/abc");
}

TEST_F(DownloadSources, DomainList) {
  DownloadConfiguration c;
  c.m_directSubnetAllowed = true;
  // Blanks around entries and the empty piece after the last semicolon must do no harm. The
  // pattern *.b.c covers a.b.c but not b.c itself, hence the second entry.
  c.m_directDomainList = CopiedUString<UTF8>(U8("  *.b.c  ;  b.c;"));
  struct Case {
    const char* url;
    bool inList;
    bool direct;
  };
  const std::vector<Case> cases = {
      {"http://b.c/x", true, true},
      {"http://B.c/x", false, false},
      {"https://user@a.b.c:8443/x", true, true},
      {"ftp://b.c/x", true, false},
      {"plug://b.c/x", true, false},
      {"httpish://b.c/x", true, false},
      {"http://x.c/x", false, false},
      {"no host here", false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.url);
    EXPECT_EQ(c.IsInDomainlist(R(k.url)), k.inList);
    EXPECT_EQ(c.IsDownloadDirect(R(k.url)), k.direct);
  }
  // Never in the recovery stage, and never without the subnet.
  c.SetRecoveryUrl(URL(U8("http://recovery/r")), 1);
  c.m_recoveryRetryCount = 1;
  EXPECT_FALSE(c.IsInDomainlist(U8("http://b.c/x")));
  c.m_recoveryRetryCount = 0;
  // With the recovery stage off again and m_downloadDirect on, only the missing subnet can explain
  // the refusal.
  c.m_directSubnetAllowed = false;
  c.m_downloadDirect = true;
  EXPECT_FALSE(c.IsDownloadDirect(U8("http://b.c/x")));
}

TEST(DomainPattern, Matches) {
  struct Case {
    const char* pattern;
    const char* host;
    bool match;
  };
  // A single star takes any run, the empty one included, but a doubled star needs at least one
  // character: ** matches a but not the empty host, and a** fails on a. A question mark stands for
  // exactly one character.
  const std::vector<Case> cases = {
      {"*.b.c", "a.b.c", true},   {"*.b.c", "b.c", false},    {"*", "", true},
      {"*", "anything", true},    {"**", "", false},          {"**", "a", true},
      {"a?c", "abc", true},       {"a?c", "ac", false},       {"", "", true},
      {"", "a", false},           {"a*", "a", true},          {"a**", "a", false},
      {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false}, {"ABC", "abc", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.pattern) + " ~ " + k.host);
    EXPECT_EQ(MatchDomainPattern(R(k.pattern), R(k.host)), k.match);
  }
}

TEST(DomainPattern, ManyStarsStayQuick) {
  // Trying each star's choices in turn takes exponential time on this pair.
  std::string pattern;
  for (int i = 0; i < 40; ++i)
    pattern += "*a";
  pattern += "*b";
  // The host has no b, so the first match must fail after every way to place the stars is ruled
  // out; one added b makes it succeed. No time is asserted, so a slow matcher would show as a test
  // that hangs.
  const std::string host(2000, 'a');
  EXPECT_FALSE(MatchDomainPattern(R(pattern), R(host)));
  EXPECT_TRUE(MatchDomainPattern(R(pattern), R(host + "b")));
}

}  // namespace

}  // namespace orv::downloads
