/*
 * Keeps the properties of analyses with the times they were last reported, decides from them when
 * evaluation is due, and carries those times between runs in a file. Each property names its site
 * by an index into the list of site URLs. Merging a saved file only updates properties already in
 * the list, so they must be added first. Periods are counted from an origin that the caller passes
 * in, and the same origin must be used throughout for the counts to agree. Most calls to the agent
 * go through one replaceable services object.
 */
#include "content/evaluation/analysis_property_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/numbers/stringy.h"
#include "foundation/base/seams/seams.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/unique_names.h"
#include "trust/registry/site.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

// Stands for the agent's services until they are installed: each call is a programming
// fault, after which it answers no action site, never sleeps and drops the message.
class NotInstalled final : public AnalysisPropertyServices {
 public:
  Site* ActionSite() override {
    seams::UninstalledCall(seams::Seam::AnalysisPropertyServices);
    return nullptr;
  }
  void Balance() override { seams::UninstalledCall(seams::Seam::AnalysisPropertyServices); }
  void DebugMessage(const UStringRef<UTF8>&) override {
    seams::UninstalledCall(seams::Seam::AnalysisPropertyServices);
  }
};

NotInstalled defaultServices;
// Never null: it starts at the default object, and the setter puts that back when given null. The
// code below therefore uses it without a test.
AnalysisPropertyServices* services = &defaultServices;

// Exact period arithmetic: 64-bit differences of times can overflow, 128-bit ones cannot.
using Wide = __int128;

// Counts whole intervals from origin to time, rounding toward zero. With origin 0 and interval
// 100, time 250 gives 2, while -50 and 50 both give 0. The interval must not be zero, so callers
// ask HasInterval first.
Wide Periods(Instant time, Instant origin, TimeInterval interval) {
  return (Wide(time.Microseconds()) - Wide(origin.Microseconds())) / Wide(interval.Microseconds());
}

// Brings a wide result back to 64 bits by stopping at the nearest limit, since a plain conversion
// could turn a far future time into a past one.
std::int64_t Clamp64(Wide v) {
  if (v > Wide(INT64_MAX))
    return INT64_MAX;
  if (v < Wide(INT64_MIN))
    return INT64_MIN;
  return std::int64_t(v);
}

ConstData Bytes(const UStringRef<UTF8>& text) {
  return ConstData(text.begin(), text.SizeInUnits());
}

bool SameText(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  return Bytes(a) == Bytes(b);
}

// The literal must end in a zero byte, which sets the length but is not part of the resulting
// text.
UStringRef<UTF8> Text(const char* literal) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(literal);
  return UStringRef<UTF8>(p, p + std::char_traits<char>::length(literal));
}

// Makes the folder entry of a rename durable; a failure here loses nothing already written.
void FlushFolder(const FileLocation& folder) {
  const AutoUString<Local8Bit> path = folder.LibPath();
  // A folder's entries are flushed through a descriptor of the folder itself, which is why it is
  // opened for reading here. If it cannot be opened, the flush is skipped without an error.
  const int fd =
      ::open(reinterpret_cast<const char*>(path.begin()), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1)
    return;
  (void)::fsync(fd);
  ::close(fd);
}

Instant FromStoredSeconds(std::uint32_t seconds) {
  // Widened before multiplying, because a present-day count of seconds times a million does not
  // fit in 32 bits.
  return Instant(std::int64_t(seconds) * 1000000);
}

}  // namespace

AnalysisPropertyServices::~AnalysisPropertyServices() = default;

// Only the pointer is kept, so the caller still owns the object and must keep it alive until
// another one, or null, is set.
void SetAnalysisPropertyServices(AnalysisPropertyServices* s) {
  services = s != nullptr ? s : &defaultServices;
  seams::MarkInstalled(seams::Seam::AnalysisPropertyServices, s != nullptr);
}

AnalysisPropertyServices& GetAnalysisPropertyServices() {
  return *services;
}

// ---- AnalysisProperty -------------------------------------------------------------------

AnalysisProperty::AnalysisProperty(std::uint64_t resultId, std::uint32_t siteIndex,
                                   std::uint64_t analysisId, std::uint64_t propertyId,
                                   bool keepStatistics, bool universal)
    : resultId(resultId),
      siteIndex(siteIndex),
      analysisId(analysisId),
      propertyId(propertyId),
      keepStatistics(keepStatistics),
      universal(universal) {}

// Due when now and the last report lie in different periods, not when a full interval has passed.
// With origin 0 and interval 100, a report at 199 is due again at 200. Without an interval the
// answer is true even right after a report.
bool AnalysisProperty::TimeToEvaluate(Instant now, Instant origin) const {
  if (!HasInterval())
    return true;
  return Periods(lastReportTime, origin, evaluationInterval) !=
         Periods(now, origin, evaluationInterval);
}

// Gives the earliest time at which TimeToEvaluate would turn true. Never reported means due at
// once, and no interval after a report means never due again, shown as the largest time.
Instant AnalysisProperty::NextDue(Instant origin) const {
  if (NeverReported())
    return Instant::First();
  if (!HasInterval())
    return Instant(INT64_MAX);
  const Wide period = Wide(evaluationInterval.Microseconds());
  // A period that runs backwards has no next start: always due, as the safe answer.
  if (period < 0)
    return Instant::First();
  const Wide k = Periods(lastReportTime, origin, evaluationInterval);
  // The division truncates: period 0 reaches back one interval before the origin, and a
  // period before it ends one microsecond after its multiple of the interval.
  const Wide next = k >= 0 ? (k + 1) * period : k * period + 1;
  // With origin 0 and interval 100, a last report at 250 is in period 2 and gives 300. One at -250
  // is in period -2 and gives -199, the first time that counts as period -1.
  return Instant(Clamp64(Wide(origin.Microseconds()) + next));
}

// Stores the multiple of the interval that belongs to the current period instead of now itself, so
// report times do not drift with the moment of evaluation. With origin 0 and interval 100, 250 is
// stored as 200. Before the origin the stored time can be later than now: -250 becomes -200, which
// is still in period -2.
void AnalysisProperty::CalculateAndSetlastReportTime(Instant now, Instant origin) {
  if (!HasInterval()) {
    lastReportTime = now;
    return;
  }
  const Wide start =
      Periods(now, origin, evaluationInterval) * Wide(evaluationInterval.Microseconds()) +
      Wide(origin.Microseconds());
  lastReportTime = Instant(Clamp64(start));
}

bool operator<(const AnalysisProperty& a, const AnalysisProperty& b) {
  if (a.resultId != 0 && b.resultId != 0)
    return a.resultId < b.resultId;
  if (a.analysisId != b.analysisId)
    return a.analysisId < b.analysisId;
  return a.propertyId < b.propertyId;
}

// ---- AnalysisPropertyList ---------------------------------------------------------------

void AnalysisPropertyList::Reset() {
  // Sites and properties are cleared together, because each property's siteIndex points into the
  // site list.
  sites_.clear();
  properties_.clear();
  actionSiteList = true;
  templateId = 0;
  siteURL = URL();
}

// Sites are compared by the bytes of their URL text, so two spellings of one address count as two
// sites. With add, an unknown URL is appended and its new index returned; without it, NoSuchSite
// is thrown.
std::uint32_t AnalysisPropertyList::FindSiteIndexFromURL(const URL& url, bool add) {
  for (std::uint32_t i = 0; i < sites_.size(); ++i)
    if (SameText(sites_[i].Ref(), url.Text()))
      return i;
  if (!add)
    throw NoSuchSite();
  sites_.emplace_back(url.Text());
  return std::uint32_t(sites_.size() - 1);
}

// Returns the first property with this key, or null. The pointer leads into the list itself, so it
// must not be kept across a Reset.
AnalysisProperty* AnalysisPropertyList::FindByKey(std::uint64_t key) {
  for (AnalysisProperty& p : properties_)
    if (KeyOf(p) == key)
      return &p;
  return nullptr;
}

const AnalysisProperty* AnalysisPropertyList::FindByKey(std::uint64_t key) const {
  for (const AnalysisProperty& p : properties_)
    if (KeyOf(p) == key)
      return &p;
  return nullptr;
}

// Accepts a result id, or a property id for entries that have no result id. An entry with a result
// id is not found by its property id.
const AnalysisProperty* AnalysisPropertyList::FindById(std::uint64_t id) const {
  for (const AnalysisProperty& p : properties_)
    if (p.resultId == id || (p.resultId == 0 && p.propertyId == id))
      return &p;
  return nullptr;
}

// With markValid this undoes Invalidate for one entry: after clearing all marks, a caller can mark
// those still present and see which are left unmarked. Only the first match is marked.
bool AnalysisPropertyList::ExistsProperty(std::uint64_t resultId, bool markValid) {
  for (AnalysisProperty& p : properties_) {
    if (p.resultId == resultId) {
      if (markValid)
        p.valid = true;
      return true;
    }
  }
  return false;
}

bool AnalysisPropertyList::IsStatisticalProperty(std::uint64_t id) const {
  const AnalysisProperty* p = FindById(id);
  return p != nullptr && p->keepStatistics;
}

bool AnalysisPropertyList::IsTimedValue(std::uint64_t id) const {
  const AnalysisProperty* p = FindById(id);
  return p != nullptr && p->sawTimedValue;
}

void AnalysisPropertyList::AddAnalysisProperty(std::uint64_t resultId, const URL& url,
                                               std::uint64_t analysisId, std::uint64_t propertyId,
                                               bool keepStatistics, bool universal) {
  const std::uint32_t index = FindSiteIndexFromURL(url, true);
  properties_.emplace_back(resultId, index, analysisId, propertyId, keepStatistics, universal);
}

// Without add, updates the matching property, or appends a new one if this list is not the action
// site's and already holds another property of the same analysis on that site. With add, no search
// for an existing property is made, so calling twice with the same ids gives two entries. An
// action site list never gains properties here.
void AnalysisPropertyList::SetMatchingPropertyItems(bool add, const URL& url,
                                                    std::uint64_t analysisId,
                                                    std::uint64_t propertyId, bool keepStatistics,
                                                    TimeInterval interval, Range<unsigned> range,
                                                    Instant time) {
  const std::uint32_t index = FindSiteIndexFromURL(url, add);
  bool analysisKnown = false;
  if (!add) {
    for (AnalysisProperty& p : properties_) {
      if (p.analysisId != analysisId || p.siteIndex != index)
        continue;
      // Remembers that the analysis is in the list even if this property is not, which is what
      // allows a new property to be appended below.
      if (!actionSiteList)
        analysisKnown = true;
      if (p.propertyId != propertyId)
        continue;
      p.evaluationInterval = interval;
      p.bodyRange = range;
      p.keepStatistics = keepStatistics;
      // A changed analysis is reported again.
      if (p.analysisTime != Instant() && p.analysisTime != time)
        p.lastReportTime = Instant();
      // Replaced only after the comparison above, which needs the old time to notice a changed
      // analysis.
      p.analysisTime = time;
      p.active = true;
      if (!actionSiteList && p.resultId == 0)
        p.valid = true;
      return;
    }
  }
  if (actionSiteList)
    return;
  if (!add && !analysisKnown)
    return;
  // The result id is 0, so FindById will find this entry by its property id.
  AnalysisProperty& p =
      properties_.emplace_back(0, index, analysisId, propertyId, keepStatistics, false);
  p.evaluationInterval = interval;
  p.bodyRange = range;
  p.analysisTime = time;
  p.active = true;
}

// Restores saved report data for one property; a key that is no longer in the list is ignored. If
// the property holds analysis time 500 and the saved one is 400, the last report time is cleared
// and the property counts as never reported.
void AnalysisPropertyList::SetLastReported(std::uint64_t key, Instant lastReportTime,
                                           Instant analysisTime, std::uint32_t reportSequence) {
  AnalysisProperty* p = FindByKey(key);
  if (p == nullptr)
    return;
  // A report time saved for another version of the analysis does not count.
  p->lastReportTime = p->analysisTime == analysisTime ? lastReportTime : Instant();
  // Must follow the comparison above. From here on, SetMatchingPropertyItems compares the analysis
  // with the saved time.
  p->analysisTime = analysisTime;
  p->reportSequence = reportSequence;
}

std::uint32_t AnalysisPropertyList::GetReportSequence(std::uint64_t key) const {
  const AnalysisProperty* p = FindByKey(key);
  return p != nullptr ? p->reportSequence : 0;
}

void AnalysisPropertyList::SetReportSequence(std::uint64_t key, std::uint32_t sequence) {
  if (AnalysisProperty* p = FindByKey(key))
    p->reportSequence = sequence;
}

// Without a key, the sequence is given to every property in the list.
void AnalysisPropertyList::SetReportSequence(std::uint32_t sequence) {
  for (AnalysisProperty& p : properties_)
    p.reportSequence = sequence;
}

void AnalysisPropertyList::SetSawTimedValue(std::uint64_t key) {
  if (AnalysisProperty* p = FindByKey(key))
    p->sawTimedValue = true;
}

void AnalysisPropertyList::Invalidate() {
  for (AnalysisProperty& p : properties_)
    p.valid = false;
}

// Stops at the first active property that is due. One without an interval is due only until its
// first report, although TimeToEvaluate alone would answer true for it.
bool AnalysisPropertyList::NeedToEvaluate(Instant now, Instant origin) const {
  std::size_t count = 0;
  for (const AnalysisProperty& p : properties_) {
    // Gives the services a turn at every eighth entry, counting skipped ones too, so a long list
    // does not run through without a pause point.
    if (++count % 8 == 0)
      services->Balance();
    if (!p.active || KeyOf(p) == 0)
      continue;
    if (p.NeverReported() || (p.HasInterval() && p.TimeToEvaluate(now, origin)))
      return true;
  }
  return false;
}

// The earliest due time of the active properties that have a key, or the largest time when there
// are none.
Instant AnalysisPropertyList::NextDue(Instant origin) const {
  Instant first(INT64_MAX);
  for (const AnalysisProperty& p : properties_)
    if (p.active && KeyOf(p) != 0)
      first = std::min(first, p.NextDue(origin));
  return first;
}

// Never returns null: a failed lookup and an empty answer both become NoSuchSite, so callers have
// one error to handle.
Site* AnalysisPropertyList::GetSite() const {
  Site* site = nullptr;
  try {
    site = actionSiteList ? services->ActionSite() : Site::FindSite(siteURL);
  } catch (...) {
    throw NoSuchSite();
  }
  if (site == nullptr)
    throw NoSuchSite();
  return site;
}

// The action site's files lie in the global location under the plain name. Other lists lie in
// their site's folder with the template id added, so name "X" and template 42 give "X_42", and
// lists for different templates on one site keep separate files.
FileLocation AnalysisPropertyList::BuildFileLocation(const UStringRef<UTF8>& name) const {
  if (actionSiteList)
    return StoragePath::GetGlobalLocation().Child(name);
  Site* site = Site::FindSite(siteURL);
  if (site == nullptr)
    throw NoSuchSite();
  CopiedUString<UTF8> fileName(name);
  fileName += U8("_");
  const auto digits = MakeAsciiDecimalNumeral64(templateId, 1);
  const ConstData d = digits;
  fileName += UStringRef<UTF8>(d.Start(), d.Start() + d.Length());
  return site->SiteFolder().Child(fileName.Ref());
}

FileLocation AnalysisPropertyList::GetPropertyListFileLocation() const {
  return BuildFileLocation(Text(cPropertyListFilename));
}

FileLocation AnalysisPropertyList::GetFinalResultsFileLocation() const {
  return BuildFileLocation(Text(cColumnHeaderResult));
}

FileLocation AnalysisPropertyList::GetTemporaryResultsFileLocation() const {
  return BuildFileLocation(Text(cColumnHeaderResultTemp));
}

// ---- The "__PropertyList" file ----------------------------------------------------------

std::uint32_t StoredSeconds(Instant time) {
  const std::int64_t seconds = time.Microseconds() / 1000000;
  // Tests the microseconds for the sign, since -500000 us divides to 0 seconds and would look
  // valid. Times before zero become 0 and those past 4294967295 s become that limit, each with a
  // debug message. Fractions of a second are dropped silently.
  if (time.Microseconds() < 0 || seconds > std::int64_t(UINT32_MAX)) {
    const std::uint32_t clamped = time.Microseconds() < 0 ? 0 : UINT32_MAX;
    const std::string line = "Property list time " + std::to_string(time.Microseconds()) +
                             " us is outside the stored range; stored as " +
                             std::to_string(clamped) + " s";
    services->DebugMessage(Text(line.c_str()));
    return clamped;
  }
  return std::uint32_t(seconds);
}

void SavePropertyListFile(const AnalysisPropertyList& list, Instant firstReportTime,
                          const FileLocation& location) {
  // The whole content is built in memory first, so a failure while encoding leaves the disk
  // untouched.
  std::string bytes;
  StringReceiver out(bytes);
  out.Start();
  WriteUTF8File(Text(cPropertyListStart2), out);
  std::uint32_t first = StoredSeconds(firstReportTime);
  out << LittleEndian<4>(first);
  // Each record is the key as decimal text followed by three 4-byte little-endian numbers: last
  // report, analysis time and sequence. MergePropertyListFile must read them in this same order.
  for (const AnalysisProperty& p : list.Properties()) {
    const auto key = MakeAsciiDecimalNumeral64(list.KeyOf(p), 1);
    const ConstData k = key;
    WriteUTF8File(UStringRef<UTF8>(k.Start(), k.Start() + k.Length()), out);
    std::uint32_t lastReport = StoredSeconds(p.lastReportTime);
    std::uint32_t analysis = StoredSeconds(p.analysisTime);
    std::uint32_t sequence = p.reportSequence;
    out << LittleEndian<4>(lastReport) << LittleEndian<4>(analysis) << LittleEndian<4>(sequence);
  }
  WriteUTF8File(Text(cPropertyListEnd), out);
  out.ReceiveEnd();

  // Written whole under a new name beside the file, flushed, then renamed over it in one
  // step: a save cut short leaves the old file or the new one, never a part of the new one.
  const FileLocation folder = location.Parent();
  const FileLocation fresh = CreateUniqueFileLocation(folder, location.Name().NameURef());
  try {
    // Gives the new file the mode that the process's creation mask allows, for example 0644 with
    // mask 022.
    files::UnixPlatform::Chmod(fresh,
                               0666 & ~unsigned(files::UnixPlatform::CurrentFileCreationMask()));
    FileWritingPath path(fresh, OpenExistingFile);
    FileWriter writer(path, 0);
    writer << ConstData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    path.Flush();
    path.Close();
    const AutoUString<Local8Bit> from = fresh.LibPath();
    const AutoUString<Local8Bit> to = location.LibPath();
    // Both names are in the same folder, so the rename stays within one file system and can
    // replace the old file in one step.
    if (::rename(reinterpret_cast<const char*>(from.begin()),
                 reinterpret_cast<const char*>(to.begin())) != 0)
      ThrowFileError(location, errno);
  } catch (...) {
    // Removes the new file after any failure. The inner catch keeps a failed removal from
    // replacing the error that is thrown again below.
    try {
      ForceNonexistenceWithRetry(fresh);
    } catch (...) {
      // The save's own error is the one to report.
    }
    throw;
  }
  // Outside the try block, because after the rename the new name is gone and there is nothing left
  // to remove.
  FlushFolder(folder);
}

// A missing file changes nothing. Errors in reading or format are reported as a debug message and
// not thrown; the first report time and the records read before the error stay in effect.
void MergePropertyListFile(AnalysisPropertyList& list, const FileLocation& location,
                           Instant& firstReportTime) {
  try {
    if (!Exists(location))
      return;
    FileReadingPath path(location, false);
    FileReader reader(path, 0);
    const AutoUString<UTF8> header = ReadUTF8File(reader);
    int version = 0;
    if (SameText(header.Ref(), Text(cPropertyListStart2)))
      version = 2;
    else if (SameText(header.Ref(), Text(cPropertyListStart1)))
      version = 1;
    else
      throw FormatError();
    std::uint32_t first = 0;
    reader >> LittleEndian<4>(first);
    firstReportTime = FromStoredSeconds(first);
    for (;;) {
      const AutoUString<UTF8> keyText = ReadUTF8File(reader);
      // The end marker is tested before the text is parsed as a number, as it arrives in the place
      // of a key. A file that stops before it ends in the error path.
      if (SameText(keyText.Ref(), Text(cPropertyListEnd)))
        break;
      unsigned long long key = 0;
      if (!ConstDataToUint64(Bytes(keyText.Ref()), key))
        throw FormatError();
      std::uint32_t lastReport = 0;
      std::uint32_t analysis = 0;
      std::uint32_t sequence = 0;
      reader >> LittleEndian<4>(lastReport) >> LittleEndian<4>(analysis);
      // Version 1 records have no sequence. Reading one there would take bytes of the next key, so
      // it stays 0.
      if (version == 2)
        reader >> LittleEndian<4>(sequence);
      // A record with key 0 identifies no property, but its numbers are still read so that the
      // next record starts at the right place.
      if (key != 0)
        list.SetLastReported(key, FromStoredSeconds(lastReport), FromStoredSeconds(analysis),
                             sequence);
    }
  } catch (...) {
    services->DebugMessage(U8("Saved property list merge error"));
  }
}

}  // namespace orv::evaluation
