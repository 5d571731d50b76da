/*
 * Keeps a map from a number parsed out of an item's name to the last report that carried it, and
 * mirrors the map in a small binary file. The constructor fills the map through Load; lookups,
 * updates and purges then work on memory alone, and nothing reaches the disk until Save runs. Load
 * and Save walk the same layout field by field, so a change to one needs the matching change in
 * the other.
 */
#include "exchange/reports/report_sequence_data.h"

#include <limits>

#include "runtime/control/diagnostic_log.h"
#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/numbers/stringy.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "foundation/base_services/file_writer.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/retry.h"

using namespace orv::control;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace orv::reports {

namespace {

constexpr char cReportSequenceListStart[] = "ReportSequenceList";
constexpr char cSavingSuffix[] = ".new";

}  // namespace

ReportSequenceData::ReportSequenceData(const FileLocation& location) : location_(location) {
  Load();
}

uint64_t ReportSequenceData::KeyFromRawName(ConstData name) {
  if (name.Length() < 2 || name[0] != '_' || name[1] != '_')
    return 0;
  uint64_t key = 0;
  for (uint64_t i = 2; i < name.Length(); ++i) {
    unsigned char c = name[i];
    if (c < '0' || c > '9')
      break;
    unsigned digit = c - '0';
    // Wrapping would give two names one key; such a name shares key 0 instead, which is
    // never loaded again.
    if (key > (std::numeric_limits<uint64_t>::max() - digit) / 10)
      return 0;
    // The limit test above divides, so it cannot overflow itself. With key 1844674407370955161 a
    // digit 5 still fits, while a 6 lowers the limit to 1844674407370955160 and is refused.
    key = key * 10 + digit;
  }
  return key;
}

void ReportSequenceData::UpdateLastReportNumber(ConstData name, uint32_t reportNumber) {
  // Names with equal digits share one entry: "__7" and "__007" both land on key 7, and the later
  // update wins even with a lower number.
  SequenceData& entry = entries_[KeyFromRawName(name)];
  entry.lastReportNumber = reportNumber;
  entry.inUse = true;
}

bool ReportSequenceData::SequenceShouldBeReported(ConstData name, uint32_t rangeStart) {
  auto found = entries_.find(KeyFromRawName(name));
  if (found == entries_.end())
    return true;
  // Marked before the comparison, so an item left out of this report still survives the purge.
  found->second.inUse = true;
  return found->second.lastReportNumber >= rangeStart;
}

void ReportSequenceData::MarkAsUnused() {
  for (auto& [key, entry] : entries_)
    entry.inUse = false;
}

void ReportSequenceData::PurgeUnusedEntries() {
  std::erase_if(entries_, [](const auto& item) { return !item.second.inUse; });
}

void ReportSequenceData::Load() {
  try {
    FileReadingPath path(location_, false);
    FileReader reader(path, 0);
    if (ReadUTF8File(reader) != U8(cReportSequenceListStart))
      throw FormatError();
    uint32_t count = 0;
    reader >> LittleEndian<4>(count);
    // The count only bounds the loop and reserves no memory; one that is too large ends in a read
    // error once the data runs out.
    for (uint32_t i = 0; i < count; ++i) {
      uint64_t key = 0;
      uint32_t number = 0;
      reader >> LittleEndian<8>(key) >> LittleEndian<4>(number);
      // Loaded entries start as not in use, so a purge drops those that nobody touched since. For
      // a repeated key emplace keeps the first value.
      if (key != 0)
        entries_.emplace(key, SequenceData{number, false});
    }
  } catch (...) {
    EMsg::DebugMessage(U8("ReportSequenceData load error"));
  }
}

void ReportSequenceData::Save() {
  AutoUString<UTF8> saving = MakeUString(location_.PathRef().Ref());
  saving += U8(cSavingSuffix);
  FileLocation temporary{saving.Ref()};
  {
    FileWritingPath file(temporary, OpenNewFileOrAsNewFile);
    FileDataSink sink(FileDataSink::LeaveUnflushed);
    DataBufferer<512> buffer;
    DataReceiver& out = buffer(sink(file, 0));
    out.Start();
    WriteUTF8File(U8(cReportSequenceListStart), out);
    uint32_t count = static_cast<uint32_t>(entries_.size());
    out << LittleEndian<4>(count);
    for (const auto& [key, entry] : entries_) {
      uint64_t k = key;
      uint32_t n = entry.lastReportNumber;
      out << LittleEndian<8>(k) << LittleEndian<4>(n);
    }
    // The stream ends before the flush, and the file is closed before the move below. An exception
    // in this block skips the move and leaves the old file in place.
    out.ReceiveEnd();
    file.FlushOnBrokenFilesystemsWithRetry(temporary, ClientFileRetryLog::The());
    file.Close();
  }
  ForceMoveFileWithRetry(temporary, location_, ClientFileRetryLog::The());
}

}  // namespace orv::reports
