// The IPv4 and ICMP codec: the Internet checksum, header and packet readers (strict and
// lenient) and the writers, read back by the readers and by the checksum.
#include "exchange/relay/icmp_packets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace orv::http;
using namespace orv::base;

namespace orv::relay {

namespace {

using Bytes = std::vector<unsigned char>;

ConstData View(const Bytes& b) {
  return ConstData(b.data(), b.size());
}

struct ChecksumCase {
  const char* name;
  Bytes data;
  std::uint16_t expected;
};

TEST(IcmpPackets, ChecksumCases) {
  const ChecksumCase cases[] = {
      // RFC 1071 section 3: the words 0001 f203 f4f5 f6f7 sum to ddf2; the checksum is its
      // complement.
      {"rfc1071_example", {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}, 0x220d},
      {"two_bytes", {0x00, 0x01}, 0xfffe},
      {"odd_byte_is_high", {0x01}, 0xfeff},
      {"empty", {}, 0xffff},
      // Carries fold back in: ffff + 0001 = 1 0000 -> 0001.
      {"carry", {0xff, 0xff, 0x00, 0x01}, 0xfffe},
      {"rfc1071_with_sum", {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7, 0x22, 0x0d}, 0},
  };
  for (const ChecksumCase& c : cases)
    EXPECT_EQ(IP4Checksum(View(c.data)), c.expected) << c.name;
  // Many words that each carry: the running fold keeps a long message exact.
  const Bytes big(200000, 0xff);
  EXPECT_EQ(IP4Checksum(View(big)), 0);
}

// A 20-byte header of a 28-byte ICMP packet from 192.0.2.1 to 198.51.100.7, TTL 64.
Bytes Header(unsigned char versionAndLength = 0x45, std::uint16_t total = 28) {
  Bytes h = {versionAndLength,
             0x10,
             static_cast<unsigned char>(total >> 8),
             static_cast<unsigned char>(total),
             0x12,
             0x34,
             0x40,
             0x00,
             64,
             1,
             0,
             0,
             192,
             0,
             2,
             1,
             198,
             51,
             100,
             7};
  const std::uint16_t sum = IP4Checksum(View(h));
  h[10] = static_cast<unsigned char>(sum >> 8);
  h[11] = static_cast<unsigned char>(sum);
  return h;
}

TEST(IcmpPackets, HeaderReadsItsFields) {
  const Bytes h = Header();
  IP4Header header;
  const ConstData rest = ReadIP4Header(View(h), header);
  EXPECT_TRUE(rest.IsEmpty());
  EXPECT_EQ(header.typeOfService, 0x10);
  EXPECT_EQ(header.totalLength, 28);
  EXPECT_EQ(header.identification, 0x1234);
  EXPECT_TRUE(header.dontFragment);
  EXPECT_FALSE(header.moreFragments);
  EXPECT_EQ(header.ttl, 64);
  EXPECT_EQ(header.protocol, 1);
  EXPECT_EQ(header.source, IPAddressUnified(192, 0, 2, 1));
  EXPECT_EQ(header.destination, IPAddressUnified(198, 51, 100, 7));
  EXPECT_TRUE(header.options.IsEmpty());
  EXPECT_EQ(header.HeaderSize(), 20u);
}

TEST(IcmpPackets, MalformedHeadersAreRefused) {
  struct Case {
    const char* name;
    Bytes data;
  };
  Bytes shortOne = Header();
  shortOne.pop_back();
  const Case cases[] = {
      {"19_bytes", shortOne},
      {"version_6", Header(0x65)},
      {"length_6_in_20_bytes", Header(0x46)},
      {"length_4", Header(0x44)},
  };
  for (const Case& c : cases) {
    IP4Header header;
    EXPECT_THROW(ReadIP4Header(View(c.data), header), BadIP4Packet) << c.name;
  }
}

TEST(IcmpPackets, StrictAndLenientPacketReaders) {
  // A quoted datagram cut after 28 bytes whose total length says 32.
  Bytes cut = Header(0x45, 32);
  for (unsigned char b : {8, 0, 0xf7, 0xff, 0, 0, 0, 0})
    cut.push_back(b);
  IP4Packet packet;
  EXPECT_THROW(ReadIP4Packet(View(cut), packet), IP4PacketTooLong);
  IP4Packet lenient;
  ReadIP4PacketIgnoringLength(View(cut), lenient);
  EXPECT_EQ(lenient.payload.Length(), 8u);

  // The strict reader stops at the total length and hands back what follows.
  Bytes whole = Header(0x45, 24);
  for (unsigned char b : {1, 2, 3, 4, 9, 9})
    whole.push_back(b);
  IP4Packet strict;
  const ConstData after = ReadIP4Packet(View(whole), strict);
  EXPECT_EQ(MakeString(strict.payload), std::string("\x01\x02\x03\x04"));
  EXPECT_EQ(after.Length(), 2u);

  // A header checksum that does not verify.
  Bytes bad = Header(0x45, 20);
  bad[11] ^= 1;
  EXPECT_THROW(ReadIP4Packet(View(bad), strict), BadIP4Packet);
  EXPECT_NO_THROW(ReadIP4PacketIgnoringLength(View(bad), strict));
}

TEST(IcmpPackets, WrittenPacketReadsBack) {
  const unsigned char optionBytes[] = {7, 3, 4};  // padded to 4
  const unsigned char payload[] = {8, 0, 0, 0, 0xab, 0xcd};
  IP4Packet packet;
  packet.header.ttl = 3;
  packet.header.protocol = 1;
  packet.header.moreFragments = true;
  packet.header.fragmentOffset = 0x123;
  packet.header.source = IPAddressUnified(10, 0, 0, 1);
  packet.header.destination = IPAddressUnified(10, 0, 3, 2);
  packet.header.options = ConstData(optionBytes, sizeof optionBytes);
  packet.payload = ConstData(payload, sizeof payload);
  packet.SetTotalLength();
  EXPECT_EQ(packet.header.OptionPaddingSize(), 1u);
  EXPECT_EQ(packet.header.totalLength, 30);
  unsigned char area[64];
  const Data rest = WriteIP4Packet(packet, Data(area, sizeof area));
  EXPECT_EQ(rest.Length(), sizeof area - 30);
  IP4Packet back;
  ReadIP4Packet(ConstData(area, 30), back);
  EXPECT_EQ(back.header.ttl, 3);
  EXPECT_TRUE(back.header.moreFragments);
  EXPECT_EQ(back.header.fragmentOffset, 0x123);
  EXPECT_EQ(back.header.destination, IPAddressUnified(10, 0, 3, 2));
  EXPECT_EQ(back.header.options.Length(), 4u);
  EXPECT_EQ(MakeString(back.payload), MakeString(packet.payload));

  EXPECT_THROW(WriteIP4Packet(packet, Data(area, 29)), IP4PacketTooLong);
  EXPECT_THROW(WriteIP4Header(packet.header, Data(area, 23)), IP4PacketTooLong);
  // Options beyond what the 4-bit header length can say.
  const Bytes tooMany(44, 1);
  packet.header.options = View(tooMany);
  EXPECT_THROW(WriteIP4Header(packet.header, Data(area, sizeof area)), IP4PacketTooLong);
}

TEST(IcmpPackets, EchoRequestsOfBothFamilies) {
  struct Case {
    std::uint8_t type;
    unsigned payloadLength;
    std::uint64_t expectedLength;
    bool summed;
  };
  const Case cases[] = {{ICMPType::kEchoRequest, 4, 12, true},
                        {ICMPType::kV6EchoRequest, 16, 24, false}};
  for (const Case& c : cases) {
    const Bytes payload(c.payloadLength, 0x5a);
    unsigned char echoArea[32];
    const ICMPEcho echo{0xbeef, 5 * 256, View(payload)};
    const Data afterEcho = WriteICMPEcho(echo, Data(echoArea, sizeof echoArea));
    const ConstData body(echoArea, afterEcho.Start());
    unsigned char area[64];
    const ICMPMessage message{c.type, 0, body};
    const Data after = WriteICMPMessage(message, Data(area, sizeof area));
    const ConstData written(area, after.Start());
    EXPECT_EQ(written.Length(), c.expectedLength) << int(c.type);
    const bool hasSum = area[2] != 0 || area[3] != 0;
    EXPECT_EQ(hasSum, c.summed) << int(c.type);
    ICMPMessage back;
    if (c.summed)
      ReadICMPMessage(written, back);
    else
      ReadICMPMessageIgnoringChecksum(written, back);
    ICMPEcho echoBack;
    ReadICMPEcho(back.body, echoBack);
    EXPECT_EQ(back.type, c.type);
    EXPECT_EQ(echoBack.identifier, 0xbeef);
    EXPECT_EQ(echoBack.sequenceNumber, 5 * 256);
    EXPECT_EQ(echoBack.data.Length(), c.payloadLength);
    EXPECT_THROW(WriteICMPMessage(message, Data(area, c.expectedLength - 1)), ICMPMessageTooLong);
    EXPECT_THROW(WriteICMPEcho(echo, Data(echoArea, 3 + c.payloadLength)), ICMPEchoTooLong);
  }
}

TEST(IcmpPackets, MessageReadersAndShortBodies) {
  // An ICMPv6 time exceeded whose bytes do not sum to 0: only the lenient reader takes it.
  const Bytes v6 = {3, 0, 0x12, 0x34, 0, 0, 0, 0, 0x60};
  ICMPMessage m;
  EXPECT_THROW(ReadICMPMessage(View(v6), m), BadICMPMessage);
  ReadICMPMessageIgnoringChecksum(View(v6), m);
  EXPECT_EQ(m.type, 3);
  EXPECT_EQ(m.body.Length(), 5u);
  ICMPError error;
  ReadICMPError(m.body, error);
  EXPECT_EQ(error.data.Length(), 1u);

  const Bytes three = {0, 0, 0};
  EXPECT_THROW(ReadICMPMessageIgnoringChecksum(View(three), m), BadICMPMessage);
  ICMPEcho echo;
  EXPECT_THROW(ReadICMPEcho(View(three), echo), ICMPEchoTooShort);
  EXPECT_THROW(ReadICMPError(View(three), error), ICMPErrorTooShort);
  // The exceptions answer their class names.
  EXPECT_STREQ(BadICMPMessage().what(), "BadICMPMessage");
}

}  // namespace

}  // namespace orv::relay
