// Address texts as the relevance address types read them (inspectors/network/
// ip_address_values.h), and the CIDR text of what they read (inspectors/network/
// subnet_text.h).
//
// The input is the text; its first byte also picks a prefix length. Checks:
// - for each of the three types the raising and the never-raising reader agree: NoSuchObject
//   (and only that) exactly where the other answers false, the same value otherwise;
// - "ipv4 address" reads only IPv4 values, and each of them is read alike by the others;
//   "ipv6 address" and "ipv4or6 address" read the same texts to the same values;
// - every text form of a value read is at most 56 bytes (the dotted tail with six full
//   groups and a 10-byte zone), and each one within the 50 bytes the types read reads back
//   to the value (its zone only in the forms that write it), but for one that ends in "::"
//   followed by the zone, which is no address;
// - the CIDR text of the value with a netmask of its own family never raises and ends in
//   "/" and the prefix length.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "fuzz/fuzz_support.h"
#include "inspectors/network/ip_address_values.h"
#include "inspectors/network/subnet_text.h"
#include "relevance/engine/as_inspector_string.h"

using namespace orv::network;
using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// Whether the address part of a written text (before the first "%", which no address text
// holds) ends in "::": the compressed text of a zoned address that ends in zero groups.
bool ZoneAfterAClosingMarker(const std::string& text) {
  const std::size_t percent = text.find('%');
  return percent != std::string::npos && percent >= 2 && text.compare(percent - 2, 2, "::") == 0;
}

std::string Str(const inspector_string& s) {
  return std::string(s.Begin(), s.End());
}

std::string Dump(const ipv4or6_inspector_address& a) {
  return Str(AddressAsText(a, enumIPAddressToTextFormat::WithLeadingZeros, true)) +
         (a.address.isIPv6 ? " (6)" : " (4)");
}

template <class T>
bool Read(const std::string& input, const inspector_string& text, T& value) {
  const bool tried = TryAddressFromText(text, value);
  bool raised = false;
  try {
    const T read = AddressFromText<T>(text);
    if (tried)
      fuzz::Check(static_cast<bool>(read == value), "address: the two readers differ", input,
                  Dump(read) + " / " + Dump(value));
  } catch (const NoSuchObject&) {
    raised = true;
  }
  fuzz::Check(raised != tried, "address: the readers disagree on whether it is an address", input,
              tried ? "read" : "refused");
  return tried;
}

void CheckWritten(const std::string& input, const ipv4or6_inspector_address& a) {
  using F = enumIPAddressToTextFormat;
  ipv4or6_inspector_address bare = a;
  bare.address.SetZoneIndex(ConstData());
  for (F f : {F::WithLeadingZeros, F::WithIPv4, F::Compressed, F::CompressedWithIPv4, F::Plain}) {
    for (bool zone : {false, true}) {
      const inspector_string text = AddressAsText(a, f, zone);
      fuzz::Check(text.Bytes().Length() <= 56, "address: a text form is too long", input,
                  Str(text));
      if (text.Bytes().Length() > 50)
        continue;
      ipv4or6_inspector_address back;
      if (ZoneAfterAClosingMarker(Str(text))) {
        fuzz::Check(!TryAddressFromText(text, back), "address: a zone after a closing \"::\" reads",
                    input, Str(text));
        continue;
      }
      fuzz::Check(TryAddressFromText(text, back), "address: a text form is not read back", input,
                  Str(text));
      fuzz::Check(static_cast<bool>(back == (zone ? a : bare)),
                  "address: a text form reads back otherwise", input,
                  Str(text) + " / " + Dump(back));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  inspector_string text;
  try {
    text = AsInspectorString(ConstData(input.data(), input.data() + input.size()));
  } catch (const std::exception&) {
    return 0;  // not UTF-8: no relevance string holds it
  }
  ipv4_inspector_address v4;
  ipv6_inspector_address v6;
  ipv4or6_inspector_address either;
  const bool read4 = Read(input, text, v4);
  const bool read6 = Read(input, text, v6);
  const bool readEither = Read(input, text, either);
  fuzz::Check(read6 == readEither, "address: ipv6 and ipv4or6 read different texts", input);
  if (read6)
    fuzz::Check(static_cast<bool>(v6 == either), "address: ipv6 and ipv4or6 read otherwise", input,
                Dump(v6) + " / " + Dump(either));
  if (read4) {
    fuzz::Check(!v4.address.isIPv6, "address: an ipv4 address holds IPv6", input, Dump(v4));
    fuzz::Check(readEither && static_cast<bool>(v4 == either),
                "address: ipv4 and ipv4or6 read otherwise", input, Dump(v4));
  }
  if (!readEither)
    return 0;
  fuzz::Check(either.address.mappedEQ(either.address), "address: not equal to itself", input);
  CheckWritten(input, either);

  const unsigned prefix = size == 0 ? 0 : data[0] % (either.address.isIPv6 ? 129 : 33);
  const IPAddressUnified mask = either.address.createSubnetMask(prefix);
  for (bool masked : {false, true}) {
    const std::string cidr = Str(IPSubnetInspectorString(either.address, mask, masked));
    const std::string tail = "/" + std::to_string(prefix);
    fuzz::Check(cidr.size() > tail.size() &&
                    cidr.compare(cidr.size() - tail.size(), tail.size(), tail) == 0,
                "subnet: the text does not end in the prefix length", input, cidr);
  }
  return 0;
}
