#include "exchange/relay/registration_headers.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::relay {

using namespace orv::base;

namespace {

UStringRef<UTF8> Ref(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}
std::string Text(const UStringRef<UTF8>& s) {
  return std::string(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
}

constexpr int64_t kSecond = 1000000;
// 2026-12-27 00:00:00 GMT, the "now" of the two-digit-year rule.
constexpr Instant kNow(1798329600LL * kSecond);

struct ComputerIdCase {
  const char* value;
  bool bad;
  uint64_t id;
  uint16_t port;
  bool hasSync;
  bool flag;
  uint32_t a;
  uint32_t b;
};

TEST(ComputerIdHeader, Table) {
  const ComputerIdCase cases[] = {
      {"123,0,52311", false, 123, 52311, false, false, 0, 0},
      {"123,0,52311,1,40,35", false, 123, 52311, true, true, 40, 35},
      {"123,0,52311,0,40", false, 123, 52311, true, false, 40, 0},
      {"123,0,52311,1", false, 123, 52311, false, false, 0, 0},  // flag alone: ignored
      {"123,0,52311,1,", false, 123, 52311, false, false, 0, 0},
      {"123,0,52311,7,40", false, 123, 52311, false, false, 0, 0},  // not a flag: ignored
      {"18446744073709551615,9,1,1,4294967295,1", false, UINT64_MAX, 1, true, true, UINT32_MAX, 1},
      {"7,5,65534", false, 7, 65534, false, false, 0, 0},
      {"0,5,52311", true, 0, 0, false, false, 0, 0},
      {"7,5,0", true, 0, 0, false, false, 0, 0},
      {"7,5,65535", true, 0, 0, false, false, 0, 0},
      {"7,5,99999999999999999999", true, 0, 0, false, false, 0, 0},
      {"18446744073709551616,0,52311", true, 0, 0, false, false, 0, 0},  // id above 64 bits
      {"", true, 0, 0, false, false, 0, 0},
      {"abc", true, 0, 0, false, false, 0, 0},
      {"123", true, 0, 0, false, false, 0, 0},
      {"123,", true, 0, 0, false, false, 0, 0},
      {"123,0", true, 0, 0, false, false, 0, 0},
      {"123,,52311", true, 0, 0, false, false, 0, 0},
      {"123,0,", true, 0, 0, false, false, 0, 0},
      {"123 ,0,52311", true, 0, 0, false, false, 0, 0},
      {"123,0,52311,1,4294967296", true, 0, 0, false, false, 0, 0},  // sequence above 32 bits
      {"123,0,52311,1,40,", true, 0, 0, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    if (c.bad) {
      EXPECT_THROW(ReadComputerIdHeader(Ref(c.value)), BadComputerIdHeader);
      continue;
    }
    ComputerIdAnswer a = ReadComputerIdHeader(Ref(c.value));
    EXPECT_EQ(a.computerId, c.id);
    EXPECT_EQ(a.listenPort, c.port);
    ASSERT_EQ(a.sync.has_value(), c.hasSync);
    if (c.hasSync) {
      EXPECT_EQ(a.sync->synchronise, c.flag);
      EXPECT_EQ(a.sync->lastReport, c.a);
      EXPECT_EQ(a.sync->lastFullReport, c.b);
    }
  }
}

TEST(VersionHeader, Table) {
  // Text that is no version is given as it stands: it reads as 0.0.0.0 where versions are
  // compared, and never fails the registration.
  struct Case {
    const char* value;
    const char* version;
  } cases[] = {
      {"10.0.14.63", "10.0.14.63"},
      {"  9.5.0.1 (build note)", "9.5.0.1"},
      {"\t8.5", "8.5"},
      {"", ""},
      {"   ", ""},
      {"abc", "abc"},
      {"1.2.3.4.5", "1.2.3.4.5"},
      {"1.2.3.4.", "1.2.3.4."},
      {"1.-2", "1.-2"},
      {"70000.1", "70000.1"},
      {" x.y note", "x.y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string value = c.value;
    const UStringRef<UTF8> version = ReadVersionHeader(Ref(value));
    EXPECT_EQ(Text(version), c.version);
  }
}

TEST(ServerHeader, Table) {
  struct Case {
    const char* value;
    uint32_t id;
    const char* name;
  } cases[] = {
      {"12;root.example.test", 12, "root.example.test"},
      {"  12;root name  ", 12, "root name"},
      {"12 ; root", 12, "root"},
      {"12", 12, ""},
      {"12;root;more", 12, "root"},
      {";root", 0, ""},
      {"x12;root", 0, ""},
      {"4294967296;root", 0, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string value = c.value;
    ServerHeader h = ReadServerHeader(Ref(value));
    EXPECT_EQ(h.serverId, c.id);
    EXPECT_EQ(Text(h.serverName), c.name);
  }
}

TEST(StatusAndFlags, WordsInAnyCase) {
  EXPECT_EQ(ReadRegistrationStatus(U8("invalid sequence number")),
            RegistrationStatus::InvalidSequenceNumber);
  EXPECT_EQ(ReadRegistrationStatus(U8("RELAYREJECTCLIENT")), RegistrationStatus::RelayRejectClient);
  EXPECT_EQ(ReadRegistrationStatus(U8("Client Signature Required")),
            RegistrationStatus::SignatureRequired);
  EXPECT_EQ(ReadRegistrationStatus(U8("invalid registration signature")),
            RegistrationStatus::InvalidSignature);
  EXPECT_EQ(ReadRegistrationStatus(U8("Success")), RegistrationStatus::None);
  EXPECT_EQ(ReadRegistrationStatus(U8("RelayRejectClientX")), RegistrationStatus::None);
  EXPECT_EQ(ReadRegistrationStatus(U8("")), RegistrationStatus::None);

  EXPECT_TRUE(IsTrueHeader(U8("TRUE")));
  EXPECT_TRUE(IsTrueHeader(U8("true")));
  EXPECT_FALSE(IsTrueHeader(U8("1")));
  EXPECT_FALSE(IsTrueHeader(U8("truex")));
  EXPECT_FALSE(IsTrueHeader(U8("")));
}

TEST(PersistentConnectionCode, Table) {
  struct Case {
    const char* value;
    uint32_t code;
  } cases[] = {{"0", 0},  {" 3", 3},  {"4", 4},
               {"7", 7},  {"abc", 1}, {"", 1},
               {"-1", 1}, {"2x", 2},  {"99999999999", UINT32_MAX}};
  for (const auto& c : cases)
    EXPECT_EQ(ReadPersistentConnectionCode(Ref(c.value)), c.code) << c.value;
}

// The three forms of RFC 7231 section 7.1.1.1, its own example in each.
TEST(HttpDate, TheThreeFormsOfTheExample) {
  const Instant expected(784111777LL * kSecond);
  EXPECT_EQ(ReadHttpDate(U8("Sun, 06 Nov 1994 08:49:37 GMT"), kNow), expected);
  EXPECT_EQ(ReadHttpDate(U8("Sunday, 06-Nov-94 08:49:37 GMT"), kNow), expected);
  EXPECT_EQ(ReadHttpDate(U8("Sun Nov  6 08:49:37 1994"), kNow), expected);
}

TEST(HttpDate, MoreDates) {
  struct Case {
    const char* value;
    int64_t seconds;
  } cases[] = {
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
      {"Wed Nov 16 08:49:37 1994", 784975777},
      {"Wednesday, 31-Dec-25 23:59:60 GMT", 1767225600},  // leap second, 2025
      // Two digits more than 50 years ahead of 2026 mean the previous century.
      {"Saturday, 01-Jan-77 00:00:00 GMT", 220924800},
      {"Wednesday, 01-Jan-76 00:00:00 GMT", 3345062400},  // 2076: 50 years, not more
      {"Friday, 01-Jan-66 00:00:00 GMT", 3029529600},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadHttpDate(Ref(c.value), kNow), Instant(c.seconds * kSecond)) << c.value;
}

TEST(HttpDate, MalformedDatesRaise) {
  const char* bad[] = {
      "",
      "Sun, 06 Nov 1994 08:49:37",        // no zone
      "Sun, 06 Nov 1994 08:49:37 +0000",  // only GMT
      "Sun, 6 Nov 1994 08:49:37 GMT",     // one-digit day
      "Mon, 06 Nov 1994 08:49:37 GMT",    // wrong day name
      "Sun, 06 nov 1994 08:49:37 GMT",    // names as written
      "Sun, 31 Nov 1994 08:49:37 GMT",    // no such date
      "Sun, 29 Feb 1900 08:49:37 GMT",
      "Sun, 06 Nov 1994 24:00:00 GMT",
      "Sun, 06 Nov 1994 08:60:00 GMT",
      "Sun, 06 Nov 1994 08:49:37 GMT ",  // trailing text
      "Sun, 06 Nov 94 08:49:37 GMT",
      "Sun Nov 6 08:49:37 1994",  // day not padded
      "Sunday, 06 Nov 1994 08:49:37 GMT",
      "Sunday, 06-Nov-1994 08:49:37 GMT",
      "x-velkor-directory-server-date: Sun, 06 Nov 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 08:49",
  };
  for (const char* value : bad)
    EXPECT_THROW(ReadHttpDate(Ref(value), kNow), BadHttpDate) << value;
}

}  // namespace

}  // namespace orv::relay
