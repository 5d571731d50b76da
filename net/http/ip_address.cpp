/*
 * Stores, compares, masks, serializes, prints and parses IPv4 and IPv6 addresses in one 16-byte
 * array in network byte order, with isIPv6 telling the family and a text zone beside it. An IPv4
 * address uses the last four bytes, and the twelve before them must stay zero because comparison
 * and the fixed-size form take in all sixteen. Most per-family work therefore starts at StartOf
 * and runs to byte 15. Text goes out through IPAddressToText and comes in through Parse, which
 * either throws or reports malformed text in the valid flag.
 */
#include "net/http/ip_address.h"

#include <array>
#include <cstring>

#include "foundation/base/numbers/ascii.h"

namespace orv::http {

using namespace orv::base;

namespace {

constexpr unsigned kIPv4Start = 12;  // an IPv4 address sits in the last four bytes

// The index of the first byte that belongs to the address: 0 for IPv6, 12 for IPv4.
unsigned StartOf(const IPAddressUnified& a) {
  return a.isIPv6 ? 0 : kIPv4Start;
}

}  // namespace

IPAddressUnified::IPAddressUnified(unsigned char a, unsigned char b, unsigned char c,
                                   unsigned char d) {
  bytes[12] = a;
  bytes[13] = b;
  bytes[14] = c;
  bytes[15] = d;
}

IPAddressUnified::IPAddressUnified(std::uint16_t g0, std::uint16_t g1, std::uint16_t g2,
                                   std::uint16_t g3, std::uint16_t g4, std::uint16_t g5,
                                   std::uint16_t g6, std::uint16_t g7) {
  isIPv6 = true;
  const std::uint16_t groups[8] = {g0, g1, g2, g3, g4, g5, g6, g7};
  // High byte first: the group 0x2001 is stored as 0x20, 0x01.
  for (unsigned i = 0; i < 8; ++i) {
    bytes[2 * i] = static_cast<unsigned char>(groups[i] >> 8);
    bytes[2 * i + 1] = static_cast<unsigned char>(groups[i]);
  }
}

// The socket structures already hold addresses in network byte order, so the bytes are copied as
// they are. A nonzero IPv6 scope number becomes decimal zone text, so scope 3 gives zone "3". A
// family other than these two yields an address that is not valid.
IPAddressUnified::IPAddressUnified(const UnifiedSockAddr& address) {
  if (address.generic.sa_family == AF_INET) {
    std::memcpy(bytes + kIPv4Start, &address.ipv4.sin_addr, 4);
  } else if (address.generic.sa_family == AF_INET6) {
    isIPv6 = true;
    std::memcpy(bytes, &address.ipv6.sin6_addr, 16);
    if (address.ipv6.sin6_scope_id != 0) {
      // A 32-bit number has at most 10 digits, so the zone always fits.
      SetZoneIndex(MakeAsciiDecimalNumeral(address.ipv6.sin6_scope_id, 1));
    }
  } else {
    valid = false;
  }
}

IPAddressUnified::IPAddressUnified(const OverlaidIpv4And6AddressBytes& from, ConstData zone) {
  isIPv6 = true;
  std::memcpy(bytes, from.bytes, 16);
  SetZoneIndex(zone);
  if (isSwatchOfBytesZero(bytes, 12) && !HasZoneIndex())
    isIPv6 = false;
}

// Here the source type settles the family, so ::1 stays IPv6, unlike in the constructor above.
IPAddressUnified::IPAddressUnified(const local_in_addr6& from, ConstData zone) {
  isIPv6 = true;
  std::memcpy(bytes, from.bytes, 16);
  SetZoneIndex(zone);
}

ConstData IPAddressUnified::ZoneIndex() const {
  // The bounded length lets a zone fill all kZoneCapacity bytes without a terminating zero.
  return ConstData(zoneIndex, strnlen(zoneIndex, kZoneCapacity));
}

void IPAddressUnified::SetZoneIndex(ConstData zone) {
  // Clearing first leaves nothing of a longer earlier zone behind; the fixed-size writer also
  // copies the padding out. A zone longer than kZoneCapacity is cut.
  std::memset(zoneIndex, 0, sizeof zoneIndex);
  zone.BoundedHead(kZoneCapacity) >> Data(zoneIndex, sizeof zoneIndex);
}

// The mapped form is ten zero bytes, two 0xff bytes and the IPv4 address: ::ffff:1.2.3.4.
bool IPAddressUnified::isIPv4Mapped() const {
  return isIPv6 && isSwatchOfBytesZero(bytes, 10) && bytes[10] == 0xff && bytes[11] == 0xff;
}

bool IPAddressUnified::unmapToIPV4() {
  if (!isIPv4Mapped())
    return false;
  isIPv6 = false;
  // An unmapped address must equal one built as IPv4, and operator== looks at these two bytes and
  // at the zone, so both are cleared.
  bytes[10] = bytes[11] = 0;
  SetZoneIndex(ConstData());
  return true;
}

// The inverse of unmapToIPV4. The IPv4 bytes already sit where the mapped form needs them, so only
// the prefix is written. False, with nothing changed, for an IPv6 or invalid address.
bool IPAddressUnified::mapIPV4IntoIPV6() {
  if (isIPv6 || !valid)
    return false;
  isIPv6 = true;
  std::memset(bytes, 0, 10);
  bytes[10] = bytes[11] = 0xff;
  SetZoneIndex(ConstData());
  return true;
}

bool IPAddressUnified::isLoopbackAddress() const {
  static const IPAddressUnified v4(127, 0, 0, 1);
  static const IPAddressUnified v6(0, 0, 0, 0, 0, 0, 0, 1);
  if (!isIPv6)
    return *this == v4;
  if (isIPv4Mapped())
    return std::memcmp(bytes + kIPv4Start, v4.bytes + kIPv4Start, 4) == 0;
  return *this == v6;
}

bool IPAddressUnified::isAnyAddress() const {
  return isSwatchOfBytesZero(bytes + StartOf(*this), isIPv6 ? 16 : 4);
}

bool IPAddressUnified::isSwatchOfBytesZero(const unsigned char* p, int n) {
  for (int i = 0; i < n; ++i) {
    if (p[i] != 0)
      return false;
  }
  return true;
}

namespace {
bool PrefersIPv6(ResolveHostAddressesOrderingMode mode) {
  return mode == ResolveHostAddressesOrderingMode::Ipv6ThenIpv4 ||
         mode == ResolveHostAddressesOrderingMode::OnlyIpv6;
}
}  // namespace

IPAddressUnified IPAddressUnified::LocalLoopbackPreferredFamily(
    ResolveHostAddressesOrderingMode mode) {
  if (PrefersIPv6(mode))
    return IPAddressUnified(0, 0, 0, 0, 0, 0, 0, 1);
  return IPAddressUnified(127, 0, 0, 1);
}

// The result points at a string literal, so it never expires. Brackets are added to the IPv6 form
// only, since its colons would otherwise run into a port.
ConstData IPAddressUnified::LocalLoopbackPreferredFamilyString(
    ResolveHostAddressesOrderingMode mode, bool bracketed) {
  if (PrefersIPv6(mode))
    return bracketed ? ConstData("[::1]") : ConstData("::1");
  return ConstData("127.0.0.1");
}

IPAddressUnified IPAddressUnified::createSubnetMask(unsigned prefix) const {
  // partial[r] has its r highest bits set, for r from 0 to 8.
  static const unsigned char partial[9] = {0x00, 0x80, 0xc0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe, 0xff};
  IPAddressUnified mask;
  mask.isIPv6 = isIPv6;
  unsigned i = StartOf(*this);
  unsigned r = prefix;
  // A prefix beyond the family's width is cut to it, so that the index below stays within the
  // array.
  if (r > (isIPv6 ? 128u : 32u))
    r = isIPv6 ? 128u : 32u;
  // The loop stops at 8 rather than 0, leaving 1 to 8 bits for the table. IPv4 prefix 20 writes
  // 0xff twice, then partial[4] = 0xf0: 255.255.240.0. Prefix 32 stops with r = 8 at byte 15, so i
  // never reaches 16 with bits left to write.
  for (; r > 8 && i < 16; ++i, r -= 8)
    mask.bytes[i] = 0xff;
  if (r > 0)
    mask.bytes[i] = partial[r];
  return mask;
}

unsigned IPAddressUnified::prefixLengthOfMask() const {
  unsigned length = 0;
  for (unsigned i = StartOf(*this); i < 16; ++i) {
    if (bytes[i] == 0xff) {
      length += 8;
      continue;
    }
    for (unsigned bit = 0x80; bit != 0 && (bytes[i] & bit) != 0; bit >>= 1)
      ++length;
    break;
  }
  return length;
}

IPAddressUnified IPAddressUnified::maskThisAddress(const IPAddressUnified& mask,
                                                   bool invert) const {
  IPAddressUnified copy = *this;
  copy.valid = true;
  if (mask.isIPv6 != isIPv6)
    return copy;
  // All 16 bytes can be masked for IPv4 too: its unused leading bytes are zero and stay so
  // whatever the mask holds there.
  for (unsigned i = 0; i < 16; ++i) {
    const unsigned char m = invert ? static_cast<unsigned char>(~mask.bytes[i]) : mask.bytes[i];
    copy.bytes[i] &= m;
  }
  return copy;
}

IPAddressUnified IPAddressUnified::maskThisAddress(unsigned prefix, bool invert) const {
  return maskThisAddress(createSubnetMask(prefix), invert);
}

IPAddressUnified IPAddressUnified::createBroadcastAddress(const IPAddressUnified& mask,
                                                          unsigned char scope,
                                                          unsigned char last) const {
  IPAddressUnified result;
  // IPv6 has no broadcast, so a multicast address stands in for it and the mask is not used: scope
  // 2 and last 1 give ff02::1.
  if (isIPv6) {
    result.isIPv6 = true;
    result.bytes[0] = 0xff;
    result.bytes[1] = scope;
    result.bytes[15] = last;
    return result;
  }
  for (unsigned i = kIPv4Start; i < 16; ++i)
    result.bytes[i] = static_cast<unsigned char>(bytes[i] | ~mask.bytes[i]);
  return result;
}

std::uint32_t IPAddressUnified::BroadcastAddressCountOfThisMask() const {
  std::uint32_t count = 0;
  for (unsigned i = StartOf(*this); i < 16; ++i)
    count = (count << 8) | static_cast<unsigned char>(~bytes[i]);
  return count;
}

void IPAddressUnified::incrementAddress(unsigned char n) {
  unsigned carry = n;
  for (int i = 15; i >= static_cast<int>(StartOf(*this)) && carry != 0; --i) {
    const unsigned sum = bytes[i] + carry;
    bytes[i] = static_cast<unsigned char>(sum);
    carry = sum >> 8;
  }
}

// The valid flag takes no part, so callers that care must test it themselves.
bool IPAddressUnified::operator==(const IPAddressUnified& other) const {
  return isIPv6 == other.isIPv6 && std::memcmp(bytes, other.bytes, 16) == 0 &&
         ZoneIndex() == other.ZoneIndex();
}

bool IPAddressUnified::operator<(const IPAddressUnified& other) const {
  if (isIPv6 != other.isIPv6)
    return !isIPv6;
  const int byBytes = std::memcmp(bytes, other.bytes, 16);
  if (byBytes != 0)
    return byBytes < 0;
  return ZoneIndex() < other.ZoneIndex();
}

namespace {
// The pair to compare when exactly one side is mapped IPv6 and the other IPv4.
void Unmapped(const IPAddressUnified& a, const IPAddressUnified& b, IPAddressUnified& ua,
              IPAddressUnified& ub) {
  // Works on copies, so the compared addresses keep their form. Two addresses that are both IPv6,
  // mapped or not, are left as they are.
  ua = a;
  ub = b;
  if (a.isIPv4Mapped() && !b.isIPv6)
    ua.unmapToIPV4();
  else if (b.isIPv4Mapped() && !a.isIPv6)
    ub.unmapToIPV4();
}
}  // namespace

bool IPAddressUnified::mappedEQ(const IPAddressUnified& other) const {
  IPAddressUnified a, b;
  Unmapped(*this, other, a, b);
  return a == b;
}

bool IPAddressUnified::mappedLT(const IPAddressUnified& other) const {
  IPAddressUnified a, b;
  Unmapped(*this, other, a, b);
  return a < b;
}

// ---- Byte forms -------------------------------------------------------------------------

namespace {
// A view into the address itself, valid only while that address lives unchanged.
ConstData AddressBytes(const IPAddressUnified& a) {
  return ConstData(a.bytes + StartOf(a), a.isIPv6 ? 16u : 4u);
}

// Copies what there is of length bytes from in into to, zero-filling the rest; returns the
// rest of in.
ConstData ReadZeroFilled(ConstData in, unsigned char* to, unsigned length) {
  std::memset(to, 0, length);
  const ConstData head = in.BoundedHead(length);
  head >> Data(to, length);
  return ConstData(in.Start() + head.Length(), in.End());
}
}  // namespace

Data IPAddressUnified::VariableSizedAddressOnlyStreamer::Write(const IPAddressUnified& address,
                                                               Data out) {
  // The family is not written, so the reader has to know it by other means.
  return out << AddressBytes(address);
}

void IPAddressUnified::VariableSizedAddressOnlyStreamer::Write(const IPAddressUnified& address,
                                                               Buffer& out) {
  out << AddressBytes(address);
}

ConstData IPAddressUnified::VariableSizedAddressOnlyStreamer::Read(IPAddressUnified& address,
                                                                   ConstData in) {
  // The caller sets isIPv6 beforehand to say whether 4 or 16 bytes follow. It is saved across the
  // reset, which clears the old bytes and zone.
  const bool ipv6 = address.isIPv6;
  address = IPAddressUnified();
  address.isIPv6 = ipv6;
  return ReadZeroFilled(in, address.bytes + StartOf(address), ipv6 ? 16 : 4);
}

void IPAddressUnified::VariableSizedAddressOnlyStreamer::Read(IPAddressUnified& address,
                                                              ConstBuffer& in) {
  in.SetPosition(Read(address, in.Rest()).Start());
}

Data IPAddressUnified::FixedSizeAddressOnlyStreamer::Write(const IPAddressUnified& address,
                                                           Data out) {
  // The zone is left out; an IPv4 address goes out with its twelve leading zeros, by which Read
  // recognizes it.
  return out << ConstData(address.bytes, 16);
}

ConstData IPAddressUnified::FixedSizeAddressOnlyStreamer::Read(IPAddressUnified& address,
                                                               ConstData in) {
  OverlaidIpv4And6AddressBytes b;
  const ConstData rest = ReadZeroFilled(in, b.bytes, 16);
  address = IPAddressUnified(b, ConstData());
  return rest;
}

void IPAddressUnified::FixedSizeAddressAndZoneIndexStreamer::Write(const IPAddressUnified& address,
                                                                   Buffer& out) {
  out << ConstData(address.bytes, 16);
  // The zone takes its full capacity, zero-padded, so that each record has the same length.
  out << ConstData(address.zoneIndex, kZoneCapacity);
}

void IPAddressUnified::FixedSizeAddressAndZoneIndexStreamer::Read(IPAddressUnified& address,
                                                                  ConstBuffer& in) {
  unsigned char record[kLength];
  // Reading through a local record lets truncated input end in zeros, which give a shorter zone or
  // none.
  in.SetPosition(ReadZeroFilled(in.Rest(), record, kLength).Start());
  OverlaidIpv4And6AddressBytes b;
  std::memcpy(b.bytes, record, 16);
  const unsigned char* zone = record + 16;
  address = IPAddressUnified(
      b, ConstData(zone, strnlen(reinterpret_cast<const char*>(zone), kZoneCapacity)));
}

// ---- Text output -----------------------------------------------------------------------

namespace {

// Collects the text in a fixed buffer. Put does not check for room, so what is written must stay
// within 64 characters; eight full groups with separators take 39.
class TextOut {
 public:
  void Put(char c) { text_[length_++] = c; }
  void Decimal(unsigned v) {
    if (v >= 100)
      Put(static_cast<char>('0' + v / 100));
    // Tests v rather than the digit, so the inner zero of 105 is still written. Values must be
    // below 1000.
    if (v >= 10)
      Put(static_cast<char>('0' + v / 10 % 10));
    Put(static_cast<char>('0' + v % 10));
  }
  // Writes up to four hexadecimal digits: 0x00a0 gives "a0", or "00a0" with leading zeros. The
  // last digit is written even when zero, so a zero group gives "0".
  void Group(unsigned v, bool leadingZeros) {
    bool started = leadingZeros;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (v >> shift) & 0xf;
      if (digit != 0 || started || shift == 0) {
        Put(static_cast<char>(Ascii::HexDigit(digit)));
        started = true;
      }
    }
  }
  void Quad(const unsigned char* b, char separator) {
    for (unsigned i = 0; i < 4; ++i) {
      if (i > 0)
        Put(separator);
      Decimal(b[i]);
    }
  }
  // Points into this object and is valid no longer than it.
  ConstData Text() const { return ConstData(text_, length_); }

 private:
  char text_[64];
  unsigned length_ = 0;
};

}  // namespace

USAsciiStringOfCapacity<60> IPAddressToText(const IPAddressUnified& address, bool ipv6Form,
                                            enumIPAddressToTextFormat format, char separator,
                                            bool withZone, char zoneSeparator) {
  TextOut out;
  if (!address.isIPv6 && !ipv6Form) {
    out.Quad(address.bytes + kIPv4Start, separator != 0 ? separator : '.');
    return out.Text();
  }
  using F = enumIPAddressToTextFormat;
  // A format outside the enumeration's range is treated as Plain.
  if (format < F::WithLeadingZeros || format > F::Plain)
    format = F::Plain;
  if (separator == 0)
    separator = ':';
  // Shortening and the dotted ending exist only in colon notation; with another separator such a
  // format writes all eight groups.
  const bool colon = separator == ':';
  const bool embedded = colon && (format == F::WithIPv4 || format == F::CompressedWithIPv4);
  const bool compressed = colon && (format == F::Compressed || format == F::CompressedWithIPv4);
  const bool leadingZeros = format == F::WithLeadingZeros;
  const int groupCount = embedded ? 6 : 8;
  unsigned groups[8];
  for (unsigned i = 0; i < 8; ++i)
    groups[i] = static_cast<unsigned>(address.bytes[2 * i]) << 8 | address.bytes[2 * i + 1];

  // Finds the longest run of zero groups. With an embedded IPv4 ending only the first six groups
  // are searched, as the last two are printed as a quad. A run of one group counts too.
  int runStart = -1, runLength = 0;
  if (compressed) {
    for (int i = 0; i < groupCount;) {
      if (groups[i] != 0) {
        ++i;
        continue;
      }
      int j = i;
      while (j < groupCount && groups[j] == 0)
        ++j;
      if (j - i > runLength) {  // of equal runs the first wins
        runStart = i;
        runLength = j - i;
      }
      i = j;
    }
  }
  for (int i = 0; i < groupCount; ++i) {
    // One separator is written for the run and the next group adds its own, which makes the "::".
    // For 2001:db8:0:0:0:0:0:1 the run starts at 2, writes ":" and moves i to 6; group 7 then
    // writes ":1", giving 2001:db8::1. A run that reaches the end has no next group, so the second
    // separator is written here, unless the quad brings it.
    if (i == runStart) {
      out.Put(separator);
      if (runStart + runLength == groupCount && !embedded)
        out.Put(separator);
      i += runLength - 1;
      continue;
    }
    if (i > 0)
      out.Put(separator);
    out.Group(groups[i], leadingZeros);
  }
  if (embedded) {
    out.Put(separator);
    out.Quad(address.bytes + kIPv4Start, '.');
  }
  // Reached by the IPv6 form only; the dotted IPv4 form has returned before.
  if (withZone && address.HasZoneIndex()) {
    out.Put(zoneSeparator != 0 ? zoneSeparator : '%');
    for (unsigned char c : address.ZoneIndex())
      out.Put(static_cast<char>(c));
  }
  return out.Text();
}

// ---- Text parsing ----------------------------------------------------------------------

namespace {

// What bounds a piece of the text on either side; none stands for the beginning of the text.
enum class Mark { none, colon, dot, percent, end };

// The value of a hexadecimal digit, 16 for any other byte; 17 for the three marks.
constexpr unsigned kMarkClass = 17;
constexpr std::array<unsigned char, 256> kDigitClass = [] {
  std::array<unsigned char, 256> t{};
  for (unsigned c = 0; c < 256; ++c)
    t[c] = 16;
  for (unsigned c = '0'; c <= '9'; ++c)
    t[c] = static_cast<unsigned char>(c - '0');
  for (unsigned c = 'a'; c <= 'f'; ++c) {
    t[c] = static_cast<unsigned char>(c - 'a' + 10);
    // The upper-case letters lie 0x20 below the lower-case ones in ASCII.
    t[c - 0x20] = static_cast<unsigned char>(c - 'a' + 10);
  }
  t['.'] = t[':'] = t['%'] = kMarkClass;
  return t;
}();

// A group stands at the beginning or after a colon. At the beginning it needs a mark behind it, so
// "1234" alone is no address.
bool IsGroupMarks(Mark start, Mark end) {
  if (start == Mark::none)
    return end == Mark::colon || end == Mark::percent;
  return start == Mark::colon && (end == Mark::end || end == Mark::colon || end == Mark::percent);
}

bool IsOctetMarks(Mark start, Mark end) {
  if (start == Mark::none || start == Mark::colon)
    return end == Mark::dot;
  return start == Mark::dot && (end == Mark::dot || end == Mark::percent || end == Mark::end);
}

// The grammar of the header comment, read piece by piece: a piece is the run up to the next
// ".", ":" or "%" (its end mark); the end mark of one piece is the start mark of the next.
bool ParseAddress(ConstData text, IPAddressUnified& result) {
  const unsigned char* p = text.Start();
  const std::uint64_t length = text.Length();
  if (length == 2 && p[0] == ':' && p[1] == ':') {
    result.isIPv6 = true;
    return true;
  }
  constexpr int kMaxPieces = 20;
  unsigned groups[8];
  int g = 0;
  unsigned char octets[4];
  int o = 0;
  int marker = -1;  // the group index of the "::" marker
  bool markerInFirstPiece = false;
  ConstData zone;
  // A leading colon is not consumed here: the first piece is then empty, with a colon on both
  // sides.
  Mark start = p[0] == ':' ? Mark::colon : Mark::none;
  std::uint64_t at = 0;
  for (int piece = 0;; ++piece) {
    if (piece == kMaxPieces)
      return false;
    // Each piece is read as hexadecimal and decimal at once, because only its end mark tells
    // whether it is a group or an octet.
    unsigned hex = 0, decimal = 0, digits = 0;
    bool allDecimal = true;
    for (; at < length; ++at) {
      const unsigned v = kDigitClass[p[at]];
      if (v == kMarkClass)
        break;
      if (v > 15)
        return false;
      if (v > 9)
        allDecimal = false;
      // Each value stops growing once it is past its limit, so a long run of digits cannot
      // overflow and still fails the range check. Leading zeros are accepted, and "010" as an
      // octet is 10, not octal.
      hex = hex > 0xffff ? hex : hex * 16 + v;
      decimal = decimal > 255 ? decimal : decimal * 10 + v;
      ++digits;
    }
    Mark end = Mark::end;
    if (at < length) {
      end = p[at] == '.' ? Mark::dot : p[at] == ':' ? Mark::colon : Mark::percent;
      ++at;
    }
    if (IsGroupMarks(start, end)) {
      if (digits == 0) {
        // An empty piece is the "::" marker alone: "fe80::%2", a zone directly after a
        // closing "::", is no address.
        if (start != Mark::colon || end != Mark::colon)
          return false;
        if (marker >= 0) {
          if (!markerInFirstPiece || piece == 0)
            return false;
          // A text that begins with "::" has markers in its first two pieces. They are one
          // run: counting both as groups would refuse "::2:3:4:5:6:7:8", the compressed
          // text of 0:2:3:4:5:6:7:8.
          if (piece == 1)
            --g;
        }
        marker = g;
        markerInFirstPiece = piece == 0;
      } else if (hex > 0xffff) {
        return false;
      }
      // The "::" marker is stored as a zero group of its own, holding a place in groups.
      groups[g++] = hex;
    } else if (IsOctetMarks(start, end)) {
      if (digits == 0 || !allDecimal || decimal > 255)
        return false;
      octets[o++] = static_cast<unsigned char>(decimal);
    } else {
      return false;
    }
    if (end == Mark::percent) {
      // Everything after "%" is the zone, marks included, so reading ends here.
      zone = ConstData(p + at, p + length);
      at = length;
    }
    const bool textLeft = at < length;
    // Also guards the arrays: with eight groups or four octets stored, another piece is never
    // read.
    if ((g == 8 || o == 4) && textLeft)
      return false;
    // A quad takes the place of two groups, so at most six can come before it.
    if (g > 6 && o > 0)
      return false;
    if (!textLeft)
      break;
    start = end;
  }

  if (g == 0) {
    if (o != 4)
      return false;
    std::memcpy(result.bytes + kIPv4Start, octets, 4);
    return true;
  }
  if (o != 0 && o != 4)
    return false;
  const int groupSlots = o == 4 ? 6 : 8;
  unsigned full[8] = {};
  // With all slots filled, a marker stands for exactly one zero group: "1::3:4:5:6:7:8" has eight
  // entries and needs no spreading.
  if (g == groupSlots) {
    for (int i = 0; i < g; ++i)
      full[i] = groups[i];
  } else {
    if (marker < 0 || markerInFirstPiece || g > groupSlots)
      return false;
    for (int i = 0; i < marker; ++i)
      full[i] = groups[i];
    // The groups after the marker are moved to the end and the gap stays zero. "fe80::1:2" is
    // stored as fe80, 0, 1, 2 with marker 1, so after = 4 - 1 - 1 = 2 and the last two groups land
    // in slots 6 and 7.
    const int after = g - marker - 1;
    for (int i = 0; i < after; ++i)
      full[groupSlots - after + i] = groups[marker + 1 + i];
  }
  result.isIPv6 = true;
  for (int i = 0; i < groupSlots; ++i) {
    result.bytes[2 * i] = static_cast<unsigned char>(full[i] >> 8);
    result.bytes[2 * i + 1] = static_cast<unsigned char>(full[i]);
  }
  if (o == 4)
    std::memcpy(result.bytes + kIPv4Start, octets, 4);
  result.SetZoneIndex(zone);
  return true;
}

IPAddressUnified Parse(ConstData text, bool raise) {
  IPAddressUnified result;
  // ParseAddress reads the first byte unconditionally, so empty text must be caught before it.
  // Without raise, empty text gives a default-constructed address, whereas malformed text gives
  // one with valid set to false.
  if (text.IsEmpty() || text[0] == 0) {
    if (raise)
      throw NotAnIPAddress();
    return result;
  }
  if (!ParseAddress(text, result)) {
    if (raise)
      throw NotAnIPAddress();
    result = IPAddressUnified();
    result.valid = false;
  }
  return result;
}

// A view of the text's bytes, so the text must outlive the parse.
ConstData BytesOf(const UStringRef<UTF8>& text) {
  return ConstData(text.begin(), text.SizeInUnits());
}

}  // namespace

IPAddressUnified TextToIPAddress(ConstData text) {
  return Parse(text, true);
}
IPAddressUnified UTextToIPAddress(const UStringRef<UTF8>& text) {
  return Parse(BytesOf(text), true);
}
// Does not throw NotAnIPAddress; malformed text shows in the valid flag of the result.
IPAddressUnified TryTextToIPAddress(ConstData text) {
  return Parse(text, false);
}
IPAddressUnified TryUTextToIPAddress(const UStringRef<UTF8>& text) {
  return Parse(BytesOf(text), false);
}
bool isThisAnIPAddress(ConstData text) {
  return TryTextToIPAddress(text).valid;
}
bool isThisAnIPAddress(const UStringRef<UTF8>& text) {
  return isThisAnIPAddress(BytesOf(text));
}

}  // namespace orv::http
