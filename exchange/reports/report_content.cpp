/*
 * Decides for each item whether a report states it, and keeps the result and record files in the
 * action site's data folder that later reports draw on. The decision rests on type bits read from
 * an item's content once and stored in its notation, so files that are missing or changed on disk
 * can still be judged from stored notations alone. Action analyses go through the message index
 * twice, feed questions to an analysis processor, save results that differ and hand them to the
 * engine. Engine and services are borrowed pointers that must be installed before the calls that
 * need them.
 */
#include "exchange/reports/report_content.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base/seams/report_pending.h"
#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/errors/current_exception_text.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/seams/seams.h"
#include "content/evaluation/action_content.h"
#include "content/evaluation/action_data.h"
#include "content/evaluation/action_field_receiver.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/analysis_property_list.h"
#include "content/evaluation/analysis_results.h"
#include "content/evaluation/background_evaluation_services.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/relevant_message.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_item.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/url.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/reports/disk_looks.h"
#include "exchange/reports/report_file.h"
#include "trust/registry/message_file.h"
#include "trust/registry/notation_buffer.h"
#include "trust/registry/notation_file.h"
#include "trust/registry/open_file_pool.h"
#include "trust/registry/site.h"

using namespace orv::relay;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::reports {

using namespace orv::mime;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

ReportActionEngine* installedEngine = nullptr;
ReportContentServices* installedServices = nullptr;

// Never yields a null reference: the missing seam is announced first, and the throw then ends the
// call if the announcement returns.
ReportActionEngine& Engine() {
  if (installedEngine == nullptr) {
    seams::UninstalledCall(seams::Seam::ReportActionEngine);
    throw std::logic_error("no report action engine installed");
  }
  return *installedEngine;
}

// Whether the engine held back a state the evaluation asked since the last call; nothing is
// held back without an engine.
bool StateHeldBack() {
  // Asking also clears the engine's mark, so one call before an evaluation discards an old mark
  // and one call after it tells about that evaluation alone.
  return installedEngine != nullptr && installedEngine->StateHeldBack();
}

ReportContentServices& Services() {
  if (installedServices == nullptr) {
    seams::UninstalledCall(seams::Seam::ReportContentServices);
    throw std::logic_error("no report content services installed");
  }
  return *installedServices;
}

// Bit 31 ties an action to its analysis: action 12 has the analysis id 2147483660, and clearing
// the bit leads back to 12.
constexpr std::uint64_t kAnalysisBit = 0x80000000ull;
constexpr unsigned kRecordDigits = 10;

// The result only points into s, so s must outlive it. A temporary string is good until the end of
// the full expression that made it.
UStringRef<UTF8> U(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string S(const UStringRef<UTF8>& u) {
  return std::string(reinterpret_cast<const char*>(u.begin()), u.SizeInUnits());
}

// Throws the stored exception again to get at its type, since an exception_ptr gives no access to
// the text. Anything not derived from std::exception gets a fixed text.
std::string ErrorText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}

bool IsQuestionFile(const MessageLocation& m) {
  const std::string name = S(m.File().Location().Name().NameURef());
  if (name.size() < 8)
    return false;
  // Setting bit 0x20 folds ASCII capitals, so 'Q' (0x51) becomes 'q' (0x71). The length test above
  // keeps the index within the name.
  for (std::size_t k = 0; k < 8; ++k)
    if ((name[k] | 0x20) != "question"[k])
      return false;
  return true;
}

FileLocation DataFolderOf(const Site& site) {
  return StoragePath::SiteDataLocation(site.SiteFolder());
}

FileLocation Named(const FileLocation& folder, const std::string& name) {
  return folder.Child(U(name));
}

// The same word holds other action flags, and the mask drops them: 0x411 (active, action type,
// failed state) gives 0x10.
std::uint16_t TypeBits(const Notation& n) {
  return n.GetActionState().actionFlags & ItemType::all;
}

}  // namespace

// ---- Services ------------------------------------------------------------------------------

ReportActionEngine::~ReportActionEngine() = default;
void SetReportActionEngine(ReportActionEngine* e) {
  // The pointer is not owned: whoever installs an engine must keep it alive until another one or
  // null is installed.
  installedEngine = e;
  seams::MarkInstalled(seams::Seam::ReportActionEngine, e != nullptr);
}

ReportContentServices::~ReportContentServices() = default;
bool ProcessReportContentServices::IsActivationsCompatible() {
  return RegistrationManager::The().IsActivationsCompatible();
}
void ProcessReportContentServices::ClientLog(const std::string& line) {
  Log::MakeEntry(U(line));
}
bool ProcessReportContentServices::AbortReport() {
  return ControlManager::The().GetStopRequest();
}
std::uint32_t ProcessReportContentServices::StoredReportSequence() {
  return OptionsManager::The().GetReportSequenceNumber();
}
void ProcessReportContentServices::DebugMessage(const std::string& line) {
  GetAnalysisPropertyServices().DebugMessage(U(line));
}
void SetReportContentServices(ReportContentServices* s) {
  installedServices = s;
  seams::MarkInstalled(seams::Seam::ReportContentServices, s != nullptr);
}

// ---- Which items ---------------------------------------------------------------------------

std::uint16_t DeterminePragleType(MessageLocation& m) {
  {
    // Bits already stored settle the answer without opening the content. The block ends this
    // reference before the file is read.
    NotationReference notation(m);
    if (TypeBits(*notation) != 0)
      return TypeBits(*notation);
  }
  // The first match wins: the findings of the filler come before the message type, and a multipart
  // counts as an action only when it has exactly one part and that part is an action.
  std::uint16_t bit = 0;
  try {
    ActionContent content;
    ActionContentFiller filler(content, m.File(), m.RangeBegin(), m.RangeEnd());
    if (filler.FoundNewStyleAnalysis())
      bit = ItemType::newStyleAnalysis;
    else if (filler.FoundAnalysisTemplate())
      bit = ItemType::analysisTemplate;
    else if (content.MessageType() == MIMEType::ApplicationXVelkorDeVuvaziAnalysis)
      bit = ItemType::oldAnalysis;
    else if (content.MessageType() == MIMEType::MultipartRelated && content.Count() == 1 &&
             content[0].type == MIMEType::ApplicationXVelkorDeVuvaziAction)
      bit = ItemType::action;
  } catch (const FoundNewStyleAnalysisItem&) {
    // The filler can also deliver this finding as an exception. It is an answer and not a failure,
    // so it must be caught ahead of the catch-all below.
    bit = ItemType::newStyleAnalysis;
  } catch (const FoundAnalysisTemplateItem&) {
    bit = ItemType::analysisTemplate;
  } catch (...) {
    // Unreadable is a type of its own and is stored like the others, so content that failed once
    // is not parsed again on the next call.
    bit = ItemType::unreadable;
  }
  // Nothing is stored for an item that matches no type, so the next call reads its content again.
  if (bit == 0)
    return 0;
  if (bit == ItemType::newStyleAnalysis && !m.Has(MessageFlag::analysis))
    m.SetAnalysis(true);
  NotationReference notation(m);
  // The bit is added with OR because the word also carries flags such as active and failed, which
  // must survive.
  notation.Set()->GetActionState().actionFlags |= bit;
  return TypeBits(*notation);
}

// Difference mode takes only items marked userNotify. Absolute mode also takes unchanged ones
// whose report sequence has reached rangeStart: with 40, an unchanged item at 39 is refused and
// one at 40 goes on to the next test. A rangeStart of 0 refuses nothing on that ground.
bool ReportThisPragle(bool absolute, MessageLocation& m, std::uint32_t rangeStart) {
  const bool changed = m.Has(MessageFlag::userNotify);
  if (!absolute) {
    if (!changed)
      return false;
  } else {
    NotationReference notation(m);
    if (!changed && notation->ReportSequence() < rangeStart)
      return false;
    // An item that is not relevant and has no DateFalse has nothing to state, and in absolute mode
    // this holds even when it is marked changed.
    if (!m.Has(MessageFlag::relevant) && notation->DateFalse() == Instant())
      return false;
  }
  const Site& site = m.File().GetSite();
  if (!IsMasterActionSite(site))
    return true;
  // Determined before the file name is tested, so the type bits reach the notation even for an
  // item refused below. ReportThisProblematicPragle depends on stored bits.
  const std::uint16_t type = DeterminePragleType(m);
  if (IsQuestionFile(m))
    return false;
  if (type & ItemType::newStyleAnalysis)
    return !Services().IsActivationsCompatible();
  if (type & ItemType::analysisTemplate)
    return Services().IsActivationsCompatible();
  if (type & (ItemType::action | ItemType::oldAnalysis))
    return false;
  // Reached with no type found or with unreadable content; such items are stated unless they
  // belong to a multi-action group.
  return !m.Has(MessageFlag::multiActionGroup);
}

// Works from the stored notation alone, because the item's file is missing or has changed and its
// content can't be consulted. A type that was never determined therefore means no on the master
// action site, where ReportThisPragle would read the content instead.
bool ReportThisProblematicPragle(const Site& site, const Notation& n) {
  if (!(n.Flags() & MessageFlag::relevant) && n.DateFalse() == Instant())
    return false;
  if (!IsMasterActionSite(site))
    return true;
  const std::uint16_t type = TypeBits(n);
  if (type == 0)
    return false;
  if (type & ItemType::newStyleAnalysis)
    return true;
  if (type & ItemType::analysisTemplate)
    return Services().IsActivationsCompatible();
  return !(type & (ItemType::action | ItemType::oldAnalysis));
}

// Walks the stored notations of each missing or changed file and states the chosen items in
// absolute form. lastHeaderSite belongs to the caller and carries over between calls, so
// consecutive sites that share a header get it once.
bool AddProblematicFiles(Site& site, const Site*& lastHeaderSite, ReportFile& report,
                         DiskLooks* looks) {
  try {
    unsigned files = 0;
    unsigned considered = 0;
    for (MessageFile* f = site.FirstMessageFile(); f != nullptr; f = f->Next()) {
      if (++files % 4 == 0)
        GetAnalysisPropertyServices().Balance();
      // Without looks, each file is checked on disk. A missing file is taken without asking
      // whether it changed.
      if (f->SideLined() ||
          !(f->FileMissing() || (looks != nullptr ? looks->Changed(*f) : f->FileChanged())))
        continue;
      NotationFile& store = f->GetNotationFile();
      // The widest group range met so far in this file. With ranges 100-900, 150-300 and 1000-1500
      // in store order, the first and third are considered and the second is skipped as lying
      // inside the first. This relies on an enclosing range being stored ahead of its parts.
      std::uint32_t groupFirst = 0;
      std::uint32_t groupLast = 0;
      for (std::uint32_t k = 0; k < store.Count(); ++k) {
        NotationBuffer buffer;
        store.Read(buffer, k);
        Notation n;
        n.Unpack(buffer);
        bool consider = (n.Flags() & MessageFlag::leaf) != 0;
        if (!consider && (n.Flags() & MessageFlag::multiActionGroup)) {
          const std::uint32_t first = n.Location().rangeBegin;
          const std::uint32_t last = n.Location().rangeEnd;
          if (first < groupFirst || last > groupLast) {
            consider = true;
            groupFirst = first;
            groupLast = last;
          }
        }
        if (!consider)
          continue;
        if (++considered % 4 == 0)
          GetAnalysisPropertyServices().Balance();
        if (!ReportThisProblematicPragle(site, n))
          continue;
        const Site* header = &site;
        // Items of the master action site go under the action site's header when there is one,
        // otherwise under that of their own site.
        if (IsMasterActionSite(site) && Services().ActionSite() != nullptr)
          header = Services().ActionSite();
        if (header != lastHeaderSite) {
          report.AddSiteHeader(*header);
          lastHeaderSite = header;
        }
        report.AddPragleStateAbsolute(n.ContentId(), (n.Flags() & MessageFlag::relevant) != 0);
      }
    }
  } catch (...) {
    // Items added before the error stay in the report; the false result tells the caller that the
    // walk did not reach its end.
    Services().ClientLog("Non fatal issue while building report: " +
                         ErrorText(std::current_exception()));
    return false;
  }
  return true;
}

// ---- Deletions and unsubscribing -----------------------------------------------------------

void NotifyDeletionAction(std::uint64_t id, const Site*) {
  Site* action = Services().ActionSite();
  if (action == nullptr)
    return;
  const FileLocation folder = DataFolderOf(*action);
  // A result may exist as pending, as reported or as both, so both names are cleared. The removal
  // works on names that don't exist too.
  auto remove = [&](std::uint64_t n) {
    ForceNonexistenceWithRetry(AnalysisResultLocation(folder, n, cAnalysisTempExtension),
                               ClientFileRetryLog::The());
    ForceNonexistenceWithRetry(AnalysisResultLocation(folder, n, cAnalysisExtension),
                               ClientFileRetryLog::The());
  };
  remove(id);
  // An action's results are filed under its id with bit 31 set, so deleting item 12 also clears
  // the files of 2147483660. An id that already has the bit needs one removal only.
  if ((id & kAnalysisBit) == 0)
    remove(id | kAnalysisBit);
}

// Items are matched by the address of their site, so the site and its index entries must still
// exist during this call. Result files go first, then the final record is written from the same
// entries.
void NotifyDeletionSite(Site& site) {
  AdviceList& index = AdviceList::TheAdviceList();
  for (std::uint32_t i = 0; i < index.Count(); ++i) {
    const MessageLocation& m = index[i];
    if (&m.File().GetSite() == &site && index.IsLeafOrGroupLeader(m, i))
      NotifyDeletionAction(m.ContentId(), &site);
  }
  UnsubscribeSite(&site);
}

namespace {

std::string RecordName(unsigned digit) {
  return std::string(cRESERVED_MARKER) + std::to_string(digit) + cUnsubscribeExtension;
}

std::string HeldName(unsigned n) {
  return std::string(cRESERVED_MARKER) + "held" + std::to_string(n) + cUnsubscribeExtension;
}

// The lowest free digit; kRecordDigits when all ten records wait.
unsigned FreeDigit(const FileLocation& folder) {
  unsigned d = 0;
  while (d < kRecordDigits && Exists(Named(folder, RecordName(d))))
    ++d;
  return d;
}

}  // namespace

// Builds the final record under the report writer's own file name and moves it to its target name
// as the last step, so a record name never shows a half-written file. Errors from writing or
// moving go up to the caller.
bool UnsubscribeSite(Site* site) {
  Site* action = Services().ActionSite();
  if (site == nullptr || action == nullptr)
    return false;
  const FileLocation folder = DataFolderOf(*action);
  const unsigned digit = FreeDigit(folder);
  FileLocation target;
  if (digit < kRecordDigits) {
    target = Named(folder, RecordName(digit));
  } else {
    // Takes the first unused held number. PlaceHeldUnsubscribeRecords keeps these numbers a run
    // from 0, so the new record lands behind the older ones.
    unsigned n = 0;
    while (Exists(Named(folder, HeldName(n))))
      ++n;
    target = Named(folder, HeldName(n));
    // Not dropped: the record waits until a report has carried one of the ten.
    Services().ClientLog("Unsubscribe record of site " + S(site->Name()) +
                         " held: ten records wait for a report");
  }
  const FileLocation epoch = Services().EpochLocation();
  ReportFile record(site, epoch, 0, Services().StoredReportSequence(), Instant::Now());
  // The items of a custom site are stated under the action site's header, those of other sites
  // under their own.
  const Site& header = site->GetSiteType().isCustomSite ? *action : *site;
  record.AddSiteHeader(header);
  const FileLocation deleted = StoragePath::GetSiteDeletedStoreLocation(site->Name());
  if (Exists(deleted)) {
    // A store that can't be added costs only its own part: the debug log gets a note and the rest
    // of the record is still written. The store file is removed in either case.
    try {
      record.AddFile(deleted);
    } catch (...) {
      Services().DebugMessage("Deleted-site record left out of the report: " +
                              S(CurrentExceptionText()));
    }
    ForceNonexistenceWithRetry(deleted, ClientFileRetryLog::The());
  }
  AdviceList& index = AdviceList::TheAdviceList();
  for (std::uint32_t i = 0; i < index.Count(); ++i) {
    MessageLocation& m = index.At(i);
    if (&m.File().GetSite() != site || !index.IsLeafOrGroupLeader(m, i))
      continue;
    // Must be asked before relevance is cleared below, since absolute mode refuses an item that is
    // neither relevant nor dated false. The 0 lets items of any report sequence pass.
    if (!ReportThisPragle(true, m, 0))
      continue;
    // Relevance is turned off before the item is added, so that the final record doesn't state it
    // as still relevant for a site that is gone.
    if (m.Has(MessageFlag::relevant))
      m.SetRelevant(false, i, kRelevanceDeleted);
    if (m.Has(MessageFlag::userNotify))
      record.AddPragleStateDiff(m);
    else
      record.AddPragleStateAbsolute(m);
  }
  // The record has to be closed before its file can be moved to the name that reports pick up.
  record.ReportClose();
  ForceMoveFileWithRetry(record.Location(), target, ClientFileRetryLog::The());
  MarkReportPending();
  return digit < kRecordDigits;
}

void PlaceHeldUnsubscribeRecords() {
  Site* action = Services().ActionSite();
  if (action == nullptr)
    return;
  const FileLocation folder = DataFolderOf(*action);
  // The held names are listed before any move. The listing stops at the first gap, so a number
  // behind a gap would not be seen.
  std::vector<unsigned> held;
  for (unsigned n = 0; Exists(Named(folder, HeldName(n))); ++n)
    held.push_back(n);
  // With three held records and two free digits, held 0 and 1 are placed and held 2 becomes held
  // 0. Going upwards matters: each target name has been vacated by an earlier move.
  unsigned placed = 0;
  for (unsigned n : held) {
    // Asked again for each record, because the record just moved has taken the digit found before.
    const unsigned digit = FreeDigit(folder);
    if (digit == kRecordDigits)
      break;
    ForceMoveFileWithRetry(Named(folder, HeldName(n)), Named(folder, RecordName(digit)),
                           ClientFileRetryLog::The());
    ++placed;
  }
  // The rest move down, so that the numbers stay a run from 0.
  for (unsigned k = placed; k < held.size(); ++k)
    ForceMoveFileWithRetry(Named(folder, HeldName(held[k])), Named(folder, HeldName(k - placed)),
                           ClientFileRetryLog::The());
}

// ---- Result files --------------------------------------------------------------------------

std::string GetLastActionStateString(std::uint64_t id) {
  // Prefers the pending results over the reported ones, since the pending file holds the newer
  // text. A failure, such as neither file being readable, gives an empty string.
  try {
    Site* action = Services().ActionSite();
    if (action == nullptr)
      return "";
    const FileLocation folder = DataFolderOf(*action);
    FileLocation file = AnalysisResultLocation(folder, id, cAnalysisTempExtension);
    if (!Exists(file))
      file = AnalysisResultLocation(folder, id, cAnalysisExtension);
    std::string text;
    {
      FileReadingPath path(file, false);
      text.resize(static_cast<std::size_t>(path.Length()));
      FileReader reader(path, 0);
      reader >> Data(reinterpret_cast<unsigned char*>(text.data()),
                     reinterpret_cast<unsigned char*>(text.data()) + text.size());
    }
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // Drops the first word, which is the label, and the white space around the rest: "a: b c" with
    // a line break at the end gives "b c". Text without any white space is all label and gives an
    // empty string.
    std::size_t from = 0;
    while (from < text.size() && !space(text[from]))
      ++from;
    std::size_t to = text.size();
    while (from < to && space(text[from]))
      ++from;
    while (to > from && space(text[to - 1]))
      --to;
    return text.substr(from, to - from);
  } catch (...) {
    return "";
  }
}

// Expects hint to be an index on the same site as the wanted action, usually that of the analysis
// itself. out is written only on success, and a hint beyond the index finds nothing.
bool ActionIndexFromAnalysis(std::uint64_t id, std::uint32_t hint, std::uint32_t& out) {
  AdviceList& index = AdviceList::TheAdviceList();
  if (hint >= index.Count())
    return false;
  const std::uint64_t wanted = id & ~kAnalysisBit;
  const Site* site = &index[hint].File().GetSite();
  auto search = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t i = from; i < to; ++i)
      if (index[i].ContentId() == wanted && &index[i].File().GetSite() == site) {
        out = i;
        return true;
      }
    return false;
  };
  // Starts five entries before the hint, because an action tends to be found near its analysis.
  // Hint 20 searches 15 to the end and then 0 to 14; a hint below 6 covers the whole index at
  // once, so no second search is needed.
  const std::uint32_t start = hint < 6 ? 0 : hint - 5;
  if (search(start, index.Count()))
    return true;
  return hint >= 6 && search(0, start);
}

bool AnalysisHasValidPragle(const FileLocation& file) {
  try {
    if (!FileItem(file).IsFile())
      return false;
    std::string name = S(file.Name().NameURef());
    // The first two characters are taken to be the marker, so "__12.qtp" gives "12". A name
    // shorter than that makes substr throw, which ends in false below.
    const std::size_t dot = name.find('.', 2);
    const std::string digits =
        name.substr(2, dot == std::string::npos ? std::string::npos : dot - 2);
    // Twenty digits is the longest a 64-bit number can be. A twenty-digit value that is still too
    // large makes stoull throw, and the catch turns that into false.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        digits.size() > 20)
      return false;
    const std::uint64_t n = std::stoull(digits);
    AdviceList& index = AdviceList::TheAdviceList();
    for (std::uint32_t i = 0; i < index.Count(); ++i) {
      const MessageLocation& m = index[i];
      if (!m.Has(MessageFlag::complete) || !IsMasterActionSite(m.File().GetSite()) ||
          !index.IsLeafOrGroupLeader(m, i))
        continue;
      // A result file may be named by the item's own id or by an action's id with bit 31 set, so
      // 2147483660 is valid for item 2147483660 and for item 12.
      if (m.ContentId() == n || m.ContentId() == (n & ~kAnalysisBit))
        return true;
    }
    return false;
  } catch (...) {
    return false;
  }
}

void RemoveOldAnalyses() {
  Site* action = Services().ActionSite();
  // Validity is judged against the message index, so nothing is removed while the index reports
  // missing files: their items could look deleted.
  if (action == nullptr || AdviceList::FilesMissing())
    return;
  const FileLocation folder = DataFolderOf(*action);
  for (const char* extension : {cAnalysisTempExtension, cAnalysisExtension}) {
    // Names are collected first and removed after the loop, so the folder does not change while it
    // is being listed.
    std::vector<FileLocation> doomed;
    const std::string pattern = std::string(cRESERVED_MARKER) + "*" + extension;
    for (FileLoop loop(folder, U(pattern), false); loop.Unfinished(); ++loop)
      if (!AnalysisHasValidPragle(loop->Location()))
        doomed.push_back(loop->Location());
    for (const FileLocation& f : doomed)
      ForceNonexistenceWithRetry(f, ClientFileRetryLog::The());
  }
}

// ---- Action analyses -----------------------------------------------------------------------

namespace {

constexpr std::uint16_t kActive = 0x400;  // the action-state flag: the action is active
constexpr std::uint16_t kS8 = 0x100;
constexpr std::uint16_t kFailedState = 0x1;

// The k-th sub-action (from 0) of the group led from index; AdviceList::Count() when none.
std::uint32_t SubActionIndex(std::uint32_t leader, std::uint32_t k) {
  AdviceList& index = AdviceList::TheAdviceList();
  const MessageLocation& lead = index[leader];
  std::uint32_t seen = 0;
  // Relies on a group's sub-actions following their leader in the index, within the same file and
  // the leader's byte range; the first entry outside ends the walk.
  for (std::uint32_t i = leader + 1; i < index.Count(); ++i) {
    const MessageLocation& m = index[i];
    if (&m.File() != &lead.File() || m.RangeBegin() >= lead.RangeEnd())
      break;
    // seen rises only for entries led by this leader, since && stops before it otherwise. With k =
    // 1 the first such entry compares 0 with 1 and the second one is returned.
    if (index.IsSubAction(i) && index.GetMultiActionGroupLeaderIndex(i) == leader && seen++ == k)
      return i;
  }
  return index.Count();
}

// Brings the item's flags up to date before an analysis uses them: the callers read failed,
// expired or relevant from the same entry right afterwards.
void Reevaluate(std::uint32_t i, const char* label) {
  AdviceList& index = AdviceList::TheAdviceList();
  MessageLocation& m = index.At(i);
  ContentEvaluationTimer timer(label, m);
  RelevantMessage relevance(i, m);
  index.UpdateRelevance(m, i, relevance.Result(), relevance.Targeted(), relevance.Failed(),
                        relevance.Expired(), relevance.Applicable(), relevance.BecameApplicable(),
                        true);
}

// The item an old-kind analysis is about, named by its "site-context" (the analysis's own
// site when empty) and "pragle-context" headers, evaluated again now that its results
// changed. A header that names no item evaluates nothing.
void ReevaluateNamedItem(MessageLocation& m, std::uint32_t bodyBegin) {
  ActionData named;
  {
    ActionFieldReceiver fields(named, false, true, AdviceListReceiver::context);
    // Bytes flow from lines through parser into fields, which fills named. Only the header part is
    // read, from the item's start to bodyBegin bytes after it, and reading stops early once fields
    // wants no more.
    MessageMaker parser(fields);
    LineMaker lines(parser);
    MessageFile& file = m.File();
    PoolUse<OpenFileCache> use(file);
    unsigned char buffer[1024];
    lines.Start(0);
    for (FileReadingLoop loop(Data(buffer, buffer + sizeof buffer), file.ReadingPath(),
                              m.RangeBegin(), m.RangeBegin() + bodyBegin);
         !loop.Done() && fields.WantsMore(); ++loop)
      lines.Receive(loop.Chunk());
    // Passes on a last line that has no line break, which would otherwise be lost.
    lines.ReceiveEnd();
  }
  unsigned long long id = 0;
  std::string idText = S(named.contentContext.Ref());
  // For text of blanks only, the first erase empties it and the second becomes erase(0), because
  // npos + 1 is 0. The empty text then fails as a number.
  idText.erase(0, idText.find_first_not_of(" \t"));
  idText.erase(idText.find_last_not_of(" \t") + 1);
  if (!ConstDataToUint64(ConstData(idText.data(), idText.data() + idText.size()), id) || id == 0)
    return;
  AdviceList& index = AdviceList::TheAdviceList();
  if (named.siteContext.Ref().SizeInUnits() == 0)
    index.EvaluatePragleRelevance(m.File().GetSite().SiteLocator(), id);
  else
    index.EvaluatePragleRelevance(URL(named.siteContext.Ref()), id);
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  return text;
}

// The result text of the analysis whose pending results were just written.
std::string ResultText(const AnalysisProcessor& run) {
  // Only meaningful after SaveDifferentResults has returned true, as it reads the pending file
  // that call wrote. A read failure gives empty text, and the hand-over still goes ahead with it.
  try {
    FileReadingPath path(run.PendingLocation(), false);
    std::string text(static_cast<std::size_t>(path.Length()), '\0');
    FileReader reader(path, 0);
    reader >> Data(reinterpret_cast<unsigned char*>(text.data()),
                   reinterpret_cast<unsigned char*>(text.data()) + text.size());
    // The text after the result label.
    const std::size_t colon = text.find(": ");
    return Trimmed(colon == std::string::npos ? text : text.substr(colon + 2));
  } catch (...) {
    return "";
  }
}

// A snapshot taken before the analysis runs. The defaults also stand for "no action found", which
// lets RunOldAnalysis proceed only when forced.
struct ActionMarks {
  bool active = false;
  bool offer = false;
  bool s8 = false;
  bool f219 = false;
};

ActionMarks MarksOf(MessageLocation& m) {
  NotationReference n(m);
  const ActionState& s = n->GetActionState();
  ActionMarks marks;
  marks.active = (s.actionFlags & kActive) != 0;
  marks.offer = m.Has(MessageFlag::offer);
  marks.s8 = (s.actionFlags & kS8) != 0;
  // Set for an offer without the s8 flag whose action state is failed with code 219.
  marks.f219 = marks.offer && !marks.s8 && (s.actionFlags & kFailedState) && s.actionCode == 219;
  return marks;
}

void HandOver(MessageLocation& action, const ActionMarks& marks, const AnalysisProcessor& run,
              Instant now) {
  // An offer with neither of these marks keeps its saved result, but the engine hears nothing of
  // it.
  if (marks.offer && !marks.s8 && !marks.f219)
    return;
  const std::string text = ResultText(run);
  // s refers into the notation held by n, so n must live until the last use of s.
  NotationReference n(action);
  const ActionState& s = n->GetActionState();
  ReportActionEngine& engine = Engine();
  engine.UpdatePerActionInstantiationState(action.ContentId(), s.RunCount(), s.TryCount(), now,
                                           s.CurrentLine(), text);
  // Sent for an active action or one that has run before. With run count 2 the engine gets 3 while
  // the try count is 0, and 2 once a try has been counted.
  if (marks.active || s.RunCount() != 0)
    engine.SendActionProgress(action.ContentId(),
                              s.TryCount() == 0 ? s.RunCount() + 1u : s.RunCount(), text,
                              marks.offer);
}

// Builds a single question about the action's state, lets an AnalysisProcessor answer it and saves
// the answer if it differs from the last one. group marks a group leader; singleActionAnalysis
// tells whether the item itself has the actionContent70 flag.
void RunActionAnalysis(std::uint32_t i, MessageLocation& m, bool force, bool group,
                       bool singleActionAnalysis) {
  try {
    const ActionMarks marks = MarksOf(m);
    if (!force && !marks.active)
      return;
    // An offer without s8 or f219 that has never been relevant has no state to analyse, even when
    // forced.
    if (marks.offer && !marks.s8 && !marks.f219 && !m.Has(MessageFlag::beenRelevant))
      return;
    Reevaluate(i, group ? "Group Analysis Relevance" : "Single Action Analysis Relevance");
    Site* action = Services().ActionSite();
    if (action == nullptr)
      return;
    const std::uint64_t id = m.ContentId();
    // Results are filed under the id with bit 31 set, the same form that NotifyDeletionAction and
    // AnalysisHasValidPragle look for.
    AnalysisProcessor run(id | kAnalysisBit, DataFolderOf(*action), AdviceListReceiver::context);
    // Despite its name this carries failure, not MessageFlag::relevant, and becomes the
    // "relevant=" value in the question. It is read after Reevaluate so that the flag is current.
    bool relevant = m.Has(MessageFlag::failed);
    if (group && singleActionAnalysis) {
      NotationReference n(m);
      const ActionState& s = n->GetActionState();
      // For such a group an end line or a failure with code 220 is enough. Otherwise the
      // sub-actions are searched in order until one carries a failure mark or none are left.
      relevant = s.EndLine() != 0 || ((s.actionFlags & kFailedState) && s.actionCode == 220);
      AdviceList& index = AdviceList::TheAdviceList();
      for (std::uint32_t k = 0; !relevant; ++k) {
        const std::uint32_t sub = SubActionIndex(i, k);
        if (sub >= index.Count())
          break;
        relevant = index[sub].Has(MessageFlag::failed | MessageFlag::failedValid);
      }
    }
    const std::string n = std::to_string(id);
    // For action 12, not expired and failed, the line is: q12: action 12 as string & "notexpired="
    // & "True" & ":relevant=" & "True" & ":"
    const std::string line = "q" + n + ": action " + n + " as string & \"notexpired=\" & " +
                             (m.Has(MessageFlag::expired) ? "\"False\"" : "\"True\"") +
                             " & \":relevant=\" & " + (relevant ? "\"True\"" : "\"False\"") +
                             " & \":\"";
    LineReceiver& in = run.GetLineReceiver();
    StateHeldBack();  // a mark of an earlier evaluation
    in.Start(0);
    in.Receive(ConstData(line.data(), line.data() + line.size()));
    {
      // The question is answered when the end arrives, not when the line is received, so the timer
      // covers just this call.
      ContentEvaluationTimer timer(group ? "Group Analysis" : "Single Action Analysis", m, id);
      in.ReceiveEnd(0);
    }
    // Leaves before anything is saved or dated, so the old result stands and the analysis stays
    // due for a later report.
    if (Services().AbortReport() || StateHeldBack())
      return;
    const Instant now = Instant::Now();
    // Unchanged results are neither handed over nor written again, but the analysis date below
    // still moves on so the item is no longer due.
    if (run.SaveDifferentResults())
      HandOver(m, marks, run, now);
    m.SetDateAnalyzed(now);
  } catch (...) {
    // The error stops here so that one failing item doesn't end the pass. Its analysis date stays
    // as it was.
    Services().ClientLog(std::string(group ? "Error running group analysis: "
                                           : "Error running single action analysis: ") +
                         ErrorText(std::current_exception()));
  }
}

void RunOldAnalysis(std::uint32_t i, MessageLocation& m, bool force, std::uint32_t lastAction) {
  try {
    AdviceList& index = AdviceList::TheAdviceList();
    MessageLocation* action = nullptr;
    const std::uint64_t id = m.ContentId();
    // Only an id with bit 31 belongs to an action. The last action met in the pass is tried first,
    // as a cheap guess, before the index is searched. Without an action the analysis runs only
    // when forced.
    if (id & kAnalysisBit) {
      const std::uint64_t actionId = id & ~kAnalysisBit;
      std::uint32_t found = 0;
      if (lastAction < index.Count() && index[lastAction].ContentId() == actionId)
        action = &index.At(lastAction);
      else if (ActionIndexFromAnalysis(id, i, found))
        action = &index.At(found);
    }
    ActionMarks marks;
    if (action != nullptr)
      marks = MarksOf(*action);
    if (!force && !marks.active)
      return;
    if (marks.offer && !marks.s8 && !marks.f219 && !m.Has(MessageFlag::beenRelevant))
      return;
    Reevaluate(i, "Analysis Relevance");
    const Instant now = Instant::Now();
    Site* site = Services().ActionSite();
    // Relevance was just evaluated again. An analysis that is not relevant asks no questions but
    // is still dated below.
    if (m.Has(MessageFlag::relevant) && site != nullptr) {
      ActionContent content;
      bool clean = false;
      try {
        ActionContentFiller filler(content, m.File(), m.RangeBegin(), m.RangeEnd());
        clean = content.MessageType() == MIMEType::ApplicationXVelkorDeVuvaziAnalysis;
      } catch (...) {
        // Content that cannot be read is not a clean analysis.
      }
      // Only content that parses as an old-kind analysis is run. The script offsets count from the
      // item's start, so RangeBegin is added to both when reading.
      if (clean) {
        AnalysisProcessor run(id, DataFolderOf(*site), AdviceListReceiver::context);
        LineReceiver& in = run.GetLineReceiver();
        LineMaker lines(in);
        {
          MessageFile& file = m.File();
          PoolUse<OpenFileCache> use(file);
          unsigned char buffer[1024];
          // Each question is answered as the next line arrives: the whole read is timed.
          ContentEvaluationTimer timer("Analysis", m, id & 0x7FFFFFFF);
          StateHeldBack();  // a mark of an earlier evaluation
          lines.Start(0);
          for (FileReadingLoop loop(Data(buffer, buffer + sizeof buffer), file.ReadingPath(),
                                    m.RangeBegin() + content.ScriptBegin(),
                                    m.RangeBegin() + content.ScriptEnd());
               !loop.Done(); ++loop)
            lines.Receive(loop.Chunk());
          lines.ReceiveEnd();
        }
        if (Services().AbortReport() || StateHeldBack())
          return;
        if (run.SaveDifferentResults()) {
          // The item this analysis is about may depend on the results just saved, so it is
          // evaluated after the save and ahead of the hand-over to the engine.
          ReevaluateNamedItem(m, content.ScriptBegin());
          if (action != nullptr)
            HandOver(*action, marks, run, now);
        }
      }
    }
    m.SetDateAnalyzed(now);
  } catch (...) {
    Services().ClientLog("Error running old style analysis: " +
                         ErrorText(std::current_exception()));
  }
}

bool NeedToRunSingleActionAnalysis(MessageLocation& m, std::uint32_t i) {
  AdviceList& index = AdviceList::TheAdviceList();
  // A sub-action is analysed on its own only once its group's leader has been targeted.
  if (index.IsSubAction(i)) {
    NotationReference leader(index.GetMultiActionGroupLeader(i));
    if (!(leader->Flags() & MessageFlag::beenTargeted))
      return false;
  }
  NotationReference n(m);
  // Equal dates count as due: changed at 10:00 and analysed at 10:00 runs again, analysed at 10:01
  // does not. A change in the same instant is thus not missed.
  return (n->Flags() & MessageFlag::beenTargeted) && !(n->DateChanged() < n->DateAnalyzed());
}

}  // namespace

bool NeedToRunGroupAnalysis(MessageLocation& m, std::uint32_t i) {
  if (!m.Has(MessageFlag::beenReceived))
    return false;
  NotationReference n(m);
  // An applicable group that is not relevant waits to become relevant: nothing to state,
  // unless it stopped being relevant since its last analysis (its run ended while its own
  // clause still holds), whose end is stated once.
  if (m.Has(MessageFlag::applicable) && !m.Has(MessageFlag::relevant) &&
      (n->DateFalse() == Instant() || n->DateFalse() < n->DateAnalyzed()))
    return false;
  if (n->Flags() & MessageFlag::beenTargeted)
    return !(n->DateChanged() < n->DateAnalyzed());
  const std::uint16_t k = n->GetActionState().CurrentLine();
  if (k == 0)
    return false;
  AdviceList& index = AdviceList::TheAdviceList();
  const std::uint32_t sub = SubActionIndex(i, k - 1u);
  if (sub >= index.Count())
    return false;
  NotationReference s(index.At(sub));
  // Compares the sub-action's change with the group's own analysis date, so progress in that step
  // makes the group due.
  return !(s->DateChanged() < n->DateAnalyzed());
}

void ResampleOneActionAnalysis(bool force, std::uint32_t i, bool groupPass,
                               std::uint32_t& lastActionIndex) {
  AdviceList& index = AdviceList::TheAdviceList();
  MessageLocation& m = index.At(i);
  if (!IsMasterActionSite(m.File().GetSite()) || m.Has(MessageFlag::suppressReporting))
    return;
  // Each item is handled in exactly one of the two passes: group leaders when groupPass is true,
  // everything else when it is false.
  const bool leader = index.IsMultiActionGroupLeader(i);
  if (leader != groupPass)
    return;
  const bool single = m.Has(MessageFlag::actionContent70);
  bool due;
  // A changed leaf without actionContent70 is due at once, without a look at dates; this comes
  // before the group test and so applies to leaders as well.
  if (m.Has(MessageFlag::userNotify) && m.Has(MessageFlag::leaf) && !single)
    due = true;
  else if (leader)
    due = NeedToRunGroupAnalysis(m, i);
  else if (single)
    due = NeedToRunSingleActionAnalysis(m, i);
  else
    due = false;
  if (!due)
    return;
  if (leader) {
    RunActionAnalysis(i, m, force, true, single);
  } else if (single) {
    RunActionAnalysis(i, m, force, false, true);
  } else {
    const std::uint16_t type = DeterminePragleType(m);
    // Remembered for the rest of the pass, so that an analysis further on can find its action
    // without searching the index.
    if (type & ItemType::action)
      lastActionIndex = i;
    if ((type & ItemType::oldAnalysis) &&
        !(type & (ItemType::newStyleAnalysis | ItemType::analysisTemplate)))
      RunOldAnalysis(i, m, force, lastActionIndex);
  }
  GetAnalysisPropertyServices().Balance();
}

void ResampleActionAnalysis(bool force, bool asLastLook) {
  // Switches the engine's last-look answers on for this call and off again on each way out, the
  // early return and the throw below included. Without an engine it does nothing.
  struct AsLastLook {
    bool on;
    explicit AsLastLook(bool o) : on(o && installedEngine != nullptr) {
      if (on)
        installedEngine->AnswerAsLastLook(true);
    }
    ~AsLastLook() {
      if (on)
        installedEngine->AnswerAsLastLook(false);
    }
  } asLast(asLastLook);
  try {
    AdviceList& index = AdviceList::TheAdviceList();
    // Groups come second because their analysis reads the failure flags of sub-actions, which the
    // first pass may have just evaluated again.
    for (bool groupPass : {false, true}) {
      std::uint32_t lastAction = 0;
      for (std::uint32_t i = 0; i < index.Count(); ++i) {
        // Asked before each item, so a stop request takes effect between analyses. Items not
        // reached keep their dates and stay due.
        if (Services().AbortReport())
          return;
        ResampleOneActionAnalysis(force, i, groupPass, lastAction);
      }
    }
  } catch (...) {
    // The single analyses catch their own errors, so what arrives here comes from choosing the
    // items, such as reading notations. Callers see one exception type whatever the cause.
    Services().ClientLog("Error running analysis: " + ErrorText(std::current_exception()));
    Services().DebugMessage("Error reading notation data while running action analysis");
    throw ActionAnalysisFailed();
  }
}

}  // namespace orv::reports
