/*
 * Feeds lists of header names and values to a MastheadHeaderSetMaker and checks what the set and
 * the guard hold afterwards. FeedFields plays the masthead reader: it resets, then asks for a
 * receiver and pushes one value at a time, whole or cut up. Dump turns a set into text with one
 * line for each field, so that whole sets can be compared and a stray write shows up. AllHeaders
 * supplies a sample value and the expected line for each header. The last tests put a recording
 * guard, a real one and a plain one behind the maker to follow the relevance clauses.
 */
#include "trust/masthead/header_set_maker.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "relevance/engine/inspector_expression.h"
#include "foundation/charsets/encoding_startup.h"
#include "testing/foundation/test_support.h"

namespace orv::masthead {

using namespace orv::crypto;
using namespace orv::mime;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string Str(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}
std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}
// The length comes from the string, not from a terminator, so empty values and arbitrary bytes
// pass through as they are.
ConstData Bytes(const std::string& s) {
  return ConstData(s.data(), s.size());
}

// How a field's value is pushed: whole, one byte at a time, or in random pieces.
enum class Feed { whole, byByte, pieces };

// Only the pieces feed uses the seed; it decides where the value is cut.
void FeedValue(DataReceiver& receiver, const std::string& value, Feed feed, unsigned seed) {
  switch (feed) {
    case Feed::whole:
      StartReceiveAndEnd(receiver, Bytes(value));
      return;
    case Feed::byByte:
      // An empty value gives Start and ReceiveEnd with no Receive between them, a sequence the
      // receivers have to accept.
      receiver.Start();
      for (char c : value)
        receiver.Receive(ConstData(&c, 1));
      receiver.ReceiveEnd();
      return;
    case Feed::pieces:
      PushInPieces(receiver, Bytes(value), seed);
      return;
  }
}

// Reset, then each field as the masthead reader hands it over.
void FeedFields(MastheadHeaderReceiver& headers, const Fields& fields, Feed feed = Feed::whole) {
  // Reset makes each call independent of what the set held before.
  headers.Reset();
  // Counting up cuts each field in its own way, yet the same way on each run, so a failure can be
  // repeated.
  unsigned seed = 1;
  for (const auto& [name, value] : fields)
    FeedValue(headers.StartField(0, Bytes(name)), value, feed, seed++);
}

// Every field of the set, one line each.
std::string Dump(const MastheadHeaderSet& s) {
  // The order and number of lines are fixed, which lets a test set two dumps side by side line by
  // line.
  std::ostringstream out;
  auto text = [&](const char* name, const BufferMaster& b) {
    out << name << ": " << Str(b.Used()) << "\n";
  };
  auto list = [&](const char* name, const HashAlgorithms& l) {
    out << name << ":";
    // The brackets show where one entry ends and the next begins, and make an empty entry visible.
    for (const CopiedUString<UTF8>& n : l)
      out << " [" << Str(n.Ref()) << "]";
    out << "\n";
  };
  out << "referenceVersion: " << s.referenceVersion << "\n";
  text("organizationCommonName", s.organizationCommonName);
  text("organization", s.organization);
  text("from", s.from);
  text("subject", s.subject);
  text("webPage", s.webPage);
  text("bbs", s.bbs);
  text("siteLocation", s.siteLocation);
  text("gatherURL", s.gatherURL);
  text("siteName", s.siteName);
  // Intervals are printed in microseconds so that two of them compare exactly.
  out << "updateFrequency: " << s.updateFrequency.Microseconds() << "\n";
  text("absoluteDirectory", s.absoluteDirectory);
  text("date", s.date);
  text("assertion", s.assertion);
  text("codicil", s.codicil);
  text("reportURL", s.reportURL);
  text("mirrorGatherURL", s.mirrorGatherURL);
  text("mirrorDownloadURL", s.mirrorDownloadURL);
  text("registrationURL", s.registrationURL);
  out << "relevance: " << Str(s.relevance.Ref()) << "\n";
  text("actionLockController", s.actionLockController);
  text("actionLockInitial", s.actionLockInitial);
  // Asking for the count moves a pending site into the list. The dump therefore shows the last
  // omitted site as well, and the set is changed by being dumped.
  out << "omitSites:";
  for (std::uint32_t i = 0, n = s.GetOmitCount(); i < n; ++i)
    out << " [" << Str(s.GetOmit(i)) << "]";
  out << "\n";
  list("downloadHashAlgorithms", s.GetDownloadHashAlgorithmList());
  list("signatureHashAlgorithms", s.GetSignatureHashAlgorithmList());
  out << "tlsCiphers: " << Str(s.tlsCiphers.Ref()) << "\n";
  out << "serialNumber: " << s.serialNumber << "\n";
  // This is the outcome of the comparison, not the number written in the header.
  out << "mastheadVersion: " << s.mastheadVersion << "\n";
  out << "uniqueSiteId: " << s.uniqueSiteId << "\n";
  out << "requireFIPS: " << s.requireFIPS << "\n";
  out << "requireTLS12: " << s.requireTLS12 << "\n";
  out << "archiveAllowUTF8: " << s.archiveAllowUTF8 << "\n";
  text("zqfCharset", s.zqfCharset);
  text("reportCharset", s.reportCharset);
  text("minimumClientLevel", s.minimumClientLevel);
  text("minimumRelayLevel", s.minimumRelayLevel);
  text("fallbackServer", s.fallbackServer);
  out << "clientCertificateMaxValidity: " << s.clientCertificateMaxValidity.Microseconds() << "\n";
  out << "clientCertificateRefreshBefore: " << s.clientCertificateRefreshBefore.Microseconds()
      << "\n";
  return out.str();
}

// Has to match the layout of Dump. The closing newline matters in searches: a stored text longer
// than expected does not match, because more characters follow where the newline should be.
std::string Line(const std::string& field, const std::string& value) {
  return field + ": " + value + "\n";
}
// One day is 86400000000 microseconds, so Days(14) gives "1209600000000".
std::string Days(int64_t n) {
  return std::to_string((TimeInterval::Day() * n).Microseconds());
}

// Every header of the table with a value, and the line each gives.
struct Row {
  const char* header;
  std::string value;
  std::string line;
};
// Each value must change its line of a reset set, because a test counts the changed lines. "Two
// Weeks" does so where "day" would equal the default. Some values also exercise the reading:
// blanks around the 1 of "x-orv-require-tls12", a two-byte character in the ciphers, and blanks
// around the separator of the hash names.
const std::vector<Row>& AllHeaders() {
  static const std::vector<Row> rows = {
      {"date", "Tue, 01 Jun 2027 10:00:00 +0000", Line("date", "Tue, 01 Jun 2027 10:00:00 +0000")},
      {"from", "admin@example.test", Line("from", "admin@example.test")},
      {"organization", "Example Org", Line("organization", "Example Org")},
      {"subject", "Example masthead", Line("subject", "Example masthead")},
      {"x-organization-common-name", "Example Org CN",
       Line("organizationCommonName", "Example Org CN")},
      {"x-orv-action-lock-controller", "console", Line("actionLockController", "console")},
      {"x-orv-action-lock-initial", "unlocked", Line("actionLockInitial", "unlocked")},
      {"x-orv-action-lock-omit-site", "http://relay.example.test/omit",
       Line("omitSites", "[http://relay.example.test/omit]")},
      {"x-orv-archive-allow-utf-8", "1", Line("archiveAllowUTF8", "1")},
      {"x-orv-client-certificate-max-validity", "30 days",
       Line("clientCertificateMaxValidity", Days(30))},
      {"x-orv-client-certificate-refresh-before", "1 day, 12:00:00",
       Line("clientCertificateRefreshBefore",
            std::to_string((TimeInterval::Hour() * 36).Microseconds()))},
      {"x-orv-fallback-server", "fallback.example.test",
       Line("fallbackServer", "fallback.example.test")},
      {"x-orv-minimum-supported-client-level", "9.5", Line("minimumClientLevel", "9.5")},
      {"x-orv-minimum-supported-relay-level", "9.5.1", Line("minimumRelayLevel", "9.5.1")},
      {"x-orv-mirror-download-url", "http://mirror.example.test/dl",
       Line("mirrorDownloadURL", "http://mirror.example.test/dl")},
      {"x-orv-mirror-gather-url", "http://mirror.example.test/gather",
       Line("mirrorGatherURL", "http://mirror.example.test/gather")},
      {"x-orv-report-charset", "UTF-8", Line("reportCharset", "UTF-8")},
      {"x-orv-require-fips-cryptography", "1", Line("requireFIPS", "1")},
      {"x-orv-require-tls12", " 1 ", Line("requireTLS12", "1")},
      {"x-orv-tls-ciphers", "HIGH:!aNULL:caf\xc3\xa9",
       Line("tlsCiphers", "HIGH:!aNULL:caf\xc3\xa9")},
      {"x-orv-zqf-charset", "windows-1252", Line("zqfCharset", "windows-1252")},
      {"x-pragle-site-assertion", "assert this", Line("assertion", "assert this")},
      {"x-pragle-site-bbs", "bbs text", Line("bbs", "bbs text")},
      {"x-pragle-site-codicil", "codicil text", Line("codicil", "codicil text")},
      {"x-pragle-site-download-hash-algorithms", " sha512 ; sha1 ",
       Line("downloadHashAlgorithms", "[sha512] [sha1]")},
      {"x-pragle-site-gather-url", "http://relay.example.test:52311/sites/example",
       Line("gatherURL", "http://relay.example.test:52311/sites/example")},
      {"x-pragle-site-location", "http://example.test/site",
       Line("siteLocation", "http://example.test/site")},
      {"x-pragle-site-masthead-version", "1", Line("mastheadVersion", "1")},
      {"x-pragle-site-name", "Example Site", Line("siteName", "Example Site")},
      {"x-pragle-site-registration-url", "http://relay.example.test/register",
       Line("registrationURL", "http://relay.example.test/register")},
      {"x-pragle-site-report-url", "http://relay.example.test/report",
       Line("reportURL", "http://relay.example.test/report")},
      {"x-pragle-site-serial-number", "4660", Line("serialNumber", "4660")},
      {"x-pragle-site-signature-hash-algorithms", "sha256",
       Line("signatureHashAlgorithms", "[sha256]")},
      {"x-pragle-site-unique-site-id", "77", Line("uniqueSiteId", "77")},
      {"x-pragle-site-update-frequency", "Two Weeks", Line("updateFrequency", Days(14))},
      {"x-relevant-when", "true", Line("relevance", "true")},
      {"x-site-location-absolute-directory", "/var/sites/example",
       Line("absoluteDirectory", "/var/sites/example")},
      {"x-web-page", "http://example.test/", Line("webPage", "http://example.test/")},
  };
  return rows;
}

Fields FieldsOf(const std::vector<Row>& rows) {
  Fields fields;
  for (const Row& r : rows)
    fields.emplace_back(r.header, r.value);
  return fields;
}

// The dump of a set just after the maker's reset.
std::string ResetDump() {
  // Uses a guard, a set and a maker of its own, so the result does not depend on what a test has
  // done to the fixture.
  GuardReceiverBase guard;
  MastheadHeaderSet set;
  MastheadHeaderSetMaker maker(guard);
  maker(set, 2).Reset();
  return Dump(set);
}

class HeaderSetMaker : public ::testing::Test {
 protected:
  // The set after the fields, fed as asked.
  MastheadHeaderSet& Fill(const Fields& fields, Feed feed = Feed::whole) {
    // Binds again on each call, and FeedFields resets, so a test can call Fill in a loop and start
    // from an empty set each time.
    FeedFields(maker(set, 2), fields, feed);
    return set;
  }

  // Declared before the maker, which keeps a reference to it: members are constructed in this
  // order and destroyed in reverse.
  GuardReceiverBase everything;
  MastheadHeaderSet set;
  MastheadHeaderSetMaker maker{everything};
};

TEST_F(HeaderSetMaker, EveryHeaderFillsItsField) {
  const std::vector<Row>& rows = AllHeaders();
  // The same number as the header table asserts; dropping a row here would leave a header
  // untested.
  ASSERT_EQ(rows.size(), 38u);
  std::string dump = Dump(Fill(FieldsOf(rows)));
  // All headers together: none may overwrite the field of another.
  for (const Row& r : rows)
    EXPECT_NE(dump.find(r.line), std::string::npos) << r.header << "\n" << dump;
  // Each header alone changes its own line of the reset record and nothing else.
  const std::string reset = ResetDump();
  // One header at a time, which also finds a name that writes a second field besides its own.
  for (const Row& r : rows) {
    std::string alone = Dump(Fill({{r.header, r.value}}));
    EXPECT_NE(alone, reset) << r.header;
    std::istringstream a(alone), b(reset);
    std::string la, lb;
    int differing = 0;
    // Stops at the shorter dump. Both have the same number of lines, since no sample value
    // contains a newline.
    while (std::getline(a, la) && std::getline(b, lb))
      differing += la != lb;
    // Zero would mean the value was lost, two or more that it reached a field it does not belong
    // to.
    EXPECT_EQ(differing, 1) << r.header << "\n" << alone;
  }
}

TEST_F(HeaderSetMaker, HoweverTheValuesAreCutTheSetIsTheSame) {
  // These fields follow the full table, so each of them meets a value that is already there.
  Fields fields = FieldsOf(AllHeaders());
  // Repeated fields too: the last value wins, omitted sites and clauses pile up.
  fields.emplace_back("x-pragle-site-name", std::string(300, 'n'));
  // The empty field moves the first site to the list and adds none itself, so the list ends as two
  // entries, not three.
  fields.emplace_back("x-orv-action-lock-omit-site", "");
  fields.emplace_back("x-orv-action-lock-omit-site", "second");
  fields.emplace_back("x-pragle-site-masthead-version", "2");
  fields.emplace_back("x-relevant-when", "1 = 1");
  // 17 bytes, one more than the period buffer holds. Cut to 16 it is still no period word, so one
  // day replaces the two weeks from the table.
  fields.emplace_back("x-pragle-site-update-frequency", "fifteen minutesxx");
  const std::string whole = Dump(Fill(fields, Feed::whole));
  // Once the three dumps are equal, the searches below in the first one hold for all three ways of
  // feeding.
  EXPECT_EQ(Dump(Fill(fields, Feed::byByte)), whole);
  EXPECT_EQ(Dump(Fill(fields, Feed::pieces)), whole);
  EXPECT_NE(whole.find(Line("siteName", std::string(256, 'n'))), std::string::npos);
  EXPECT_NE(whole.find(Line("omitSites", "[http://relay.example.test/omit] [second]")),
            std::string::npos);
  // The table stated 1 and the added field states 2, the reference version, so the outcome moves
  // from lower to equal.
  EXPECT_NE(whole.find(Line("mastheadVersion", "2")), std::string::npos);
  EXPECT_NE(whole.find(Line("updateFrequency", Days(1))), std::string::npos);
}

TEST_F(HeaderSetMaker, ResetEmptiesEverythingButTheReferenceVersion) {
  // Puts something in each field first, so that the reset has work to do everywhere.
  Fill(FieldsOf(AllHeaders()));
  maker.Reset();
  EXPECT_EQ(Dump(set), ResetDump());
  EXPECT_EQ(set.referenceVersion, 2u);
  EXPECT_EQ(set.updateFrequency, TimeInterval::Day());
  EXPECT_EQ(set.mastheadVersion, VersionNotStated);
  // Without the two hash headers both lists are the default.
  EXPECT_FALSE(set.DisableSHA1Downloads());
  EXPECT_FALSE(set.DisableSHA1Signatures());

  // The reference version comes from the binding.
  MastheadHeaderSet other;
  // Binding writes the reference version at once but leaves the rest alone, so the interval is
  // still the zero of a new record until Reset makes it one day.
  maker(other, 7);
  EXPECT_EQ(other.referenceVersion, 7u);
  EXPECT_EQ(other.updateFrequency, TimeInterval::Zero());  // not reset yet
}

TEST_F(HeaderSetMaker, OtherNamesChangeNothing) {
  std::string reset = ResetDump();
  // The near misses check that the search compares whole names: one is a table name with a letter
  // too many, one has a letter too few, and one stops before the last word.
  EXPECT_EQ(Dump(Fill({{"content-id", "x"},
                       {"content-type", "text/plain"},
                       {"x-pragle-site", "x"},
                       {"x-pragle-site-names", "x"},
                       {"x-pragle-site-nam", "x"},
                       {"", "x"},
                       {"X-Pragle-Site-Name", "names arrive in lower case"}})),
            reset);
  // Compared by address, because Ignore hands out a shared receiver.
  EXPECT_EQ(&maker.StartField(0, ConstData("mime-version")), &DataReceiver::Ignore());
}

TEST_F(HeaderSetMaker, TextsAreCutAtTheirCapacity) {
  // The lengths lie below, at and above the capacities. An assertion of 300 bytes is kept whole
  // while a site name of 300 is cut to 256, which shows that the capacity belongs to the field.
  struct Case {
    const char* header;
    std::size_t length;
    const char* field;
    std::size_t kept;
  } cases[] = {
      {"x-pragle-site-assertion", 300, "assertion", 300},
      {"x-pragle-site-assertion", 600, "assertion", 512},
      {"x-pragle-site-codicil", 513, "codicil", 512},
      {"x-pragle-site-name", 300, "siteName", 256},
      {"x-pragle-site-gather-url", 256, "gatherURL", 256},
      {"x-orv-minimum-supported-client-level", 10, "minimumClientLevel", 8},
      {"x-orv-minimum-supported-relay-level", 20, "minimumRelayLevel", 16},
      {"x-orv-action-lock-controller", 40, "actionLockController", 32},
      {"x-orv-action-lock-initial", 33, "actionLockInitial", 32},
      {"x-orv-action-lock-omit-site", 257, "omitSites", 256},
  };
  for (const Case& c : cases) {
    std::string value;
    // A repeating alphabet instead of one letter, so that a lost, doubled or reordered piece
    // changes the text. Ten letters for the client level must be kept as "abcdefgh".
    for (std::size_t i = 0; i < c.length; ++i)
      value += static_cast<char>('a' + i % 26);
    std::string dump = Dump(Fill({{c.header, value}}, Feed::pieces));
    std::string kept = value.substr(0, c.kept);
    // Omitted sites are a list in the dump, so their text is expected in brackets.
    std::string expected =
        std::string(c.field) == "omitSites" ? Line(c.field, "[" + kept + "]") : Line(c.field, kept);
    EXPECT_NE(dump.find(expected), std::string::npos) << c.header << " " << c.length;
  }
  // Unlimited texts keep everything.
  std::string ciphers(2000, 'c');
  // These go to growing strings instead of fixed buffers, so all 2000 bytes must arrive.
  EXPECT_EQ(Fill({{"x-orv-tls-ciphers", ciphers}}).tlsCiphers.SizeInUnits(), 2000u);
  EXPECT_EQ(Fill({{"x-pragle-site-download-hash-algorithms", ciphers}}).downloadHashText.size(),
            2000u);
}

TEST_F(HeaderSetMaker, LastValueWins) {
  // Each header comes twice. The empty second cipher list matters most: a value without a byte
  // still replaces "ONE" with an empty text.
  Fill({{"x-pragle-site-name", "first"},
        {"x-pragle-site-name", "second"},
        {"x-orv-tls-ciphers", "ONE"},
        {"x-orv-tls-ciphers", ""},
        {"x-pragle-site-signature-hash-algorithms", "sha1"},
        {"x-pragle-site-signature-hash-algorithms", "sha512; sha256"},
        {"x-orv-client-certificate-max-validity", "2 days"},
        {"x-orv-client-certificate-max-validity", "3 days"}});
  EXPECT_EQ(Str(set.siteName.Used()), "second");
  EXPECT_EQ(set.tlsCiphers.SizeInUnits(), 0u);
  // Two entries come from "sha512; sha256" alone; a text appended to the earlier "sha1" would not
  // give this result.
  EXPECT_EQ(set.GetSignatureHashAlgorithmList().size(), 2u);
  // The last list names no sha1, which is what rules it out.
  EXPECT_TRUE(set.DisableSHA1Signatures());
  EXPECT_EQ(set.clientCertificateMaxValidity, TimeInterval::Day() * 3);
}

TEST_F(HeaderSetMaker, UpdatePeriods) {
  // The one-day rows after "Week" are texts that come close to a period word. The table is
  // searched for the exact text, so a blank in front, behind or doubled inside is enough to miss.
  struct Case {
    const char* value;  // null: no header
    int64_t seconds;
  } cases[] = {
      {nullptr, 86400},
      {"day", 86400},
      {"eight hours", 28800},
      {"FIFTEEN MINUTES", 900},
      {"half day", 43200},
      {"Half Hour", 1800},
      {"hour", 3600},
      {"month", 2592000},
      {"two days", 172800},
      {"two months", 5184000},
      {"two weeks", 1209600},
      {"Week", 604800},
      {"3 days", 86400},
      {" week", 86400},
      {"week ", 86400},
      {"weekly", 86400},
      {"", 86400},
      {"two  weeks", 86400},
      {"fifteen minutes, or more", 86400},  // longer than 16 bytes
  };
  // A null value feeds no field at all, so the expected day comes from Reset and not from the
  // period maker.
  for (const Case& c : cases) {
    Fields fields;
    if (c.value != nullptr)
      fields.emplace_back("x-pragle-site-update-frequency", c.value);
    // Feeding byte by byte makes the 16-byte limit hold across calls of Receive and not just
    // within one.
    EXPECT_EQ(Fill(fields, Feed::byByte).updateFrequency, TimeInterval::Second() * c.seconds)
        << (c.value ? c.value : "(none)");
  }
}

TEST_F(HeaderSetMaker, MastheadVersions) {
  // The values are repeated fields in the order they arrive, compared with the reference version 2
  // that Fill binds. For "3", "x", "2" the outcome is higher, then unchanged, then equal.
  struct Case {
    std::vector<std::string> values;
    VersionComparison result;
  } cases[] = {
      {{}, VersionNotStated},
      {{"2"}, VersionEqual},
      {{" 2 "}, VersionEqual},
      {{"1"}, VersionLower},
      {{"0"}, VersionLower},
      {{"3"}, VersionHigher},
      {{"4294967295"}, VersionHigher},
      {{"4294967296"}, VersionNotStated},  // beyond 32 bits: not a value
      {{"letters"}, VersionNotStated},
      {{"2x"}, VersionNotStated},
      {{""}, VersionNotStated},
      {{"1", "2"}, VersionEqual},
      {{"2", "1"}, VersionEqual},
      {{"3", "1"}, VersionHigher},
      {{"1", "3"}, VersionLower},
      {{"x", "3"}, VersionHigher},
      {{"3", "x", "2"}, VersionEqual},
  };
  for (const Case& c : cases) {
    Fields fields;
    std::string label;
    for (const std::string& v : c.values) {
      fields.emplace_back("x-pragle-site-masthead-version", v);
      label += "[" + v + "]";
    }
    // The label lists the values in brackets, so a failure shows which sequence caused it, the
    // empty one included.
    EXPECT_EQ(Fill(fields).mastheadVersion, c.result) << label;
  }
}

TEST_F(HeaderSetMaker, DecimalFieldsKeepTheirLastValidValue) {
  // Both numbers are checked in each case, so a value that reaches the wrong field is noticed. "
  // 12 34 " reads as 1234 because blanks are skipped between digits too, while "12a" is refused as
  // a whole and not read as 12.
  struct Case {
    Fields fields;
    std::uint32_t requireFIPS;
    std::uint32_t serialNumber;
  } cases[] = {
      {{{"x-orv-require-fips-cryptography", "1"}, {"x-orv-require-fips-cryptography", "yes"}},
       1,
       0},
      {{{"x-orv-require-fips-cryptography", "0"}}, 0, 0},
      {{{"x-pragle-site-serial-number", " 12 34 "}}, 0, 1234},
      {{{"x-pragle-site-serial-number", "12a"}}, 0, 0},
      {{{"x-pragle-site-serial-number", "4294967295"}}, 0, 4294967295u},
      {{{"x-pragle-site-serial-number", "7"}, {"x-pragle-site-serial-number", "4294967296"}}, 0, 7},
      {{{"x-pragle-site-serial-number", "-1"}}, 0, 0},
  };
  // For 7 followed by 4294967296 the second value is one beyond 32 bits, so the 7 must stay.
  for (const Case& c : cases) {
    Fill(c.fields, Feed::pieces);
    EXPECT_EQ(set.requireFIPS, c.requireFIPS) << c.fields.front().second;
    EXPECT_EQ(set.serialNumber, c.serialNumber) << c.fields.front().second;
  }
}

TEST_F(HeaderSetMaker, ClientCertificateIntervals) {
  // "+2 days, 0:30:00" is 174600 seconds. A count of days too large for the type gives the largest
  // interval instead of an error or a wrapped number.
  struct Case {
    const char* value;
    int64_t microseconds;
  } cases[] = {
      {"30 days", (TimeInterval::Day() * 30).Microseconds()},
      {"1 day", TimeInterval::Day().Microseconds()},
      {"12:00:00", (TimeInterval::Hour() * 12).Microseconds()},
      {"+2 days, 0:30:00", (TimeInterval::Day() * 2 + TimeInterval::Minute() * 30).Microseconds()},
      {"-1 day", -TimeInterval::Day().Microseconds()},
      {"99999999999999999999 days", INT64_MAX},
  };
  for (const Case& c : cases) {
    Fill({{"x-orv-client-certificate-refresh-before", c.value}}, Feed::byByte);
    EXPECT_EQ(set.clientCertificateRefreshBefore.Microseconds(), c.microseconds) << c.value;
  }
  // None of these is a complete interval: "398" has no unit, "1:30" has no seconds part, and weeks
  // are not a unit the reader takes.
  const char* refused[] = {"30 weeks", "", " ", "1:30", "398", "thirty days"};
  for (const char* value : refused) {
    maker(set, 2).Reset();
    // Stores five days first, so that the check after the failure can tell an untouched field from
    // a zeroed one.
    StartReceiveAndEnd(maker.StartField(0, ConstData("x-orv-client-certificate-max-validity")),
                       ConstData("5 days"));
    // Called outside the expectation, because choosing the receiver must succeed; only feeding the
    // value may throw.
    DataReceiver& r = maker.StartField(0, ConstData("x-orv-client-certificate-max-validity"));
    EXPECT_THROW(StartReceiveAndEnd(r, ConstData(value, std::char_traits<char>::length(value))),
                 ParsingFailure)
        << value;
    EXPECT_EQ(set.clientCertificateMaxValidity, TimeInterval::Day() * 5) << value;
    // The next field reads afresh.
    StartReceiveAndEnd(maker.StartField(0, ConstData("x-orv-client-certificate-max-validity")),
                       ConstData("6 days"));
    EXPECT_EQ(set.clientCertificateMaxValidity, TimeInterval::Day() * 6) << value;
  }
}

TEST_F(HeaderSetMaker, OmittedSites) {
  Fill({{"x-orv-action-lock-omit-site", "a"},
        {"x-orv-action-lock-omit-site", ""},
        {"x-orv-action-lock-omit-site", "c"}});
  // "a" moved when the second field started, and the empty value was dropped when the third one
  // did.
  EXPECT_EQ(set.omitSites.size(), 1u);  // c is still pending
  EXPECT_EQ(Str(set.pendingOmitSite.Used()), "c");
  EXPECT_EQ(set.GetOmitCount(), 2u);
  // Asked twice on purpose: the first call moves "c" to the list, and the second must not add it
  // again.
  EXPECT_EQ(set.GetOmitCount(), 2u);
  EXPECT_EQ(Str(set.GetOmit(0)), "a");
  EXPECT_EQ(Str(set.GetOmit(1)), "c");
  maker.Reset();
  // Reset has to clear the pending buffer as well as the list, or a site of the last masthead
  // would turn up in the next.
  EXPECT_EQ(set.GetOmitCount(), 0u);
}

TEST_F(HeaderSetMaker, UnboundMakerRefuses) {
  GuardReceiverBase guard;
  MastheadHeaderSetMaker unbound(guard);
  // Both entry points fetch the set before doing anything else, so both throw when none is bound.
  EXPECT_THROW(unbound.Reset(), MastheadHeaderSetNotBound);
  EXPECT_THROW(unbound.StartField(0, ConstData("x-pragle-site-name")), MastheadHeaderSetNotBound);
}

// ---------------------------------------------------------------------------------------
// The "x-relevant-when" clauses reach the guard.

// Records what a guard is told, event by event.
class RecordingGuard : public GuardReceiverBase {
 public:
  using GuardReceiverBase::Receive;
  // The angle brackets mark where a clause starts and ends. Pieces are joined without a mark, so
  // the record is the same however the value was cut.
  void Start() override { events += "<"; }
  void Receive(ConstData d) override { events += Str(d); }
  void ReceiveEnd() override { events += ">"; }
  void Reset() override { events += "reset;"; }
  void Test() override { events += ";test"; }
  // The opposite of what a plain guard answers, so a false result shows that the maker asked this
  // guard.
  bool IsRelevant() const override { return false; }
  std::string events;
};

TEST(HeaderSetMakerGuard, EveryClauseReachesTheGuard) {
  // The expected record is the same for the three feeds: one start and one end for each clause.
  for (Feed feed : {Feed::whole, Feed::byByte, Feed::pieces}) {
    RecordingGuard guard;
    MastheadHeaderSet set;
    MastheadHeaderSetMaker maker(guard);
    FeedFields(maker(set, 2),
               {{"x-relevant-when", "exists file \"/etc/example\""},
                {"x-pragle-site-name", "not a clause"},
                {"x-relevant-when", "version of client >= \"10\""}},
               feed);
    // The site name between the clauses is missing from the record, since only the relevance
    // header goes through the tee.
    EXPECT_EQ(guard.events, "reset;<exists file \"/etc/example\"><version of client >= \"10\">");
    // The set keeps just the last clause, so the guard is the one place where the first is still
    // known.
    EXPECT_EQ(Str(set.relevance.Ref()), "version of client >= \"10\"");
    EXPECT_FALSE(maker.TestRelevance());
    // The last five characters are ";test", so the guard was told to judge after it had received
    // both clauses.
    EXPECT_EQ(guard.events.substr(guard.events.size() - 5), ";test");
  }
}

// Needs nothing of its own: the clauses below use only constants and ask for no property of the
// computer.
class TestContext : public InspectorContext {};

class HeaderSetMakerRelevance : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, as the real guard needs an engine to evaluate
  // clauses.
  static void SetUpTestSuite() { InstallGuardExpressionEngine(); }
  void SetUp() override { InitializeEncoding("US-ASCII", false); }

  bool Relevant(const std::vector<std::string>& clauses) {
    // A new guard, set and maker for each call, so no clause is carried over from an earlier case.
    GuardReceiver guard(&context);
    MastheadHeaderSet set;
    MastheadHeaderSetMaker maker(guard);
    Fields fields;
    for (const std::string& c : clauses)
      fields.emplace_back("x-relevant-when", c);
    // Byte by byte, so the guard has to put each clause together before it can be judged.
    FeedFields(maker(set, 2), fields, Feed::byByte);
    return maker.TestRelevance();
  }

  TestContext context;
};

TEST_F(HeaderSetMakerRelevance, TheMastheadIsRelevantWhenEveryClauseHolds) {
  // No clause at all counts as relevant. One false clause decides the outcome whether it comes
  // before or after a true one.
  struct Case {
    std::vector<std::string> clauses;
    bool relevant;
  } cases[] = {
      {{}, true},
      {{"true"}, true},
      {{"false"}, false},
      {{"true", "1 = 1"}, true},
      {{"true", "false"}, false},
      {{"false", "true"}, false},
      {{"true) or (true"}, false},  // a clause cannot reach outside its own group
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& clause : c.clauses)
      label += "[" + clause + "]";
    EXPECT_EQ(Relevant(c.clauses), c.relevant) << label;
  }
}

TEST_F(HeaderSetMakerRelevance, APlainGuardCallsEveryMastheadRelevant) {
  GuardReceiverBase guard;
  MastheadHeaderSet set;
  MastheadHeaderSetMaker maker(guard);
  // The clause is plainly false, so a relevant verdict shows that this guard does not evaluate it.
  // The text still reaches the set.
  FeedFields(maker(set, 2), {{"x-relevant-when", "false"}});
  EXPECT_TRUE(maker.TestRelevance());
  EXPECT_EQ(Str(set.relevance.Ref()), "false");
}

// Runs the usage example from the comment in the header of the maker; change the two together.
TEST(HeaderSetMakerExamples, Examples) {
  GuardReceiverBase everything;
  MastheadHeaderSet set;
  MastheadHeaderSetMaker maker(everything);
  MastheadHeaderReceiver& headers = maker(set, 2);
  headers.Reset();
  StartReceiveAndEnd(headers.StartField(0, ConstData("x-pragle-site-name")),
                     ConstData("Example Site"));
  StartReceiveAndEnd(headers.StartField(0, ConstData("x-pragle-site-update-frequency")),
                     ConstData("Week"));
  EXPECT_EQ(Str(set.siteName.Used()), "Example Site");
  EXPECT_EQ(set.updateFrequency, TimeInterval::Day() * 7);
}

}  // namespace

}  // namespace orv::masthead
