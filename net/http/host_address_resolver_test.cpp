/*
 * Checks how hosts become socket addresses, first against faked capabilities and a faked name
 * lookup, then with real sockets on loopback. Capabilities swaps the process-wide capability
 * record for a scope and TableLookup replaces getaddrinfo, so the table-driven cases do not depend
 * on the machine's network. Resolve drains a resolver family by family and Describe turns each
 * node into text, so expectations are plain strings that also expose wrong lengths and families.
 * The capability record is shared by all tests in the process, so a test that changes it has to
 * put it back. The loopback test at the end leaves the record alone and uses the system's own
 * lookup.
 */
#include "net/http/host_address_resolver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/base/numbers/numeral.h"
#include "net/http/socket_capabilities.h"
#include "testing/foundation/test_support.h"

namespace orv::http {

using namespace orv::base;

namespace {

using M = ResolveHostAddressesOrderingMode;

std::string Str(ConstData d) {
  return MakeString(d);
}

// Stands for a system with the given capabilities while it lives.
class Capabilities {
 public:
  // The false builds a record that has not been probed, merely as a placeholder: the real copy has
  // to wait until the lock is held, which is too late for the initializer list. IPv4 is set as
  // available whatever the arguments, and initializedProperly is set so that queries use these
  // values instead of probing the machine.
  Capabilities(bool ipv6, bool combined) : saved_(false) {
    AutoMutexAquisition hold(SocketCapabilitiesLock());
    saved_ = theOSSocketCapabilitiesSingleton;
    theOSSocketCapabilitiesSingleton.ipv4Available = true;
    theOSSocketCapabilitiesSingleton.ipv6Available = ipv6;
    theOSSocketCapabilitiesSingleton.combinedStack = combined;
    theOSSocketCapabilitiesSingleton.initializedProperly = true;
  }
  // Puts back the record found at construction, even if Set replaced it in between. Nested
  // instances therefore have to end in reverse order of creation, which block scopes give for
  // free.
  ~Capabilities() { Set(saved_); }

  // Stands for capabilities of the test's own.
  static void Set(const OSSocketCapabilities& capabilities) {
    AutoMutexAquisition hold(SocketCapabilitiesLock());
    theOSSocketCapabilitiesSingleton = capabilities;
  }

 private:
  OSSocketCapabilities saved_;
};

// A name lookup that answers from a table and records what it was asked.
class TableLookup : public NameLookup {
 public:
  struct Entry {
    // An AF_UNIX entry is returned for whichever family is asked, to put an entry into the result
    // that the resolver cannot use; its address text is not read.
    int family;
    const char* address;
  };
  std::map<std::string, std::vector<Entry>> names;
  // One line per Lookup call, recorded before the table is searched, so failed lookups show up
  // too. An empty list proves that a text was handled without a lookup.
  std::vector<std::string> asked;  // "host service family flags socktype protocol"

  // Keeps the contract of getaddrinfo: 0 and a linked list that the caller hands back to Free, or
  // an error code and nothing to free. Each entry is two allocations, the addrinfo and its socket
  // address.
  int Lookup(const char* host, const char* service, const addrinfo* hints,
             addrinfo** result) override {
    asked.push_back(std::string(host) + " " + service + " " + std::to_string(hints->ai_family) +
                    " " + std::to_string(hints->ai_flags) + " " +
                    std::to_string(hints->ai_socktype) + " " + std::to_string(hints->ai_protocol));
    auto found = names.find(host);
    if (found == names.end())
      return EAI_NONAME;
    addrinfo* head = nullptr;
    // Points at the pointer to fill next, first head and then the ai_next of the last entry, so
    // entries keep their table order and the first needs no special case.
    addrinfo** tail = &head;
    for (const Entry& e : found->second) {
      if (e.family != hints->ai_family && e.family != AF_UNIX)
        continue;
      auto* ai = new addrinfo{};
      auto* storage = new sockaddr_storage{};
      ai->ai_family = e.family;
      ai->ai_addr = reinterpret_cast<sockaddr*>(storage);
      if (e.family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(9);  // the resolver puts its own port in
        inet_pton(AF_INET, e.address, &v4->sin_addr);
        ai->ai_addrlen = sizeof(sockaddr_in);
      } else if (e.family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(storage);
        v6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, e.address, &v6->sin6_addr);
        ai->ai_addrlen = sizeof(sockaddr_in6);
      } else {
        storage->ss_family = AF_UNIX;
        ai->ai_addrlen = sizeof(sockaddr_storage);
      }
      *tail = ai;
      tail = &ai->ai_next;
    }
    *result = head;
    // A name that exists without an address of the asked family fails just like an unknown one.
    // "v6only.test" asked for AF_INET ends here with a null head, and the resolver goes on to
    // AF_INET6.
    return head != nullptr ? 0 : EAI_NONAME;
  }
  // The entries come from new, so freeaddrinfo must not get them. The next pointer is read before
  // its entry is deleted, and the address is deleted as the sockaddr_storage it was allocated as.
  void Free(addrinfo* result) override {
    while (result != nullptr) {
      addrinfo* next = result->ai_next;
      delete reinterpret_cast<sockaddr_storage*>(result->ai_addr);
      delete result;
      result = next;
    }
  }
};

// One node as "[family of the socket address] address port", with "mapped(v4 origin)" for a
// node made from IPv4 in the combined form.
std::string Describe(const SocketIPAddressNode& n) {
  std::string s = n.family == AF_INET ? "4 " : n.family == AF_INET6 ? "6 " : "? ";
  s += Str(IPAddressToText(IPAddressUnified(n, false), false, enumIPAddressToTextFormat::Compressed,
                           0, true));
  // Reading the port through sockaddr_in works for IPv6 nodes too, because sin_port and sin6_port
  // sit at the same offset, right after the family.
  s +=
      " " + std::to_string(ntohs(reinterpret_cast<const sockaddr_in*>(&n.socketAddress)->sin_port));
  if (n.mappedFromIPv4)
    s += " mapped(" +
         Str(IPAddressToText(IPAddressUnified(n, true), false,
                             enumIPAddressToTextFormat::Compressed)) +
         ")";
  // A socket call needs the length that goes with the family. A mismatch here, or in the family
  // check below, adds a BAD marker to the text, so each comparison with an expected string tests
  // these fields as well.
  const std::int32_t expectedLength =
      n.family == AF_INET ? std::int32_t(sizeof(sockaddr_in)) : std::int32_t(sizeof(sockaddr_in6));
  if (n.addressLength != expectedLength)
    s += " BAD LENGTH";
  if (n.Address()->sa_family != n.family)
    s += " BAD FAMILY";
  return s;
}

// Every family the resolver hands out, as "AF_INET: node, node" lines.
std::vector<std::string> Resolve(HostAddressResolver& r, bool fresh = true) {
  std::vector<std::string> lines;
  SocketIPAddressList* list = nullptr;
  // The call returns 0 when no family is left, which ends the loop. With fresh false the list
  // keeps growing, so a later line repeats the nodes of the earlier ones.
  while (int family = r.GetAddressesForIPAddressFamily(list, fresh)) {
    EXPECT_NE(list, nullptr);
    std::string line = family == AF_INET ? "AF_INET:" : family == AF_INET6 ? "AF_INET6:" : "?:";
    for (const SocketIPAddressNode* n = list->First(); n != nullptr; n = n->NextAddress())
      line += " [" + Describe(*n) + "]";
    lines.push_back(line);
    // At most two families can be handed out, so a fifth line means the resolver does not advance.
    // Stopping here turns an endless loop into a failed comparison.
    if (lines.size() > 4)
      break;
  }
  return lines;
}

using Lines = std::vector<std::string>;

TEST(SocketHelpers, ModeOfTheSettingText) {
  // Case does not matter, but the rest of the text has to match exactly: a leading space or a
  // trailing letter gives the default, Ipv4ThenIpv6. "OnlyIpv6" is expected to give that default
  // too, so the setting text does not reach the OnlyIpv6 mode.
  const struct {
    const char* text;
    M mode;
  } cases[] = {
      {"Ipv4ThenIpv6", M::Ipv4ThenIpv6}, {"Ipv6ThenIpv4", M::Ipv6ThenIpv4},
      {"ipv6thenipv4", M::Ipv6ThenIpv4}, {"IPV6THENIPV4", M::Ipv6ThenIpv4},
      {"OnlyIpv4", M::OnlyIpv4},         {"onlyIPv4", M::OnlyIpv4},
      {"OnlyIpv6", M::Ipv4ThenIpv6},     {"", M::Ipv4ThenIpv6},
      {" OnlyIpv4", M::Ipv4ThenIpv6},    {"OnlyIpv4x", M::Ipv4ThenIpv6},
  };
  for (const auto& c : cases) {
    const std::string t = c.text;
    EXPECT_EQ(SocketHelpers::GetEnumResolveHostAddressesOrderingModeFromOptionString(TextRef(t)),
              c.mode)
        << c.text;
  }
}

TEST(SocketHelpers, CapabilityQueries) {
  {
    Capabilities dual(true, true);
    EXPECT_TRUE(SocketHelpers::IsCombinedIPV6AndIPV4Stack());
    EXPECT_TRUE(SocketHelpers::IsProtocolFamilyAvailable(AF_INET6, SOCK_STREAM, 0));
    EXPECT_FALSE(SocketHelpers::IsProtocolFamilyAvailable(AF_UNIX, SOCK_STREAM, 0));
    EXPECT_EQ(StringOf(SocketHelpers::GetStartupFailureMessage()), "");
  }
  {
    OSSocketCapabilities unprobed(false);
    EXPECT_FALSE(unprobed.initializedProperly);
    EXPECT_EQ(StringOf(unprobed.GetStartupFailureMessage()), "Failed to initialize socket system");
    // A query of capabilities never probed probes them (IPv4 always).
    Capabilities none(true, true);
    // The values given to the guard above are overwritten at once; it is there for its destructor,
    // which restores the shared record after the query below has replaced it with probed values.
    Capabilities::Set(unprobed);
    EXPECT_TRUE(SocketHelpers::IsProtocolFamilyAvailable(AF_INET));
    EXPECT_TRUE(SocketHelpers::IsInitializedProperly());
    EXPECT_EQ(StringOf(SocketHelpers::GetStartupFailureMessage()), "");
  }
  // The probe of this machine: IPv4 always, combined exactly when IPv6 is there too.
  OSSocketCapabilities probed(true);
  EXPECT_TRUE(probed.initializedProperly);
  EXPECT_TRUE(probed.ipv4Available);
  EXPECT_EQ(probed.combinedStack, probed.ipv6Available);
}

// The probe in a network namespace of its own: there the loopback interface starts down,
// without addresses, so the system has no IPv6 until it is brought up. Runs in a child
// process, which reports the two probes in its exit status.
TEST(OSSocketCapabilities, ProbeSeesIPv6ComeWithTheLoopbackInterface) {
  // unshare moves the calling process into the new namespace, so it runs in a child and the test
  // process keeps its own network.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit on each path, so it neither runs the exit handlers inherited
    // from the test program nor flushes a second copy of its buffered output. Statuses from 100 up
    // mean that the setup failed.
    if (unshare(CLONE_NEWNET) != 0)
      _exit(100);
    const OSSocketCapabilities down(true);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    // The present flags are read first so that the write below adds IFF_UP to them instead of
    // replacing them.
    if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &request) != 0)
      _exit(101);
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (ioctl(fd, SIOCSIFFLAGS, &request) != 0)
      _exit(102);
    close(fd);
    const OSSocketCapabilities up(true);
    // One bit per finding: 1 for a good first probe with IPv4, 2 and 4 for IPv6 and the combined
    // stack before the interface is up, 8 and 16 for the same two afterwards. The largest sum is
    // 31, well clear of the failure codes.
    _exit((down.initializedProperly && down.ipv4Available ? 1 : 0) | (down.ipv6Available ? 2 : 0) |
          (down.combinedStack ? 4 : 0) | (up.ipv6Available ? 8 : 0) | (up.combinedStack ? 16 : 0));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  // Status 100 says that the process was not allowed a namespace, which tells nothing about the
  // probe, so it is kept apart from the failures 101 and 102.
  ORV_REQUIRE_PEER(code != 100, "a network namespace of the test's own (unshare, as root)");
  // Below 100 the status is the bit set. With IPv6 in the kernel 25 is expected, that is 1 + 8 +
  // 16: bits 2 and 4 have to be clear, since IPv6 seen before the interface is up would be wrong.
  ASSERT_LT(code, 100) << "could not bring the loopback interface up";
  // Needs IPv6 in the kernel: the loopback interface then gets ::1 when it comes up.
  if (std::ifstream("/proc/net/if_inet6").good())
    EXPECT_EQ(code, 1 | 8 | 16);
  else
    EXPECT_EQ(code, 1);
}

TEST(IPFamilyOrderings, FamiliesOfTheModes) {
  // The mode value 9 names no enumerator and takes the default branch. OnlyIpv6 without IPv6 gives
  // an empty list: there is no fallback to IPv4, while the two-family modes just drop the family
  // that is not available.
  const struct {
    M mode;
    bool ipv6;
    std::vector<int> families;
  } cases[] = {
      {M::Ipv4ThenIpv6, true, {AF_INET, AF_INET6}},
      {M::Ipv6ThenIpv4, true, {AF_INET6, AF_INET}},
      {M::OnlyIpv6, true, {AF_INET6}},
      {M::OnlyIpv4, true, {AF_INET}},
      {static_cast<M>(9), true, {AF_INET, AF_INET6}},
      {M::Ipv4ThenIpv6, false, {AF_INET}},
      {M::Ipv6ThenIpv4, false, {AF_INET}},
      {M::OnlyIpv6, false, {}},
      {M::OnlyIpv4, false, {AF_INET}},
  };
  for (const auto& c : cases) {
    Capabilities system(c.ipv6, c.ipv6);
    IPFamilyOrderings o;
    o.determineIPFamilyOrderings(c.mode);
    EXPECT_EQ(std::vector<int>(o.families, o.families + o.count), c.families)
        << static_cast<int>(c.mode) << " ipv6 " << c.ipv6;
    o.addFamily(AF_INET);  // never twice, never a third
    o.addFamily(AF_INET6);
    EXPECT_LE(o.count, 2);
  }
}

// The resolver over literal texts, the empty host and names of a lookup table, on systems
// of each kind. `asked` is what the name lookup was asked, in order.
struct ResolveCase {
  const char* host;
  M mode;
  bool allowCombined;
  int flags;
  bool ipv6, combined;  // the system
  // What Resolve has to return, one line per family that gave addresses; a family without
  // addresses has no line.
  Lines lines;
  std::vector<std::string> asked;
};

TEST(HostAddressResolver, FamiliesAndAddresses) {
  const int passive = AI_PASSIVE;
  const std::string v4 = std::to_string(AF_INET), v6 = std::to_string(AF_INET6);
  // Ends an expected lookup record with flags 0, so it fits cases whose flags are 0. On Linux the
  // first "relay.test" record reads "relay.test 80 2 0 1 6".
  const std::string tail = " 0 " + std::to_string(SOCK_STREAM) + " " + std::to_string(IPPROTO_TCP);
  const ResolveCase cases[] = {
      {"10.1.2.3",
       M::Ipv4ThenIpv6,
       false,
       0,
       true,
       true,
       {"AF_INET: [4 10.1.2.3 80]", "AF_INET6: [6 ::ffff:a01:203 80 mapped(10.1.2.3)]"},
       {}},
      {"10.1.2.3",
       M::Ipv6ThenIpv4,
       false,
       0,
       true,
       true,
       {"AF_INET6: [6 ::ffff:a01:203 80 mapped(10.1.2.3)]", "AF_INET: [4 10.1.2.3 80]"},
       {}},
      {"10.1.2.3", M::OnlyIpv4, false, 0, true, true, {"AF_INET: [4 10.1.2.3 80]"}, {}},
      {"10.1.2.3", M::OnlyIpv6, false, 0, false, false, {}, {}},
      {"10.1.2.3", M::Ipv4ThenIpv6, false, 0, false, false, {"AF_INET: [4 10.1.2.3 80]"}, {}},
      {"127.0.0.1",
       M::Ipv4ThenIpv6,
       false,
       0,
       true,
       true,
       {"AF_INET: [4 127.0.0.1 80]", "AF_INET6: [6 ::1 80]"},
       {}},
      {"0.0.0.0",
       M::Ipv4ThenIpv6,
       false,
       0,
       true,
       true,
       {"AF_INET: [4 0.0.0.0 80]", "AF_INET6: [6 :: 80]"},
       {}},
      {"255.255.255.255",
       M::Ipv4ThenIpv6,
       false,
       0,
       true,
       true,
       {"AF_INET: [4 255.255.255.255 80]",
        "AF_INET6: [6 ::ffff:ffff:ffff 80 mapped(255.255.255.255)]"},
       {}},
      // One reading of IPv4 text in both steps: never octal, never short or hexadecimal.
      {"010.1.2.3", M::Ipv4ThenIpv6, false, 0, true, true, {}, {}},
      {"01.2.3.4", M::Ipv4ThenIpv6, false, 0, true, true, {}, {}},
      {"127.1", M::Ipv4ThenIpv6, false, 0, true, true, {}, {}},
      {"0x7f.0.0.1", M::Ipv4ThenIpv6, false, 0, true, true, {}, {}},
      {"2130706433", M::Ipv4ThenIpv6, false, 0, true, true, {}, {}},
      {"1.2.3.4%1", M::Ipv4ThenIpv6, false, 0, true, true, {}, {}},
      {"1.2.3.4.", M::Ipv4ThenIpv6, false, 0, true, true, {}, {}},
      {"::1", M::Ipv4ThenIpv6, false, 0, true, true, {"AF_INET6: [6 ::1 80]"}, {}},
      {"fe80::1%4", M::Ipv4ThenIpv6, false, 0, true, true, {"AF_INET6: [6 fe80::1%4 80]"}, {}},
      // An IPv6 text the grammar refuses is no name to look up either.
      {"fe80::%3", M::Ipv4ThenIpv6, false, 0, true, true, {}, {}},
      {"1::2::3", M::Ipv4ThenIpv6, false, 0, true, true, {}, {}},
      {"::ffff:10.1.2.3",
       M::Ipv4ThenIpv6,
       false,
       0,
       true,
       true,
       {"AF_INET6: [6 ::ffff:a01:203 80 mapped(10.1.2.3)]"},
       {}},
      // The machine itself.
      {"",
       M::Ipv4ThenIpv6,
       false,
       0,
       true,
       true,
       {"AF_INET: [4 127.0.0.1 80]", "AF_INET6: [6 ::1 80]"},
       {}},
      {"",
       M::Ipv4ThenIpv6,
       false,
       passive,
       true,
       true,
       {"AF_INET: [4 0.0.0.0 80]", "AF_INET6: [6 :: 80]"},
       {}},
      {"", M::Ipv6ThenIpv4, false, 0, false, false, {"AF_INET: [4 127.0.0.1 80]"}, {}},
      // The combined stack: IPv4 nodes in the mapped form; a passive non-empty host offers
      // IPv6 only.
      {"10.1.2.3",
       M::Ipv4ThenIpv6,
       true,
       0,
       true,
       true,
       {"AF_INET: [6 ::ffff:a01:203 80 mapped(10.1.2.3)]",
        "AF_INET6: [6 ::ffff:a01:203 80 mapped(10.1.2.3)]"},
       {}},
      {"10.1.2.3",
       M::Ipv4ThenIpv6,
       true,
       0,
       true,
       false,
       {"AF_INET: [4 10.1.2.3 80]", "AF_INET6: [6 ::ffff:a01:203 80 mapped(10.1.2.3)]"},
       {}},
      {"10.1.2.3",
       M::OnlyIpv4,
       true,
       passive,
       true,
       true,
       {"AF_INET6: [6 ::ffff:a01:203 80 mapped(10.1.2.3)]"},
       {}},
      {"",
       M::OnlyIpv4,
       true,
       passive,
       true,
       true,
       {"AF_INET: [6 ::ffff:0:0 80 mapped(0.0.0.0)]"},
       {}},
      // Names go to the lookup, one family at a time, with the resolver's hints.
      {"relay.test",
       M::Ipv4ThenIpv6,
       false,
       0,
       true,
       true,
       {"AF_INET: [4 192.0.2.1 80] [4 192.0.2.2 80]", "AF_INET6: [6 2001:db8::1 80]"},
       {"relay.test 80 " + v4 + tail, "relay.test 80 " + v6 + tail}},
      {"relay.test",
       M::Ipv6ThenIpv4,
       false,
       0,
       true,
       true,
       {"AF_INET6: [6 2001:db8::1 80]", "AF_INET: [4 192.0.2.1 80] [4 192.0.2.2 80]"},
       {"relay.test 80 " + v6 + tail, "relay.test 80 " + v4 + tail}},
      {"relay.test",
       M::Ipv4ThenIpv6,
       true,
       0,
       true,
       true,
       {"AF_INET: [6 ::ffff:c000:201 80 mapped(192.0.2.1)] [6 ::ffff:c000:202 80 "
        "mapped(192.0.2.2)]",
        "AF_INET6: [6 2001:db8::1 80]"},
       {"relay.test 80 " + v4 + tail, "relay.test 80 " + v6 + tail}},
      {"v6only.test",
       M::Ipv4ThenIpv6,
       false,
       0,
       true,
       true,
       {"AF_INET6: [6 2001:db8::6 80]"},
       {"v6only.test 80 " + v4 + tail, "v6only.test 80 " + v6 + tail}},
      {"missing.test",
       M::Ipv4ThenIpv6,
       false,
       0,
       true,
       true,
       {},
       {"missing.test 80 " + v4 + tail, "missing.test 80 " + v6 + tail}},
      {"odd.test",
       M::OnlyIpv4,
       false,
       0,
       true,
       true,
       {"AF_INET: [4 192.0.2.9 80]"},
       {"odd.test 80 " + v4 + tail}},
  };
  for (const ResolveCase& c : cases) {
    Capabilities system(c.ipv6, c.combined);
    // A new table for each case keeps the record of earlier cases out of asked. It is declared
    // before the resolver, which holds a reference to it and so has to be destroyed first.
    TableLookup lookup;
    // The IPv6 entry stands between the two IPv4 ones, so the expected lines show both the
    // filtering by family and the kept order.
    lookup.names["relay.test"] = {
        {AF_INET, "192.0.2.1"}, {AF_INET6, "2001:db8::1"}, {AF_INET, "192.0.2.2"}};
    lookup.names["v6only.test"] = {{AF_INET6, "2001:db8::6"}};
    // The unusable entry comes first: the resolver has to pass over it and still add the IPv4
    // address behind it.
    lookup.names["odd.test"] = {{AF_UNIX, ""}, {AF_INET, "192.0.2.9"}};
    const std::string host = c.host;
    HostAddressResolver r(TextRef(host), 80, c.mode, c.allowCombined, c.flags, IPPROTO_TCP,
                          SOCK_STREAM, lookup);
    EXPECT_EQ(Resolve(r), c.lines) << "host '" << c.host << "' mode " << int(c.mode);
    EXPECT_EQ(lookup.asked, c.asked) << "host '" << c.host << "' mode " << int(c.mode);
  }
}

TEST(HostAddressResolver, LookupHintsAndListsThatAccumulate) {
  Capabilities system(true, false);
  TableLookup lookup;
  lookup.names["relay.test"] = {{AF_INET, "192.0.2.1"}, {AF_INET6, "2001:db8::1"}};
  // AI_PASSIVE would narrow the mode to OnlyIpv6 on a combined stack; here that is neither allowed
  // nor present, so both families are asked and the flag simply reaches the hints.
  HostAddressResolver r(U8("relay.test"), 5353, M::Ipv4ThenIpv6, false, AI_PASSIVE, IPPROTO_UDP,
                        SOCK_DGRAM, lookup);
  // Without a fresh list per family the second family's addresses join the first's.
  EXPECT_EQ(Resolve(r, false), (Lines{"AF_INET: [4 192.0.2.1 5353]",
                                      "AF_INET6: [4 192.0.2.1 5353] [6 2001:db8::1 5353]"}));
  ASSERT_EQ(lookup.asked.size(), 2u);
  EXPECT_EQ(lookup.asked[0], "relay.test 5353 " + std::to_string(AF_INET) + " " +
                                 std::to_string(AI_PASSIVE) + " " + std::to_string(SOCK_DGRAM) +
                                 " " + std::to_string(IPPROTO_UDP));
  // Once every family is handed out, the answer stays 0.
  SocketIPAddressList* list = nullptr;
  // Asking for a fresh list deletes the accumulated one even though no family follows, so the
  // pointer comes back null.
  EXPECT_EQ(r.GetAddressesForIPAddressFamily(list, true), 0);
  EXPECT_EQ(list, nullptr);
}

TEST(HostAddressResolver, AZoneThatIsNoNumberRaises) {
  Capabilities system(true, true);
  TableLookup lookup;
  HostAddressResolver r(U8("fe80::1%eth0"), 80, M::Ipv4ThenIpv6, false, 0, IPPROTO_TCP, SOCK_STREAM,
                        lookup);
  SocketIPAddressList* list = nullptr;
  // The constructor accepts the text; it is parsed on the first call. That is already the AF_INET
  // step, which tries the address grammar before it would treat the host as a name, and the
  // exception passes through to the caller.
  EXPECT_THROW(r.GetAddressesForIPAddressFamily(list, true), NotANumeral);
  // 4294967296 is 2 to the power of 32, one more than 32 bits can hold. With OnlyIpv6 the error
  // comes from the AF_INET6 step, so the two resolvers cover the parse in both steps.
  HostAddressResolver big(U8("fe80::1%4294967296"), 80, M::OnlyIpv6, false, 0, IPPROTO_TCP,
                          SOCK_STREAM, lookup);
  EXPECT_THROW(big.GetAddressesForIPAddressFamily(list, true), NumeralTooLarge);
  EXPECT_TRUE(lookup.asked.empty());
}

TEST(SocketIPAddressList, NodesAndTheirFamilies) {
  Capabilities system(true, true);
  SocketIPAddressList list;
  // An address that is not valid, and below an entry of a foreign family, is refused with false
  // and leaves no node behind; the count of 6 further down relies on that.
  EXPECT_FALSE(list.AddNew(TryTextToIPAddress(ConstData("nonsense")), 1, false));
  EXPECT_TRUE(list.Empty());
  addrinfo unix{};
  unix.ai_family = AF_UNIX;
  EXPECT_FALSE(list.AddNew(unix, 1, false));

  // The order matters for the walks below: the families run 4, 4, 6, 4, 6, and the combined node
  // added next makes a sixth node of family AF_INET6.
  for (const char* text : {"10.0.0.1", "10.0.0.2", "::1", "10.0.0.3", "::2"})
    ASSERT_TRUE(list.AddNew(TextToIPAddress(ConstData(text, std::strlen(text))), 7, false));
  ASSERT_TRUE(list.AddNew(TextToIPAddress(ConstData("10.0.0.4")), 7, true));  // combined form
  ASSERT_EQ(list.Count(), 6u);
  const SocketIPAddressNode* first = list.First();
  ASSERT_NE(first->NextOfDifferentFamily(false), nullptr);
  EXPECT_EQ(Describe(*first->NextOfDifferentFamily(false)), "6 ::1 7");
  const SocketIPAddressNode* v6 = first->NextOfDifferentFamily(false);
  EXPECT_EQ(Describe(*v6->NextOfDifferentFamily(false)), "4 10.0.0.3 7");
  const SocketIPAddressNode* second6 = v6->NextAddress()->NextAddress();
  EXPECT_EQ(Describe(*second6), "6 ::2 7");
  // The mapped node is AF_INET6, or IPv4 when mapped nodes count as IPv4.
  EXPECT_EQ(second6->NextOfDifferentFamily(false), nullptr);
  ASSERT_NE(second6->NextOfDifferentFamily(true), nullptr);
  EXPECT_EQ(Describe(*second6->NextOfDifferentFamily(true)), "6 ::ffff:a00:4 7 mapped(10.0.0.4)");

  // Copies take the fields, not the links.
  SocketIPAddressNode copy(*second6->NextAddress());
  EXPECT_EQ(copy.Owner(), nullptr);
  EXPECT_EQ(Describe(copy), "6 ::ffff:a00:4 7 mapped(10.0.0.4)");
  // A mapped node also keeps the IPv4 socket address it was made from, complete with family and
  // port in network byte order, and the copy has to carry it along.
  const auto* origin = &copy.ipv4SocketAddress;
  EXPECT_EQ(origin->sin_family, AF_INET);
  EXPECT_EQ(ntohs(origin->sin_port), 7);
  // The copy is described again after the list is emptied, to show that it depends on nothing the
  // list owned. The node pointers taken above belong to the list and are not used from here on.
  list.RemoveAll();
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(Describe(copy), "6 ::ffff:a00:4 7 mapped(10.0.0.4)");
}

// ---- Real lookups and connections on loopback ---------------------------------------------

// A listening TCP socket on the loopback address of the family, on a free port.
struct Listener {
  explicit Listener(int family) {
    fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
      return;
    // Zeroed, so the port stays 0 in both branches and bind lets the system pick a free one.
    sockaddr_storage s{};
    socklen_t length;
    if (family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&s);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *v4;
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&s);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      length = sizeof *v6;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&s), length) != 0 || listen(fd, 4) != 0) {
      close(fd);
      // Marks the listener as failed: tests check fd before use, and the destructor then does not
      // close the descriptor a second time.
      fd = -1;
      return;
    }
    // Reads back the port the system picked; until this succeeds port is 0. The sockaddr_in view
    // serves IPv6 too, as the port lies at the same offset.
    getsockname(fd, reinterpret_cast<sockaddr*>(&s), &length);
    port = ntohs(reinterpret_cast<sockaddr_in*>(&s)->sin_port);
  }
  ~Listener() {
    if (fd >= 0)
      close(fd);
  }
  // Whether a connection is waiting to be accepted, within the bound.
  bool Accepts() const {
    pollfd p{fd, POLLIN, 0};
    // Waits at most 10000 milliseconds, so a connection that does not arrive makes the test fail
    // instead of hang.
    if (poll(&p, 1, 10000) != 1)
      return false;
    // Accepting takes the connection off the queue, so the next call needs a new connection to
    // return true.
    const int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0)
      return false;
    close(c);
    return true;
  }
  int fd = -1;
  std::uint16_t port = 0;
};

bool Connects(const SocketIPAddressNode& node) {
  // The socket takes the node's family, not the one the resolver returned: a mapped node handed
  // out in the AF_INET step needs an AF_INET6 socket.
  const int fd = socket(node.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  // The system completes the handshake for a listening socket before accept is called, so one
  // thread can connect first and look for the waiting connection afterwards.
  const bool ok = connect(fd, node.Address(), socklen_t(node.addressLength)) == 0;
  close(fd);
  return ok;
}

TEST(HostAddressResolver, ResolvedAddressesReachALoopbackListener) {
  Listener v4(AF_INET);
  ASSERT_GE(v4.fd, 0);
  // The first host is read as an address text; the second is a name and goes through the system's
  // getaddrinfo, since no lookup is passed.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    const std::string h = host;
    HostAddressResolver resolver(TextRef(h), v4.port, M::OnlyIpv4, false, 0, IPPROTO_TCP,
                                 SOCK_STREAM);
    SocketIPAddressList* list = nullptr;
    ASSERT_EQ(resolver.GetAddressesForIPAddressFamily(list, true), AF_INET) << host;
    bool found = false;
    for (const SocketIPAddressNode* n = list->First(); n != nullptr; n = n->NextAddress()) {
      EXPECT_EQ(n->family, AF_INET);
      if (IPAddressUnified(*n, false) == IPAddressUnified(127, 0, 0, 1)) {
        found = true;
        ASSERT_TRUE(Connects(*n)) << host;
        EXPECT_TRUE(v4.Accepts()) << host;
      }
    }
    EXPECT_TRUE(found) << host;
  }
  // On a combined stack the mapped node of the IPv4 address reaches the IPv4 listener
  // through an IPv6 socket.
  if (SocketHelpers::IsCombinedIPV6AndIPV4Stack()) {
    HostAddressResolver combined(U8("127.0.0.1"), v4.port, M::OnlyIpv4, true, 0, IPPROTO_TCP,
                                 SOCK_STREAM);
    SocketIPAddressList* list = nullptr;
    ASSERT_EQ(combined.GetAddressesForIPAddressFamily(list, true), AF_INET);
    // The resolver reports AF_INET for the step, yet the node is an AF_INET6 one. The flags are 0
    // here, so the combined stack changes the form of the node and not the mode.
    ASSERT_EQ(list->First()->family, AF_INET6);
    ASSERT_TRUE(list->First()->mappedFromIPv4);
    ASSERT_TRUE(Connects(*list->First()));
    EXPECT_TRUE(v4.Accepts());

    Listener v6(AF_INET6);
    ASSERT_GE(v6.fd, 0);
    HostAddressResolver six(U8("::1"), v6.port, M::Ipv6ThenIpv4, false, 0, IPPROTO_TCP,
                            SOCK_STREAM);
    // The same pointer now refers to the list owned by this second resolver.
    ASSERT_EQ(six.GetAddressesForIPAddressFamily(list, true), AF_INET6);
    ASSERT_TRUE(Connects(*list->First()));
    EXPECT_TRUE(v6.Accepts());
  }
}

}  // namespace

}  // namespace orv::http
