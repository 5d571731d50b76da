#include "actions/downloads/gather_url_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/numbers/numeral.h"
#include "trust/registry/site_adding.h"
#include "testing/foundation/utf8_views.h"

namespace orv::downloads {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr auto S = &testing_text::Str;
constexpr auto R = &testing_text::View;

TEST(GatherURLInfo, Examples) {
  GatherURLInfo info(URL(U8("http://relay:52311/cgi-bin/gather/actionsite")));
  EXPECT_TRUE(info.IsActionSite());
  EXPECT_EQ(S(info.BuildSisterURL(OperatorSiteTag(3).Ref()).Text()),
            "http://relay:52311/cgi-bin/gather/opsite3");
  EXPECT_EQ(GatherURLInfo(U8("http://relay/x/opsite12")).OperatorSiteNumber(), 12u);
}

TEST(GatherURLInfo, KindOfEachTag) {
  struct Case {
    const char* url;
    const char* tag;
    bool action, mailbox, op, custom, external;
  };
  const std::vector<Case> cases = {
      {"http://r/g/actionsite", "actionsite", true, false, false, false, false},
      {"http://r/g/actionsite1", "actionsite1", false, false, false, false, true},
      {"http://r/g/ActionSite", "ActionSite", false, false, false, false, true},
      {"http://r/g/mailboxsite42", "mailboxsite42", false, true, false, false, false},
      {"http://r/g/opsite3", "opsite3", false, false, true, false, false},
      {"http://r/g/opsiteabc", "opsiteabc", false, false, true, false, false},
      {"http://r/g/OpSite3", "OpSite3", false, false, false, false, true},
      {"http://r/g/CustomSite_Web", "CustomSite_Web", false, false, false, true, false},
      {"http://r/g/customsite_web", "customsite_web", false, false, false, false, true},
      {"http://r/g/some%20site?q=1#f", "some%20site", false, false, false, false, true},
      {"http://r/g/actionsite/", "", false, false, false, false, false},
      {"http://r", "", false, false, false, false, false},
      {"http://r/", "", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    GatherURLInfo info(R(c.url));
    EXPECT_EQ(S(info.SiteTag()), c.tag);
    EXPECT_EQ(info.IsActionSite(), c.action);
    EXPECT_EQ(info.IsMailboxSite(), c.mailbox);
    EXPECT_EQ(info.IsOperatorSite(), c.op);
    EXPECT_EQ(info.IsCustomSite(), c.custom);
    EXPECT_EQ(info.IsExternalSite(), c.external);
  }
}

TEST(GatherURLInfo, SiteNumbers) {
  EXPECT_EQ(GatherURLInfo(U8("http://r/mailboxsite4294967295")).MailboxSiteNumber(), 4294967295ull);
  EXPECT_THROW(GatherURLInfo(U8("http://r/mailboxsite4294967296")).MailboxSiteNumber(),
               NumeralTooLarge);
  EXPECT_THROW(GatherURLInfo(U8("http://r/opsiteabc")).OperatorSiteNumber(), NotANumeral);
  EXPECT_THROW(OperatorSiteNumber(U8("op")), NotANumeral);
  // The prefix is not compared: the numeral after six bytes is read.
  EXPECT_EQ(OperatorSiteNumber(U8("xxxxxx77")), 77u);
}

TEST(GatherURLInfo, CopyViewsItsOwnText) {
  auto* original = new GatherURLInfo(U8("http://r/a/opsite9"));
  GatherURLInfo copy(*original);
  delete original;
  EXPECT_EQ(S(copy.SiteTag()), "opsite9");
  EXPECT_EQ(copy.OperatorSiteNumber(), 9u);
}

TEST(GatherURLInfo, SisterURLs) {
  struct Case {
    const char* url;
    const char* tag;
    const char* sister;
  };
  const std::vector<Case> cases = {
      {"http://u:p@relay:52311/a/b/actionsite?x=1#y", "mailboxsite42",
       "http://u:p@relay:52311/a/b/mailboxsite42"},
      {"https://relay/actionsite", "opsite3", "https://relay/opsite3"},
      {"http://relay", "actionsite", "http://relay/actionsite"},
      {"http://relay/", "actionsite", "http://relay/actionsite"},
      {"//", "actionsite", "///actionsite"},
      {"http://", "opsite1", "http:///opsite1"},
      // A tag never adds a segment, a query or a fragment of its own.
      {"http://relay/g/actionsite", "a/b?c#d", "http://relay/g/a%2Fb%3Fc%23d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string sister = S(GatherURLInfo(R(c.url)).BuildSisterURL(R(c.tag)).Text());
    EXPECT_EQ(sister.size(), std::string(c.sister).size());
    EXPECT_TRUE(URL(R(sister)) == URL(R(c.sister))) << sister;
  }
  EXPECT_EQ(S(GatherURLInfo(U8("http://relay/g/opsite3")).BuildActionSiteURL().Text()),
            "http://relay/g/actionsite");
}

TEST(SiteTags, ValidSiteTag) {
  EXPECT_TRUE(ValidSiteTag(ConstData("CustomSite_Web-2")));
  const std::string a64(64, 'a'), a65(65, 'a');
  EXPECT_TRUE(ValidSiteTag(ConstData(a64.data(), a64.data() + a64.size())));
  EXPECT_FALSE(ValidSiteTag(ConstData(a65.data(), a65.data() + a65.size())));
  EXPECT_FALSE(ValidSiteTag(ConstData("")));
  EXPECT_FALSE(ValidSiteTag(ConstData("a.b")));
  EXPECT_FALSE(ValidSiteTag(ConstData("a b")));
  EXPECT_FALSE(ValidSiteTag(ConstData("caf\xc3\xa9")));
  EXPECT_EQ(S(ActionSiteTag().Ref()), "actionsite");
  EXPECT_TRUE(IsActionSiteTag(ActionSiteTag().Ref()));
  EXPECT_TRUE(IsMailboxSiteTag(MailboxSiteTag(42).Ref()));
  EXPECT_TRUE(IsOperatorSiteTag(OperatorSiteTag(0).Ref()));
}

}  // namespace

}  // namespace orv::downloads
