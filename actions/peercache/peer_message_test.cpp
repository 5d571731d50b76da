/*
 * Checks the peer cache's UDP message format in both directions: payload text is built, wrapped in
 * a datagram, parsed back and read into fields. The datagram refusal tests start from one good
 * datagram and spoil one thing in it, so a refusal points at a single rule, and the size tests sit
 * on the 512-byte edge. The crypto library is needed for message ids, so a global test environment
 * initialises it before the first test runs.
 */
#include "actions/peercache/peer_message.h"

#include <gtest/gtest.h>

#include "trust/crypto/startup.h"

#include <string>

namespace orv::peercache {

using namespace orv::crypto;

namespace {

// Message ids come from the cryptographic generator.
struct CryptoEnvironment : ::testing::Environment {
  void SetUp() override { InitializeOpenSSL(false); }
};
// Registering from a namespace-scope initialiser puts the environment in place before main runs
// the tests. GoogleTest owns and deletes the object, so the pointer is never freed here.
const auto* const kCrypto = ::testing::AddGlobalTestEnvironment(new CryptoEnvironment);

// Forty digits in both letter cases, so the round trip also shows that the hash keeps its case.
const std::string kSha1 = "0123456789abcdef0123456789ABCDEF01234567";
const std::string kSha256(64, 'e');

TEST(PeerMessage, DatagramLayoutAndRoundTrip) {
  std::string payload = BuildPeerPayload(kSha1, 100, 7, 42);
  EXPECT_EQ(payload, kSha1 + ",100,7,42,");
  auto d = BuildPeerDatagram(RequestEligibility, payload);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->size(), 21 + 1 + payload.size() + 4);
  EXPECT_EQ(std::string(d->begin(), d->begin() + 5), "ORVXK");
  // Bytes 9 to 20 are three big-endian 32-bit words: the command id, the length of the command
  // text (1 for "1") and the payload length, here 40 + 10 = 50.
  const std::uint8_t fixed[] = {0, 0, 0, 0x1d, 0, 0, 0, 1, 0, 0, 0, std::uint8_t(payload.size())};
  EXPECT_TRUE(std::equal(fixed, fixed + 12, d->begin() + 9));
  EXPECT_EQ((*d)[21], '1');
  EXPECT_EQ(std::string(d->end() - 4, d->end()), "DONE");

  auto parsed = ParsePeerDatagram(d->data(), d->size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->command, 1u);
  UDPPeerMessagePayload p = ReadPeerMessage(parsed->payload);
  EXPECT_TRUE(p.m_valid);
  EXPECT_EQ(p.m_hash, kSha1);
  EXPECT_EQ(p.m_priority, 100u);
  EXPECT_EQ(p.m_clientId, 7u);
  EXPECT_EQ(p.m_deploymentId, 42u);
}

TEST(PeerMessage, PayloadCases) {
  struct Case {
    std::string payload;
    bool valid;
    std::uint32_t deployment;
  } cases[] = {
      {kSha256 + ",100,7,42,", true, 42},
      {kSha256 + ",100,7,", true, 0},    // no deployment field
      {kSha256 + ",100,7,x,", true, 0},  // unreadable deployment reads as none
      {kSha256 + ",100,18446744073709551615,1,tail", true, 1},
      {kSha256 + ",100", false, 0},  // no third comma
      {kSha256 + ",-1,7,", false, 0},
      {kSha256 + ",4294967296,7,", false, 0},  // priority beyond 32 bits
      {kSha256 + ",100,,", false, 0},
      {"abc,100,7,42,", false, 0},  // hex, but no digest length
      {kSha1.substr(1) + ",100,7,", false, 0},
      {kSha256 + "0,100,7,", false, 0},
      {std::string(40, 'g') + ",100,7,", false, 0},
      {"../../../../etc/passwd,100,7,", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    UDPPeerMessagePayload p = ReadPeerMessage(c.payload);
    EXPECT_EQ(p.m_valid, c.valid) << c.payload;
    if (c.valid) {
      EXPECT_EQ(p.m_deploymentId, c.deployment) << c.payload;
    } else {
      // A refused payload must leave its fields empty, so that no half-read hash or id is left
      // behind.
      EXPECT_TRUE(p.m_hash.empty()) << c.payload;
      EXPECT_EQ(p.m_clientId, 0u) << c.payload;
    }
  }
}

TEST(PeerMessage, DigestOfAlgorithm) {
  EXPECT_TRUE(IsDigestOfAlgorithm(kSha1, "SHA1"));
  EXPECT_TRUE(IsDigestOfAlgorithm(kSha256, "sha256"));
  EXPECT_FALSE(IsDigestOfAlgorithm(kSha1, "sha256"));
  EXPECT_FALSE(IsDigestOfAlgorithm(kSha256, "sha1"));
  EXPECT_FALSE(IsDigestOfAlgorithm(kSha1, "md5"));
  EXPECT_FALSE(IsDigestOfAlgorithm("null", "sha1"));
}

TEST(PeerMessage, MalformedDatagramsRefused) {
  auto good = *BuildPeerDatagram(RequestAvailable, BuildPeerPayload(kSha1, 1, 2, 3));
  auto with = [&](auto change) {
    auto d = good;
    change(d);
    return ParsePeerDatagram(d.data(), d.size()).has_value();
  };
  // The unchanged datagram must pass, or the refusals below would prove nothing.
  EXPECT_TRUE(with([](auto&) {}));
  EXPECT_FALSE(with([](auto& d) { d[0] = 'X'; }));
  EXPECT_FALSE(with([](auto& d) { d[12] = 28; }));  // another command id
  EXPECT_FALSE(with([](auto& d) { d[20] += 1; }));  // payload length too long
  EXPECT_FALSE(with([](auto& d) { d[20] -= 1; }));  // bytes after the trailer
  EXPECT_FALSE(with([](auto& d) { d[16] = 0; }));   // no command text
  EXPECT_FALSE(with([](auto& d) { d.back() = 'X'; }));
  EXPECT_FALSE(with([](auto& d) { d.push_back('!'); }));
  EXPECT_FALSE(with([](auto& d) { d[21] = '-'; }));
  EXPECT_FALSE(with([](auto& d) { d[13] = 0x80; }));  // length beyond the datagram
  EXPECT_FALSE(with([](auto& d) { d.resize(10); }));

  // A leading zero in the command text.
  std::vector<std::uint8_t> d(good.begin(), good.begin() + 21);
  // The text length becomes 2 to match "04", while the payload length and trailer stay right, so
  // the leading zero is the reason left to refuse.
  d[16] = 2;
  d.push_back('0');
  d.push_back('4');
  d.insert(d.end(), good.begin() + 22, good.end());
  EXPECT_FALSE(ParsePeerDatagram(d.data(), d.size()));
}

TEST(PeerMessage, OversizedDatagramNeverBuilt) {
  // 486 payload bytes plus 21 of header, one command digit and four of trailer make exactly 512.
  // One more byte makes 513 and is refused.
  std::string payload(512 - 21 - 1 - 4, 'x');
  EXPECT_TRUE(BuildPeerDatagram(4, payload));
  payload += 'x';
  EXPECT_FALSE(BuildPeerDatagram(4, payload));
}

TEST(PeerMessage, LongPayloadHandedOnCut) {
  // 450 bytes make a 476-byte datagram, which is within the size limit, so the parse succeeds and
  // cuts the payload instead of refusing it.
  std::string payload(450, 'x');
  auto d = BuildPeerDatagram(4, payload);
  ASSERT_TRUE(d);
  auto parsed = ParsePeerDatagram(d->data(), d->size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->payload.size(), kPeerPayloadLimit);
}

}  // namespace

}  // namespace orv::peercache
