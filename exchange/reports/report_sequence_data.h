#pragma once

// ReportSequenceData: for every item the report manager keys by a file name (the base name
// of a per-analysis result file, "__" and the analysis id), the sequence number of the last
// report that carried the item's data. The report manager asks while it builds a report
// whether an item belongs in a report that covers the sequence range beginning at a given
// number, records the number after adding one, and saves the map once the report was posted.
//
// It also collects its own garbage: MarkAsUnused before a report, every lookup or update
// during it marks its entry used again, and PurgeUnusedEntries afterwards drops the entries
// of items that no longer exist.
//
// Keys (KeyFromRawName): a name beginning with "__" gives the decimal number of the digits
// right behind it (up to the first other byte); every other name, "__" followed by no digit,
// and a number too large for 64 bits give key 0. Entries of key 0 are saved but never loaded.
//
// File format (little-endian, packed):
//   1   "["
//   4   19, the length of the text below with its NUL
//   1   "]"
//   19  "ReportSequenceList" and a NUL
//   4   the entry count N
//   12N per entry in ascending key order: the key (8), the last report number (4)
//
// Load never fails: a missing, short or foreign file keeps the entries read before the
// damage and writes "ReportSequenceData load error" as a debug message to the diagnostic
// log. Save writes a new file beside the old one, forces it to disk and renames it over the
// old one, so a crash at any moment leaves either the old or the new map; file errors
// propagate to the caller.
//
// Threads: the main thread only (the report manager's); no locks.
//
// Example:
//   ReportSequenceData data(StoragePath::GetDataLocation().Child(
//       U8(cRESERVED_FILENAME_REPORT_SEQUENCE_DATA)));
//   data.MarkAsUnused();
//   if (data.SequenceShouldBeReported(ConstData("__42"), rangeStart)) ...
//   data.UpdateLastReportNumber(ConstData("__42"), sequence);
//   data.PurgeUnusedEntries();
//   data.Save();                                     // after the post succeeded

#include <cstdint>
#include <map>

#include "foundation/base/bytes/data.h"
#include "foundation/files/file_location.h"

namespace orv::reports {

class ReportSequenceData {
 public:
  struct SequenceData {
    uint32_t lastReportNumber = 0;
    bool inUse = false;  // not saved
  };

  // Remembers the location and loads the file.
  explicit ReportSequenceData(const files::FileLocation& location);
  ReportSequenceData(const ReportSequenceData&) = delete;
  ReportSequenceData& operator=(const ReportSequenceData&) = delete;

  static uint64_t KeyFromRawName(base::ConstData name);

  // Sets the number of the name's key (creating the entry) and marks it in use.
  void UpdateLastReportNumber(base::ConstData name, uint32_t reportNumber);
  // True when the key has no entry (none is created); otherwise marks it in use and
  // answers whether its last report number is at least rangeStart.
  bool SequenceShouldBeReported(base::ConstData name, uint32_t rangeStart);
  void MarkAsUnused();
  void PurgeUnusedEntries();
  void Save();

  const std::map<uint64_t, SequenceData>& Entries() const { return entries_; }

 private:
  void Load();

  files::FileLocation location_;
  std::map<uint64_t, SequenceData> entries_;
};

}  // namespace orv::reports
