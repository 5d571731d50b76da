/*
 * Checks both lookups against TableLookup, an in-memory name service that hands out heap-built
 * addrinfo lists, and once against the system's own resolver. Texts turns the addresses found into
 * strings so that a whole result, including its order, is compared in one step. The tests also
 * read the list of names the table was asked for, which shows what reached the name service and
 * whether it was reached at all.
 */
#include "exchange/relay/host_name_lookups.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace orv::http;
using namespace orv::base;

namespace orv::relay {

namespace {

// Answers from a table; every entry of a name is listed for each family asked, as a name
// service may do, together with an entry of a local socket family.
class TableLookup : public NameLookup {
 public:
  std::map<std::string, std::vector<std::string>> names;
  std::vector<std::string> asked;
  const char* canonical = nullptr;

  // The name is recorded before the table is searched, so failed lookups show up in asked too. The
  // list handed back has to go to Free.
  int Lookup(const char* host, const char*, const addrinfo* hints, addrinfo** result) override {
    asked.push_back(host);
    auto found = names.find(host);
    if (found == names.end())
      return EAI_NONAME;
    addrinfo* head = nullptr;
    // tail points at the link to fill next, so entries are appended in table order and the first
    // one needs no special case.
    addrinfo** tail = &head;
    auto add = [&](int family, const std::string& text) {
      auto* ai = new addrinfo{};
      auto* storage = new sockaddr_storage{};
      ai->ai_family = family;
      ai->ai_addr = reinterpret_cast<sockaddr*>(storage);
      ai->ai_addrlen = sizeof(sockaddr_storage);
      storage->ss_family = static_cast<sa_family_t>(family);
      if (family == AF_INET) {
        inet_pton(AF_INET, text.c_str(), &reinterpret_cast<sockaddr_in*>(storage)->sin_addr);
        ai->ai_addrlen = sizeof(sockaddr_in);
      } else if (family == AF_INET6) {
        inet_pton(AF_INET6, text.c_str(), &reinterpret_cast<sockaddr_in6*>(storage)->sin6_addr);
        ai->ai_addrlen = sizeof(sockaddr_in6);
      }
      // As with getaddrinfo, only the first entry of the list carries the canonical name.
      if (canonical != nullptr && head == nullptr)
        ai->ai_canonname = strdup(canonical);
      *tail = ai;
      tail = &ai->ai_next;
    };
    for (const std::string& text : found->second) {
      int family = text.find(':') != std::string::npos ? AF_INET6 : AF_INET;
      if (hints->ai_family == AF_UNSPEC || hints->ai_family == family)
        add(family, text);
    }
    // Added whatever family was asked for, so a result that fails to filter by family would
    // contain an extra address.
    add(AF_UNIX, "");
    *result = head;
    return 0;
  }
  // Mirrors the allocations in Lookup: the address is deleted as the sockaddr_storage it was
  // created as, and the strdup'd name goes to free. The next link is read before its entry is
  // deleted.
  void Free(addrinfo* result) override {
    while (result != nullptr) {
      addrinfo* next = result->ai_next;
      delete reinterpret_cast<sockaddr_storage*>(result->ai_addr);
      std::free(result->ai_canonname);
      delete result;
      result = next;
    }
  }
};

std::vector<std::string> Texts(const std::vector<IPAddressUnified>& addresses) {
  std::vector<std::string> out;
  for (const IPAddressUnified& a : addresses) {
    auto t = IPAddressToText(a, false, enumIPAddressToTextFormat::Compressed);
    ConstData d = t;
    out.emplace_back(reinterpret_cast<const char*>(d.Start()), d.Length());
  }
  return out;
}

UStringRef<UTF8> Ref(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

TEST(NameToIPAddresses, OneTrailingDotFamiliesInModeOrderOtherFamiliesLeftOut) {
  using M = ResolveHostAddressesOrderingMode;
  struct Case {
    std::string name;
    M mode;
    std::vector<std::string> expected;
  } cases[] = {
      {"relay.example.", M::Ipv4ThenIpv6, {"192.0.2.7", "192.0.2.8", "2001:db8::1"}},
      {"relay.example", M::Ipv4ThenIpv6, {"192.0.2.7", "192.0.2.8", "2001:db8::1"}},
      {"relay.example", M::Ipv6ThenIpv4, {"2001:db8::1", "192.0.2.7", "192.0.2.8"}},
      {"relay.example", M::OnlyIpv4, {"192.0.2.7", "192.0.2.8"}},
      {"relay.example..", M::Ipv4ThenIpv6, {}},  // keeps one dot: another name
      {"unknown.example.", M::Ipv4ThenIpv6, {}},
  };
  for (const Case& c : cases) {
    TableLookup lookup;
    // The IPv6 address sits between the two IPv4 ones, so the expected lists prove both the
    // grouping by family and the kept order within a family.
    lookup.names["relay.example"] = {"192.0.2.7", "2001:db8::1", "192.0.2.8"};
    EXPECT_EQ(Texts(NameToIPAddresses(Ref(c.name), c.mode, lookup)), c.expected) << c.name;
    // The resolver may ask once per family, so each recorded name is checked. "relay.example.."
    // must arrive as "relay.example.", which the table does not hold.
    for (const std::string& asked : lookup.asked)
      EXPECT_EQ(asked, c.name.substr(0, c.name.size() - (c.name.back() == '.' ? 1 : 0)));
  }
}

// Uses the default lookup argument, so the machine running the test must resolve localhost to an
// IPv4 loopback address.
TEST(NameToIPAddresses, ResolvesLoopbackThroughTheSystem) {
  auto found = NameToIPAddresses(U8("localhost."), ResolveHostAddressesOrderingMode::OnlyIpv4);
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(found.front().isLoopbackAddress());
}

void* NoBlock(std::size_t) {
  return nullptr;
}

TEST(GetDnsDomainName, StoresTheCanonicalNameOrNothing) {
  char host[1024] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  TableLookup lookup;
  // GetDnsDomainName reads the host name itself, so the table has to be keyed by the real name of
  // this machine.
  lookup.names[host] = {"192.0.2.7"};
  lookup.canonical = "agent.corp.example";
  char* result = nullptr;
  EXPECT_FALSE(GetDnsDomainName(nullptr, std::malloc, false, lookup));
  EXPECT_FALSE(GetDnsDomainName(&result, nullptr, false, lookup));
  EXPECT_TRUE(lookup.asked.empty());  // the name service was not asked
  // The lookup succeeds here and only the allocation fails, which must leave result untouched.
  EXPECT_FALSE(GetDnsDomainName(&result, NoBlock, false, lookup));
  EXPECT_EQ(result, nullptr);
  ASSERT_TRUE(GetDnsDomainName(&result, std::malloc, true, lookup));
  EXPECT_STREQ(result, "agent.corp.example");
  std::free(result);
  result = nullptr;
  TableLookup empty;
  EXPECT_FALSE(GetDnsDomainName(&result, std::malloc, false, empty));
  EXPECT_EQ(result, nullptr);
}

}  // namespace

}  // namespace orv::relay
