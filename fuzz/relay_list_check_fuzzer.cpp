// The check a relay list file passes before relay selection takes it in place of the last
// good one.
//
// Checks, for the input as the file's bytes:
// - the check ends in acceptance or in one exception of the DNS codec or BadDNSReply, never
//   a read outside the input (the sanitizers watch that);
// - a list the check accepts reads into candidates for its service without a codec
//   exception, so an accepted list never leaves selection without candidates it has;
// - the check gives the same verdict twice.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz/dns_reply_outcome.h"
#include "fuzz/fuzz_support.h"
#include "exchange/relay/dns_service_list.h"
#include "exchange/relay/relay_host_lists.h"

using namespace orv::relay;
using namespace orv::http;
using namespace orv::base;

namespace {

template <class F>
std::string Verdict(F&& f) {
  return fuzz::DnsReplyOutcome([&] {
    f();
    return std::string("accepted");
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ConstData bytes(data, size);
  const std::string first = Verdict([&] { CheckRelayList(bytes); });
  fuzz::CheckEqual(first, Verdict([&] { CheckRelayList(bytes); }), "the same verdict twice");
  if (first != "accepted")
    return 0;
  fuzz::NoNames lookup;
  std::set<CopiedUString<UTF8>> unresolved;
  const std::string read = Verdict([&] {
    MakeHostListFromServiceReply(ConstData("relays.example"), ConstData("invented.example"), bytes,
                                 Instant::First(), ResolveHostAddressesOrderingMode::Ipv4ThenIpv6,
                                 unresolved, Interruptor(), lookup);
  });
  fuzz::CheckEqual(read, "accepted", "an accepted list reads");
  return 0;
}
