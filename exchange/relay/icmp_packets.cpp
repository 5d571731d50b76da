#include "exchange/relay/icmp_packets.h"

using namespace orv::http;
using namespace orv::base;

namespace orv::relay {

namespace {

std::uint16_t Get16(const unsigned char* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void Put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v & 0xff);
}

IPAddressUnified IPv4At(const unsigned char* p) {
  return IPAddressUnified(p[0], p[1], p[2], p[3]);
}

void PutIPv4(unsigned char* p, const IPAddressUnified& a) {
  for (int i = 0; i < 4; ++i)
    p[i] = a.bytes[12 + i];
}

ConstData From(ConstData in, std::uint64_t offset) {
  return ConstData(in.Start() + offset, in.Start() + in.Length());
}

}  // namespace

std::uint16_t IP4Checksum(ConstData data) {
  std::uint32_t sum = 0;
  const std::uint64_t n = data.Length();
  std::uint64_t i = 0;
  for (; i + 1 < n; i += 2) {
    sum += Get16(data.Start() + i);
    // Fold as we go, so that no length can carry out of 32 bits.
    sum = (sum & 0xffff) + (sum >> 16);
  }
  if (i < n)
    sum += static_cast<std::uint32_t>(data[i]) << 8;
  sum = (sum & 0xffff) + (sum >> 16);
  sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xffff);
}

std::uint32_t IP4Header::OptionPaddingSize() const {
  return 3 - static_cast<std::uint32_t>((options.Length() + 3) % 4);
}

std::uint32_t IP4Header::HeaderSize() const {
  return 20 + static_cast<std::uint32_t>(options.Length()) + OptionPaddingSize();
}

void IP4Packet::SetTotalLength() {
  header.totalLength = static_cast<std::uint16_t>(header.HeaderSize() + payload.Length());
}

ConstData ReadIP4Header(ConstData in, IP4Header& header) {
  if (in.Length() < 20)
    throw BadIP4Packet();
  const unsigned char* p = in.Start();
  const unsigned version = p[0] >> 4;
  const std::uint64_t headerLength = static_cast<std::uint64_t>(p[0] & 0x0f) * 4;
  header.typeOfService = p[1];
  header.totalLength = Get16(p + 2);
  header.identification = Get16(p + 4);
  const std::uint16_t flags = Get16(p + 6);
  header.dontFragment = (flags & 0x4000) != 0;
  header.moreFragments = (flags & 0x2000) != 0;
  header.fragmentOffset = flags & 0x1fff;
  header.ttl = p[8];
  header.protocol = p[9];
  header.source = IPv4At(p + 12);
  header.destination = IPv4At(p + 16);
  if (version != 4 || headerLength < 20 || headerLength > in.Length())
    throw BadIP4Packet();
  header.options = ConstData(p + 20, p + headerLength);
  return From(in, headerLength);
}

ConstData ReadIP4Packet(ConstData in, IP4Packet& packet) {
  const ConstData rest = ReadIP4Header(in, packet.header);
  const std::uint64_t headerSize = in.Length() - rest.Length();
  if (IP4Checksum(in.BoundedHead(headerSize)) != 0)
    throw BadIP4Packet();
  const std::uint64_t total = packet.header.totalLength;
  if (total > in.Length())
    throw IP4PacketTooLong();
  // A total length inside the header leaves an empty payload.
  const std::uint64_t end = total > headerSize ? total : headerSize;
  packet.payload = ConstData(in.Start() + headerSize, in.Start() + end);
  return From(in, end);
}

ConstData ReadIP4PacketIgnoringLength(ConstData in, IP4Packet& packet) {
  packet.payload = ReadIP4Header(in, packet.header);
  return ConstData(in.Start() + in.Length(), in.Start() + in.Length());
}

Data WriteIP4Header(const IP4Header& header, Data out) {
  const std::uint32_t size = header.HeaderSize();
  if (out.Length() < size || size > 60)
    throw IP4PacketTooLong();
  unsigned char* p = out.Start();
  p[0] = static_cast<unsigned char>(0x40 | (size / 4));
  p[1] = header.typeOfService;
  Put16(p + 2, header.totalLength);
  Put16(p + 4, header.identification);
  Put16(p + 6, static_cast<std::uint16_t>((header.dontFragment ? 0x4000 : 0) |
                                          (header.moreFragments ? 0x2000 : 0) |
                                          (header.fragmentOffset & 0x1fff)));
  p[8] = header.ttl;
  p[9] = header.protocol;
  Put16(p + 10, 0);
  PutIPv4(p + 12, header.source);
  PutIPv4(p + 16, header.destination);
  std::uint32_t at = 20;
  for (unsigned char b : header.options)
    p[at++] = b;
  while (at < size)
    p[at++] = 0;
  Put16(p + 10, IP4Checksum(ConstData(p, size)));
  return Data(p + size, out.Start() + out.Length());
}

Data WriteIP4Packet(const IP4Packet& packet, Data out) {
  const std::uint64_t headerSize = packet.header.HeaderSize();
  if (out.Length() < packet.header.totalLength ||
      out.Length() < headerSize + packet.payload.Length())
    throw IP4PacketTooLong();
  Data rest = WriteIP4Header(packet.header, out);
  packet.payload >> rest;
  return Data(rest.Start() + packet.payload.Length(), rest.Start() + rest.Length());
}

ConstData ReadICMPMessage(ConstData in, ICMPMessage& message) {
  if (IP4Checksum(in) != 0)
    throw BadICMPMessage();
  return ReadICMPMessageIgnoringChecksum(in, message);
}

ConstData ReadICMPMessageIgnoringChecksum(ConstData in, ICMPMessage& message) {
  if (in.Length() < 4)
    throw BadICMPMessage();
  message.type = in[0];
  message.code = in[1];
  message.body = From(in, 4);
  return ConstData(in.Start() + in.Length(), in.Start() + in.Length());
}

Data WriteICMPMessage(const ICMPMessage& message, Data out) {
  const std::uint64_t size = 4 + message.body.Length();
  if (out.Length() < size)
    throw ICMPMessageTooLong();
  unsigned char* p = out.Start();
  p[0] = message.type;
  p[1] = message.code;
  Put16(p + 2, 0);
  message.body >> Data(p + 4, p + size);
  if (message.type == ICMPType::kEchoRequest)
    Put16(p + 2, IP4Checksum(ConstData(p, size)));
  return Data(p + size, out.Start() + out.Length());
}

void ReadICMPEcho(ConstData in, ICMPEcho& echo) {
  if (in.Length() < 4)
    throw ICMPEchoTooShort();
  echo.identifier = Get16(in.Start());
  echo.sequenceNumber = Get16(in.Start() + 2);
  echo.data = From(in, 4);
}

Data WriteICMPEcho(const ICMPEcho& echo, Data out) {
  const std::uint64_t size = 4 + echo.data.Length();
  if (out.Length() < size)
    throw ICMPEchoTooLong();
  unsigned char* p = out.Start();
  Put16(p, echo.identifier);
  Put16(p + 2, echo.sequenceNumber);
  echo.data >> Data(p + 4, p + size);
  return Data(p + size, out.Start() + out.Length());
}

void ReadICMPError(ConstData in, ICMPError& error) {
  if (in.Length() < 4)
    throw ICMPErrorTooShort();
  error.data = From(in, 4);
}

}  // namespace orv::relay
