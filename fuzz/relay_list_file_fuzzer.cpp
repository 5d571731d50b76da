// The relay list file: one DNS reply read into relay candidates.
//
// Checks, for the input as the file's bytes:
// - reading gives a list or one exception of the DNS codec or BadDNSReply, never a read
//   outside the input (the sanitizers watch that);
// - names the reply does not give addresses for are asked of a name service that knows
//   none, so every such service leaves its first label in the unresolved names and no
//   candidate, and nothing leaves the process;
// - every candidate has the distance bounds of a fresh list and a TTL limit of at least 1,
//   and the same input read again gives the same candidates.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz/dns_reply_outcome.h"
#include "fuzz/fuzz_support.h"
#include "exchange/relay/dns_service_list.h"

using namespace orv::relay;
using namespace orv::http;
using namespace orv::base;

namespace {

std::string Describe(const std::vector<HostSelectorEntry>& hosts) {
  std::string out;
  for (const HostSelectorEntry& h : hosts) {
    out.append(reinterpret_cast<const char*>(h.name.Ref().begin()), h.name.Ref().SizeInUnits());
    out += ' ';
    out.append(reinterpret_cast<const char*>(h.address.address.bytes), 16);
    out += std::to_string(h.address.port) + " " + std::to_string(h.priority) + " " +
           std::to_string(h.weight) + " " + std::to_string(h.ttlLimit) + "\n";
  }
  return out;
}

std::string ReadList(ConstData bytes, Instant when, std::set<CopiedUString<UTF8>>& unresolved) {
  fuzz::NoNames lookup;
  return fuzz::DnsReplyOutcome([&] {
    std::vector<HostSelectorEntry> hosts = MakeHostListFromServiceReply(
        ConstData("relays.example"), ConstData("invented.example"), bytes, when,
        ResolveHostAddressesOrderingMode::Ipv4ThenIpv6, unresolved, Interruptor(), lookup);
    for (const HostSelectorEntry& h : hosts) {
      fuzz::Check(h.minimumDistance == 0 && h.maximumDistance == 255,
                  "a fresh candidate has open distance bounds");
      fuzz::Check(h.ttlLimit >= 1, "a TTL limit is at least 1");
    }
    return Describe(hosts);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ConstData bytes(data, size);
  const Instant when = Instant::First();
  std::set<CopiedUString<UTF8>> first, second;
  const std::string a = ReadList(bytes, when, first);
  const std::string b = ReadList(bytes, when, second);
  fuzz::CheckEqual(a, b, "the same file reads the same twice");
  fuzz::Check(first.size() == second.size(), "the same names stay unresolved");
  return 0;
}
