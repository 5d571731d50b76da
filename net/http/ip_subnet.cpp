#include "net/http/ip_subnet.h"

#include "foundation/base/numbers/numeral.h"

namespace orv::http {

using namespace orv::base;

namespace {

ConstData BytesOf(const UStringRef<UTF8>& text) {
  return ConstData(text.begin(), text.SizeInUnits());
}

ConstData Between(ConstData text, std::uint64_t from, std::uint64_t to) {
  return ConstData(text.Start() + from, text.Start() + to);
}

// The offset of the first b at or after from, or notFound.
std::uint64_t Find(ConstData text, unsigned char b, std::uint64_t from) {
  const std::uint64_t at = Between(text, from, text.Length()).PositionOf(b);
  return at == ConstData::notFound ? at : from + at;
}

unsigned ReadOctet(ConstData text) {
  const unsigned v = ReadAsciiHexNumeral(text);
  if (v > 255)
    throw NotAMACAddress();
  return v;
}

}  // namespace

IPSubnetUnified::IPSubnetUnified() : mask(address.createSubnetMask(0)) {}

IPSubnetUnified::IPSubnetUnified(const IPAddressUnified& a, unsigned length)
    : address(a), mask(a.createSubnetMask(length)) {
  if (length > (a.isIPv6 ? 128u : 32u))
    throw SubnetPrefixLengthTooLarge();
  prefixLength = static_cast<std::uint8_t>(length);
  if (!a.isIPv6 && !a.maskThisAddress(mask, true).isAnyAddress())
    throw NonCanonicalSubnetAddress();
}

IPSubnetUnified TextToIPSubnet(ConstData text) {
  if (text.Length() > 60)
    throw NotAnIPSubnet();
  const std::uint64_t slash = text.PositionOf('/');
  if (slash == ConstData::notFound)
    throw NotAnIPSubnet();
  const IPAddressUnified address = TextToIPAddress(Between(text, 0, slash));
  const unsigned length = ReadAsciiDecimalNumeral(Between(text, slash + 1, text.Length()));
  return IPSubnetUnified(address, length);
}

IPSubnetUnified UTextToIPSubnet(const UStringRef<UTF8>& text) {
  return TextToIPSubnet(BytesOf(text));
}

MACAddress TextToMACAddress(ConstData text) {
  if (text.Length() > 17)
    throw NotAMACAddress();
  MACAddress mac;
  std::uint64_t at = 0;
  for (int octet = 0; octet < 5; ++octet) {
    const std::uint64_t dash = Find(text, '-', at);
    if (dash == ConstData::notFound)
      throw NotAMACAddress();
    mac.value = mac.value << 8 | ReadOctet(Between(text, at, dash));
    at = dash + 1;
  }
  mac.value = mac.value << 8 | ReadOctet(Between(text, at, text.Length()));
  return mac;
}

MACAddress UTextToMACAddress(const UStringRef<UTF8>& text) {
  return TextToMACAddress(BytesOf(text));
}

WakeOnLANAdapterInfo TextToWakeOnLANAdapterInfo(ConstData text) {
  constexpr std::uint64_t kMACLength = 17;
  const std::uint64_t length = text.Length();
  if (length < kMACLength + 1)
    throw NotAWakeOnLANAdapterInfo();
  const unsigned char form = text[kMACLength];
  const bool ipv4Form = form == '_' && length <= 54;
  const bool ipv6Form = form == '^' && length <= 74;
  if (!ipv4Form && !ipv6Form)
    throw NotAWakeOnLANAdapterInfo();

  WakeOnLANAdapterInfo info;
  info.macAddress = TextToMACAddress(Between(text, 0, kMACLength));
  const std::uint64_t subnetEnd = Find(text, '_', kMACLength + 1);
  if (subnetEnd == ConstData::notFound)
    throw NotAWakeOnLANAdapterInfo();
  try {
    info.subnet = TextToIPSubnet(Between(text, kMACLength + 1, subnetEnd));
    info.subnetValid = true;
  } catch (const DebuggableException&) {
    info.subnet = IPSubnetUnified();
    info.subnetValid = false;
  }
  std::uint64_t flagStart = subnetEnd + 1;
  if (ipv4Form) {
    const std::uint64_t addressEnd = Find(text, '_', flagStart);
    if (addressEnd == ConstData::notFound)
      throw NotAWakeOnLANAdapterInfo();
    info.address = TextToIPAddress(Between(text, flagStart, addressEnd));
    flagStart = addressEnd + 1;
  } else {
    // The field holds the adapter's own address with its prefix: the subnet is its network.
    info.address = info.subnet.address;
    info.subnet = IPSubnetUnified(info.address.maskThisAddress(info.subnet.prefixLength, false),
                                  info.subnet.prefixLength);
  }
  const ConstData flag = Between(text, flagStart, length);
  if (flag == ConstData("1"))
    info.forwardingEnabled = true;
  else if (!(flag == ConstData("0")))
    throw NotAWakeOnLANAdapterInfo();
  return info;
}

WakeOnLANAdapterInfo TextToWakeOnLANAdapterInfo(const UStringRef<UTF8>& text) {
  return TextToWakeOnLANAdapterInfo(BytesOf(text));
}

}  // namespace orv::http
