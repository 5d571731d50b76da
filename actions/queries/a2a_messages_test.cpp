/*
 * Tests the agent-to-agent message readers and writers on bytes put together by hand, with no keys
 * and no transport. Request builds a valid handshake payload and Message puts a real header in
 * front of a payload; the tests then cut or overwrite those bytes to reach one check at a time.
 * Log texts are compared in full, since the text is how the handshake reader tells which check
 * failed.
 */
#include "actions/queries/a2a_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orv::queries {

namespace {

void Half(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

// The defaults make a request that the reader accepts. The bounds test works out its offsets from
// the string sizes, so a changed default string moves them along.
struct Request {
  std::uint16_t lowest = 1, highest = 3, alternative = 0, mask = 1;
  std::string caps = "x!Quarantine , Other", product = "Sarnel", id = "77", sig = "SIG";
  std::string certs = "-----BEGIN CERTIFICATE-----\n";

  std::string Bytes() const {
    std::string p = "a2am";
    Half(p, lowest);
    Half(p, highest);
    // Read low byte first, these eight bytes give the nonce 0x0807060504030201, so swapped halves
    // or bytes would show.
    p += std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    Half(p, mask);
    Half(p, alternative);
    for (const std::string* f : {&caps, &product, &id, &sig}) {
      // The four counted fields share one form, a 16-bit length and then the bytes. The
      // certificates follow without a length because they run to the end.
      Half(p, static_cast<std::uint16_t>(f->size()));
      p += *f;
    }
    return p + certs;
  }
};

std::string Message(std::uint32_t sequence, std::uint32_t type, const std::string& payload) {
  A2AHeader h;
  // The length counts the whole message, header included, which is what ReadA2AHeader compares
  // with the bytes it gets.
  h.length = static_cast<std::uint32_t>(kA2AHeaderSize + payload.size());
  h.magic = kA2AMagic;
  h.sequence = sequence;
  h.type = type;
  // WriteA2AHeader writes 32 bytes without a size check, so the string must have that size
  // beforehand.
  std::string bytes(kA2AHeaderSize, '\0');
  WriteA2AHeader(h, reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes + payload;
}

}  // namespace

TEST(A2AMessages, HandshakeRequestFieldsAndTheSignedBytes) {
  const Request req;
  const std::string bytes = req.Bytes();
  const A2AHandshakeRequest r = ReadA2AHandshakeRequest(bytes);
  // This is an assertion because the fields below mean little once the reader has stopped early.
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.lowestVersion, 1);
  EXPECT_EQ(r.highestVersion, 3);
  EXPECT_EQ(r.nonce, 0x0807060504030201ull);
  EXPECT_EQ(r.capabilityMask, 1);
  EXPECT_EQ(r.capabilities, req.caps);
  EXPECT_EQ(r.product, "Sarnel");
  EXPECT_EQ(r.clientId, "77");
  EXPECT_EQ(r.signature, "SIG");
  EXPECT_EQ(r.certificates, req.certs);
  // Everything before the signature length: 26 + c + p + i.
  EXPECT_EQ(r.signedLength, 26 + req.caps.size() + req.product.size() + req.id.size());
}

// Every length is checked against the bytes received, and a negative one is refused.
TEST(A2AMessages, HandshakeRequestLengthsAreBounded) {
  const Request req;
  const std::string good = req.Bytes();
  // Offsets of the four length fields. With the default request they are 20, 42, 50 and 54: each
  // is the one before plus two length bytes and that field's text.
  const std::size_t capLen = 20, productLen = 22 + req.caps.size();
  const std::size_t idLen = productLen + 2 + req.product.size();
  const std::size_t sigLen = idLen + 2 + req.id.size();
  // Overwrites one length in a copy and leaves the rest, so the error should name the field whose
  // length was changed.
  auto withHalf = [&](std::size_t at, std::uint16_t v) {
    std::string b = good;
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>(v >> 8);
    return b;
  };
  // 0x8000, 0xffff, 0xfffe and 0x9000 are negative as signed 16-bit numbers, while 0x7fff, 5000
  // and 4000 are positive but longer than the bytes left. The 21-byte cut is one short of the 22
  // that the reader needs before it touches the first length.
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"wrong magic", "a2aM" + good.substr(4), "A2AThread: handshake magic check failure"},
      {"cut in the fixed part", good.substr(0, 21), "A2AThread: invalid capability string"},
      {"negative capability length", withHalf(capLen, 0x8000),
       "A2AThread: invalid capability string"},
      {"capability past the end", withHalf(capLen, 0x7fff), "A2AThread: invalid capability string"},
      {"negative product length", withHalf(productLen, 0xffff), "A2AThread: invalid product id"},
      {"product past the end", withHalf(productLen, 5000), "A2AThread: invalid product id"},
      {"negative client id length", withHalf(idLen, 0xfffe), "A2AThread: invalid client id"},
      {"negative signature length", withHalf(sigLen, 0x9000),
       "A2AThread: invalid signature length"},
      {"signature past the end", withHalf(sigLen, 4000), "A2AThread: invalid signature length"},
      {"no certificate bytes", good.substr(0, good.size() - req.certs.size()),
       "A2AThread: invalid BIO length"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadA2AHandshakeRequest(c.bytes).error, c.error) << c.name;
}

// 0-0 with no alternative falls back to highest 1 and fails against the lowest of 2. In 2-2 with
// alternative 9 the alternative is ignored, because it counts only when the highest is zero.
TEST(A2AMessages, OnlyARangeHoldingVersionTwoIsAgreed) {
  struct Case {
    std::uint16_t lowest, highest, alternative, agreedLowest, agreedHighest;
    bool acceptable;
  } cases[] = {
      {1, 3, 0, 2, 2, true},  {0, 0, 0, 2, 1, false}, {1, 0, 2, 2, 2, true},  {1, 0, 5, 2, 2, true},
      {3, 5, 0, 3, 2, false}, {2, 2, 9, 2, 2, true},  {1, 1, 0, 2, 1, false},
  };
  for (const Case& c : cases) {
    A2AHandshakeRequest r;
    r.lowestVersion = c.lowest;
    r.highestVersion = c.highest;
    r.alternativeHighest = c.alternative;
    const A2AVersionRange v = NegotiateA2AVersions(r);
    EXPECT_EQ(v.lowest, c.agreedLowest) << c.lowest << "-" << c.highest << "/" << c.alternative;
    EXPECT_EQ(v.highest, c.agreedHighest) << c.lowest << "-" << c.highest;
    EXPECT_EQ(v.acceptable, c.acceptable) << c.lowest << "-" << c.highest;
  }
}

// Names come from between the first and second "!", so the "quarantine" after the second one in
// the fourth case does not count, and "quarantineX" is no match because names are compared whole.
TEST(A2AMessages, CapabilityNames) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
    bool quarantine, given;
  } cases[] = {
      {"x!Quarantine , Other", {"quarantine", "other"}, true, true},
      {"no separator quarantine", {}, false, true},
      {"", {}, false, false},
      {"a! quarantineX ,b!quarantine", {"quarantinex", "b"}, false, true},
      {"!\tQUARANTINE\t", {"quarantine"}, true, true},
  };
  for (const Case& c : cases) {
    const A2ACapabilities caps = ParseA2ACapabilities(c.text);
    EXPECT_EQ(caps.names, c.names) << c.text;
    EXPECT_EQ(caps.quarantineCapable, c.quarantine) << c.text;
    EXPECT_EQ(caps.given, c.given) << c.text;
  }
}

// A text with two of the words is refused, not settled by their order, and a text with none gives
// no mode.
TEST(A2AMessages, QuarantineModeNeedsExactlyOneWord) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> mode;
  } cases[] = {
      {"quarantine mode off", 0u},        {"Quarantine Mode ALL", 2u},
      {"quarantine mode Velkor", 1u},     {"quarantine mode all off", std::nullopt},
      {"quarantine mode ", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseQuarantineText(c.text), c.mode) << c.text;
}

// A received message is refused when it is shorter than a header and a block, when its
// length runs past the bytes, or when its magic or sequence number is wrong.
TEST(A2AMessages, ReceivedHeaderChecks) {
  // The size is spelled out because the text holds zero bytes: result 5, length 3, then "off", 11
  // bytes in all, which makes m 43 bytes long.
  const std::string answer = std::string("\x05\0\0\0\x03\0\0\0off", 11);
  const std::string m = Message(4, kA2APassthroughAnswered, answer);
  const auto h = ReadA2AHeader(m);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->length, m.size());
  EXPECT_EQ(h->type, kA2APassthroughAnswered);
  EXPECT_EQ(CheckA2AReceived(*h, 3), "");
  EXPECT_EQ(CheckA2AReceived(*h, 4), "A2AThread: SeqNum mismatch. rx= 4, expected= 5.");
  // One flipped bit is enough. The sequence number stays right, so the failure can come only from
  // the magic.
  A2AHeader bad = *h;
  bad.magic ^= 1;
  EXPECT_EQ(CheckA2AReceived(bad, 3), "A2AThread: tag mismatch on received msg from client");

  EXPECT_FALSE(ReadA2AHeader(m.substr(0, kA2AShortestMessage - 1)));
  EXPECT_FALSE(ReadA2AHeader(m.substr(0, m.size() - 1)));  // header says one byte more

  const auto a = ReadA2AAnswer(std::string_view(m).substr(kA2AHeaderSize));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->result, 5);
  EXPECT_EQ(a->text, "off");
  // The stated length of 3 now exceeds the two text bytes left; the next case states 0xffffffff
  // with none.
  EXPECT_FALSE(ReadA2AAnswer(answer.substr(0, answer.size() - 1)));
  EXPECT_FALSE(ReadA2AAnswer(std::string("\0\0\0\0\xff\xff\xff\xff", 8)));
}

TEST(A2AMessages, OnlyNoticesAndPassthroughAreSent) {
  // Each is a notice's first four bytes, low byte first. Kinds 0 and 6 lie just outside the
  // accepted 1 to 5.
  const std::string kind3("\x03\0\0\0", 4), kind6("\x06\0\0\0", 4), kind0(4, '\0');
  EXPECT_TRUE(IsA2ASendable(kA2AChangeNotice, kind3));
  EXPECT_TRUE(IsA2ASendable(kA2ASeedNotice, kind3));
  EXPECT_FALSE(IsA2ASendable(kA2AChangeNotice, kind6));
  EXPECT_FALSE(IsA2ASendable(kA2AChangeNotice, kind0));
  EXPECT_FALSE(IsA2ASendable(kA2AChangeNotice, "ab"));
  EXPECT_TRUE(IsA2ASendable(kA2APassthroughAnswered, "x"));
  EXPECT_TRUE(IsA2ASendable(kA2APassthroughUnanswered, "x"));
  // The payload is one that a notice would accept, so the refusal comes from the type alone.
  for (std::uint32_t t : {3u, 4u, 5u, 6u, 9u, 10u, 13u})
    EXPECT_FALSE(IsA2ASendable(t, kind3)) << t;
}

TEST(A2AMessages, HandshakeResponseLayout) {
  A2AVersionRange v{2, 2, true};
  std::string p;
  ASSERT_TRUE(AppendA2AHandshakeResponse(v, std::string(256, 'k'), "", "CHAIN", p));
  // Two versions and the key length take 6 bytes, the key 256, the signature length 2 and the
  // chain 5, 269 in all. The key length 256 is stored as the bytes 00 01.
  ASSERT_EQ(p.size(), 6 + 256 + 2 + 5u);
  EXPECT_EQ(p.substr(0, 6), std::string("\x02\0\x02\0\x00\x01", 6));
  EXPECT_EQ(p.substr(262, 2), std::string(2, '\0'));  // no private key: no signature
  EXPECT_EQ(p.substr(264), "CHAIN");
  std::string q;
  EXPECT_FALSE(
      AppendA2AHandshakeResponse(v, std::string(256, 'k'), std::string(32768, 's'), "", q));
  EXPECT_FALSE(AppendA2AHandshakeResponse(v, "", "", "", q));
  // Both refusals come before anything is appended, so a caller's payload string is unchanged.
  EXPECT_TRUE(q.empty());
}

}  // namespace orv::queries
