// Subnet, MAC address and wake-on-LAN adapter texts (net/http/ip_subnet.h).
//
// The input is the text, given to all three readers. Checks:
// - each fails only with the exceptions its header lists;
// - a subnet read keeps its invariants: the prefix within its family, the mask of that
//   prefix, no host bits in an IPv4 address; its text (address "/" prefix) reads back to it;
// - a MAC address has no bits above 48;
// - an adapter record with an unreadable subnet field holds 0.0.0.0/0, and its subnet keeps
//   the invariants of a subnet.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "foundation/base/numbers/numeral.h"
#include "fuzz/fuzz_support.h"
#include "net/http/ip_subnet.h"

using namespace orv::http;
using namespace orv::base;

namespace {

std::string Str(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

bool Documented(const std::exception& e) {
  return dynamic_cast<const NotAnIPSubnet*>(&e) ||
         dynamic_cast<const SubnetPrefixLengthTooLarge*>(&e) ||
         dynamic_cast<const NonCanonicalSubnetAddress*>(&e) ||
         dynamic_cast<const NotAMACAddress*>(&e) ||
         dynamic_cast<const NotAWakeOnLANAdapterInfo*>(&e) ||
         dynamic_cast<const NotAnIPAddress*>(&e) || dynamic_cast<const NotANumeral*>(&e) ||
         dynamic_cast<const NumeralTooLarge*>(&e);
}

void CheckSubnet(const std::string& input, const IPSubnetUnified& s) {
  const unsigned bits = s.address.isIPv6 ? 128 : 32;
  fuzz::Check(s.prefixLength <= bits, "subnet: prefix beyond its family", input);
  fuzz::Check(
      s.mask == s.address.createSubnetMask(s.prefixLength) && s.mask.isIPv6 == s.address.isIPv6,
      "subnet: the mask is not that of the prefix", input);
  if (!s.address.isIPv6)
    fuzz::Check(s.address.maskThisAddress(s.mask, true).isAnyAddress(),
                "subnet: an IPv4 subnet with host bits", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::Bytes(data, size);
  const ConstData text(data, size);
  try {
    const IPSubnetUnified s = TextToIPSubnet(text);
    CheckSubnet(input, s);
    const std::string written =
        Str(IPAddressToText(s.address, false, enumIPAddressToTextFormat::Compressed, 0, true)) +
        "/" + std::to_string(s.prefixLength);
    if (written.size() <= 60) {
      const IPSubnetUnified back = TextToIPSubnet(ConstData(written.data(), written.size()));
      fuzz::Check(back.address == s.address && back.prefixLength == s.prefixLength,
                  "subnet: a written subnet reads back otherwise", input, written);
    }
  } catch (const std::exception& e) {
    fuzz::Check(Documented(e), "subnet: raised what it does not document", input, fuzz::Outcome(e));
  }
  try {
    const MACAddress m = TextToMACAddress(text);
    fuzz::Check(m.value >> 48 == 0, "mac: bits above 48", input);
  } catch (const std::exception& e) {
    fuzz::Check(Documented(e), "mac: raised what it does not document", input, fuzz::Outcome(e));
  }
  try {
    const WakeOnLANAdapterInfo w = TextToWakeOnLANAdapterInfo(text);
    fuzz::Check(w.macAddress.value >> 48 == 0, "adapter: MAC bits above 48", input);
    CheckSubnet(input, w.subnet);
    if (!w.subnetValid)
      fuzz::Check(w.subnet.address == IPAddressUnified() && w.subnet.prefixLength == 0,
                  "adapter: an unreadable subnet is not 0.0.0.0/0", input);
  } catch (const std::exception& e) {
    fuzz::Check(Documented(e), "adapter: raised what it does not document", input,
                fuzz::Outcome(e));
  }
  return 0;
}
