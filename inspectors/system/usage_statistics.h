#pragma once

// Application-usage statistics files: per application identity one file "<identity>.stat"
// in the statistics folder ("UsageData" below the agent's global data folder) that counts
// the starts, first and last sightings, latest run start and total run time of each
// distinct executable of that identity (by size and version, and by path when path data is
// on). The process table (process_table.h) gathers the statistics and folds them into the
// files; this module holds the tracking list, the file format with its readers and writer,
// and the errors of the summary inspectors.
//
//   ConfigFlag            the tracking list ("+:java:vi:" tracks the listed names, "-:sh:"
//                         every name but the listed ones) and the two summary switches
//   ProcessEntryImage     one record as the summary inspectors receive it (88 bytes)
//   ProcessStatImage      the image of one file handed to them (header, then records)
//   StatRecord(s)         the records of one file as this module works on them
//   CountStatFileBytes    version and record count of a file's bytes
//   LoadStatFileBytes     the records of a version-5 (or 40-byte version-3) file's bytes
//   LoadOldStatFileBytes  the records of a version-3 or version-4 file, for conversion
//   SerializeStatFile     the bytes of a version-5 file
//
// The file, version 5, little-endian: format version 5 (4 bytes), record count n (4), n
// records of 88 bytes (starts 4, reserved 4, first seen 8, last start 8, last seen 8, run
// time 8 -- times and durations in signed microseconds since 1970 -- executable size 8,
// version text 32 zero-padded, reserved 8), then n path items in record order (a 4-byte
// length and that many UTF-8 bytes; length 0 when a record has no path or path data is
// off). Version 3 is a 40-byte file of one record without run time, size or version;
// version 4 is a header of 8 bytes and records of 80 bytes without paths.
//
// Failures: InvalidStatFile for a file of impossible size or of a version other than 3, 4
// and 5; RequiredValueWouldOverflow for a version-4 record count beyond 32 bits. The
// loaders answer false for bytes too short for the records or a path section that runs
// past the end. The summary inspectors' errors are inspector-defined errors with fixed
// texts.
//
// Threads: the tracking list is process-wide and used on the main thread only (the agent's
// main thread, the query tools' only thread). The byte functions are pure.
//
// Example:
//   StatFileCount facts = CountStatFileBytes(bytes.data(), bytes.size());   // may throw
//   StatRecords image;
//   if (facts.version == 5 && LoadStatFileBytes(bytes.data(), bytes.size(), facts.count, image))
//     Use(image.records);
//   std::string file = SerializeStatFile(image, /*withPaths=*/true);

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/errors/required_value_would_overflow.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/files/storage_path.h"
#include "relevance/types/inspector_defined_error.h"

namespace orv::system {

inline constexpr uint32_t cUsageVersion = 5;
inline constexpr uint32_t cUsageVersion3 = 3;
inline constexpr uint32_t cUsageVersion4 = 4;
inline constexpr uint32_t cUsageVersion3RecordLength = 40;
inline constexpr uint32_t cUsageVersion4RecordLength = 80;
inline constexpr uint32_t cUsageRecordLength = 88;
inline constexpr uint32_t cUsageHeaderLength = 8;
// The statistics folder's name inside the agent's global data folder is
// cRESERVED_USAGE_DIRECTORY_STATISTICS of the storage layout.

// The settings (value "value" of these keys) that configure the statistics.
inline constexpr char kEnableAppUsageKey[] =
    "Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\_ORVClient_UsageManager_EnableAppUsage";
inline constexpr char kEnableAppUsageSummaryKey[] =
    "Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\"
    "_ORVClient_UsageManager_EnableAppUsageSummary";
inline constexpr char kEnableAppUsageSummaryPathKey[] =
    "Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\"
    "_ORVClient_UsageManager_EnableAppUsageSummaryPath";
inline constexpr char kEnableAppUsageSummaryAppsKey[] =
    "Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\"
    "_ORVClient_UsageManager_EnableAppUsageSummaryApps";

// A file of impossible size or unknown version. No text of its own.
class InvalidStatFile : public base::DebuggableException {};

// The application-usage log is switched off (the execution and usage inspectors).
class auInspectorDefinedError : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override;
};
// The summary inspectors are switched off.
class ausInspectorDefinedError : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override;
};
// The asked name is not on the tracking list. The text keeps "<name>" as written.
class ausNameInspectorDefinedError : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override;
};

// ---------------------------------------------------------------------------------------
// The tracking list and the summary switches (one process-wide object, UsageConfigFlag()).

class ConfigFlag {
 public:
  // Replaces the list when the text differs from it (exact comparison): whether it did.
  bool Set(const base::UStringRef<base::UTF8>& list);
  // Whether the name, cut at its last "." (FileName::BaseNameString), is tracked: an empty
  // list or one starting with neither "+" nor "-" tracks nothing; a name is listed when
  // ":" + name + ":" occurs in the list from its second byte on (exact bytes).
  bool IsFlagged(const files::FileName& name) const;
  // The same test on a name already cut.
  bool IsFlaggedBaseName(const base::UStringRef<base::UTF8>& baseName) const;

  base::UStringRef<base::UTF8> List() const { return m_list.Ref(); }

  base::CopiedUString<base::UTF8> m_list;
  bool m_summaryEnabled = false;
  bool m_pathData = false;
};

ConfigFlag& UsageConfigFlag();

// ---------------------------------------------------------------------------------------
// The image handed to the summary inspectors (ProcessTable::GetAppUsage).

struct ProcessEntryImage {
  uint32_t m_starts;
  uint32_t m_reserved;
  int64_t m_firstSeen;  // microseconds since 1970-01-01 00:00:00 GMT
  int64_t m_lastStart;
  int64_t m_lastSeen;
  int64_t m_runTime;  // microseconds
  uint64_t m_size;
  char m_version[32];  // UTF-8, zero-padded, not terminated when all 32 bytes are used
  // NUL-terminated UTF-8 path allocated with the caller's allocation function, or null.
  char* m_path;
};
static_assert(sizeof(ProcessEntryImage) == cUsageRecordLength, "one record is 88 bytes");

struct ProcessStatImage {
  uint32_t m_formatVersion;
  uint32_t m_count;
  // The records follow the header directly (8 + 88 x count bytes in all).
  ProcessEntryImage* Entries() {
    return reinterpret_cast<ProcessEntryImage*>(reinterpret_cast<unsigned char*>(this) +
                                                cUsageHeaderLength);
  }
};

// ---------------------------------------------------------------------------------------
// The records of one file as this module reads, merges and writes them.

struct StatRecord {
  uint32_t starts = 0;
  uint32_t reserved = 0;
  int64_t firstSeen = 0;
  int64_t lastStart = 0;
  int64_t lastSeen = 0;
  int64_t runTime = 0;
  uint64_t size = 0;
  char version[32] = {};
  std::string path;  // empty: no path
};

struct StatRecords {
  uint32_t version = 0;
  std::vector<StatRecord> records;
};

struct StatFileCount {
  uint32_t version = 0;
  uint32_t count = 0;
};

// Version and record count from a file's size and its first bytes (at least the first 96
// when the file has them): 40 bytes is version 3 with one record, 88 bytes version 4 with
// one record, any other size below 96 InvalidStatFile; otherwise version 5 gives the count
// of its header, version 4 the size divided by 80 (RequiredValueWouldOverflow beyond 32
// bits), anything else InvalidStatFile.
StatFileCount CountStatFileBytes(const uint8_t* data, uint64_t size);

// The header, count records and path section of a file's bytes into image (version as the
// header says; records replace those of image). A single-record file of exactly 40 bytes is
// read as its 40 bytes over zeroed records. False, with image untouched, when the bytes are
// too short for the records or the path section runs past the end.
bool LoadStatFileBytes(const uint8_t* data, size_t size, uint32_t count, StatRecords& image);

// The header and count records alone, the path section ignored (for stripping paths).
// False when the bytes are too short for the records.
bool LoadStatRecordsOnly(const uint8_t* data, size_t size, uint32_t count, StatRecords& image);

// The records of an old file for conversion to version 5: version 3 gives its one record
// (starts and the three times; run time, size and version 0), version 4 its count records
// of 80 bytes without paths. False for any other version or bytes too short.
bool LoadOldStatFileBytes(const uint8_t* data, size_t size, const StatFileCount& facts,
                          StatRecords& image);

// The bytes of a version-5 file of the image's records; paths only when withPaths.
std::string SerializeStatFile(const StatRecords& image, bool withPaths);

// The version text of a record up to its last non-zero byte.
base::UStringRef<base::UTF8> RecordVersion(const StatRecord& record);

}  // namespace orv::system
