#pragma once
// The mark that something a report carries changed since a report last looked. The report
// step after an evaluation pass runs only while it is set (or a report is forced, or waits
// for a pass), so every writer of what a report compares sets it where it makes the change:
// a content item's report mark, a message file flagged for an absolute report, a site's
// deleted-item store, an unsubscribe record, an action's notation, a refresh. The lower
// libraries set it here because the report manager lies above them all.
//
//   MarkReportPending()          a change waits for a report
//   ReportPendingMarked()        whether one waits
//   ReportPendingSerial()        how many marks were made so far; the report manager takes it
//                                when a report has been built
//   ClearReportPending(serial)   that report was posted, or found nothing to send: the marks
//                                up to serial are done, a mark made since stays
//
//   ReportOwnChanges             while one lives on a thread, the marks that thread makes are
//                                the bookkeeping of the report it builds or posts, which
//                                carries them already: they count for none. Marks of other
//                                threads meanwhile stay, so the serial a report takes is the
//                                one at the start of its build.
//
// Threads: any (atomics). The report manager clears on the main thread.
//
// Example:
//   MarkReportPending();                                   // a writer, after its change
//   if (ReportPendingMarked()) { build; seen = ReportPendingSerial(); post;
//                                ClearReportPending(seen); }

#include <cstdint>

namespace orv::base {

void MarkReportPending();
// A change that a report's own thread finds still waiting for the report after this one (an
// item marked again after its line was written): counts even inside a ReportOwnChanges.
void MarkReportPendingForTheNextReport();
bool ReportPendingMarked();
std::uint64_t ReportPendingSerial();
void ClearReportPending(std::uint64_t serial);

class ReportOwnChanges {
 public:
  ReportOwnChanges();
  ReportOwnChanges(const ReportOwnChanges&) = delete;
  ReportOwnChanges& operator=(const ReportOwnChanges&) = delete;
  ~ReportOwnChanges();
  // The report went out, or found nothing to send: what its thread changed is done. Without
  // it, a scope whose thread marked anything leaves one mark behind, for a report that
  // failed carries none of it.
  void Done() { done_ = true; }
  // Whether this thread marked anything since the scope began.
  bool Marked() const;

 private:
  std::uint64_t held_;
  bool done_ = false;
};

}  // namespace orv::base
