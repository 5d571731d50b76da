#include "exchange/relay/dns_service_list.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/text/named_encoding.h"
#include "testing/foundation/test_support.h"

using namespace orv::http;
using namespace orv::base;

namespace orv::relay {

namespace {

using M = ResolveHostAddressesOrderingMode;

UStringRef<UTF8> Ref(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}
ConstData Data_(const std::string& s) {
  return ConstData(s.data(), s.size());
}
std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}
std::string AddressText(const IPAddressUnified& a) {
  const auto held = IPAddressToText(a, false, enumIPAddressToTextFormat::Compressed, 0, true);
  const ConstData d = held;
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}
// "name address port priority weight ttl" per candidate.
std::string Describe(const std::vector<HostSelectorEntry>& hosts) {
  std::string out;
  for (const HostSelectorEntry& h : hosts)
    out += "[" + Text(h.name.Ref()) + "] " + AddressText(h.address.address) + " " +
           std::to_string(h.address.port) + " " + std::to_string(h.priority) + " " +
           std::to_string(h.weight) + " " + std::to_string(h.ttlLimit) + "\n";
  return out;
}

// Answers names from a table, IPv4 only; records what it was asked.
class TableLookup : public NameLookup {
 public:
  std::map<std::string, std::vector<std::string>> names;
  std::vector<std::string> asked;
  int Lookup(const char* host, const char*, const addrinfo* hints, addrinfo** result) override {
    asked.push_back(host);
    auto found = names.find(host);
    if (found == names.end() || hints->ai_family != AF_INET)
      return EAI_NONAME;
    addrinfo* head = nullptr;
    addrinfo** tail = &head;
    for (const std::string& text : found->second) {
      auto* ai = new addrinfo{};
      auto* v4 = new sockaddr_in{};
      v4->sin_family = AF_INET;
      inet_pton(AF_INET, text.c_str(), &v4->sin_addr);
      ai->ai_family = AF_INET;
      ai->ai_addr = reinterpret_cast<sockaddr*>(v4);
      ai->ai_addrlen = sizeof *v4;
      *tail = ai;
      tail = &ai->ai_next;
    }
    *result = head;
    return 0;
  }
  void Free(addrinfo* result) override {
    while (result != nullptr) {
      addrinfo* next = result->ai_next;
      delete reinterpret_cast<sockaddr_in*>(result->ai_addr);
      delete result;
      result = next;
    }
  }
};

struct Url {
  std::string url;
  unsigned maximumTTL = 255;
};

std::string WriteReply(const std::vector<Url>& urls, const std::string& domain,
                       const std::string& suffix) {
  std::vector<ServiceURL> services;
  for (const Url& u : urls)
    services.push_back(ServiceURL{Ref(u.url), 1, 0, {}, static_cast<std::uint8_t>(u.maximumTTL)});
  BufferOfSize<32768> out;
  MakeDNSReplyFromServiceURLs(out, Ref(domain), services, 52311, Ref(suffix), GetUTF8Encoding());
  ConstData used = out.Used();
  return std::string(reinterpret_cast<const char*>(used.Start()), used.Length());
}

std::string ReadBack(const std::string& reply, const std::string& service,
                     const std::string& suffix, std::set<CopiedUString<UTF8>>* unresolved,
                     TableLookup& lookup) {
  std::set<CopiedUString<UTF8>> dropped;
  return Describe(MakeHostListFromServiceReply(
      Data_(service), Data_(suffix), Data_(reply), Instant::Now(), M::Ipv4ThenIpv6,
      unresolved ? *unresolved : dropped, Interruptor(), lookup));
}

TEST(ServiceListInDNSForm, RelayURLsReadBackAsCandidates) {
  struct Case {
    std::vector<Url> urls;
    std::string writeSuffix, readSuffix;
    std::string expected;
  } cases[] = {
      {{{"https://192.0.2.7:52311/"}}, "S", "S", "[192_0_2_7.S.] 192.0.2.7 52311 1 0 255\n"},
      {{{"https://192.0.2.7:52311/"}}, "", "", "[192_0_2_7.] 192.0.2.7 52311 1 0 255\n"},
      {{{"https://192.0.2.7:52311/"}}, "S", "S.", "[] 192.0.2.7 52311 1 0 255\n"},
      {{{"http://192.0.2.7/"}},
       "inv.example",
       "x",
       "[192_0_2_7.inv.example.] 192.0.2.7 52311 1 0 255\n"},
      {{{"http://[2001:db8::1]:80/"}, {"http://192.0.2.7:81/", 5}},
       "S",
       "S",
       "[2001_0db8_0000_0000_0000_0000_0000_0001.S.] 2001:db8::1 80 1 0 255\n"
       "[192_0_2_7.S.] 192.0.2.7 81 1 0 5\n"},
      {{{"http://192.0.2.7:81/", 0}}, "S", "S", "[192_0_2_7.S.] 192.0.2.7 81 1 0 1\n"},
      // Names go through the lookups, the last set-aside service first.
      {{{"http://Relay-A.example:1/"}, {"http://relay-b.example:2/"}},
       "S",
       "S",
       "[relay-b.example.] 198.51.100.2 2 1 0 255\n[Relay-A.example.] 198.51.100.1 1 1 0 255\n"},
      // Written as a name; the resolver reads the text as the unspecified addresses.
      {{{"http://0.0.0.0:3/"}},
       "S",
       "S",
       "[0.0.0.0.] 0.0.0.0 3 1 0 255\n[0.0.0.0.] :: 3 1 0 255\n"},
  };
  for (const Case& c : cases) {
    std::string reply = WriteReply(c.urls, "relays.example", c.writeSuffix);
    TableLookup lookup;
    lookup.names["Relay-A.example"] = {"198.51.100.1"};
    lookup.names["relay-b.example"] = {"198.51.100.2"};
    EXPECT_EQ(ReadBack(reply, "relays.example", c.readSuffix, nullptr, lookup), c.expected)
        << c.urls[0].url;
  }
}

TEST(ServiceListInDNSForm, OneAddressRecordPerNumericHost) {
  std::string reply = WriteReply({{"http://192.0.2.7:1/"}, {"http://192.0.2.7:2/"}}, "d", "S");
  DNSMessageHeader header;
  Data_(reply) >> header;
  EXPECT_EQ(header.answerCount, 2);
  EXPECT_EQ(header.additionalCount, 1);
  TableLookup lookup;
  EXPECT_EQ(ReadBack(reply, "d", "S", nullptr, lookup),
            "[192_0_2_7.S.] 192.0.2.7 1 1 0 255\n[192_0_2_7.S.] 192.0.2.7 2 1 0 255\n");
}

TEST(ServiceListInDNSForm, RepliesThatAreRefusedOrEmpty) {
  struct Case {
    std::string header;
    const char* outcome;
  } cases[] = {
      {std::string("\0\0\x80\0\0\0\0\0\0\0\0\0", 12), ""},
      {std::string("\0\0\x82\0\0\0\0\0\0\0\0\0", 12), "BadDNSReply"},             // truncated
      {std::string("\0\0\x80\x02\0\0\0\0\0\0\0\0", 12), "BadDNSReply"},           // error 2
      {std::string("\0\0\0\0\0\0\0\0\0\0\0\0", 12), "BadDNSReply"},               // a query
      {std::string("\0\0\x80\0\0\0\0\x01\0\0\0\0", 12), "BadDNSCompressedName"},  // cut
      {std::string("\0\0\x80\0\0\0", 6), "BadDNSMessageHeader"},
      // An A record whose owner is five labels of 63 bytes: longer than a name may be.
      {std::string("\0\0\x80\0\0\0\0\x01\0\0\0\0", 12) +
           [] {
             std::string n;
             for (int i = 0; i < 5; ++i)
               n += "\x3f" + std::string(63, 'x');
             return n;
           }() +
           std::string("\0\0\x01\0\x01\0\0\0\0\0\x04\xC0\0\x02\x07", 15),
       "DNSName(): name longer than 255 bytes"},
  };
  for (const Case& c : cases) {
    TableLookup lookup;
    std::string outcome;
    try {
      outcome = ReadBack(c.header, "d", "S", nullptr, lookup);
    } catch (const DebuggableException& e) {
      outcome = e.what();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(ServiceListInDNSForm, AStopRequestEndsTheLookups) {
  class Stop : public Interruptor {
   public:
    void ThrowOnStopRequest() const override { throw StopRequest(); }
  };
  std::string reply = WriteReply({{"http://relay.example:1/"}}, "d", "S");
  TableLookup lookup;
  std::set<CopiedUString<UTF8>> unresolved;
  EXPECT_THROW(MakeHostListFromServiceReply(Data_("d"), Data_("S"), Data_(reply), Instant::Now(),
                                            M::Ipv4ThenIpv6, unresolved, Stop(), lookup),
               StopRequest);
  EXPECT_TRUE(lookup.asked.empty());
}

TEST(ServiceListInDNSForm, WriterLeavesTheCursorWhenTheBufferIsTooSmall) {
  std::vector<ServiceURL> services = {{U8("http://192.0.2.7:1/"), 1, 0, {}, 5}};
  BufferOfSize<40> out;
  EXPECT_THROW(MakeDNSReplyFromServiceURLs(out, U8("relays.example"), services, 1, U8("S"),
                                           GetUTF8Encoding()),
               DebuggableException);
  EXPECT_EQ(out.Used().Length(), 0u);
}

TEST(ServiceListInDNSForm, NamesLongerThan255BytesAreNotWritten) {
  const std::string label(63, 'h');
  struct Case {
    std::string url, domain;
  } cases[] = {
      {"http://" + label + "." + label + "." + label + "." + label + "/", "d"},
      {"http://relay/", label + "." + label + "." + label + "." + label},
  };
  for (const Case& c : cases) {
    std::vector<ServiceURL> services = {{Ref(c.url), 1, 0, {}, 255}};
    BufferOfSize<2048> out;
    EXPECT_THROW(
        MakeDNSReplyFromServiceURLs(out, Ref(c.domain), services, 1, U8("S"), GetUTF8Encoding()),
        BadDNSName);
    EXPECT_EQ(out.Used().Length(), 0u);
  }
}

TEST(ServiceListInDNSForm, MoreServicesThanTheHeaderCanCountAreRefused) {
  std::vector<ServiceURL> services(65536, ServiceURL{U8("http://a/"), 1, 0, {}, 255});
  std::vector<unsigned char> area(2 << 20);
  Buffer out(Data(area.data(), area.size()));
  EXPECT_THROW(MakeDNSReplyFromServiceURLs(out, U8("d"), services, 1, U8("S"), GetUTF8Encoding()),
               DNSMessageHeaderTooLong);
  EXPECT_EQ(out.Position(), area.data());
  services.pop_back();
  MakeDNSReplyFromServiceURLs(out, U8("d"), services, 1, U8("S"), GetUTF8Encoding());
  DNSMessageHeader header;
  ConstData(area.data(), out.Position()) >> header;
  EXPECT_EQ(header.answerCount, 65535);
}

TEST(ServiceListInDNSForm, InventedLabels) {
  struct Case {
    IPAddressUnified address;
    const char* zone;
    std::string label;
  } cases[] = {
      {IPAddressUnified(192, 0, 2, 7), "", "192_0_2_7"},
      {IPAddressUnified(0x2001, 0xdb8, 0, 0, 0, 0, 0, 1), "",
       "2001_0db8_0000_0000_0000_0000_0000_0001"},
      {IPAddressUnified(0xfe80, 0, 0, 0, 0, 0, 0, 1), "eth0",
       "fe80_0000_0000_0000_0000_0000_0000_0001*eth0"},
  };
  for (Case& c : cases) {
    c.address.SetZoneIndex(ConstData(c.zone, std::strlen(c.zone)));
    unsigned char area[300];
    Data rest = WriteInventedNameComponent(Data(area, sizeof area), c.address);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area + 1), rest.Start() - area - 1), c.label);
    EXPECT_EQ(area[0], c.label.size());
  }
  unsigned char area[39];
  EXPECT_THROW(WriteInventedNameComponent(Data(area, sizeof area), cases[1].address),
               DNSNameTooLong);
}

// ---- against dnspython

std::string DnsPython() {
  for (const char* python : {"python3", "/usr/bin/python3"})
    if (RunCommand(std::string(python) + " -c 'import dns.message' 2>/dev/null") == 0)
      return python;
  return "";
}

// Relay list files as dnspython writes them; each names what the agent must make of it.
TEST(ServiceListInDNSForm, ReadsRelayListFilesWrittenByDnspython) {
  const std::string python = DnsPython();
  ORV_REQUIRE_PEER(!python.empty(), "python3 with dnspython");
  TempFolder dir;
  WriteFile(dir.File("write.py"), R"(
import sys, dns.message, dns.rrset, dns.flags, dns.rcode
def reply(name, sections, flags=0, rcode=0):
    m = dns.message.Message(id=7)
    m.flags |= dns.flags.QR | dns.flags.AA | flags
    m.set_rcode(rcode)
    for section, rrs in sections:
        for owner, ttl, rtype, datas in rrs:
            getattr(m, section).append(dns.rrset.from_text(owner, ttl, 'IN', rtype, *datas))
    open(sys.argv[1] + '/' + name, 'wb').write(m.to_wire())
    print(name)
ttl = lambda v: '"VelkorTTL=\\%03d"' % v
reply('plain', [('answer', [('Relays.Example.', 600, 'SRV', ['2 7 52311 r1.relays.example.', '1 3 52312 r2.relays.example.'])]),
                ('additional', [('r1.relays.example.', 600, 'A', ['192.0.2.1', '192.0.2.2']),
                                ('R2.relays.example.', 600, 'AAAA', ['2001:db8::2']),
                                ('r1.relays.example.', 0, 'TXT', [ttl(9), ttl(4)]),
                                ('r2.relays.example.', 0, 'TXT', [ttl(0), '"unrelated text"'])])])
reply('other-services', [('answer', [('other.example.', 0, 'SRV', ['1 0 1 r1.relays.example.']),
                                     ('group.relays.example.', 0, 'SRV', ['1 0 2 r1.relays.example.']),
                                     ('relays.example.', 0, 'SRV', ['5 0 3 r1.relays.example.'])]),
                         ('authority', [('r1.relays.example.', 0, 'A', ['192.0.2.1'])])])
# One record a set, so that the wire keeps this order.
reply('by-name', [('answer', [('relays.example.', 0, 'SRV', ['1 0 10 a.elsewhere.example.']),
                              ('relays.example.', 0, 'SRV', ['1 0 11 nowhere.example.']),
                              ('relays.example.', 0, 'SRV', ['1 0 12 b.elsewhere.example.'])])])
reply('truncated', [], flags=dns.flags.TC)
reply('refused', [], rcode=dns.rcode.REFUSED)
q = dns.message.make_query('relays.example.', 'SRV')
r = dns.message.make_response(q)
r.answer.append(dns.rrset.from_text('relays.example.', 0, 'IN', 'SRV', '1 0 13 r1.relays.example.'))
r.additional.append(dns.rrset.from_text('r1.relays.example.', 0, 'IN', 'A', '192.0.2.9'))
open(sys.argv[1] + '/with-question', 'wb').write(r.to_wire()); print('with-question')
)");
  std::istringstream names(CheckedOutput(python + " " + ShellQuote(dir.File("write.py")) + " " +
                                         ShellQuote(dir.Path())));
  const std::map<std::string, std::string> expected = {
      // Address records in name order, several per name; TTL limits: smallest, 0 becomes 1.
      // dnspython points the targets into the owner name, so they read in its case. The
      // order within one record set is dnspython's: compared sorted.
      {"plain",
       "[r1.Relays.Example.] 192.0.2.1 52311 2 7 4\n"
       "[r1.Relays.Example.] 192.0.2.2 52311 2 7 4\n"
       "[r2.Relays.Example.] 2001:db8::2 52312 1 3 1\n"},
      {"other-services", "[r1.relays.example.] 192.0.2.1 3 5 0 255\n"},
      {"by-name",
       "[b.elsewhere.example.] 198.51.100.12 12 1 0 255\n"
       "[a.elsewhere.example.] 198.51.100.10 10 1 0 255\n"},
      {"truncated", "!BadDNSReply"},
      {"refused", "!BadDNSReply"},
      {"with-question", "[r1.relays.example.] 192.0.2.9 13 1 0 255\n"},
  };
  int seen = 0;
  for (std::string name; std::getline(names, name); ++seen) {
    TableLookup lookup;
    lookup.names["a.elsewhere.example"] = {"198.51.100.10"};
    lookup.names["b.elsewhere.example"] = {"198.51.100.12"};
    std::set<CopiedUString<UTF8>> unresolved;
    std::string got;
    try {
      got = ReadBack(ReadFile(dir.File(name)), "relays.example", "invented.example", &unresolved,
                     lookup);
    } catch (const DebuggableException& e) {
      got = std::string("!") + e.what();
    }
    if (name == "plain") {
      std::istringstream lines(got);
      std::vector<std::string> sorted;
      for (std::string line; std::getline(lines, line);)
        sorted.push_back(line + "\n");
      std::sort(sorted.begin(), sorted.end());
      got.clear();
      for (const std::string& line : sorted)
        got += line;
    }
    EXPECT_EQ(got, expected.at(name)) << name;
    if (name == "by-name") {
      ASSERT_EQ(unresolved.size(), 1u);
      EXPECT_EQ(Text(unresolved.begin()->Ref()), "nowhere");
    }
  }
  EXPECT_EQ(seen, 6);
}

// The agent's replies, read by dnspython, which follows every compression pointer; one of
// them is the name layout of RFC 1035's compression example.
TEST(ServiceListInDNSForm, DnspythonReadsTheAgentsReplies) {
  const std::string python = DnsPython();
  ORV_REQUIRE_PEER(!python.empty(), "python3 with dnspython");
  TempFolder dir;
  WriteFile(dir.File("urls"), WriteReply({{"https://192.0.2.7:52311/"},
                                          {"http://[2001:db8::1]/", 6},
                                          {"http://relay.example:80/"},
                                          {"http://192.0.2.7:1/"}},
                                         "relays.example", "invented.example"));
  {
    // F.ISI.ARPA, FOO.F.ISI.ARPA and ARPA as owners: the second and third compress into
    // the first, as in the standard's example.
    std::vector<unsigned char> m(512);
    Data room(m.data(), m.size());
    DNSNameCompressor compressor(room);
    Data rest(m.data() + 12, m.data() + m.size());
    for (const char* owner : {"F.ISI.ARPA", "FOO.F.ISI.ARPA", "ARPA"}) {
      unsigned char scratch[300];
      Data end = WriteAbsoluteDNSName(Data(scratch, 300), ConstData(owner, std::strlen(owner)));
      ConstData name(scratch, end.Start());
      rest = WriteDNSRecord(rest, DNSName(DNSCompressedName{name}, name), dns::kTypeA,
                            dns::kClassIN, 1, ConstData("\x0a\0\0\x01", 4), compressor);
    }
    DNSMessageHeader h;
    h.response = true;
    h.answerCount = 3;
    room << h;
    WriteFile(dir.File("example"),
              std::string(reinterpret_cast<char*>(m.data()), rest.Start() - m.data()));
    // FOO.F.ISI.ARPA is its label and a pointer to F.ISI.ARPA at offset 12.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&m[12 + 12 + 14]), 6),
              "\x03"
              "FOO\xC0\x0C");
  }
  WriteFile(dir.File("read.py"), R"(
import sys, dns.message
for name in sys.argv[1:]:
    m = dns.message.from_wire(open(name, 'rb').read())
    print('flags', m.flags, m.rcode(), len(m.answer), len(m.additional))
    for section in (m.answer, m.additional):
        for rrset in section:
            for rdata in rrset:
                print(rrset.name, rrset.ttl, rrset.rdtype, rdata.to_text())
)");
  const std::string out =
      CheckedOutput(python + " " + ShellQuote(dir.File("read.py")) + " " +
                    ShellQuote(dir.File("urls")) + " " + ShellQuote(dir.File("example")));
  EXPECT_EQ(
      out,
      "flags 32768 0 1 3\n"
      "relays.example. 0 33 1 0 52311 192_0_2_7.invented.example.\n"
      "relays.example. 0 33 1 0 52311 2001_0db8_0000_0000_0000_0000_0000_0001.invented.example.\n"
      "relays.example. 0 33 1 0 80 relay.example.\n"
      "relays.example. 0 33 1 0 1 192_0_2_7.invented.example.\n"
      "192_0_2_7.invented.example. 0 1 192.0.2.7\n"
      "2001_0db8_0000_0000_0000_0000_0000_0001.invented.example. 0 28 2001:db8::1\n"
      "2001_0db8_0000_0000_0000_0000_0000_0001.invented.example. 0 16 \"VelkorTTL=\\006\"\n"
      "flags 32768 0 3 0\n"
      "F.ISI.ARPA. 1 1 10.0.0.1\n"
      "FOO.F.ISI.ARPA. 1 1 10.0.0.1\n"
      "ARPA. 1 1 10.0.0.1\n");
}

}  // namespace

}  // namespace orv::relay
