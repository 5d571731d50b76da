#include "foundation/settings/pending_offer_hides.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

namespace {

UStringRef<UTF8> View(const std::string& text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

// What is saved is loaded back as it was, whatever the names hold; an empty list leaves no
// file; the file is the agent's alone.
TEST(PendingOfferHides, WhatIsSavedIsLoadedBackAndAnEmptyListLeavesNoFile) {
  TempFolder folder;
  const FileLocation history(View(folder.File("ActionHistory.db")));
  const FileLocation file = PendingOfferHidesLocation(history);
  EXPECT_EQ(StringOf(file.PathRef()), folder.File("__PendingOfferHides"));
  EXPECT_TRUE(LoadPendingOfferHides(file).empty()) << "no file";

  const std::vector<OfferHide> hides = {
      {605, "nobody"},
      {18446744073709551615u, "a <b> & \"c\""},
      {7, "J\xC3\xBCrgen"},
      {8, ""},
  };
  ASSERT_TRUE(SavePendingOfferHides(file, hides));
  EXPECT_EQ(LoadPendingOfferHides(file), hides);
  struct stat st {};
  ASSERT_EQ(::lstat(folder.File("__PendingOfferHides").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  ASSERT_TRUE(SavePendingOfferHides(file, {hides[0]}));
  EXPECT_EQ(LoadPendingOfferHides(file), std::vector<OfferHide>{hides[0]});
  ASSERT_TRUE(SavePendingOfferHides(file, {}));
  EXPECT_NE(::access(folder.File("__PendingOfferHides").c_str(), F_OK), 0);
  EXPECT_TRUE(SavePendingOfferHides(file, {})) << "nothing to remove";
}

// A hide whose id is not a 64-bit decimal number is skipped, the others are read; a hide
// listed twice is read once; other children are skipped; a file that is no record reads as
// none.
TEST(PendingOfferHides, TheReaderKeepsOnlyWhatItCanRead) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<OfferHide> hides;
  } cases[] = {
      {"one", "<P><Hide><OfferID>1</OfferID><UserName>u</UserName></Hide></P>", {{1, "u"}}},
      {"fields in any order",
       "<P><Hide><UserName>u</UserName><OfferID>2</OfferID></Hide></P>",
       {{2, "u"}}},
      {"no user name", "<P><Hide><OfferID>3</OfferID></Hide></P>", {{3, ""}}},
      {"twice",
       "<P><Hide><OfferID>4</OfferID></Hide><Hide><OfferID>4</OfferID></Hide></P>",
       {{4, ""}}},
      {"bad ids",
       "<P><Hide><OfferID>-1</OfferID></Hide><Hide><OfferID>18446744073709551616</OfferID></Hide>"
       "<Hide><OfferID> 5</OfferID></Hide><Hide><OfferID></OfferID></Hide><Hide></Hide>"
       "<Hide><OfferID>6</OfferID></Hide></P>",
       {{6, ""}}},
      {"other children", "<P><Other><OfferID>7</OfferID></Other></P>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadPendingOfferHides(View(c.text)), c.hides);
  }
  TempFolder folder;
  const std::string path = folder.File("__PendingOfferHides");
  WriteFile(path, "not a record");
  EXPECT_TRUE(LoadPendingOfferHides(FileLocation(View(path))).empty());
}

}  // namespace

}  // namespace orv::settings
