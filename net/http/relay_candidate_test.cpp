#include "net/http/relay_candidate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::http {

using namespace orv::base;

namespace {

IPAddressUnified A(const char* text) {
  return TextToIPAddress(ConstData(text, text + std::strlen(text)));
}

std::string Text(const IPAddressUnified& a) {
  return MakeString(
      ConstData(IPAddressToText(a, a.isIPv6, enumIPAddressToTextFormat::Compressed, 0, true)));
}

std::string Hex(ConstData d) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : d) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

HostSelectorEntry Entry(const std::string& name, const char* address, IPPort port,
                        std::uint8_t minimum, std::uint8_t maximum) {
  HostSelectorEntry e;
  e.name = CopiedUString<UTF8>(TextRef(name));
  e.address.address = A(address);
  e.address.port = port;
  e.minimumDistance = minimum;
  e.maximumDistance = maximum;
  return e;
}

std::string Written(const HostSelectorEntry& e) {
  BufferOfSize<1024> out;
  out << e;
  return std::string(reinterpret_cast<const char*>(out.Used().Start()), out.UsedLength());
}

void ExpectSame(const HostSelectorEntry& a, const HostSelectorEntry& b) {
  EXPECT_EQ(StringOf(a.name), StringOf(b.name));
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(Text(a.address.address), Text(b.address.address));
  EXPECT_EQ(a.address.port, b.address.port);
  EXPECT_EQ(a.priority, b.priority);
  EXPECT_EQ(a.weight, b.weight);
  EXPECT_EQ(a.ttlLimit, b.ttlLimit);
  EXPECT_EQ(a.minimumDistance, b.minimumDistance);
  EXPECT_EQ(a.maximumDistance, b.maximumDistance);
  EXPECT_EQ(a.groupSize, b.groupSize);
  EXPECT_EQ(a.groupWeight, b.groupWeight);
  const auto ga = a.GatewayAddresses();
  const auto gb = b.GatewayAddresses();
  ASSERT_EQ(ga.Length(), gb.Length());
  for (std::uint64_t i = 0; i < ga.Length(); ++i)
    EXPECT_EQ(Text(ga.begin()[i]), Text(gb.begin()[i]));
}

TEST(RelayCandidate, StoredFormByteForByte) {
  HostSelectorEntry e = Entry("relay", "192.0.2.10", 52311, 2, 3);
  e.time = Instant(1700000000LL * 1000000 + 999999);  // the microseconds are dropped
  e.priority = 1;
  e.weight = 10;
  e.groupSize = 0x01020304;
  e.groupWeight = 7;
  e.gateways[0] = A("192.0.2.1");
  e.gateways[1] = A("fe80::1%eth0");
  e.gateways[2] = A("198.51.100.1");  // beyond the minimum distance: not written
  EXPECT_EQ(FlattenedLength(e), 579u);
  EXPECT_EQ(FlattenedLength(static_cast<const HostInfo&>(e)), 49u);
  const std::string form = Written(e);
  EXPECT_EQ(form.size(), 111u);
  EXPECT_EQ(Hex(ConstData(form.data(), form.size())),
            "00000005"
            "72656c6179"
            "6553f100"
            "000000000000000000000000c000020a"
            "00000000000000000000"
            "cc57"
            "0001"
            "000a"
            "02"
            "03"
            "01020304"
            "00000007"
            "00000002"
            "000000000000000000000000c0000201"
            "00000000000000000000"
            "fe800000000000000000000000000001"
            "65746830000000000000");
}

TEST(RelayCandidate, EntriesReadBackAsWritten) {
  std::vector<HostSelectorEntry> cases;
  cases.push_back(HostSelectorEntry());  // default: unreachable, so 20 gateways are written
  cases.push_back(Entry("", "0.0.0.0", 0, 0, 255));
  cases.push_back(Entry("relay.example.com", "2001:db8::2", 443, 1, 2));
  cases.push_back(Entry("r\xc3\xa9lais", "fe80::2%12345678901234", 80, 20, 255));
  cases.push_back(Entry("far", "203.0.113.9", 52311, 30, 40));
  for (unsigned i = 0; i < HostSelectorEntry::kGatewayCount; ++i) {
    cases[0].gateways[i] = A(("10.0.0." + std::to_string(i + 1)).c_str());
    cases[4].gateways[i] = A(("2001:db8::" + std::to_string(i + 100)).c_str());
  }
  cases[2].gateways[0] = A("192.0.2.1");
  cases[2].priority = 0;
  cases[2].weight = 65535;
  cases[2].groupSize = 4294967295u;
  cases[2].groupWeight = 12;
  cases[2].time = Instant(4294967295LL * 1000000);
  cases[3].time = Instant::Jan_1_1970_GMT();
  cases[3].ttlLimit = 9;  // not stored: reads back as 255
  for (const HostSelectorEntry& e : cases) {
    SCOPED_TRACE(StringOf(e.name));
    const std::string form = Written(e);
    const std::size_t gateways = std::min<unsigned>(e.minimumDistance, 20);
    EXPECT_EQ(form.size(), 40 + e.name.SizeInUnits() + 14 + 26 * gateways);
    ConstBuffer in(ConstData(form.data(), form.size()));
    HostSelectorEntry back;
    back.ttlLimit = 3;
    in >> back;
    EXPECT_TRUE(in.IsEmpty());
    HostSelectorEntry expected = e;
    expected.ttlLimit = 255;
    ExpectSame(back, expected);

    ConstBuffer hostIn(ConstData(form.data(), form.size()));
    HostInfo host;
    hostIn >> host;
    EXPECT_EQ(hostIn.RestLength(), form.size() - (40 + e.name.SizeInUnits()));
    EXPECT_EQ(StringOf(host.name), StringOf(e.name));
    EXPECT_EQ(host.ttlLimit, 255);
  }
}

TEST(RelayCandidate, TimesInTheStoredForm) {
  const std::int64_t second = 1000000;
  const std::int64_t noTimeSecond = 0x842fa50aLL;  // the low 32 bits of First()'s seconds
  struct Case {
    Instant written;
    std::string field;
    Instant read;
  } cases[] = {
      {Instant::First(), "842fa50a", Instant::First()},  // "none" reads back as itself
      {Instant(0), "00000000", Instant(0)},
      {Instant(1), "00000000", Instant(0)},
      {Instant(1700000000 * second), "6553f100", Instant(1700000000 * second)},
      {Instant(4294967295LL * second + 5), "ffffffff", Instant(4294967295LL * second)},
      // The one real second that shares the field of "none" is kept a second earlier.
      {Instant(noTimeSecond * second), "842fa509", Instant((noTimeSecond - 1) * second)},
      {Instant((noTimeSecond + 1) * second), "842fa50b", Instant((noTimeSecond + 1) * second)},
      // Outside 1970 to 2106 only the low 32 bits of the seconds survive.
      {Instant(-1 * second), "ffffffff", Instant(4294967295LL * second)},
      {Instant(4294967296LL * second), "00000000", Instant(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    HostInfo host;
    host.time = c.written;
    BufferOfSize<64> out;
    out << host;
    EXPECT_EQ(Hex(ConstData(out.Used().Start() + 4, 4)), c.field);
    ConstBuffer in(out.Used());
    HostInfo back;
    in >> back;
    EXPECT_EQ(back.time, c.read);
  }
}

TEST(RelayCandidate, GatewayCountsBeyondTwentyAreReadAndDropped) {
  HostSelectorEntry e = Entry("g", "192.0.2.3", 1, 25, 30);
  std::string form = Written(e);  // 20 gateways
  // Make it a record of 25 gateways, the last five different.
  form[form.size() - 20 * 26 - 1] = 25;
  for (int i = 0; i < 5; ++i) {
    std::string g(26, '\0');
    g[15] = static_cast<char>(200 + i);
    form += g;
  }
  form += "next";
  ConstBuffer in(ConstData(form.data(), form.size()));
  HostSelectorEntry back;
  in >> back;
  EXPECT_EQ(MakeString(in.Rest()), "next");
  EXPECT_EQ(back.GatewayAddresses().Length(), 20u);
  // The minimum distance, not the count read, decides the view.
  form[form.size() - 4 - 25 * 26 - 14] = 3;
  ConstBuffer again(ConstData(form.data(), form.size()));
  again >> back;
  EXPECT_EQ(back.minimumDistance, 3);
  EXPECT_EQ(back.GatewayAddresses().Length(), 3u);
  EXPECT_EQ(MakeString(again.Rest()), "next");
}

TEST(RelayCandidate, ShortDataFailsWithoutMovingTheCursor) {
  HostSelectorEntry e = Entry("short", "2001:db8::9", 8080, 2, 5);
  e.groupSize = 3;
  e.gateways[0] = A("192.0.2.1");
  e.gateways[1] = A("192.0.2.2");
  e.priority = 4;
  const std::string form = Written(e);
  const std::size_t hostLength = 40 + 5;
  for (std::size_t n = 0; n < form.size(); ++n) {
    SCOPED_TRACE(n);
    const ConstData cut(form.data(), n);
    ConstBuffer in(cut);
    HostSelectorEntry back = Entry("before", "192.0.2.99", 1, 7, 8);
    EXPECT_THROW(in >> back, ConstDataTooSmall);
    EXPECT_EQ(in.Position(), cut.Start());
    // What was read before the failure stays; the rest is the default entry's.
    EXPECT_EQ(StringOf(back.name), n >= hostLength ? "short" : "");
    EXPECT_EQ(back.priority, n >= hostLength ? 4 : 65535);
    EXPECT_EQ(back.minimumDistance, n > hostLength ? 2 : 255);
    EXPECT_EQ(back.groupSize, n >= hostLength + 6 ? 3u : 0u);
    EXPECT_EQ(Text(back.gateways[0]), n >= hostLength + 14 + 26 ? "192.0.2.1" : "0.0.0.0");

    if (n < hostLength) {
      ConstBuffer hostIn(cut);
      HostInfo host;
      host.name = CopiedUString<UTF8>(TextRef(std::string("kept")));
      host.priority = 9;
      EXPECT_THROW(hostIn >> host, ConstDataTooSmall);
      EXPECT_EQ(hostIn.Position(), cut.Start());
      EXPECT_EQ(StringOf(host.name), "kept");
      EXPECT_EQ(host.priority, 9);
    }
  }
  // A name length beyond the data.
  const std::string huge =
      "\xff\xff\xff\xf0"
      "abc";
  ConstBuffer in(ConstData(huge.data(), huge.size()));
  HostInfo host;
  EXPECT_THROW(in >> host, ConstDataTooSmall);
}

TEST(RelayCandidate, WritersDemandTheirWholeRoomAndWriteNothingWithout) {
  const HostSelectorEntry e = Entry("room", "192.0.2.4", 80, 1, 2);
  const HostInfo& host = e;
  struct Case {
    bool entry;
    std::uint64_t room;
    bool fits;
  } cases[] = {
      {true, FlattenedLength(e), true},
      {true, FlattenedLength(e) - 1, false},  // though its form is far shorter
      {true, 0, false},
      {false, FlattenedLength(host), true},
      {false, FlattenedLength(host) - 1, false},  // four bytes more than its form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    std::vector<unsigned char> area(c.room + 1, 0xee);
    Buffer out(area.data(), area.data() + c.room);
    if (c.fits) {
      EXPECT_NO_THROW(c.entry ? out << e : out << host);
      EXPECT_EQ(out.Position() - area.data(), c.entry ? 40 + 4 + 14 + 26 : 40 + 4);
    } else {
      EXPECT_THROW(c.entry ? out << e : out << host, DataTooSmall);
      EXPECT_EQ(out.Position(), area.data());
      EXPECT_EQ(std::count(area.begin(), area.end(), 0xee), static_cast<long>(area.size()));
    }
  }
}

TEST(RelayCandidate, AddressAndPortReadsTwentyEightBytes) {
  std::string form(26, '\0');
  form[12] = static_cast<char>(192);
  form[15] = 7;
  form +=
      "\x1f\x90"
      "rest";
  ConstBuffer in(ConstData(form.data(), form.size()));
  IPPortAddress a;
  in >> a;
  EXPECT_EQ(Text(a.address), "192.0.0.7");
  EXPECT_EQ(a.port, 8080);
  EXPECT_EQ(MakeString(in.Rest()), "rest");
  ConstBuffer shortIn(ConstData(form.data(), 27));
  IPPortAddress untouched;
  untouched.port = 5;
  EXPECT_THROW(shortIn >> untouched, ConstDataTooSmall);
  EXPECT_EQ(untouched.port, 5);
  EXPECT_EQ(shortIn.RestLength(), 27u);
}

TEST(RelayCandidate, DistanceBySubnet) {
  const IPAddressUnified gateway = A("192.0.2.1");
  const IPAddressUnified mask = A("255.255.255.0");
  struct Case {
    const char* address;
    std::uint8_t minimum, maximum;
    std::uint8_t minimumAfter, maximumAfter;
    std::string gateway0;
  } cases[] = {
      {"192.0.2.77", 0, 255, 0, 0, "0.0.0.0"},
      {"192.0.2.77", 255, 255, 0, 0, "0.0.0.0"},
      {"192.0.2.77", 0, 0, 0, 0, "0.0.0.0"},
      {"198.51.100.5", 0, 255, 1, 255, "192.0.2.1"},
      {"198.51.100.5", 0, 1, 0, 1, "0.0.0.0"},  // an upper bound of 1 is left alone
      {"198.51.100.5", 2, 255, 2, 255, "0.0.0.0"},
      {"2001:db8::1", 0, 255, 0, 255, "0.0.0.0"},
      {"::ffff:192.0.2.77", 0, 255, 0, 255, "0.0.0.0"},  // IPv6, though mapped
  };
  std::vector<HostSelectorEntry> entries;
  for (const Case& c : cases)
    entries.push_back(Entry(c.address, c.address, 1, c.minimum, c.maximum));
  SetDistanceBySubnet(entries, gateway, mask);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(cases[i].address);
    EXPECT_EQ(entries[i].minimumDistance, cases[i].minimumAfter);
    EXPECT_EQ(entries[i].maximumDistance, cases[i].maximumAfter);
    EXPECT_EQ(Text(entries[i].gateways[0]), cases[i].gateway0);
  }
  // A gateway or mask of IPv6 changes nothing.
  HostSelectorEntry e = Entry("x", "198.51.100.5", 1, 0, 255);
  SetDistanceBySubnet(e, A("2001:db8::1"), mask);
  SetDistanceBySubnet(e, gateway, A("ffff:ffff::"));
  EXPECT_EQ(e.minimumDistance, 0);
  ClearDistanceInformation(entries);
  for (const HostSelectorEntry& x : entries) {
    EXPECT_EQ(x.minimumDistance, 0);
    EXPECT_EQ(x.maximumDistance, 255);
  }
}

TEST(RelayCandidate, EraseAddressesIgnoresPortsAndKeepsOrder) {
  const std::vector<HostSelectorEntry> entries = {
      Entry("a", "192.0.2.1", 80, 0, 255),    Entry("b", "192.0.2.2", 80, 0, 255),
      Entry("c", "192.0.2.1", 52311, 0, 255), Entry("d", "fe80::1%2", 80, 0, 255),
      Entry("e", "fe80::1", 80, 0, 255),      Entry("f", "::ffff:192.0.2.2", 80, 0, 255),
  };
  struct Case {
    std::vector<const char*> erase;
    std::string kept;
  } cases[] = {
      {{}, "abcdef"},
      {{"192.0.2.1"}, "bdef"},
      {{"fe80::1"}, "abcdf"},  // the zone counts
      {{"192.0.2.2", "fe80::1%2"}, "acef"},
      {{"198.51.100.1"}, "abcdef"},
  };
  for (const Case& c : cases) {
    std::vector<IPAddressUnified> addresses;
    for (const char* a : c.erase)
      addresses.push_back(A(a));
    std::vector<HostSelectorEntry> list = entries;
    EraseAddresses(list, ConstArrayOf<IPAddressUnified>(addresses.data(),
                                                        addresses.data() + addresses.size()));
    std::string kept;
    for (const HostSelectorEntry& e : list)
      kept += StringOf(e.name);
    EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace

}  // namespace orv::http
