// The host of a URL made ready for the resolver (net/http/host_address_resolver.h).
//
// The input is the host text. Checks:
// - ResolvableUrlHost never raises; a text without "%" comes back unchanged;
// - a changed text is the input's IPv6 address, "%" and a zone that is not empty, with no
//   zero byte in it;
// - the resolver, given the result, asks for no name lookup when the input is an IPv6
//   literal with a zone, and raises nothing but its documented zone failures.
#include <netdb.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "foundation/base/numbers/numeral.h"
#include "fuzz/fuzz_support.h"
#include "net/http/host_address_resolver.h"

using namespace orv::http;
using namespace orv::base;

namespace {

// Names are never looked up here: a lookup is counted and fails.
class CountingLookup : public NameLookup {
 public:
  int Lookup(const char*, const char*, const addrinfo*, addrinfo**) override {
    ++asked;
    return EAI_NONAME;
  }
  void Free(addrinfo*) override {}
  int asked = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::Bytes(data, size);
  std::string out;
  try {
    out = ResolvableUrlHost(input);
  } catch (const std::exception& e) {
    fuzz::Fail("url host: ResolvableUrlHost raised", input, fuzz::Outcome(e));
  }
  const std::size_t percent = input.find('%');
  if (percent == std::string::npos) {
    fuzz::CheckEqual(out, input, "url host: a text without a zone changed");
    return 0;
  }
  if (out != input) {
    const std::size_t at = out.find('%');
    fuzz::Check(at == percent && out.compare(0, at, input, 0, percent) == 0,
                "url host: the address part changed", input, out);
    fuzz::Check(at + 1 < out.size(), "url host: an empty zone", input, out);
    fuzz::Check(out.find('\0') == std::string::npos, "url host: a zero byte in the zone", input,
                out);
  }
  if (out.find('\0') != std::string::npos)
    return 0;
  CountingLookup lookup;
  const auto* p = reinterpret_cast<const std::uint8_t*>(out.data());
  HostAddressResolver resolver(UStringRef<UTF8>(p, p + out.size()), 443,
                               ResolveHostAddressesOrderingMode::OnlyIpv6, false, 0, IPPROTO_TCP,
                               SOCK_STREAM, lookup);
  SocketIPAddressList* list = nullptr;
  try {
    while (resolver.GetAddressesForIPAddressFamily(list, true) != 0) {
    }
  } catch (const NotANumeral&) {
  } catch (const NumeralTooLarge&) {
  } catch (const std::exception& e) {
    fuzz::Fail("url host: the resolver raised what it does not document", input, fuzz::Outcome(e));
  }
  if (out != input)
    fuzz::Check(lookup.asked == 0, "url host: an address with a zone was looked up", input, out);
  return 0;
}
