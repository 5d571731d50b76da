// Masthead parameters from header sets filled by the masthead's header maker, field as the
// masthead reader hands it over.
#include "content/evaluation/masthead_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/charsets/encoding_startup.h"
#include "trust/masthead/header_set.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/mime/relevance_guard.h"

namespace orv::evaluation {

using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::base;
using namespace orv::charsets;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The result points into the string, which has to outlive its use.
ConstData Bytes(const std::string& s) {
  return ConstData(s.data(), s.data() + s.size());
}

std::string Str(const CopiedUString<UTF8>& t) {
  UStringRef<UTF8> r = t.Ref();
  return std::string(reinterpret_cast<const char*>(r.begin()), r.SizeInUnits());
}

// Builds a header set as a masthead reader would, field by field in the given order, and condenses
// it. A name may occur more than once, which is how the tests list several omitted sites or
// override an earlier field.
MastheadParams ParamsOf(const Fields& fields) {
  GuardReceiverBase guard;
  MastheadHeaderSetMaker maker(guard);
  MastheadHeaderSet set;
  // The maker is tied to the set and reset before the first field, so that the fields that follow
  // are stored in it.
  maker(set, 2).Reset();
  for (const auto& [name, value] : fields) {
    DataReceiver& r = maker.StartField(0, Bytes(name));
    r.Start();
    r.Receive(Bytes(value));
    r.ReceiveEnd();
  }
  return GetMastheadParameters(set);
}

TEST(MastheadParameters, AnEmptyMastheadGivesTheDefaults) {
  MastheadParams p = ParamsOf({});
  EXPECT_EQ(p.port, 52311u);
  EXPECT_EQ(p.updateFrequencyIndex, 5u);
  EXPECT_EQ(p.actionLockController, 0u);
  // An empty lock value is neither on nor off: state 1 for 0 seconds.
  EXPECT_EQ(p.actionLockInitialState, 1u);
  // This 0 differs from the default of 5 in the struct: an empty value is read as a number, fails
  // as one and so sets the minutes to 0.
  EXPECT_EQ(p.actionLockMinutes, 0u);
  EXPECT_EQ(Str(p.omittedSite), "");
  // The default content charset is the encoding set for the process, so it is compared with that
  // setting and not with a fixed name.
  EXPECT_EQ(Str(p.contentCharset), GetZQFEncodingName());
  EXPECT_EQ(Str(p.reportCharset), "utf-8");
  EXPECT_FALSE(p.archiveAllowUTF8);
  EXPECT_FALSE(p.requireFIPS);
  EXPECT_FALSE(p.requireTLS12);
  EXPECT_EQ(Str(p.fallbackServer), "");
  EXPECT_EQ(Str(p.tlsCiphers), "");
  EXPECT_TRUE(MastheadParams::WinVersionZero == WinVersion(0, 0, 0, 0, 4));
}

// Only a port written in the URL counts. The cases include a bracketed IPv6 address, whose inner
// colons must not be taken for the port separator, a colon with no digits after it, and text that
// is no URL; the last two leave 52311.
TEST(MastheadParameters, PortOfTheGatherURL) {
  struct Case {
    const char* url;
    unsigned port;
  };
  const Case cases[] = {
      {"http://relay.example/cgi-bin/gather?site=news", 52311},
      {"http://relay.example:8080/cgi-bin/gather", 8080},
      {"https://[2001:db8::1]:443/gather", 443},
      {"http://relay.example:/gather", 52311},
      {"not a url at all \xff", 52311},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParamsOf({{"x-pragle-site-gather-url", c.url}}).port, c.port) << c.url;
}

TEST(MastheadParameters, UpdateFrequencyWords) {
  // In the order of kUpdateFrequencyWords, so that the loop counter is the expected index. The
  // mixed case shows that the words are matched in any case.
  const char* words[] = {"fifteen minutes", "half hour", "HOUR",      "eight hours",
                         "half day",        "day",       "two days",  "Week",
                         "two weeks",       "month",     "two months"};
  // Each word passes through the masthead's own header maker and comes back as an index by way of
  // its interval, so two words with the same period would fail here.
  for (unsigned i = 0; i < 11; ++i)
    EXPECT_EQ(ParamsOf({{"x-pragle-site-update-frequency", words[i]}}).updateFrequencyIndex, i)
        << words[i];
  // A word the masthead does not know is one day.
  EXPECT_EQ(ParamsOf({{"x-pragle-site-update-frequency", "fortnight"}}).updateFrequencyIndex, 5u);
  EXPECT_TRUE(MakeMastheadPeriod(ConstData("Week")) == TimeInterval::Day() * 7);
}

// Controller and initial value are read independently, so each row checks one of each. "ON" and
// "Off" are accepted in any case and leave the minutes at 5, while the controller "Client" with a
// capital falls back to 0.
TEST(MastheadParameters, ActionLockValues) {
  // The largest 32-bit value, 4294967295, at which the minutes are capped.
  const std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    const char* controller;
    const char* initial;
    std::uint32_t wantController, wantState, wantMinutes;
  };
  // The numbers are seconds: 3600 / 60 is 60, 59 / 60 rounds down to 0, and 300000000000 / 60 is
  // 5000000000, which is over the cap. The 23-digit value does not fit in 64 bits and reaches the
  // cap through the too-large branch instead.
  const Case cases[] = {
      {"console", "ON", 0, 0, 5},
      {"client", "Off", 1, 2, 5},
      {"nobody", "3600", 2, 1, 60},
      {"Client", "59", 0, 1, 0},
      {"operator", "soon", 0, 1, 0},
      {"", "", 0, 1, 0},
      {"client", "-60", 1, 1, 0},
      // More minutes than 32 bits hold, or more seconds than 64: the longest lock, never a
      // wrapped short one.
      {"client", "300000000000", 1, 1, most},
      {"client", "99999999999999999999999", 1, 1, most},
  };
  for (const Case& c : cases) {
    MastheadParams p = ParamsOf(
        {{"x-orv-action-lock-controller", c.controller}, {"x-orv-action-lock-initial", c.initial}});
    EXPECT_EQ(p.actionLockController, c.wantController) << c.controller;
    EXPECT_EQ(p.actionLockInitialState, c.wantState) << c.initial;
    EXPECT_EQ(p.actionLockMinutes, c.wantMinutes) << c.initial;
  }
}

// Fields with the same name add to a list here. One site alone leaves the parameter empty, and a
// third does not displace the second.
TEST(MastheadParameters, OmittedSiteIsTheSecondOfTheList) {
  const char* omit = "x-orv-action-lock-omit-site";
  EXPECT_EQ(Str(ParamsOf({{omit, "first"}}).omittedSite), "");
  EXPECT_EQ(Str(ParamsOf({{omit, "first"}, {omit, "second"}}).omittedSite), "second");
  EXPECT_EQ(Str(ParamsOf({{omit, "first"}, {omit, "second"}, {omit, "third"}}).omittedSite),
            "second");
}

TEST(MastheadParameters, TextsFlagsAndIntervalsAreTaken) {
  MastheadParams p = ParamsOf({{"x-orv-zqf-charset", "utf-8"},
                               {"x-orv-report-charset", "iso-8859-2"},
                               {"x-orv-archive-allow-utf-8", "1"},
                               {"x-orv-require-fips-cryptography", "1"},
                               {"x-orv-require-tls12", "2"},
                               {"x-orv-minimum-supported-client-level", "9.5"},
                               {"x-orv-minimum-supported-relay-level", "10.0.1"},
                               {"x-orv-tls-ciphers", "HIGH:!aNULL"},
                               {"x-orv-fallback-server", "backup.example"},
                               {"x-orv-client-certificate-max-validity", "30 days"},
                               {"x-orv-client-certificate-refresh-before", "12:00:00"}});
  EXPECT_EQ(Str(p.contentCharset), "utf-8");
  EXPECT_EQ(Str(p.reportCharset), "iso-8859-2");
  EXPECT_TRUE(p.archiveAllowUTF8);
  EXPECT_TRUE(p.requireFIPS);
  // The field's value is 2: the flag is set by any value other than 0, not just by 1.
  EXPECT_TRUE(p.requireTLS12);
  EXPECT_EQ(Str(p.minimumSupportedClientLevel), "9.5");
  EXPECT_EQ(Str(p.minimumSupportedRelayLevel), "10.0.1");
  EXPECT_EQ(Str(p.tlsCiphers), "HIGH:!aNULL");
  EXPECT_EQ(Str(p.fallbackServer), "backup.example");
  // The two intervals are written in different forms, a count of days and a clock time, and both
  // have to arrive as plain intervals.
  EXPECT_TRUE(p.clientCertificateMaxValidity == TimeInterval::Day() * 30);
  EXPECT_TRUE(p.clientCertificateRefreshBefore == TimeInterval::Hour() * 12);
}

// Two mastheads are equal by their parameters; each parameter alone makes them differ.
TEST(MastheadParameters, EveryParameterCountsForEquality) {
  // The port is written out although it equals the default, and so is the report charset, so that
  // the base can be compared with a masthead that leaves the charset to its default.
  const Fields base = {{"x-pragle-site-gather-url", "http://relay.example:52311/gather"},
                       {"x-orv-report-charset", "utf-8"}};
  // The same fields give equal values. The second check has another host and path and no charset;
  // it is still equal because only the port of the URL is kept and the default charset is "utf-8".
  EXPECT_TRUE(ParamsOf(base) == ParamsOf(base));
  // The default report charset and the same charset named are the same parameters.
  EXPECT_TRUE(ParamsOf(base) == ParamsOf({{"x-pragle-site-gather-url", "http://other:52311/x"}}));
  // Each row should change the outcome in one respect. "120" keeps state 1 and moves only the
  // minutes, from 0 to 2, while "on" changes the state as well. The omitted site needs two fields,
  // since one alone changes nothing. "UTF-8" differs from the base's "utf-8" because texts are
  // compared by their bytes. A new parameter needs a row here.
  const Fields changes[] = {
      {{"x-pragle-site-gather-url", "http://relay.example:8080/gather"}},
      {{"x-pragle-site-update-frequency", "week"}},
      {{"x-orv-action-lock-controller", "client"}},
      {{"x-orv-action-lock-initial", "on"}},
      {{"x-orv-action-lock-initial", "120"}},
      {{"x-orv-action-lock-omit-site", "a"}, {"x-orv-action-lock-omit-site", "b"}},
      {{"x-orv-archive-allow-utf-8", "1"}},
      {{"x-orv-zqf-charset", "utf-16"}},
      {{"x-orv-report-charset", "UTF-8"}},
      {{"x-orv-require-fips-cryptography", "1"}},
      {{"x-pragle-site-signature-hash-algorithms", "sha256"}},
      {{"x-pragle-site-download-hash-algorithms", "sha256"}},
      {{"x-orv-require-tls12", "1"}},
      {{"x-orv-minimum-supported-client-level", "9"}},
      {{"x-orv-minimum-supported-relay-level", "9"}},
      {{"x-orv-tls-ciphers", "HIGH"}},
      {{"x-orv-fallback-server", "b.example"}},
      {{"x-orv-client-certificate-max-validity", "30 days"}},
      {{"x-orv-client-certificate-refresh-before", "1 day, 1:00:00"}},
  };
  MastheadParams reference = ParamsOf(base);
  for (const Fields& change : changes) {
    Fields fields = base;
    // The change goes after the base fields. The gather URL is in both, so its row relies on the
    // later value replacing the earlier one.
    fields.insert(fields.end(), change.begin(), change.end());
    // The first field of the change is printed, as the loop would otherwise not tell which row
    // failed.
    EXPECT_FALSE(ParamsOf(fields) == reference) << change[0].first << ": " << change[0].second;
  }
}

}  // namespace

}  // namespace orv::evaluation
