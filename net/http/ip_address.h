#pragma once
// IPAddressUnified: the one value type for an IPv4 or IPv6 address in the agent, with its
// tests, masks, ordering, three byte forms and its text forms.
//
//   IPAddressUnified          an address of either family; an IPv6 address may carry a zone
//                             index (at most 10 characters)
//   IPAddressToText           the text of an address in one of five formats
//   TextToIPAddress ...       the text parser (one parser; the Try forms never raise)
//   UnifiedSockAddr           a socket address of either family
//
// The value is a plain record: `isIPv6`, `valid`, the 16 address bytes in network order
// (an IPv4 address in the last four, the first twelve zero) and the zone index text,
// zero-filled after the text. The zone is not guaranteed to end in a zero byte (ten
// characters fill it): read it with ZoneIndex(), write it with SetZoneIndex().
//
// The parser reads the IPv4 dotted quad (decimal only, leading zeros allowed, never octal)
// and the IPv6 forms of RFC 4291 with an optional "%" and zone. On top of those:
//   - a text beginning with a single ":" reads as if a zero group stood before it;
//   - one "." after the fourth octet, or one ":" after the last group, is ignored;
//   - a zone on an IPv4 text is dropped;
//   - the empty text is not an address for TextToIPAddress, but TryTextToIPAddress gives a
//     valid 0.0.0.0 for it (so isThisAnIPAddress("") is true; callers rely on that);
//   - brackets are not accepted;
//   - "::" may stand for a single group anywhere, the first included (::2:3:4:5:6:7:8);
//   - a zone directly after a closing "::" (fe80::%2, ::%2) makes no address. Every other
//     text IPAddressToText writes reads back to the same address; that one is the
//     compressed text of a zoned address ending in zero groups.
// The compressed formats write a single zero group as "::" too (1::2:3:4:5:6:7).
//
// Values only: no shared state, any thread.
//
// Example:
//   IPAddressUnified a = TextToIPAddress(ConstData("fe80::202:b3ff:fe1e:8329%4"));
//   USAsciiStringOfCapacity<60> text =
//       IPAddressToText(a, true, enumIPAddressToTextFormat::Compressed, 0, true, 0);
//   // text: "fe80::202:b3ff:fe1e:8329%4"; a.ZoneIndex(): "4"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/ustring.h"
#include "net/http/address_ordering.h"

namespace orv::http {

// Raised by the throwing parsers.
class NotAnIPAddress : public base::DebuggableException {};

// The text formats of IPAddressToText. Any other value behaves like Plain.
enum class enumIPAddressToTextFormat : int {
  WithLeadingZeros = 0,    // every group, four digits each
  WithIPv4 = 1,            // every group, last 32 bits as a dotted quad
  Compressed = 2,          // longest zero run as "::"
  CompressedWithIPv4 = 3,  // longest zero run as "::", last 32 bits as a dotted quad
  Plain = 4,               // every group, leading zeros dropped
};

// The 16 address bytes in network order.
struct OverlaidIpv4And6AddressBytes {
  unsigned char bytes[16];
};
struct local_in_addr6 {
  unsigned char bytes[16];
};

// A socket address of either family; `generic.sa_family` tells which member holds it.
union UnifiedSockAddr {
  sockaddr generic;
  sockaddr_in ipv4;
  sockaddr_in6 ipv6;
};

class SocketIPAddressNode;

class IPAddressUnified {
 public:
  static constexpr unsigned kZoneCapacity = 10;

  // IPv4 0.0.0.0, valid, no zone.
  IPAddressUnified() = default;
  // IPv4 a.b.c.d.
  IPAddressUnified(unsigned char a, unsigned char b, unsigned char c, unsigned char d);
  // IPv6 from eight groups, each written big-endian.
  IPAddressUnified(std::uint16_t g0, std::uint16_t g1, std::uint16_t g2, std::uint16_t g3,
                   std::uint16_t g4, std::uint16_t g5, std::uint16_t g6, std::uint16_t g7);
  // AF_INET: the IPv4 address; AF_INET6: the 16 bytes and, when the scope id is not 0, the
  // scope id in decimal as zone; any other family: `valid` false.
  explicit IPAddressUnified(const UnifiedSockAddr& address);
  // IPv6 with these bytes and zone (first 10 characters), but IPv4 when the first twelve
  // bytes are zero and the zone is empty.
  IPAddressUnified(const OverlaidIpv4And6AddressBytes& bytes, base::ConstData zone);
  // Always IPv6 with these bytes and zone.
  IPAddressUnified(const local_in_addr6& bytes, base::ConstData zone);
  // The node's socket address; with preferIPv4 a node made from an IPv4 address in its
  // IPv4-mapped form gives that IPv4 address.
  IPAddressUnified(const SocketIPAddressNode& node, bool preferIPv4);

  // The zone index text (at most 10 bytes, up to the first zero byte).
  base::ConstData ZoneIndex() const;
  // Stores the first 10 bytes of zone, zero-filled after them.
  void SetZoneIndex(base::ConstData zone);
  bool HasZoneIndex() const { return zoneIndex[0] != 0; }

  // IPv6 with bytes 0..9 zero and bytes 10, 11 0xff.
  bool isIPv4Mapped() const;
  // A mapped IPv6 value becomes its IPv4 address (zone cleared); true when it converted.
  // Does not look at `valid`.
  bool unmapToIPV4();
  // A valid IPv4 value becomes its mapped IPv6 form (zone cleared); true when it converted.
  bool mapIPV4IntoIPV6();
  // IPv4: exactly 127.0.0.1 (not the whole network). IPv6: ::1 (no zone), or mapped
  // 127.0.0.1.
  bool isLoopbackAddress() const;
  // All 4 (IPv4) or 16 (IPv6) bytes zero; the zone is not looked at.
  bool isAnyAddress() const;
  // True when the n bytes are all zero (true for n not above 0).
  static bool isSwatchOfBytesZero(const unsigned char* bytes, int n);

  // ::1 for the modes IPv6-first and IPv6-only, 127.0.0.1 otherwise.
  static IPAddressUnified LocalLoopbackPreferredFamily(ResolveHostAddressesOrderingMode mode);
  // "[::1]" (bracketed) or "::1" for those modes, "127.0.0.1" otherwise.
  static base::ConstData LocalLoopbackPreferredFamilyString(ResolveHostAddressesOrderingMode mode,
                                                            bool bracketed);

  // Masks and subnets. Every result has the family of this value, `valid` true and no zone
  // unless said otherwise.
  // The mask of the prefix length, clamped to 32 or 128.
  IPAddressUnified createSubnetMask(unsigned prefix) const;
  // The prefix length this mask stands for: whole 0xff bytes, then the leading one bits of
  // the first other byte. Bits after that are not checked.
  unsigned prefixLengthOfMask() const;
  // A copy (zone kept) ANDed with the mask (the network part) or its complement (invert:
  // the host part); a mask of the other family leaves the copy unchanged.
  IPAddressUnified maskThisAddress(const IPAddressUnified& mask, bool invert) const;
  IPAddressUnified maskThisAddress(unsigned prefix, bool invert) const;
  // IPv4: the address ORed with the complement of the mask. IPv6: the multicast address
  // ff<scope>::<last> (ff02::1 for 2 and 1).
  IPAddressUnified createBroadcastAddress(const IPAddressUnified& mask, unsigned char scope,
                                          unsigned char last) const;
  // The complement of this mask folded into 32 bits big-endian: 255 for 255.255.255.0.
  std::uint32_t BroadcastAddressCountOfThisMask() const;
  // Adds n to the address as a 4- or 16-byte big-endian number; wraps at the top.
  void incrementAddress(unsigned char n);

  // Family, 16 bytes and zone text; `valid` is not compared.
  bool operator==(const IPAddressUnified& other) const;
  bool operator!=(const IPAddressUnified& other) const { return !(*this == other); }
  // Every IPv4 before every IPv6; then the bytes; then the zone text.
  bool operator<(const IPAddressUnified& other) const;
  // As == and <, but a mapped IPv6 value against an IPv4 value compares as its IPv4 address.
  bool mappedEQ(const IPAddressUnified& other) const;
  bool mappedLT(const IPAddressUnified& other) const;

  // The byte forms. A writer copies only as many bytes as there is room for; a reader
  // short of bytes fills the missing ones with zero.
  //
  // The address bytes alone, 4 or 16 by family, no zone. The reader takes the length from
  // the family the target already has and leaves it without a zone.
  struct VariableSizedAddressOnlyStreamer {
    static base::Data Write(const IPAddressUnified& address, base::Data out);
    static void Write(const IPAddressUnified& address, base::Buffer& out);
    static base::ConstData Read(IPAddressUnified& address, base::ConstData in);
    static void Read(IPAddressUnified& address, base::ConstBuffer& in);
  };
  // The 16 bytes as held. Reads back as the OverlaidIpv4And6AddressBytes constructor does
  // (so ::1 reads back as IPv4 0.0.0.1).
  struct FixedSizeAddressOnlyStreamer {
    static constexpr unsigned kLength = 16;
    static base::Data Write(const IPAddressUnified& address, base::Data out);
    static base::ConstData Read(IPAddressUnified& address, base::ConstData in);
  };
  // The 16 bytes as held, then the 10 zone bytes; reads back as the fixed form above.
  struct FixedSizeAddressAndZoneIndexStreamer {
    static constexpr unsigned kLength = 26;
    static void Write(const IPAddressUnified& address, base::Buffer& out);
    static void Read(IPAddressUnified& address, base::ConstBuffer& in);
  };

  bool isIPv6 = false;
  bool valid = true;
  unsigned char bytes[16] = {};
  char zoneIndex[kZoneCapacity] = {};
};

// The text of an address, at most 56 characters. A separator or zone separator of 0 means
// the default ("." for IPv4, ":" for IPv6, "%" for the zone). An IPv4 address with ipv6Form
// false is its dotted quad alone; otherwise the 16 bytes are written as eight groups in the
// format; compression and the dotted tail apply only with the separator ":". The zone
// follows when withZone is set and there is one.
base::USAsciiStringOfCapacity<60> IPAddressToText(const IPAddressUnified& address, bool ipv6Form,
                                                  enumIPAddressToTextFormat format,
                                                  char separator = 0, bool withZone = false,
                                                  char zoneSeparator = 0);

// Raise NotAnIPAddress on text that is not an address.
IPAddressUnified TextToIPAddress(base::ConstData text);
IPAddressUnified UTextToIPAddress(const base::UStringRef<base::UTF8>& text);
// Never raise; a text that is not an address gives IPv4 0.0.0.0 with `valid` false.
IPAddressUnified TryTextToIPAddress(base::ConstData text);
IPAddressUnified TryUTextToIPAddress(const base::UStringRef<base::UTF8>& text);
// The `valid` flag of TryTextToIPAddress (so true for the empty text).
bool isThisAnIPAddress(base::ConstData text);
bool isThisAnIPAddress(const base::UStringRef<base::UTF8>& text);

}  // namespace orv::http
