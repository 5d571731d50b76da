#pragma once
// IPv4 and ICMP packets as the host selector sends and reads them: value types for the IPv4
// header and packet and for ICMP (and ICMPv6) messages with their echo and error bodies, each
// with a reader from a byte range and a writer into one, and the Internet checksum.
//
// Readers take the bytes still to be read and fill the target; they return the bytes after
// what they read. Writers take the free room and return the room after what they wrote. The
// byte-range members point into the data that was parsed: a parsed value is valid only as
// long as that data. A failed read leaves the fields read so far in the target.
//
// Byte layouts (big-endian): the IPv4 header of RFC 791 (version and header length, type of
// service, total length, identification, flags and fragment offset, TTL, protocol, header
// checksum, source, destination, options); an ICMP message is type, code, checksum and body;
// an echo body is identifier, sequence number and data; an error body is 4 skipped bytes and
// the invoking packet. An IPv6 header is never parsed here.
//
//   IP4Packet p;
//   ReadIP4PacketIgnoringLength(received, p);      // BadIP4Packet on a malformed header
//   ICMPMessage m;
//   ReadICMPMessage(p.payload, m);                 // BadICMPMessage when the sum is wrong
//   ICMPEcho e;
//   ReadICMPEcho(m.body, e);
//
// Values only: no shared state, any thread.

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "net/http/ip_address.h"

namespace orv::relay {

class BadIP4Packet : public base::DebuggableException {};
class IP4PacketTooLong : public base::DebuggableException {};
class BadICMPMessage : public base::DebuggableException {};
class ICMPMessageTooLong : public base::DebuggableException {};
class ICMPEchoTooShort : public base::DebuggableException {};
class ICMPEchoTooLong : public base::DebuggableException {};
class ICMPErrorTooShort : public base::DebuggableException {};

// The message types in use.
namespace ICMPType {
inline constexpr std::uint8_t kEchoReply = 0;
inline constexpr std::uint8_t kDestinationUnreachable = 3;
inline constexpr std::uint8_t kEchoRequest = 8;
inline constexpr std::uint8_t kTimeExceeded = 11;
inline constexpr std::uint8_t kV6DestinationUnreachable = 1;
inline constexpr std::uint8_t kV6TimeExceeded = 3;
inline constexpr std::uint8_t kV6EchoRequest = 128;
inline constexpr std::uint8_t kV6EchoReply = 129;
}  // namespace ICMPType

inline constexpr std::uint8_t kProtocolICMP = 1;

// RFC 1071: big-endian 16-bit words (a last odd byte as a high byte) summed, folded twice,
// complemented. Data holding a correct checksum sums to 0.
std::uint16_t IP4Checksum(base::ConstData data);

struct IP4Header {
  std::uint8_t typeOfService = 0;
  std::uint16_t totalLength = 0;
  std::uint16_t identification = 0;
  bool dontFragment = false;
  bool moreFragments = false;
  std::uint16_t fragmentOffset = 0;  // 13 bits
  std::uint8_t ttl = 0;
  std::uint8_t protocol = 0;
  http::IPAddressUnified source;
  http::IPAddressUnified destination;
  base::ConstData options;

  // Zero bytes padding the options to a multiple of 4.
  std::uint32_t OptionPaddingSize() const;
  // 20 + options + padding.
  std::uint32_t HeaderSize() const;
};

struct IP4Packet {
  IP4Header header;
  base::ConstData payload;

  // Total length = HeaderSize() + payload length, kept to 16 bits.
  void SetTotalLength();
};

struct ICMPMessage {
  std::uint8_t type = 0;
  std::uint8_t code = 0;
  base::ConstData body;  // everything after the 4-byte message header
};

struct ICMPEcho {
  std::uint16_t identifier = 0;
  std::uint16_t sequenceNumber = 0;
  base::ConstData data;
};

struct ICMPError {
  base::ConstData data;  // the invoking packet
};

// Fewer than 20 bytes, version not 4, header length below 20 or beyond the data:
// BadIP4Packet. Returns the bytes after the header and its options.
base::ConstData ReadIP4Header(base::ConstData in, IP4Header& header);
// Strict: the header checksum must verify (BadIP4Packet) and the total length must lie within
// the data (IP4PacketTooLong). The payload ends at the total length; returns what follows.
base::ConstData ReadIP4Packet(base::ConstData in, IP4Packet& packet);
// Lenient: no checksum or length test; everything after the header is the payload.
base::ConstData ReadIP4PacketIgnoringLength(base::ConstData in, IP4Packet& packet);

// Room below HeaderSize(): IP4PacketTooLong. The checksum is computed and stored.
base::Data WriteIP4Header(const IP4Header& header, base::Data out);
// Room below the total length: IP4PacketTooLong. The header, then the payload.
base::Data WriteIP4Packet(const IP4Packet& packet, base::Data out);

// Strict: the checksum over all of the data must be 0, else BadICMPMessage (ICMP over IPv4).
base::ConstData ReadICMPMessage(base::ConstData in, ICMPMessage& message);
// Without the checksum test (ICMPv6, invoking packets). Fewer than 4 bytes: BadICMPMessage.
base::ConstData ReadICMPMessageIgnoringChecksum(base::ConstData in, ICMPMessage& message);
// Room below 4 + body: ICMPMessageTooLong. Type 8 gets its checksum computed; every other
// type keeps 0 (the system fills in ICMPv6 checksums).
base::Data WriteICMPMessage(const ICMPMessage& message, base::Data out);

// Fewer than 4 bytes: ICMPEchoTooShort.
void ReadICMPEcho(base::ConstData in, ICMPEcho& echo);
// Room below 4 + data: ICMPEchoTooLong.
base::Data WriteICMPEcho(const ICMPEcho& echo, base::Data out);

// Fewer than 4 bytes: ICMPErrorTooShort.
void ReadICMPError(base::ConstData in, ICMPError& error);

}  // namespace orv::relay
