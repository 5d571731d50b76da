// Resume points against real message files of a site in a temporary storage root.

#include "content/evaluation/resume_state.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "trust/registry/message_file.h"
#include "testing/exchange/site_fixture.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::base;

namespace {

class ResumeStateTest : public SiteFixture {
 public:
  void SetUp() override {
    SiteFixture::SetUp();
    site = MakeSite("resume", OperatorSite(4));
    first = AddFile(*site, "first.zqf", "Subject: one\n\nbody\n");
    second = AddFile(*site, "second.zqf", "Subject: two\n\nbody\n");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Found on disk and read, as the index reader leaves them.
    first->SetFileMissing(false);
    second->SetFileMissing(false);
  }
  std::string PathOf(const char* name) { return SiteFolder("resume") + "/" + name; }
  // Sets the file's modification time, so that a rewrite of the same size is seen.
  void Touch(const char* name, long seconds) {
    const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(PathOf(name).c_str(), times), 0);
  }

  Site* site = nullptr;
  MessageFile* first = nullptr;
  MessageFile* second = nullptr;
};

void ExpectEmpty(const ResumePoint& p) {
  EXPECT_EQ(p.site, nullptr);
  EXPECT_EQ(p.file, nullptr);
  EXPECT_EQ(p.offset, 0u);
  EXPECT_TRUE(p.fileLocation.IsEmpty());
  EXPECT_EQ(p.fileTimeStamp, INT64_MIN);
}

TEST_F(ResumeStateTest, AResetStateHoldsNothingAnyFileCouldMatch) {
  // A file never read has the time stamp 0, the one a zeroed point would wrongly match.
  MessageFile* unread = MessageFile::AddMessageFile(*site, site->SiteFolder().Child(U8("new.zqf")));
  ASSERT_NE(unread, nullptr);
  ASSERT_EQ(unread->Date().Microseconds(), 0);

  ResumeState state;
  state.processingAction = true;
  state.actionUnprocessedDone = true;
  state.resumeOffset = 77;
  state.lastMessageEnd = 99;
  state.SaveStop(site, first);
  state.processingAction = false;
  state.SaveStop(site, second);

  state.Reset();
  EXPECT_EQ(state.resumeOffset, 0u);
  EXPECT_EQ(state.lastMessageEnd, 0u);
  EXPECT_FALSE(state.processingAction);
  EXPECT_TRUE(state.actionUnprocessedDone);  // the pacing's flag, not the reset's
  for (const ResumePoint& p : state.points) {
    ExpectEmpty(p);
    for (MessageFile* f : {first, second, unread})
      EXPECT_FALSE(p.Matches(*f));
  }
  ResumePoint fresh;
  ExpectEmpty(fresh);
}

TEST_F(ResumeStateTest, TheProcessingActionModeHasAPointOfItsOwn) {
  ResumeState state;
  state.lastMessageEnd = 1200;
  state.SaveStop(site, first);  // normal mode: point 1

  state.processingAction = true;
  state.lastMessageEnd = 300;
  state.SaveStop(site, second);
  EXPECT_EQ(&state.Selected(), &state.points[0]);
  EXPECT_EQ(state.points[0].file, second);
  EXPECT_EQ(state.points[0].offset, 300u);
  // The normal mode's point is as it was.
  EXPECT_EQ(state.points[1].file, first);
  EXPECT_EQ(state.points[1].offset, 1200u);

  state.processingAction = false;
  EXPECT_EQ(&state.Selected(), &state.points[1]);
  EXPECT_TRUE(state.Selected().Matches(*first));
  EXPECT_FALSE(state.Selected().Matches(*second));

  // A stop between files keeps the site and no file.
  state.SaveStop(site, nullptr);
  EXPECT_EQ(state.points[1].site, site);
  EXPECT_EQ(state.points[1].file, nullptr);
  EXPECT_EQ(state.points[1].fileTimeStamp, INT64_MIN);
}

// A saved point resumes only in the very file it was saved in, unchanged.
TEST_F(ResumeStateTest, APointMatchesOnlyTheUnchangedFile) {
  struct Case {
    const char* name;
    void (*change)(ResumeStateTest&);
    bool matches;
  };
  const Case cases[] = {
      {"unchanged", [](ResumeStateTest&) {}, true},
      {"rewritten with another size on disk",
       [](ResumeStateTest& t) {
         WriteFile(t.PathOf("first.zqf"), "Subject: one\n\nlonger body\n");
       },
       false},
      {"rewritten and recorded again (another time stamp)",
       [](ResumeStateTest& t) {
         t.Touch("first.zqf", 1700000000);
         t.first->FileInSync();
       },
       false},
      {"gone from disk",
       [](ResumeStateTest& t) { ASSERT_EQ(::unlink(t.PathOf("first.zqf").c_str()), 0); }, false},
      {"marked missing", [](ResumeStateTest& t) { t.first->SetFileMissing(true); }, false},
  };
  for (const Case& c : cases) {
    WriteFile(PathOf("first.zqf"), "Subject: one\n\nbody\n");
    Touch("first.zqf", 1600000000);
    first->FileInSync();
    first->SetFileMissing(false);

    ResumeState state;
    state.lastMessageEnd = 14;
    state.SaveStop(site, first);
    EXPECT_EQ(state.Selected().fileTimeStamp, first->Date().Microseconds());
    c.change(*this);
    EXPECT_EQ(state.Selected().Matches(*first), c.matches) << c.name;
    EXPECT_FALSE(state.Selected().Matches(*second)) << c.name;
  }
}

}  // namespace

}  // namespace orv::evaluation
