#pragma once

// CarriedReportMarks: the report marks (flag 0x40, "changed since the last report") of the
// messages one report carries, cleared once that report has been received.
//
// A message is marked when its relevance changes or an analysis result is due; the report
// manager puts the marked messages into its next report. A mark must go when the report
// that carried it succeeds, and must stay when the report fails or when the message
// changed again after the report was made (else that newer change would never be
// reported). Each marking therefore has a serial (MessageLocation::ReportMarkSerial), and
// a carried mark is cleared only while the message's serial is still the carried one.
// Messages are found again by content id, so entries that moved in the index meanwhile
// are still found, and entries that left it are skipped.
//
// The report manager (above this library) keeps one object per report under way:
//   CarriedReportMarks carried;
//   for each marked entry i the report holds:  carried.Carry(index, i);
//   ... post the report ...
//   success: carried.Succeeded(index);   failure: carried.Forget();
// Clearing changes the messages' notations; the site's next save writes them.
//
// Failures: errors of the notation store pass through Succeeded (the marks cleared so far
// stay cleared; the rest stay carried, so a second call finishes the work).
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv::evaluation {

class AdviceList;

class CarriedReportMarks {
 public:
  // Remembers entry i's mark as it is now; an unmarked entry or an index beyond the count
  // is not carried.
  void Carry(const AdviceList& index, std::uint32_t i);
  // The report was received: clears every carried mark not renewed since.
  void Succeeded(AdviceList& index);
  // The report failed: the marks stay for the next report.
  void Forget() { marks_.clear(); }
  std::size_t Count() const { return marks_.size(); }

 private:
  struct Mark {
    unsigned long long contentId;
    std::uint64_t serial;
  };
  std::vector<Mark> marks_;
};

}  // namespace orv::evaluation
