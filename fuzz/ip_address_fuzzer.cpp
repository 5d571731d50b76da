// IP address texts of both families (net/http/ip_address.h).
//
// The input is the text. Checks:
// - TextToIPAddress and TryTextToIPAddress agree: the one raises NotAnIPAddress (and only
//   that) exactly where the other gives an invalid value, and otherwise they give the same;
// - every text glibc's inet_pton reads, of either family, is read to the same bytes;
// - an address read is written in every format, with and without its zone, within 56
//   characters, and each text reads back to the same address, but for one that ends in
//   "::" followed by the zone, which is no address;
// - each byte form reads back what it wrote.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/http/ip_address.h"

using namespace orv::http;
using namespace orv::base;

namespace {

// Whether the address part of a written text (before the first "%", which no address text
// holds) ends in "::": the compressed text of a zoned address that ends in zero groups.
bool ZoneAfterAClosingMarker(const std::string& text) {
  const std::size_t percent = text.find('%');
  return percent != std::string::npos && percent >= 2 && text.compare(percent - 2, 2, "::") == 0;
}

std::string Str(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

std::string Dump(const IPAddressUnified& a) {
  std::string s = a.isIPv6 ? "6:" : "4:";
  s += Str(IPAddressToText(a, true, enumIPAddressToTextFormat::WithLeadingZeros));
  return s + "%" + Str(a.ZoneIndex());
}

void CheckWritten(const std::string& input, const IPAddressUnified& a) {
  using F = enumIPAddressToTextFormat;
  IPAddressUnified noZone = a;
  noZone.SetZoneIndex(ConstData());
  for (int f = -1; f <= 5; ++f) {
    for (bool zone : {false, true}) {
      const std::string text = Str(IPAddressToText(a, true, static_cast<F>(f), 0, zone));
      fuzz::Check(text.size() <= 56, "address: a text is too long", input, text);
      const IPAddressUnified back = TryTextToIPAddress(ConstData(text.data(), text.size()));
      if (ZoneAfterAClosingMarker(text)) {
        fuzz::Check(!back.valid, "address: a zone after a closing \"::\" reads", input, text);
        continue;
      }
      fuzz::Check(back.valid, "address: a written text does not read back", input, text);
      IPAddressUnified expected = zone ? a : noZone;
      // An IPv4 value in the IPv6 form reads back as the IPv6 address of its 16 bytes.
      expected.isIPv6 = true;
      fuzz::Check(back == expected, "address: a written text reads back otherwise", input,
                  text + " -> " + Dump(back));
    }
  }
  if (!a.isIPv6) {
    const std::string dotted = Str(IPAddressToText(a, false, F::Plain));
    fuzz::Check(TextToIPAddress(ConstData(dotted.data(), dotted.size())) == a,
                "address: a dotted quad reads back otherwise", input, dotted);
  }

  // The fixed forms read back as IPv4 exactly when the first twelve bytes are zero and
  // there is no zone.
  const bool front = IPAddressUnified::isSwatchOfBytesZero(a.bytes, 12);
  IPAddressUnified fixed = noZone;
  fixed.isIPv6 = !front;
  unsigned char area[32];
  IPAddressUnified back;
  IPAddressUnified::FixedSizeAddressOnlyStreamer::Write(a, Data(area, sizeof area));
  IPAddressUnified::FixedSizeAddressOnlyStreamer::Read(back, ConstData(area, 16));
  fuzz::Check(back == fixed, "address: the fixed form reads back otherwise", input, Dump(back));
  Buffer out(Data(area, sizeof area));
  IPAddressUnified::FixedSizeAddressAndZoneIndexStreamer::Write(a, out);
  ConstBuffer in(ConstData(area, 26));
  IPAddressUnified::FixedSizeAddressAndZoneIndexStreamer::Read(back, in);
  IPAddressUnified fixedZone = a;
  fixedZone.isIPv6 = !front || a.HasZoneIndex();
  fuzz::Check(back == fixedZone, "address: the fixed form with zone reads back otherwise", input,
              Dump(back));
  IPAddressUnified variable;
  variable.isIPv6 = a.isIPv6;
  IPAddressUnified::VariableSizedAddressOnlyStreamer::Write(a, Data(area, sizeof area));
  IPAddressUnified::VariableSizedAddressOnlyStreamer::Read(variable, ConstData(area, 16));
  fuzz::Check(variable == noZone, "address: the variable form reads back otherwise", input,
              Dump(variable));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::Bytes(data, size);
  const ConstData text(data, size);
  const IPAddressUnified tried = TryTextToIPAddress(text);
  bool raised = false;
  IPAddressUnified read;
  try {
    read = TextToIPAddress(text);
  } catch (const NotAnIPAddress&) {
    raised = true;
  } catch (const std::exception& e) {
    fuzz::Fail("address: the parser raised what it does not document", input, fuzz::Outcome(e));
  }
  const bool empty = size == 0 || data[0] == 0;
  fuzz::Check(raised == (!tried.valid || empty), "address: the two parsers disagree", input);
  if (!tried.valid) {
    fuzz::Check(tried == IPAddressUnified(), "address: a failed parse is not 0.0.0.0", input);
    fuzz::Check(!isThisAnIPAddress(text), "address: isThisAnIPAddress disagrees", input);
  }
  if (!raised)
    fuzz::Check(read == tried, "address: the two parsers read different values", input,
                Dump(read) + " / " + Dump(tried));

  if (std::memchr(data, 0, size) == nullptr) {
    unsigned char bytes[16];
    if (inet_pton(AF_INET, input.c_str(), bytes) == 1) {
      fuzz::Check(tried.valid && !tried.isIPv6 && std::memcmp(tried.bytes + 12, bytes, 4) == 0,
                  "address: inet_pton reads this IPv4 text otherwise", input, Dump(tried));
    } else if (inet_pton(AF_INET6, input.c_str(), bytes) == 1) {
      fuzz::Check(tried.valid && tried.isIPv6 && std::memcmp(tried.bytes, bytes, 16) == 0,
                  "address: inet_pton reads this IPv6 text otherwise", input, Dump(tried));
    }
  }
  if (tried.valid && !empty)
    CheckWritten(input, tried);
  return 0;
}
