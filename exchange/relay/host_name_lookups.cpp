/*
 * Turns a host name into addresses, and this computer's own name into its canonical form, both by
 * way of a NameLookup. NameToIPAddresses drains a resolver one address family at a time into a
 * vector, while GetDnsDomainName makes one lookup and copies a single string out of the answer.
 * Both work on local data only, so neither depends on the other having run.
 */
#include "exchange/relay/host_name_lookups.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

using namespace orv::http;
using namespace orv::base;

namespace orv::relay {

std::vector<IPAddressUnified> NameToIPAddresses(const UStringRef<UTF8>& hostName,
                                                ResolveHostAddressesOrderingMode mode,
                                                NameLookup& lookup) {
  UStringRef<UTF8> name = hostName;
  // The size test must come first, because an empty name has no last unit to read.
  if (name.SizeInUnits() > 0 && name.begin()[name.SizeInUnits() - 1] == '.')
    name = UStringRef<UTF8>(name.begin(), name.begin() + name.SizeInUnits() - 1);
  // The port plays no part in the result.
  HostAddressResolver resolver(name, 1, mode, false, 0, IPPROTO_TCP, SOCK_STREAM, lookup);
  std::vector<IPAddressUnified> out;
  SocketIPAddressList* list = nullptr;
  while (resolver.GetAddressesForIPAddressFamily(list, true) != 0) {
    for (const SocketIPAddressNode* n = list->First(); n != nullptr; n = n->NextAddress()) {
      int family = n->Address()->sa_family;
      if (family == AF_INET || family == AF_INET6)
        out.push_back(IPAddressUnified(*n, false));
    }
  }
  return out;
}

bool GetDnsDomainName(char** result, void* (*allocate)(std::size_t), bool /*unused*/,
                      NameLookup& lookup) {
  if (result == nullptr || allocate == nullptr)
    return false;
  char host[1024];
  if (gethostname(host, sizeof host - 1) != 0)
    return false;
  // gethostname may cut a long name without ending it; the byte held back above ends it then.
  host[sizeof host - 1] = 0;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_flags = AI_CANONNAME;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  if (lookup.Lookup(host, nullptr, &hints, &found) != 0 || found == nullptr)
    return false;
  bool stored = false;
  if (found->ai_canonname != nullptr) {
    std::size_t n = std::strlen(found->ai_canonname);
    if (auto* block = static_cast<char*>(allocate(n + 1))) {
      std::memcpy(block, found->ai_canonname, n + 1);
      *result = block;
      stored = true;
    }
  }
  // Runs whether or not a copy was stored. The canonical name lives inside this list, so it must
  // be copied before this call.
  lookup.Free(found);
  return stored;
}

}  // namespace orv::relay
