#include "foundation/base/seams/report_pending.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orv::base {
namespace {

TEST(ReportPending, AMarkMadeAfterTheReportSawTheMarksStays) {
  ClearReportPending(ReportPendingSerial());
  EXPECT_FALSE(ReportPendingMarked());
  MarkReportPending();
  MarkReportPending();
  EXPECT_TRUE(ReportPendingMarked());
  // The report is built: it saw both marks. A third comes while it is posted.
  const std::uint64_t seen = ReportPendingSerial();
  MarkReportPending();
  ClearReportPending(seen);
  EXPECT_TRUE(ReportPendingMarked()) << "the later mark waits for the next report";
  ClearReportPending(ReportPendingSerial());
  EXPECT_FALSE(ReportPendingMarked());
  // An older serial clears nothing that a newer one cleared.
  MarkReportPending();
  ClearReportPending(seen);
  EXPECT_TRUE(ReportPendingMarked());
  ClearReportPending(ReportPendingSerial());
}

TEST(ReportPending, MarksFromManyThreadsAreAllCounted) {
  ClearReportPending(ReportPendingSerial());
  const std::uint64_t before = ReportPendingSerial();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int k = 0; k < 1000; ++k)
        MarkReportPending();
    });
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(ReportPendingSerial() - before, 4000u);
  EXPECT_TRUE(ReportPendingMarked());
  ClearReportPending(ReportPendingSerial());
  EXPECT_FALSE(ReportPendingMarked());
}

// While a report is built and posted, the marks its own thread makes are what it carries; a
// mark another thread makes meanwhile waits for the next report, whether the report went out
// (done) or failed (which leaves a mark of its own as well).
TEST(ReportPending, WhileAReportIsMadeOnlyOtherThreadsMarksCount) {
  for (const bool posted : {true, false}) {
    SCOPED_TRACE(posted ? "posted" : "failed");
    ClearReportPending(ReportPendingSerial());
    std::uint64_t seen = 0;
    {
      ReportOwnChanges own;
      seen = ReportPendingSerial();
      MarkReportPending();  // the report's own bookkeeping
      EXPECT_FALSE(ReportPendingMarked());
      bool otherMarked = false;
      std::thread other([&] {
        MarkReportPending();
        otherMarked = ReportPendingMarked();
      });
      other.join();
      EXPECT_TRUE(otherMarked) << "the other thread's mark counts at once";
      MarkReportPending();
      ClearReportPending(seen);
      if (posted)
        own.Done();
    }
    EXPECT_TRUE(ReportPendingMarked()) << "the other thread's mark waits for the next report";
    ClearReportPending(ReportPendingSerial());
    MarkReportPending();  // the scope has ended: this thread's marks count again
    EXPECT_TRUE(ReportPendingMarked());
    ClearReportPending(ReportPendingSerial());
  }
}

// A report that failed carries none of what its thread changed while it was made: one mark
// is left for the next; one that went out leaves none.
TEST(ReportPending, AReportThatFailedLeavesOneMarkForWhatItsThreadChanged) {
  ClearReportPending(ReportPendingSerial());
  {
    const ReportOwnChanges own;
    MarkReportPending();
  }
  EXPECT_TRUE(ReportPendingMarked());
  ClearReportPending(ReportPendingSerial());
  {
    ReportOwnChanges own;
    MarkReportPending();
    own.Done();
  }
  EXPECT_FALSE(ReportPendingMarked());
  {
    const ReportOwnChanges own;  // nothing changed: nothing left behind
  }
  EXPECT_FALSE(ReportPendingMarked());
}

}  // namespace
}  // namespace orv::base
