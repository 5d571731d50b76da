#include "net/http/relay_candidate.h"

#include <algorithm>

namespace orv::http {

using namespace orv::base;

namespace {

constexpr std::uint64_t kAddressFormLength =
    IPAddressUnified::FixedSizeAddressAndZoneIndexStreamer::kLength;
constexpr std::uint64_t kMicrosecondsPerSecond = 1000000;

// The low 32 bits of the whole seconds since 1970, truncated toward zero.
constexpr std::uint32_t SecondsField(Instant t) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(
      t.Microseconds() / static_cast<std::int64_t>(kMicrosecondsPerSecond)));
}

// The field of the "none" time. Stored forms have always held this value for it, so reading
// it back as "none" also reads older records right.
constexpr std::uint32_t kNoTimeField = SecondsField(Instant::First());

std::uint32_t StoredTime(Instant t) {
  if (t == Instant::First())
    return kNoTimeField;
  const std::uint32_t field = SecondsField(t);
  // The one real second that would read back as "none" is kept as the second before it.
  return field == kNoTimeField ? field - 1 : field;
}

Instant TimeOfField(std::uint32_t field) {
  if (field == kNoTimeField)
    return Instant::First();
  return Instant(static_cast<std::int64_t>(field * kMicrosecondsPerSecond));
}

void WriteAddress(Buffer& out, const IPAddressUnified& address) {
  IPAddressUnified::FixedSizeAddressAndZoneIndexStreamer::Write(address, out);
}

// The address reader fills short input with zeros; a stored record must be whole.
void ReadAddress(ConstBuffer& in, IPAddressUnified& address) {
  if (in.RestLength() < kAddressFormLength)
    throw ConstDataTooSmall();
  IPAddressUnified read;
  IPAddressUnified::FixedSizeAddressAndZoneIndexStreamer::Read(read, in);
  address = read;
}

std::uint64_t NameLength(const HostInfo& host) {
  return host.name.SizeInUnits();
}

// The room each writer demands, without the 32-bit cut of FlattenedLength.
std::uint64_t Room(const HostInfo& host) {
  return NameLength(host) + 44;
}
std::uint64_t Room(const HostSelectorEntry& entry) {
  return Room(static_cast<const HostInfo&>(entry)) + 530;
}

void WriteHostInfo(Buffer& out, const HostInfo& host) {
  const std::uint64_t n = NameLength(host);
  out << BigEndian<4, std::uint32_t>(static_cast<std::uint32_t>(n));
  std::copy_n(host.name.Ref().begin(), n, out.Position());
  out.Advance(n);
  out << BigEndian<4, std::uint32_t>(StoredTime(host.time));
  WriteAddress(out, host.address.address);
  out << BigEndian<2, std::uint16_t>(host.address.port);
  out << BigEndian<2, std::uint16_t>(host.priority);
  out << BigEndian<2, std::uint16_t>(host.weight);
}

// Restores the cursor unless the read completed.
class CursorKeeper {
 public:
  explicit CursorKeeper(ConstBuffer& in) : in_(in), start_(in.Position()) {}
  ~CursorKeeper() {
    if (!done_)
      in_.SetPosition(start_);
  }
  void Done() { done_ = true; }

 private:
  ConstBuffer& in_;
  const unsigned char* start_;
  bool done_ = false;
};

void ReadHostInfo(ConstBuffer& in, HostInfo& target) {
  HostInfo host;
  std::uint32_t n = 0;
  in >> BigEndian<4, std::uint32_t>(n);
  if (in.RestLength() < n)
    throw ConstDataTooSmall();
  host.name = CopiedUString<UTF8>(UStringRef<UTF8>(in.Position(), in.Position() + n));
  in.Advance(n);
  std::uint32_t seconds = 0;
  in >> BigEndian<4, std::uint32_t>(seconds);
  host.time = TimeOfField(seconds);
  in >> host.address;
  in >> BigEndian<2, std::uint16_t>(host.priority);
  in >> BigEndian<2, std::uint16_t>(host.weight);
  host.ttlLimit = 255;
  target = std::move(host);
}

bool IsIPv4(const IPAddressUnified& a) {
  return !a.isIPv6;
}

}  // namespace

ConstArrayOf<IPAddressUnified> HostSelectorEntry::GatewayAddresses() const {
  const unsigned g = std::min<unsigned>(minimumDistance, kGatewayCount);
  return ConstArrayOf<IPAddressUnified>(gateways, gateways + g);
}

std::uint32_t FlattenedLength(const HostInfo& host) {
  return static_cast<std::uint32_t>(Room(host));
}

std::uint32_t FlattenedLength(const HostSelectorEntry& entry) {
  return static_cast<std::uint32_t>(Room(entry));
}

Buffer& operator<<(Buffer& out, const HostInfo& host) {
  if (NameLength(host) > UINT32_MAX || out.RoomLength() < Room(host))
    throw DataTooSmall();
  WriteHostInfo(out, host);
  return out;
}

Buffer& operator<<(Buffer& out, const HostSelectorEntry& entry) {
  if (NameLength(entry) > UINT32_MAX || out.RoomLength() < Room(entry))
    throw DataTooSmall();
  WriteHostInfo(out, entry);
  out << BigEndian<1, std::uint8_t>(entry.minimumDistance);
  out << BigEndian<1, std::uint8_t>(entry.maximumDistance);
  out << BigEndian<4, std::uint32_t>(entry.groupSize);
  out << BigEndian<4, std::uint32_t>(entry.groupWeight);
  const ConstArrayOf<IPAddressUnified> gateways = entry.GatewayAddresses();
  out << BigEndian<4, std::uint32_t>(static_cast<std::uint32_t>(gateways.Length()));
  for (const IPAddressUnified& g : gateways)
    WriteAddress(out, g);
  return out;
}

ConstBuffer& operator>>(ConstBuffer& in, HostInfo& host) {
  CursorKeeper keeper(in);
  ReadHostInfo(in, host);
  keeper.Done();
  return in;
}

ConstBuffer& operator>>(ConstBuffer& in, IPPortAddress& address) {
  CursorKeeper keeper(in);
  IPPortAddress read;
  ReadAddress(in, read.address);
  in >> BigEndian<2, std::uint16_t>(read.port);
  address = read;
  keeper.Done();
  return in;
}

ConstBuffer& operator>>(ConstBuffer& in, HostSelectorEntry& entry) {
  CursorKeeper keeper(in);
  entry = HostSelectorEntry();
  ReadHostInfo(in, entry);
  in >> BigEndian<1, std::uint8_t>(entry.minimumDistance);
  in >> BigEndian<1, std::uint8_t>(entry.maximumDistance);
  in >> BigEndian<4, std::uint32_t>(entry.groupSize);
  in >> BigEndian<4, std::uint32_t>(entry.groupWeight);
  std::uint32_t count = 0;
  in >> BigEndian<4, std::uint32_t>(count);
  // A count beyond what the rest can hold fails on the first missing address.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i < HostSelectorEntry::kGatewayCount) {
      ReadAddress(in, entry.gateways[i]);
    } else {
      IPAddressUnified dropped;
      ReadAddress(in, dropped);
    }
  }
  keeper.Done();
  return in;
}

void ClearDistanceInformation(std::vector<HostSelectorEntry>& entries) {
  for (HostSelectorEntry& e : entries) {
    e.minimumDistance = 0;
    e.maximumDistance = 255;
  }
}

void SetDistanceBySubnet(HostSelectorEntry& entry, const IPAddressUnified& gateway,
                         const IPAddressUnified& mask) {
  const IPAddressUnified& address = entry.address.address;
  if (!IsIPv4(address) || !IsIPv4(gateway) || !IsIPv4(mask))
    return;
  bool local = true;
  for (unsigned i = 12; i < 16; ++i)
    if (((address.bytes[i] ^ gateway.bytes[i]) & mask.bytes[i]) != 0)
      local = false;
  if (local) {
    if (entry.maximumDistance > 0) {
      entry.maximumDistance = 0;
      entry.minimumDistance = 0;
    }
  } else if (entry.minimumDistance < 1 && entry.maximumDistance > 1) {
    entry.minimumDistance = 1;
    entry.gateways[0] = gateway;
  }
}

void SetDistanceBySubnet(std::vector<HostSelectorEntry>& entries, const IPAddressUnified& gateway,
                         const IPAddressUnified& mask) {
  for (HostSelectorEntry& e : entries)
    SetDistanceBySubnet(e, gateway, mask);
}

void EraseAddresses(std::vector<HostSelectorEntry>& entries,
                    ConstArrayOf<IPAddressUnified> addresses) {
  std::erase_if(entries, [&addresses](const HostSelectorEntry& e) {
    return std::any_of(addresses.begin(), addresses.end(),
                       [&e](const IPAddressUnified& a) { return e.address.address == a; });
  });
}

}  // namespace orv::http
