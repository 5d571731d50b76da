/*
 * Pins down the address value by tables of texts, by fixed examples and by random addresses. Most
 * checks go through Dump, which puts family, all 16 bytes and zone into one string, so a single
 * comparison covers the whole value except `valid`; ParsedDump adds that as "invalid". Later tests
 * build their inputs and expected values with the parser, so when a parsing test fails, look there
 * first. Python's ipaddress and the C library's inet_pton and inet_ntop serve as outside
 * references, with the intended differences listed or skipped by rule.
 */
#include "net/http/ip_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::http {

using namespace orv::base;

namespace {

using F = enumIPAddressToTextFormat;

std::string Str(ConstData d) {
  return MakeString(d);
}
ConstData Bytes(const std::string& s) {
  return ConstData(s.data(), s.size());
}

// The address as "4:" or "6:" and 32 hex digits of its 16 bytes, then "%zone" if it has one.
std::string Dump(const IPAddressUnified& a) {
  std::string s = a.isIPv6 ? "6:" : "4:";
  static const char* hex = "0123456789abcdef";
  // Walks all 16 bytes for IPv4 too, so a stray value in the twelve leading bytes shows up in a
  // comparison. The high half comes first: 0x0a is written "0a".
  for (unsigned char b : a.bytes) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  if (a.HasZoneIndex())
    s += "%" + Str(a.ZoneIndex());
  return s;
}

std::string Text(const IPAddressUnified& a, F format, char separator = 0, bool zone = false,
                 char zoneSeparator = 0) {
  return Str(IPAddressToText(a, true, format, separator, zone, zoneSeparator));
}

// Raises NotAnIPAddress on a bad text, so a mistyped input in a table fails its test instead of
// passing on as 0.0.0.0.
IPAddressUnified Parse(const std::string& s) {
  return TextToIPAddress(Bytes(s));
}

// What a text parses to, written as Dump writes it, or "invalid".
std::string ParsedDump(const std::string& text) {
  // Goes by `valid` and not by the bytes, since a refused text also holds 0.0.0.0. The empty text
  // would therefore dump as an IPv4 zero and not as "invalid".
  const IPAddressUnified a = TryTextToIPAddress(Bytes(text));
  return a.valid ? Dump(a) : "invalid";
}

// The example of the header.
TEST(IPAddressUnified, Examples) {
  IPAddressUnified a = TextToIPAddress(ConstData("fe80::202:b3ff:fe1e:8329%4"));
  USAsciiStringOfCapacity<60> text =
      IPAddressToText(a, true, enumIPAddressToTextFormat::Compressed, 0, true, 0);
  EXPECT_EQ(Str(text), "fe80::202:b3ff:fe1e:8329%4");
  EXPECT_EQ(Str(a.ZoneIndex()), "4");
}

// ---- Parsing -----------------------------------------------------------------------------

struct ParseCase {
  const char* text;
  const char* dump;  // Dump of the result, or "invalid"
};

const ParseCase parseCases[] = {
    {"::", "6:00000000000000000000000000000000"},
    {"0.0.0.0", "4:00000000000000000000000000000000"},
    {"01.002.255.0", "4:0000000000000000000000000102ff00"},
    {"010.0.0.8", "4:0000000000000000000000000a000008"},  // decimal, never octal
    {"255.255.255.255", "4:000000000000000000000000ffffffff"},
    {"1.2.3.4.", "4:00000000000000000000000001020304"},
    {"1.2.3.4%eth0", "4:00000000000000000000000001020304"},
    {"1.2.3.256", "invalid"},
    {"1.2.3", "invalid"},
    {"1.2.3.4.5", "invalid"},
    {"1..2.3", "invalid"},
    {"1.2.3.4:80", "invalid"},
    {"1.2.3.a", "invalid"},
    {"0x1.2.3.4", "invalid"},
    {"1", "invalid"},
    {"1.2.3.4 ", "invalid"},
    {" 1.2.3.4", "invalid"},
    {"[::1]", "invalid"},
    {"::1", "6:00000000000000000000000000000001"},
    {"1::", "6:00010000000000000000000000000000"},
    {"1::2", "6:00010000000000000000000000000002"},
    {"1::2:", "6:00010000000000000000000000000002"},
    {"fe80::1%eth0", "6:fe800000000000000000000000000001%eth0"},
    {"fe80::1%abcdefghijkl", "6:fe800000000000000000000000000001%abcdefghij"},
    {"fe80::1%", "6:fe800000000000000000000000000001"},
    // A zone directly after a closing "::" makes no address.
    {"fe80::%2", "invalid"},
    {"1::%2", "invalid"},
    {"::%2", "invalid"},
    {"fe80::%", "invalid"},
    {"fe80:::%2", "invalid"},
    {"1:2:3:4:5:6:7::%9", "invalid"},
    {"fe80::0%2", "6:fe800000000000000000000000000000%2"},
    {"::1%2", "6:00000000000000000000000000000001%2"},
    {"1:2:3:4:5:6:7:8::%9", "invalid"},
    {"fe80:%2", "invalid"},
    {"1:2:3", "invalid"},
    {"1:2:3:4:5:6:7", "invalid"},
    {"1:2:3:4:5:6:7:8", "6:00010002000300040005000600070008"},
    {"1:2:3:4:5:6:7:8:", "6:00010002000300040005000600070008"},
    {"1:2:3:4:5:6:7:8:9", "invalid"},
    {"1:2:3:4:5:6:7:8::", "invalid"},
    {"1::2::3", "invalid"},
    {":::", "invalid"},
    {"1:2:3:4:5:6:7::", "6:00010002000300040005000600070000"},
    {"::2:3:4:5:6:7:8", "6:00000002000300040005000600070008"},
    {"::1:2:3:4:5:6:7:8", "invalid"},
    {"::2:3:4:5:6:1.2.3.4", "6:00000002000300040005000601020304"},
    {"::2:3:4:5:6:7", "6:00000000000200030004000500060007"},
    {":1:2:3:4:5:6:7", "6:00000001000200030004000500060007"},
    {":1", "invalid"},
    {"::ffff:1.2.3.4", "6:00000000000000000000ffff01020304"},
    {"::1.2.3.4", "6:00000000000000000000000001020304"},
    {"1:2:3:4:5:6:1.2.3.4", "6:00010002000300040005000601020304"},
    {"1:2:3:4:5:6:7:1.2.3.4", "invalid"},
    {"1:2:3:4:5:1.2.3.4", "invalid"},
    {"::1.2.3", "invalid"},
    {"::1.2.3.4.5", "invalid"},
    {"0000000000001::ffff", "6:0001000000000000000000000000ffff"},
    {"1:10000::", "invalid"},
    {"FE80::ABCD", "6:fe80000000000000000000000000abcd"},
    {"fe80::g", "invalid"},
    {"1:2:3:4::5:6:7", "6:00010002000300040000000500060007"},
    {"::ffff:1.2.3.4%7", "6:00000000000000000000ffff01020304%7"},
};

// Runs a row through the parser's entry points so that they cannot drift apart. A refused text
// must raise in the throwing form, be false in isThisAnIPAddress, and leave the Try result a plain
// IPv4 zero with no remains of what was read before the error, such as a zone or the first octets.
TEST(TextToIPAddress, ReadsTheTable) {
  for (const ParseCase& c : parseCases) {
    EXPECT_EQ(ParsedDump(c.text), c.dump) << c.text;
    if (std::string(c.dump) == "invalid") {
      EXPECT_THROW(Parse(c.text), NotAnIPAddress) << c.text;
      EXPECT_FALSE(isThisAnIPAddress(Bytes(c.text))) << c.text;
      const IPAddressUnified a = TryTextToIPAddress(Bytes(c.text));
      EXPECT_EQ(Dump(a), "4:00000000000000000000000000000000") << c.text;
    } else {
      EXPECT_EQ(Dump(Parse(c.text)), c.dump) << c.text;
      const std::string s = c.text;
      EXPECT_EQ(Dump(UTextToIPAddress(TextRef(s))), c.dump) << c.text;
    }
  }
}

TEST(TextToIPAddress, EmptyTextRaisesButTheTryFormGivesAValidZero) {
  EXPECT_THROW(TextToIPAddress(ConstData()), NotAnIPAddress);
  const IPAddressUnified a = TryTextToIPAddress(ConstData());
  EXPECT_TRUE(a.valid);
  EXPECT_EQ(Dump(a), "4:00000000000000000000000000000000");
  EXPECT_TRUE(isThisAnIPAddress(ConstData()));
  // A zero first byte counts as the empty text; a zero byte later makes it invalid.
  EXPECT_TRUE(TryTextToIPAddress(ConstData("\0"
                                           "1.2.3.4",
                                           8))
                  .valid);
  // The literals are split after the zero byte because "\0" followed directly by a digit would be
  // read as one octal escape. The length is passed explicitly so that the zero does not end the
  // text: seven characters, the zero and the "5" make 9.
  EXPECT_FALSE(TryTextToIPAddress(ConstData("1.2.3.4\0"
                                            "5",
                                            9))
                   .valid);
}

// Every piece count up to and past the limit: long runs of separators never read out of
// the group or octet tables.
TEST(TextToIPAddress, LongAndRepeatedTextsAreRefused) {
  // Since n starts at 0, the text holds n + 1 units. "1:" is the unit that stays valid longest:
  // eight of them are eight groups and one ignored colon, at n = 7, and the ninth is refused. "1."
  // is valid at four units, ":" at two, where it is "::", and "::1" at one, because a second "::"
  // is not allowed.
  for (const std::string unit : {"1:", "1.", ":", ".", "%", "::1"}) {
    std::string text;
    for (int n = 0; n < 40; ++n) {
      text += unit;
      const IPAddressUnified a = TryTextToIPAddress(Bytes(text));
      if (a.valid) {
        EXPECT_LE(n, 8) << text;
      }
    }
  }
}

// ---- The reference peers: Python's ipaddress and glibc inet_pton ---------------------------

// One table of texts. Each row says how this parser reads the text and, where a reference
// reads it otherwise, why; the test checks both readings, so the list of differences stays
// true.
struct PeerCase {
  const char* text;
  const char* ours;           // Dump, or "invalid"
  const char* pythonDiffers;  // why Python's ip_address reads it otherwise, or nullptr
  const char* ptonDiffers;    // why inet_pton reads it otherwise, or nullptr
  // why the Compressed text differs from Python's `compressed`, or nullptr
  const char* compressedDiffers = nullptr;
};

// What the test acts on is whether a reason is null; the words themselves appear just in the
// failure message. A wrong reason is thus not noticed, but a reason on a row where both readings
// agree is.
const char* const kLeadingZeros = "leading zeros of an octet are read as decimal";
const char* const kLeadingColon = "a leading single ':' stands for a zero group";
const char* const kTrailingSeparator = "one trailing '.' or ':' is ignored";
const char* const kIPv4Zone = "a zone on an IPv4 text is dropped";
const char* const kZone = "inet_pton reads no zone";
const char* const kLongGroup = "a group may have more than four digits when its value fits";
const char* const kLoneZeroGroup = "a single zero group is compressed too";
const char* const kClosingMarkerZone = "a zone directly after a closing \"::\" is refused";

// Rows that leave out the last field get nullptr there, so their Compressed text must equal
// Python's. The lone zero rows differ in writing but not in reading: both sides read
// 1::2:3:4:5:6:7 alike, then Python writes 1:0:2:3:4:5:6:7. For fe80::%2 no inet_pton reason is
// given, because inet_pton refuses the text as well, if on account of the zone.
const PeerCase peerCases[] = {
    {"0.0.0.0", "4:00000000000000000000000000000000", nullptr, nullptr},
    {"10.1.2.3", "4:0000000000000000000000000a010203", nullptr, nullptr},
    {"255.255.255.255", "4:000000000000000000000000ffffffff", nullptr, nullptr},
    {"01.002.255.0", "4:0000000000000000000000000102ff00", kLeadingZeros, kLeadingZeros},
    {"1.2.3.4.", "4:00000000000000000000000001020304", kTrailingSeparator, kTrailingSeparator},
    {"1.2.3.4%eth0", "4:00000000000000000000000001020304", kIPv4Zone, kIPv4Zone},
    {"1.2.3.256", "invalid", nullptr, nullptr},
    {"1.2.3", "invalid", nullptr, nullptr},
    {"1.2.3.4.5", "invalid", nullptr, nullptr},
    {"1..2.3", "invalid", nullptr, nullptr},
    {"1.2.3.4:80", "invalid", nullptr, nullptr},
    {"0x7f.0.0.1", "invalid", nullptr, nullptr},
    {"[::1]", "invalid", nullptr, nullptr},
    {"::", "6:00000000000000000000000000000000", nullptr, nullptr},
    {"::1", "6:00000000000000000000000000000001", nullptr, nullptr},
    {"1::", "6:00010000000000000000000000000000", nullptr, nullptr},
    {"1::2:3:4:5:6:7", "6:00010000000200030004000500060007", nullptr, nullptr, kLoneZeroGroup},
    {"fe80::202:b3ff:fe1e:8329", "6:fe800000000000000202b3fffe1e8329", nullptr, nullptr},
    {"FE80:0:0:0:202:B3FF:FE1E:8329", "6:fe800000000000000202b3fffe1e8329", nullptr, nullptr},
    {"1:2:3:4:5:6:7:8", "6:00010002000300040005000600070008", nullptr, nullptr},
    {"1:2:3:4:5:6:7:8:", "6:00010002000300040005000600070008", kTrailingSeparator,
     kTrailingSeparator},
    {"1::2:", "6:00010000000000000000000000000002", kTrailingSeparator, kTrailingSeparator},
    {":1:2:3:4:5:6:7", "6:00000001000200030004000500060007", kLeadingColon, kLeadingColon},
    {"00001::", "6:00010000000000000000000000000000", kLongGroup, kLongGroup},
    {"1:2:3:4:5:6:7", "invalid", nullptr, nullptr},
    {"1:2:3:4:5:6:7:8:9", "invalid", nullptr, nullptr},
    {"1::2::3", "invalid", nullptr, nullptr},
    {":::", "invalid", nullptr, nullptr},
    {"1:2:3:4:5:6:7::", "6:00010002000300040005000600070000", nullptr, nullptr, kLoneZeroGroup},
    {"::2:3:4:5:6:7:8", "6:00000002000300040005000600070008", nullptr, nullptr, kLoneZeroGroup},
    {"::1:2:3:4:5:6:7:8", "invalid", nullptr, nullptr},
    {"::2:3:4:5:6:7", "6:00000000000200030004000500060007", nullptr, nullptr},
    {"::ffff:1.2.3.4", "6:00000000000000000000ffff01020304", nullptr, nullptr},
    {"::1.2.3.4", "6:00000000000000000000000001020304", nullptr, nullptr},
    {"1:2:3:4:5:6:1.2.3.4", "6:00010002000300040005000601020304", nullptr, nullptr},
    {"1:2:3:4:5:6:7:1.2.3.4", "invalid", nullptr, nullptr},
    {"::ffff:01.2.3.4", "6:00000000000000000000ffff01020304", kLeadingZeros, kLeadingZeros},
    {"fe80::1%eth0", "6:fe800000000000000000000000000001%eth0", nullptr, kZone},
    {"fe80::1%4", "6:fe800000000000000000000000000001%4", nullptr, kZone},
    {"fe80::%2", "invalid", kClosingMarkerZone, nullptr},
    {"1:10000::", "invalid", nullptr, nullptr},
    {"g::", "invalid", nullptr, nullptr},
    {"2001:db8:0:0:1:0:0:1", "6:20010db8000000000001000000000001", nullptr, nullptr},
    {"0:0:1:0:0:0:0:0", "6:00000000000100000000000000000000", nullptr, nullptr},
    {"1:0:0:2:0:0:0:3", "6:00010000000000020000000000000003", nullptr, nullptr},
    {"abcd:ef01:2345:6789:abcd:ef01:2345:6789", "6:abcdef0123456789abcdef0123456789", nullptr,
     nullptr},
};

TEST(TextToIPAddress, AgreesWithPythonAndInetPtonWhereNotListed) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  std::string input;
  // One text per line, in table order. The order is the sole link between an answer and its row,
  // so a text in the table must not contain a line break.
  for (const PeerCase& c : peerCases)
    input += std::string(c.text) + "\n";
  WriteFile(dir.File("texts"), input);
  // Prints, per text, the Dump form of Python's reading, or "invalid".
  WriteFile(dir.File("peer.py"), R"(
import ipaddress, sys
for line in open(sys.argv[1]):
    text = line.rstrip('\n')
    try:
        a = ipaddress.ip_address(text)
    except ValueError:
        print('invalid')
        continue
    if a.version == 4:
        dump = '4:' + '00' * 12 + a.packed.hex()
    else:
        zone = getattr(a, 'scope_id', None)
        dump = '6:' + a.packed.hex() + ('%' + zone if zone else '')
    # Python cannot explode a scoped address: the forms of the bare address, then the zone.
    bare = ipaddress.ip_address(a.packed)
    suffix = '%' + zone if a.version == 6 and zone else ''
    print(dump, bare.exploded + suffix, bare.compressed + suffix)
)");
  // The script prints one line per text, refused ones included, so the line count doubles as the
  // index into the table.
  std::istringstream answers(CheckedOutput("python3 " + ShellQuote(dir.File("peer.py")) + " " +
                                           ShellQuote(dir.File("texts"))));
  size_t compared = 0;
  int formsCompared = 0;
  for (std::string line; std::getline(answers, line); ++compared) {
    // Stops before the table is indexed past its end, should the script print more lines than
    // there are rows.
    ASSERT_LT(compared, std::size(peerCases));
    const PeerCase& c = peerCases[compared];
    std::istringstream fields(line);
    std::string python, exploded, compressed;
    // A refused text gives a line of one word; `exploded` and `compressed` then stay empty and are
    // not used.
    fields >> python >> exploded >> compressed;
    const std::string ours = ParsedDump(c.text);
    EXPECT_EQ(ours, c.ours) << c.text;
    if (c.pythonDiffers == nullptr)
      EXPECT_EQ(ours, python) << c.text;
    else
      EXPECT_NE(ours, python) << c.text << ": listed as differing: " << c.pythonDiffers;
    // The written forms of what both read alike: exploded is WithLeadingZeros (the dotted
    // quad for IPv4), compressed is Compressed, each with the zone.
    if (ours == python && python != "invalid") {
      const IPAddressUnified a = Parse(c.text);
      // The IPv6 form is off here, because Python writes an IPv4 address as its dotted quad in
      // both forms.
      EXPECT_EQ(Str(IPAddressToText(a, false, F::WithLeadingZeros, 0, true)), exploded) << c.text;
      const std::string ourCompressed = Str(IPAddressToText(a, false, F::Compressed, 0, true));
      if (c.compressedDiffers == nullptr)
        EXPECT_EQ(ourCompressed, compressed) << c.text;
      else
        EXPECT_NE(ourCompressed, compressed)
            << c.text << ": listed as differing: " << c.compressedDiffers;
      ++formsCompared;
    }

    unsigned char v4[4], v6[16];
    std::string pton = "invalid";
    // inet_pton returns 1 just for a text it could read, so a text refused for both families
    // leaves "invalid" in place. The two families are tried in turn because the call needs to be
    // told which one to expect.
    if (inet_pton(AF_INET, c.text, v4) == 1)
      pton = Dump(IPAddressUnified(v4[0], v4[1], v4[2], v4[3]));
    else if (inet_pton(AF_INET6, c.text, v6) == 1) {
      local_in_addr6 b;
      std::memcpy(b.bytes, v6, 16);
      pton = Dump(IPAddressUnified(b, ConstData()));
    }
    if (c.ptonDiffers == nullptr)
      EXPECT_EQ(ours, pton) << c.text;
    else
      EXPECT_NE(ours, pton) << c.text << ": listed as differing: " << c.ptonDiffers;
  }
  // Catches a script that ended early: the rows it did not answer would otherwise go unchecked
  // without a failure.
  EXPECT_EQ(compared, std::size(peerCases));
  EXPECT_GT(formsCompared, 20);  // the rows both read alike
}

// ---- Text output -------------------------------------------------------------------------

struct FormatCase {
  const char* address;
  F format;
  const char* text;
};

const FormatCase formatCases[] = {
    {"fe80::202:b3ff:fe1e:8329", F::WithLeadingZeros, "fe80:0000:0000:0000:0202:b3ff:fe1e:8329"},
    {"fe80::202:b3ff:fe1e:8329", F::Plain, "fe80:0:0:0:202:b3ff:fe1e:8329"},
    {"fe80::202:b3ff:fe1e:8329", F::Compressed, "fe80::202:b3ff:fe1e:8329"},
    {"fe80::202:b3ff:fe1e:8329", F::WithIPv4, "fe80:0:0:0:202:b3ff:254.30.131.41"},
    {"fe80::202:b3ff:fe1e:8329", static_cast<F>(9), "fe80:0:0:0:202:b3ff:fe1e:8329"},
    {"fe80::202:b3ff:fe1e:8329", static_cast<F>(-1), "fe80:0:0:0:202:b3ff:fe1e:8329"},
    {"::ffff:10.1.2.3", F::CompressedWithIPv4, "::ffff:10.1.2.3"},
    {"::ffff:10.1.2.3", F::WithIPv4, "0:0:0:0:0:ffff:10.1.2.3"},
    {"::ffff:10.1.2.3", F::Compressed, "::ffff:a01:203"},
    {"1:0:2:3:4:5:6:7", F::Compressed, "1::2:3:4:5:6:7"},
    {"1:0:0:2:0:0:3:4", F::Compressed, "1::2:0:0:3:4"},
    {"1:0:0:2:0:0:0:4", F::Compressed, "1:0:0:2::4"},
    {"::", F::Compressed, "::"},
    {"::", F::CompressedWithIPv4, "::0.0.0.0"},
    {"::", F::WithLeadingZeros, "0000:0000:0000:0000:0000:0000:0000:0000"},
    {"::1", F::Compressed, "::1"},
    {"::1", F::CompressedWithIPv4, "::0.0.0.1"},
    {"1::", F::Compressed, "1::"},
    {"1::", F::CompressedWithIPv4, "1::0.0.0.0"},
    {"1::2", F::Compressed, "1::2"},
    {"fe80::1", F::CompressedWithIPv4, "fe80::0.0.0.1"},
    {"1:2:3:4:5:6:7:8", F::Compressed, "1:2:3:4:5:6:7:8"},
    {"1:2:3:4:5:6::", F::CompressedWithIPv4, "1:2:3:4:5:6:0.0.0.0"},
    {"1:2:3:4:5::8", F::CompressedWithIPv4, "1:2:3:4:5::0.0.0.8"},
    {"abcd:ef01::", F::WithLeadingZeros, "abcd:ef01:0000:0000:0000:0000:0000:0000"},
};

TEST(IPAddressToText, WritesTheTable) {
  for (const FormatCase& c : formatCases)
    EXPECT_EQ(Text(Parse(c.address), c.format), c.text)
        << c.address << " in format " << static_cast<int>(c.format);
}

TEST(IPAddressToText, SeparatorsAndZones) {
  const IPAddressUnified v4 = Parse("10.0.0.1");
  // A zone separator is passed but not written, because this address has no zone.
  EXPECT_EQ(Str(IPAddressToText(v4, false, F::Compressed, '_', true, '*')), "10_0_0_1");
  EXPECT_EQ(Str(IPAddressToText(v4, false, F::Compressed)), "10.0.0.1");
  // An IPv4 value in the IPv6 form: its 16 bytes.
  EXPECT_EQ(Text(v4, F::Compressed), "::a00:1");
  EXPECT_EQ(Text(v4, F::CompressedWithIPv4), "::10.0.0.1");

  const IPAddressUnified z = Parse("fe80::1%4");
  EXPECT_EQ(Text(z, F::Compressed), "fe80::1");
  EXPECT_EQ(Text(z, F::Compressed, 0, true), "fe80::1%4");
  EXPECT_EQ(Text(z, F::WithLeadingZeros, '_', true, '*'),
            "fe80_0000_0000_0000_0000_0000_0000_0001*4");
  EXPECT_EQ(Text(z, F::WithLeadingZeros, '.', true, '*'),
            "fe80.0000.0000.0000.0000.0000.0000.0001*4");
  // Any separator but ":" turns compression and the dotted tail off.
  EXPECT_EQ(Text(Parse("::ffff:1.2.3.4"), F::CompressedWithIPv4, '-'), "0-0-0-0-0-ffff-102-304");
  // The longest text: six four-digit groups, a dotted quad and a full zone.
  const IPAddressUnified longest =
      Parse("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255%abcdefghij");
  // The parts add up to 56: six groups of four digits with a colon after each are 30, the dotted
  // quad is 15, and "%" with ten zone characters is 11. A longer format or zone would have to be
  // weighed against the capacity of 60 in the return type.
  const std::string t = Text(longest, F::WithIPv4, 0, true);
  EXPECT_EQ(t, "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255%abcdefghij");
  EXPECT_EQ(t.size(), 56u);
}

// Random addresses, biased to zero groups: every format reads back to the same address,
// but for the compressed text of a zoned address that ends in "::", which is no address;
// the compressed text is inet_ntop's except where a lone zero group is compressed here or
// inet_ntop writes a dotted tail for its IPv4-compatible forms.
TEST(IPAddressToText, RoundTripsAndMatchesInetNtop) {
  // The seed is fixed and the engine's sequence is laid down by the C++ standard, so a failure can
  // be repeated. The values are taken with % and &, not with a standard distribution, whose
  // results may differ between libraries.
  std::mt19937 rng(20261227);
  int comparedWithNtop = 0;
  int zonesAfterAClosingMarker = 0;
  for (int n = 0; n < 20000; ++n) {
    local_in_addr6 b;
    for (int g = 0; g < 8; ++g) {
      const unsigned kind = rng() % 4;
      // Two of the four kinds give a zero group and one gives a single hex digit, so runs of zeros
      // of many lengths and positions turn up. Evenly spread 16-bit values would hardly ever
      // exercise compression.
      const unsigned v = kind == 0 ? rng() & 0xffff : kind == 1 ? rng() % 16 : 0;
      b.bytes[2 * g] = static_cast<unsigned char>(v >> 8);
      b.bytes[2 * g + 1] = static_cast<unsigned char>(v);
    }
    // Turns about one address in eight into the IPv4-mapped form and keeps its random last four
    // bytes. Chance alone would practically never produce that prefix, and inet_ntop's dotted
    // output would go almost untested.
    if (rng() % 8 == 0) {
      std::memset(b.bytes, 0, 10);
      b.bytes[10] = b.bytes[11] = 0xff;
    }
    const std::string zone = rng() % 4 == 0 ? std::to_string(rng() % 1000) : "";
    const IPAddressUnified a(b, Bytes(zone));
    for (int f = 0; f <= 4; ++f) {
      const std::string text = Text(a, static_cast<F>(f), 0, true);
      const IPAddressUnified back = TryTextToIPAddress(Bytes(text));
      // Arises in the Compressed format alone, for instance fe80::%7: the formats without
      // compression never write "::", and the one with a dotted tail puts the tail before the
      // zone.
      if (text.find("::%") != std::string::npos) {
        ASSERT_FALSE(back.valid) << text;
        ++zonesAfterAClosingMarker;
        continue;
      }
      ASSERT_TRUE(back.valid) << text;
      ASSERT_EQ(Dump(back), Dump(a)) << text;
    }
    char ntop[INET6_ADDRSTRLEN];
    ASSERT_NE(inet_ntop(AF_INET6, b.bytes, ntop, sizeof ntop), nullptr);
    const std::string ours = Text(a, F::Compressed);
    const std::string ntopText = ntop;
    const bool dotted = ntopText.find('.') != std::string::npos;
    // inet_ntop leaves a run of one zero group alone.
    int longestRun = 0;
    // A zero group lengthens the current run and any other group sets it back to 0. For
    // 1:0:0:2:0:0:0:4 the run goes 0, 1, 2, 0, 1, 2, 3, 0 and the longest is 3.
    for (int g = 0, run = 0; g < 8; ++g) {
      run = (b.bytes[2 * g] | b.bytes[2 * g + 1]) == 0 ? run + 1 : 0;
      longestRun = std::max(longestRun, run);
    }
    // inet_ntop decides by itself when to write a dotted tail, so its text is compared with the
    // format that has one. Otherwise a longest run of exactly 1 is skipped, as the two are meant
    // to differ there; with no zero group at all they must still agree.
    if (dotted)
      EXPECT_EQ(Text(a, F::CompressedWithIPv4), ntopText);
    else if (longestRun != 1) {
      EXPECT_EQ(ours, ntopText);
      ++comparedWithNtop;
    }
  }
  // The two counters make sure that the branches above were really taken. If the generator were
  // changed so that nearly all addresses were skipped, the loop alone would still pass.
  EXPECT_GT(comparedWithNtop, 5000);
  EXPECT_GT(zonesAfterAClosingMarker, 100);
}

// ---- Values, tests and masks ---------------------------------------------------------------

TEST(IPAddressUnified, ConstructorsAndDefault) {
  const IPAddressUnified zero;
  EXPECT_TRUE(zero.valid);
  EXPECT_FALSE(zero.isIPv6);
  EXPECT_EQ(Dump(zero), "4:00000000000000000000000000000000");
  EXPECT_EQ(Dump(IPAddressUnified(10, 1, 2, 3)), "4:0000000000000000000000000a010203");
  EXPECT_EQ(Dump(IPAddressUnified(0xfe80, 0, 0, 0, 0x202, 0xb3ff, 0xfe1e, 0x8329)),
            "6:fe800000000000000202b3fffe1e8329");

  OverlaidIpv4And6AddressBytes o{};
  o.bytes[15] = 1;
  EXPECT_EQ(Dump(IPAddressUnified(o, ConstData())), "4:00000000000000000000000000000001");
  EXPECT_EQ(Dump(IPAddressUnified(o, ConstData("3"))), "6:00000000000000000000000000000001%3");
  local_in_addr6 l{};
  l.bytes[15] = 1;
  EXPECT_EQ(Dump(IPAddressUnified(l, ConstData())), "6:00000000000000000000000000000001");
  EXPECT_EQ(Str(IPAddressUnified(l, ConstData("abcdefghijkl")).ZoneIndex()), "abcdefghij");

  UnifiedSockAddr s{};
  s.ipv4.sin_family = AF_INET;
  inet_pton(AF_INET, "192.0.2.7", &s.ipv4.sin_addr);
  EXPECT_EQ(Dump(IPAddressUnified(s)), "4:000000000000000000000000c0000207");
  s = UnifiedSockAddr{};
  s.ipv6.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "fe80::9", &s.ipv6.sin6_addr);
  // The largest scope id has ten digits and so fills the zone completely, with no zero byte after
  // it. Code that took the zone for a C string would read past its end here.
  s.ipv6.sin6_scope_id = 4294967295u;
  EXPECT_EQ(Dump(IPAddressUnified(s)), "6:fe800000000000000000000000000009%4294967295");
  s.ipv6.sin6_scope_id = 0;
  EXPECT_EQ(Dump(IPAddressUnified(s)), "6:fe800000000000000000000000000009");
  // Changes the family and leaves the address bytes as they are, so the result shows that the
  // family alone decides.
  s.generic.sa_family = AF_UNIX;
  EXPECT_FALSE(IPAddressUnified(s).valid);
}

TEST(IPAddressUnified, MappingAndLoopback) {
  IPAddressUnified m = Parse("::ffff:1.2.3.4");
  const IPAddressUnified v4 = Parse("1.2.3.4");
  EXPECT_TRUE(m.isIPv4Mapped());
  EXPECT_FALSE(m == v4);
  EXPECT_TRUE(m.mappedEQ(v4));
  EXPECT_TRUE(v4.mappedEQ(m));
  // Both values are IPv6, so they are compared as they stand: bytes 10 and 11 are ff ff on one
  // side and zero on the other, although the last four bytes agree.
  EXPECT_FALSE(m.mappedEQ(Parse("::1.2.3.4")));  // mapped against non-mapped IPv6
  EXPECT_TRUE(m.unmapToIPV4());
  EXPECT_EQ(Dump(m), Dump(v4));
  // Nothing is left to convert, as the value became IPv4 in the first call.
  EXPECT_FALSE(m.unmapToIPV4());

  IPAddressUnified z = Parse("::ffff:1.2.3.4%5");
  EXPECT_TRUE(z.unmapToIPV4());
  EXPECT_FALSE(z.HasZoneIndex());

  IPAddressUnified back = v4;
  EXPECT_TRUE(back.mapIPV4IntoIPV6());
  EXPECT_EQ(Dump(back), "6:00000000000000000000ffff01020304");
  EXPECT_FALSE(back.mapIPV4IntoIPV6());
  // The refused text leaves an IPv4 value with `valid` false. The family alone would allow the
  // mapping, so it is the flag that stops it.
  IPAddressUnified invalid = TryTextToIPAddress(ConstData("x"));
  EXPECT_FALSE(invalid.mapIPV4IntoIPV6());

  const struct {
    const char* text;
    bool loopback, any;
  } cases[] = {
      {"127.0.0.1", true, false},
      {"127.0.0.2", false, false},
      {"::1", true, false},
      {"::1%1", false, false},
      {"::ffff:127.0.0.1", true, false},
      {"::127.0.0.1", false, false},
      {"0.0.0.0", false, true},
      {"::", false, true},
      {"::0.0.0.1", true, false},
  };
  for (const auto& c : cases) {
    const IPAddressUnified a = TryTextToIPAddress(ConstData(c.text, std::strlen(c.text)));
    ASSERT_TRUE(a.valid) << c.text;
    EXPECT_EQ(a.isLoopbackAddress(), c.loopback) << c.text;
    EXPECT_EQ(a.isAnyAddress(), c.any) << c.text;
  }
  // With no bytes to look at, the pointer must not be read, so null is accepted.
  EXPECT_TRUE(IPAddressUnified::isSwatchOfBytesZero(nullptr, 0));
  EXPECT_TRUE(IPAddressUnified::isSwatchOfBytesZero(nullptr, -3));
}

TEST(IPAddressUnified, LocalLoopbackOfTheModes) {
  using M = ResolveHostAddressesOrderingMode;
  const struct {
    M mode;
    const char* plain;
    const char* bracketed;
  } cases[] = {
      {M::Ipv4ThenIpv6, "127.0.0.1", "127.0.0.1"},
      {M::Ipv6ThenIpv4, "::1", "[::1]"},
      {M::OnlyIpv6, "::1", "[::1]"},
      {M::OnlyIpv4, "127.0.0.1", "127.0.0.1"},
      {static_cast<M>(7), "127.0.0.1", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(IPAddressUnified::LocalLoopbackPreferredFamilyString(c.mode, false)), c.plain);
    EXPECT_EQ(Str(IPAddressUnified::LocalLoopbackPreferredFamilyString(c.mode, true)), c.bracketed);
    // Compared with the plain text, since the parser refuses brackets.
    EXPECT_EQ(Dump(IPAddressUnified::LocalLoopbackPreferredFamily(c.mode)), Dump(Parse(c.plain)));
  }
}

TEST(IPAddressUnified, MasksAndPrefixes) {
  const IPAddressUnified v4 = Parse("10.1.2.3"), v6 = Parse("fe80::1");
  const struct {
    // A reference, so v4 and v6 have to be declared before the table and outlive it.
    const IPAddressUnified& of;
    unsigned prefix;
    const char* mask;
  } cases[] = {
      {v4, 0, "0.0.0.0"},
      {v4, 1, "128.0.0.0"},
      {v4, 24, "255.255.255.0"},
      {v4, 23, "255.255.254.0"},
      {v4, 32, "255.255.255.255"},
      {v4, 33, "255.255.255.255"},
      {v4, 200, "255.255.255.255"},
      {v6, 0, "::"},
      {v6, 64, "ffff:ffff:ffff:ffff::"},
      {v6, 65, "ffff:ffff:ffff:ffff:8000::"},
      {v6, 127, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe"},
      {v6, 200, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
  };
  // Goes both ways, from length to mask and back, so a length above the family's limit comes back
  // as that limit. For 23 the mask is two bytes of ff and seven bits more, fe or 254. For 65 it is
  // eight bytes of ff and then 80, which shows as the group 8000.
  for (const auto& c : cases) {
    const IPAddressUnified mask = c.of.createSubnetMask(c.prefix);
    EXPECT_EQ(Dump(mask), Dump(Parse(c.mask))) << c.prefix;
    EXPECT_EQ(mask.prefixLengthOfMask(), std::min(c.prefix, c.of.isIPv6 ? 128u : 32u));
  }
  // Two whole bytes count 16 and the zero byte ends the count, so the last 255 adds nothing. In
  // the next line one whole byte and the seven leading ones of 254 make 15.
  EXPECT_EQ(Parse("255.255.0.255").prefixLengthOfMask(), 16u);
  EXPECT_EQ(Parse("255.254.255.0").prefixLengthOfMask(), 15u);

  const IPAddressUnified z = Parse("fe80::1:2%eth1");
  EXPECT_EQ(Dump(z.maskThisAddress(64, false)), "6:fe800000000000000000000000000000%eth1");
  // The inverted mask keeps the last eight bytes, ...:0001:0002, and clears fe80. The zone
  // survives both directions.
  EXPECT_EQ(Dump(z.maskThisAddress(64, true)), "6:00000000000000000000000000010002%eth1");
  EXPECT_EQ(Dump(v4.maskThisAddress(16, false)), Dump(Parse("10.1.0.0")));
  EXPECT_EQ(Dump(v4.maskThisAddress(16, true)), Dump(Parse("0.0.2.3")));
  EXPECT_EQ(Dump(v4.maskThisAddress(v6.createSubnetMask(8), false)), Dump(v4));  // other family

  const IPAddressUnified mask24 = v4.createSubnetMask(24);
  EXPECT_EQ(Dump(v4.createBroadcastAddress(mask24, 2, 1)), Dump(Parse("10.1.2.255")));
  EXPECT_EQ(Dump(v4.createBroadcastAddress(v4.createSubnetMask(0), 2, 1)),
            Dump(Parse("255.255.255.255")));
  EXPECT_EQ(Dump(z.createBroadcastAddress(mask24, 2, 1)), Dump(Parse("ff02::1")));
  EXPECT_EQ(mask24.BroadcastAddressCountOfThisMask(), 255u);
  EXPECT_EQ(v4.createSubnetMask(32).BroadcastAddressCountOfThisMask(), 0u);
  EXPECT_EQ(v4.createSubnetMask(0).BroadcastAddressCountOfThisMask(), 0xffffffffu);
  EXPECT_EQ(v6.createSubnetMask(120).BroadcastAddressCountOfThisMask(), 255u);
  // A 64-bit prefix leaves 64 host bits, more than the 32-bit result can hold, so all ones come
  // back and not a true count.
  EXPECT_EQ(v6.createSubnetMask(64).BroadcastAddressCountOfThisMask(), 0xffffffffu);
}

TEST(IPAddressUnified, Increment) {
  const struct {
    const char* from;
    unsigned char n;
    const char* to;
  } cases[] = {
      {"255.255.255.255", 1, "0.0.0.0"},
      {"10.0.0.255", 1, "10.0.1.0"},
      {"10.0.255.250", 10, "10.1.0.4"},
      {"1.2.3.4", 0, "1.2.3.4"},
      {"::ffff", 1, "::1:0"},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 2, "::1"},
  };
  for (const auto& c : cases) {
    IPAddressUnified a = Parse(c.from);
    a.incrementAddress(c.n);
    EXPECT_EQ(Dump(a), Dump(Parse(c.to))) << c.from;
  }
}

TEST(IPAddressUnified, OrderAndEquality) {
  std::vector<std::string> texts = {
      "fe80::1%1",      "::",       "255.255.255.255", "fe80::1",   "0.0.0.0",
      "::ffff:0.0.0.1", "10.0.0.1", "fe80::1%10",      "fe80::1%2", "fe80::2"};
  std::vector<IPAddressUnified> values;
  for (const std::string& t : texts)
    values.push_back(Parse(t));
  std::sort(values.begin(), values.end());
  std::vector<std::string> sorted;
  for (const IPAddressUnified& v : values)
    sorted.push_back(Text(v, F::Compressed, 0, true) + (v.isIPv6 ? "" : "/4"));
  // Zones are ordered as text and not as numbers, so %10 comes before %2, and the address without
  // a zone comes before both. The mapped address sorts among the IPv6 values by its own bytes,
  // since plain < does not unmap.
  EXPECT_EQ(sorted, (std::vector<std::string>{"::/4", "::a00:1/4", "::ffff:ffff/4",
                                              "::", "::ffff:0:1", "fe80::1", "fe80::1%1",
                                              "fe80::1%10", "fe80::1%2", "fe80::2"}));
  // Strict weak order: never both a < b and b < a, and equal values are not less.
  for (const IPAddressUnified& a : values)
    for (const IPAddressUnified& b : values) {
      EXPECT_FALSE(a < b && b < a);
      if (a == b) {
        EXPECT_FALSE(a < b);
      }
    }
  // Both hold the same 16 bytes; the family alone tells them apart.
  EXPECT_NE(Parse("::1"), Parse("0.0.0.1"));
  IPAddressUnified invalid = Parse("1.2.3.4");
  invalid.valid = false;
  EXPECT_EQ(invalid, Parse("1.2.3.4"));  // valid is not compared

  // mappedLT: a mapped value sorts among IPv4 values as its IPv4 address.
  EXPECT_TRUE(Parse("::ffff:10.0.0.1").mappedLT(Parse("10.0.0.2")));
  EXPECT_FALSE(Parse("10.0.0.2").mappedLT(Parse("::ffff:10.0.0.1")));
  EXPECT_TRUE(Parse("10.0.0.2").mappedLT(Parse("::ffff:10.0.0.3")));
  // The two count as equal once the mapped one is unmapped, so neither is less than the other.
  EXPECT_FALSE(Parse("::ffff:10.0.0.1").mappedLT(Parse("10.0.0.1")));
  EXPECT_TRUE(Parse("10.0.0.2") < Parse("::ffff:10.0.0.1"));  // plain <: IPv4 first
}

// ---- Byte forms ------------------------------------------------------------------------

std::string Hex(ConstData d) {
  std::string s;
  static const char* hex = "0123456789abcdef";
  for (unsigned char b : d) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

// All writes share one area and start again at its front, so bytes of an earlier write may still
// lie behind the current one. That is why the checks look at just the stretch that was written.
TEST(IPAddressUnified, ByteForms) {
  using V = IPAddressUnified::VariableSizedAddressOnlyStreamer;
  using A = IPAddressUnified::FixedSizeAddressOnlyStreamer;
  using Z = IPAddressUnified::FixedSizeAddressAndZoneIndexStreamer;
  const IPAddressUnified v4 = Parse("10.1.2.3"), v6 = Parse("fe80::1%4");
  unsigned char area[40];

  Data rest = V::Write(v4, Data(area, sizeof area));
  // Write returns the room that is left, so the distance from the area's start to it is the number
  // of bytes written, 4 here and 16 for the IPv6 address below.
  EXPECT_EQ(Hex(ConstData(area, rest.Start() - area)), "0a010203");
  rest = V::Write(v6, Data(area, sizeof area));
  EXPECT_EQ(Hex(ConstData(area, rest.Start() - area)), "fe800000000000000000000000000001");
  // Six bytes take one IPv4 address and the first half of a second, so the area ends in 0a 01. The
  // short write is cut off without an error; a caller has to check the room beforehand.
  Buffer buffer(Data(area, 6));
  V::Write(v4, buffer);
  V::Write(v4, buffer);  // only two bytes of room left
  EXPECT_TRUE(buffer.IsFull());
  EXPECT_EQ(Hex(ConstData(area, 6)), "0a0102030a01");

  // The reader takes its length from the family the target has.
  const unsigned char record[] = {0x0a, 1, 2, 3, 0xff, 0xee};
  // Starts from an IPv6 value with a zone and switches just the family, so the target still holds
  // fe80 and "4". The read has to clear the leading twelve bytes and the zone to match a fresh
  // 10.1.2.3.
  IPAddressUnified r = v6;
  r.isIPv6 = false;
  ConstData left = V::Read(r, ConstData(record, sizeof record));
  EXPECT_EQ(Dump(r), Dump(v4));
  EXPECT_EQ(left.Length(), 2u);
  ConstBuffer cursor(ConstData(record, sizeof record));
  IPAddressUnified r6 = v6;
  // The family asks for 16 bytes and the record has 6, so the other ten become zero and the cursor
  // ends up empty.
  V::Read(r6, cursor);  // short: zero-filled, no zone
  EXPECT_EQ(Dump(r6), "6:0a010203ffee00000000000000000000");
  EXPECT_TRUE(cursor.IsEmpty());

  rest = A::Write(v4, Data(area, sizeof area));
  EXPECT_EQ(rest.Start() - area, 16);
  EXPECT_EQ(Hex(ConstData(area, 16)), "0000000000000000000000000a010203");
  IPAddressUnified read;
  A::Read(read, ConstData(area, 16));
  EXPECT_EQ(Dump(read), Dump(v4));
  A::Write(Parse("::1"), Data(area, sizeof area));
  // Gives the target an IPv6 family and a zone beforehand, so the check shows that the read
  // replaces both.
  read = v6;
  A::Read(read, ConstData(area, 16));
  EXPECT_EQ(Dump(read), "4:00000000000000000000000000000001");  // ::1 comes back as 0.0.0.1

  BufferMaster master(Data(area, sizeof area));
  Z::Write(v6, master);
  // The zone "4" is the byte 34, followed by nine zero bytes up to the fixed ten. With the 16
  // address bytes that makes 26.
  EXPECT_EQ(Hex(master.Used()),
            "fe800000000000000000000000000001"
            "34000000000000000000");
  ConstBuffer in(master.Used());
  Z::Read(read, in);
  EXPECT_TRUE(in.IsEmpty());
  EXPECT_EQ(Dump(read), Dump(v6));
  // Ten characters use up the whole zone field and leave no zero byte to end it, so the reader has
  // to stop by length.
  IPAddressUnified full = Parse("fe80::1%abcdefghij");
  Buffer out(Data(area, sizeof area));
  Z::Write(full, out);
  ConstBuffer in2(ConstData(area, 26));
  Z::Read(read, in2);
  EXPECT_EQ(Dump(read), Dump(full));
  // The zone keeps an address whose first twelve bytes are zero IPv6.
  const IPAddressUnified zoned = Parse("::1%2");
  Buffer out2(Data(area, sizeof area));
  Z::Write(zoned, out2);
  ConstBuffer in3(ConstData(area, 26));
  Z::Read(read, in3);
  EXPECT_EQ(Dump(read), Dump(zoned));
}

}  // namespace

}  // namespace orv::http
