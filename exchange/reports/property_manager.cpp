#include "exchange/reports/property_manager.h"

#include <openssl/obj_mac.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/errors/current_exception_text.h"
#include "foundation/base/seams/seams.h"
#include "content/evaluation/notation_cache.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "foundation/base_services/file_error_message.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/analysis_readers.h"
#include "content/evaluation/analysis_results.h"
#include "content/evaluation/background_evaluation_services.h"
#include "content/evaluation/memory_file.h"
#include "content/evaluation/question_front_end.h"
#include "content/evaluation/velkor_context.h"
#include "trust/crypto/hash_receiver.h"
#include "exchange/reports/report_manager.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/retry.h"
#include "trust/registry/message_file.h"
#include "trust/registry/open_file_pool.h"
#include "trust/registry/site.h"

using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::http;

namespace orv::reports {

using namespace orv::crypto;
using namespace orv::mime;
using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

constexpr Range<unsigned long long> kNoBreak{0, 0};
constexpr std::uint32_t kNoIndex = 0xFFFFFFFF;
constexpr std::size_t kChunk = 1024;
// Final results files up to this size are read into memory for copying.
constexpr std::uint64_t kHeldResults = 1 << 20;

PropertyManagerServices* installedServices = nullptr;

PropertyManagerServices& Services() {
  return GetPropertyManagerServices();
}

UStringRef<UTF8> U(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string S(const UStringRef<UTF8>& u) {
  return std::string(reinterpret_cast<const char*>(u.begin()), u.SizeInUnits());
}

ConstData D(const std::string& s) {
  return ConstData(s.data(), s.data() + s.size());
}

bool Complete(const MessageLocation& m) {
  return m.Has(MessageFlag::leaf | MessageFlag::complete);
}

const SiteType& TypeOf(const MessageLocation& m) {
  return m.File().GetSite().GetSiteType();
}

bool UniversalSite(const MessageLocation& m) {
  const SiteType& t = TypeOf(m);
  return t.isActionSite && !t.isOperatorSite && !t.isMailboxSite;
}

bool IsUniversalProperty(const MessageLocation& m) {
  return IsUniversalPropertyFileName(m.File().Location().Name().NameURef());
}

// The item type bit of an analysis template, in the first word of the action state.
constexpr std::uint16_t kAnalysisTemplateItem = 0x80;

bool IsAnalysisTemplateItem(MessageLocation& m) {
  NotationReference notation(m);
  return (notation->GetActionState().actionFlags & kAnalysisTemplateItem) != 0;
}

// The path and recorded modification time of an item's message file.
void HashFile(DataReceiver& hash, const MessageLocation& m) {
  // The path's bytes as they are: no copy, and a path that is not UTF-8 hashes too.
  const UStringRef<Binary8Bit> path = m.File().Location().BinaryPathRef();
  hash.Receive(ConstData(path.begin(), path.begin() + path.SizeInUnits()));
  const std::int64_t time = m.File().Date().Microseconds();
  unsigned char bytes[8];
  std::memcpy(bytes, &time, sizeof bytes);
  hash.Receive(ConstData(bytes, bytes + sizeof bytes));
}

std::string HexOf(OpenSSLHashReceiver& hash) {
  return S(hash.Value().AsHexUString().Ref());
}

class SiteNotFound {};
class PragleNotFound {};

// The first complete item of the site with the content id; kNoIndex when there is none.
std::uint32_t FindPragleMessageLocation(const URL& siteURL, std::uint64_t id) {
  Site* site = Site::FindSite(siteURL);
  if (site == nullptr)
    throw SiteNotFound();
  AdviceList& index = AdviceList::TheAdviceList();
  for (std::uint32_t i = 0; i < index.Count(); ++i) {
    const MessageLocation& m = index[i];
    if (m.ContentId() == id && Complete(m) && &m.File().GetSite() == site)
      return i;
  }
  return kNoIndex;
}

// Thrown when an evaluation meets a stop request.
class Stopped {};

// Restores the current analysis index on every way out.
class CurrentIndex {
 public:
  CurrentIndex(std::uint32_t& slot, std::uint32_t value) : slot(slot) { slot = value; }
  ~CurrentIndex() { slot = kNoIndex; }
  CurrentIndex(const CurrentIndex&) = delete;
  CurrentIndex& operator=(const CurrentIndex&) = delete;

 private:
  std::uint32_t& slot;
};

// An analysis's properties are not content relevance: while they are evaluated, the items'
// relevance may be asked (the index's flag is put back afterwards).
class NotEvaluatingRelevance {
 public:
  NotEvaluatingRelevance() : previous(AdviceList::TheAdviceList().EvaluatingPragleRelevance()) {
    AdviceList::TheAdviceList().SetEvaluatingPragleRelevance(false);
  }
  ~NotEvaluatingRelevance() { AdviceList::TheAdviceList().SetEvaluatingPragleRelevance(previous); }
  NotEvaluatingRelevance(const NotEvaluatingRelevance&) = delete;
  NotEvaluatingRelevance& operator=(const NotEvaluatingRelevance&) = delete;

 private:
  bool previous;
};

std::string FileErrorText(const FileIOError& e, const char* during) {
  std::string text;
  try {
    text = S(FileErrorMessage::GetErrorMessage());
  } catch (...) {
    text = "Unspecified";
  }
  return text + " error while " + during + " property (" + std::to_string(e.GetCode()) + ").";
}

void WriteLine(LineReceiver& output, std::uint64_t id, const char* postfix,
               const std::string& text) {
  const std::string head = std::to_string(id) + postfix + cTAG_SEPARATOR;
  output.Receive(D(head));
  if (!text.empty())
    output.Receive(D(text));
  output.ReceiveLineBreak(kNoBreak);
}

}  // namespace

bool IsUniversalPropertyFileName(const UStringRef<UTF8>& name) {
  const std::string n = S(name);
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  const std::string l = lower(n);
  return l.size() >= std::strlen("question") + std::strlen(".zqf") && l.rfind("question", 0) == 0 &&
         l.compare(l.size() - 4, 4, ".zqf") == 0;
}

// ---- Services ------------------------------------------------------------------------------

PropertyResultsReport::~PropertyResultsReport() = default;
PropertyManagerServices::~PropertyManagerServices() = default;

bool ProcessPropertyManagerServices::StopRequested() {
  return ControlManager::The().GetStopRequest();
}

void ProcessPropertyManagerServices::Balance() {
  GetAnalysisPropertyServices().Balance();
}

std::uint32_t ProcessPropertyManagerServices::DiagnosticDetail() {
  return EMsg::GetLogDetail();
}

void ProcessPropertyManagerServices::DebugMessage(const std::string& line) {
  GetAnalysisPropertyServices().DebugMessage(U(line));
}

InspectorContext* ProcessPropertyManagerServices::EvaluationContext() {
  return AdviceListReceiver::context;
}

void ProcessPropertyManagerServices::SetForceColumnUpdate() {
  ReportManager::The().SetForceColumnUpdate();
}

PropertyManagerServices& GetPropertyManagerServices() {
  if (installedServices == nullptr) {
    seams::UninstalledCall(seams::Seam::PropertyManagerServices);
    throw std::logic_error("no property manager services installed");
  }
  return *installedServices;
}

void SetPropertyManagerServices(PropertyManagerServices* s) {
  installedServices = s;
  seams::MarkInstalled(seams::Seam::PropertyManagerServices, s != nullptr);
}

// ---- The manager ---------------------------------------------------------------------------

PropertyManager& PropertyManager::The() {
  static PropertyManager manager(Instant::Now());
  return manager;
}

PropertyManager::PropertyManager(Instant first) : firstReportTime(first) {}

template <class Visit>
void PropertyManager::ForEachList(Visit visit) {
  visit(actionList);
  for (AnalysisTemplate& t : templates)
    visit(t.list);
}

void PropertyManager::Reset() {
  mergeNeeded = false;
  templates.clear();
  actionList.Reset();
  actionList.actionSiteList = true;
  // The fingerprints of the content did not change: the next rebuild must not be skipped.
  rebuildNeeded = true;
  nextDue = Instant::First();
}

bool PropertyManager::PrepareToEvaluateProperties(Instant time, bool activationsCompatible) {
  Services().Balance();
  if (activationsCompatible != isActivationsCompatible) {
    Reset();
    isActivationsCompatible = activationsCompatible;
    Services().Balance();
  }
  LoadAnalysisPropertyList();
  reportTime = time;
  ReckonNextDue(time);
  if (actionList.NeedToEvaluate(reportTime, firstReportTime))
    return true;
  for (AnalysisTemplate& t : templates) {
    Services().Balance();
    if (t.list.NeedToEvaluate(reportTime, firstReportTime))
      return true;
  }
  return false;
}

void PropertyManager::ReckonNextDue(Instant now) {
  nextDue = Instant(INT64_MAX);
  ForEachList([&](AnalysisPropertyList& list) {
    nextDue = std::min(nextDue, list.NextDue(firstReportTime));
  });
  dueReckonedAt = now;
}

bool PropertyManager::FingerprintPhase1Data(std::string& digest) {
  try {
    OpenSSLHashReceiver hash;
    DataReceiver& in = hash(NID_sha1);
    in.Start();
    AdviceList& index = AdviceList::TheAdviceList();
    // Marks the bits this fingerprint meets, so that most reports allocate nothing here.
    const std::uint32_t fingerprint = ++templateFingerprints;
    std::size_t met = 0;
    // The items of one file come one after the other, and its name is theirs.
    const MessageFile* lastFile = nullptr;
    bool lastFileUniversal = false;
    auto universalProperty = [&](const MessageLocation& m) {
      if (&m.File() != lastFile) {
        lastFile = &m.File();
        lastFileUniversal = IsUniversalProperty(m);
      }
      return lastFileUniversal;
    };
    auto templateItem = [&](MessageLocation& m) {
      const TemplateBitKey key{&m.File(), m.File().Date().Microseconds(), m.Ordinal(),
                               m.ContentId()};
      const auto known = templateBits.find(key);
      if (known != templateBits.end()) {
        if (known->second.fingerprint != fingerprint) {
          known->second.fingerprint = fingerprint;
          ++met;
        }
        return known->second.bit;
      }
      ++templateBitReads;
      const bool bit = IsAnalysisTemplateItem(m);
      templateBits.emplace(key, TemplateBit{bit, fingerprint});
      ++met;
      return bit;
    };
    for (std::uint32_t i = 0; i < index.Count(); ++i) {
      MessageLocation& m = index.At(i);
      if (!Complete(m))
        continue;
      bool included = false;
      if (m.Has(MessageFlag::relevant))
        included = m.Has(MessageFlag::analysis) || templateItem(m);
      if (!included)
        included = UniversalSite(m) && universalProperty(m);
      if (included)
        HashFile(in, m);
    }
    in.ReceiveEnd();
    digest = HexOf(hash);
    if (met < templateBits.size())
      std::erase_if(templateBits,
                    [&](const auto& entry) { return entry.second.fingerprint != fingerprint; });
    return true;
  } catch (...) {
    return false;
  }
}

bool PropertyManager::FingerprintPhase2Data(std::vector<SitePragle>& set, std::string& digest) {
  try {
    set.clear();
    for (const AnalysisProperty& p : actionList.Properties())
      if (!p.universal)
        set.push_back({S(actionList.SiteTable()[p.siteIndex].Ref()), p.analysisId});
    for (AnalysisTemplate& t : templates)
      if (!t.list.Properties().empty()) {
        const AnalysisProperty& p = t.list.Properties().front();
        set.push_back({S(t.list.SiteTable()[p.siteIndex].Ref()), p.analysisId});
      }
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end(),
                          [](const SitePragle& a, const SitePragle& b) {
                            return a.url == b.url && a.id == b.id;
                          }),
              set.end());
    OpenSSLHashReceiver hash;
    DataReceiver& in = hash(NID_sha1);
    in.Start();
    AdviceList& index = AdviceList::TheAdviceList();
    for (const SitePragle& e : set) {
      try {
        const std::uint32_t i = FindPragleMessageLocation(URL(U(e.url)), e.id);
        if (i != kNoIndex)
          HashFile(in, index[i]);
      } catch (...) {
        Services().DebugMessage("Analysis left out of the hash: " + S(CurrentExceptionText()));
      }
    }
    in.ReceiveEnd();
    digest = HexOf(hash);
    return true;
  } catch (...) {
    return false;
  }
}

void PropertyManager::LoadAnalysisPropertyList() {
  AdviceList& index = AdviceList::TheAdviceList();
  std::string digest;
  bool rebuilt = false;
  const bool fingerprinted = FingerprintPhase1Data(digest);
  if (!fingerprinted || digest != phase1Fingerprint || rebuildNeeded) {
    rebuildNeeded = false;
    phase1Fingerprint = fingerprinted ? digest : std::string();
    Services().Balance();
    actionList.Invalidate();
    for (AnalysisTemplate& t : templates) {
      t.list.Invalidate();
      t.inUse = false;
    }
    Services().Balance();
    for (std::uint32_t i = 0; i < index.Count(); ++i) {
      const MessageLocation& m = index[i];
      if (Complete(m)) {
        if (m.Has(MessageFlag::analysis | MessageFlag::relevant) && TypeOf(m).isActionSite) {
          Services().Balance();
          if (Services().StopRequested()) {
            // Half-built lists: the next preparation rebuilds though the content is as now.
            rebuildNeeded = true;
            return;
          }
          URL siteURL;
          std::uint64_t analysisId = 0;
          if (StreamAnalysisBody(actionList, i, siteURL, analysisId))
            AddToAnalysisTemplates(siteURL, analysisId);
          Services().Balance();
        } else if (UniversalSite(m) && IsUniversalProperty(m)) {
          Services().Balance();
          if (Services().StopRequested()) {
            rebuildNeeded = true;
            return;
          }
          StreamUniversalProperty(actionList, i);
          Services().Balance();
        }
      }
      if ((i + 1) % 4 == 0)
        Services().Balance();
    }
    templates.erase(std::remove_if(templates.begin(), templates.end(),
                                   [](const AnalysisTemplate& t) { return !t.inUse; }),
                    templates.end());
    rebuilt = true;
  }
  std::vector<SitePragle> set;
  const bool phase2 = FingerprintPhase2Data(set, digest);
  if (!phase2 || rebuilt || digest != phase2Fingerprint) {
    phase2Fingerprint = phase2 ? digest : std::string();
    std::size_t n = 0;
    for (const SitePragle& e : set) {
      try {
        const std::uint32_t i = FindPragleMessageLocation(URL(U(e.url)), e.id);
        if (i != kNoIndex) {
          Services().Balance();
          StreamAnalysisTemplateBody(actionList, i, false);
          Services().Balance();
        }
      } catch (...) {
        Services().DebugMessage("Analysis left out of the report: " + S(CurrentExceptionText()));
      }
      if (++n % 4 == 0)
        Services().Balance();
    }
  }
  if (rebuilt) {
    auto eraseInvalid = [](AnalysisPropertyList& list) {
      auto& ps = list.Properties();
      ps.erase(
          std::remove_if(ps.begin(), ps.end(), [](const AnalysisProperty& p) { return !p.valid; }),
          ps.end());
      Services().Balance();
    };
    ForEachList(eraseInvalid);
  }
  if (mergeNeeded) {
    mergeNeeded = false;
    MergeSavedPropertyList();
  }
  Services().Balance();
  ForEachList([](AnalysisPropertyList& list) {
    std::stable_sort(list.Properties().begin(), list.Properties().end());
    Services().Balance();
  });
  if (Services().DiagnosticDetail() == 200)
    ForEachList([this](AnalysisPropertyList& list) { DumpProperties(list); });
}

bool PropertyManager::StreamAnalysisBody(AnalysisPropertyList& list, std::uint32_t i, URL& siteURL,
                                         std::uint64_t& analysisId) {
  try {
    MessageLocation& m = AdviceList::TheAdviceList().At(i);
    AnalysisReceiver reader(list);
    {
      MessageFile& file = m.File();
      PoolUse<OpenFileCache> use(file);
      MessagePartMaker walker(reader);
      MessageMaker message(walker);
      LineMaker lines(message);
      unsigned char buffer[kChunk];
      lines.Start(0);
      for (FileReadingLoop loop(Data(buffer, buffer + sizeof buffer), file.ReadingPath(),
                                m.RangeBegin(), m.RangeEnd());
           !loop.Done(); ++loop)
        lines.Receive(loop.Chunk());
      lines.ReceiveEnd();
    }
    const ConstData context = reader.GetSiteContext();
    for (const unsigned char* p = context.Start(); p != context.End(); ++p)
      if (*p >= 0x80)
        return false;
    siteURL = URL(UStringRef<UTF8>(context.Start(), context.End()));
    if (context.Length() == 0 || Site::FindSite(siteURL) == nullptr)
      return false;
    analysisId = reader.GetPragleID();
    return true;
  } catch (...) {
    return false;
  }
}

void PropertyManager::StreamUniversalProperty(AnalysisPropertyList& list, std::uint32_t i) {
  try {
    MessageLocation& m = AdviceList::TheAdviceList().At(i);
    const std::uint64_t id = m.ContentId();
    if (!list.ExistsProperty(id, true))
      list.AddAnalysisProperty(id, m.File().GetSite().SiteLocator(), id, 1, false, true);
    StreamAnalysisTemplateBody(list, i, false);
  } catch (...) {
    Services().DebugMessage("Universal property left out: " + S(CurrentExceptionText()));
  }
}

void PropertyManager::StreamAnalysisTemplateBody(AnalysisPropertyList& list, std::uint32_t i,
                                                 bool add) {
  MessageLocation& m = AdviceList::TheAdviceList().At(i);
  AnalysisTemplateReceiver target(list, m, add);
  AnalysisTemplatePragleReceiver reader(m, target);
  reader.Parse();
}

void PropertyManager::AddToAnalysisTemplates(const URL& siteURL, std::uint64_t analysisId) {
  try {
    const std::uint32_t i = FindPragleMessageLocation(siteURL, analysisId);
    if (i == kNoIndex || !AdviceList::TheAdviceList()[i].Has(MessageFlag::relevant))
      return;
    const std::string url = S(siteURL.Text());
    auto at = templates.begin();
    for (; at != templates.end(); ++at) {
      const std::string other = S(at->siteURL.Text());
      if (other < url || (other == url && at->contentId < analysisId))
        continue;
      break;
    }
    if (at != templates.end() && S(at->siteURL.Text()) == url && at->contentId == analysisId) {
      at->inUse = true;
      StreamAnalysisTemplateBody(at->list, i, at->list.Properties().empty());
      return;
    }
    AnalysisTemplate made;
    made.siteURL = siteURL;
    made.contentId = analysisId;
    made.inUse = true;
    made.list.actionSiteList = false;
    made.list.siteURL = siteURL;
    made.list.templateId = analysisId;
    at = templates.insert(at, std::move(made));
    StreamAnalysisTemplateBody(at->list, i, true);
  } catch (...) {
    Services().DebugMessage("Analysis template left out: " + S(CurrentExceptionText()));
  }
}

// ---- Evaluation ----------------------------------------------------------------------------

void PropertyManager::Evaluate(AnalysisPropertyList& list, AnalysisProperty& p, std::uint64_t id,
                               LineReceiver& output) {
  p.evaluated = true;
  const bool neverReported = p.NeverReported();
  QidAsker asker(output, Services().EvaluationContext(), cMaxAnswerLen, isActivationsCompatible);
  const std::uint32_t i =
      FindPragleMessageLocation(URL(list.SiteTable()[p.siteIndex].Ref()), p.analysisId);
  if (i == kNoIndex)
    throw PragleNotFound();
  CurrentIndex current(currentIndex, i);
  NotEvaluatingRelevance notRelevance;
  MessageLocation& m = AdviceList::TheAdviceList().At(i);
  MessageFile& file = m.File();
  PoolUse<OpenFileCache> use(file);
  const std::string idText = std::to_string(id);
  asker.Start(0);
  asker.SetId(D(idText));
  unsigned char buffer[kChunk];
  std::size_t chunks = 0;
  if (p.bodyRange.End() > p.bodyRange.Begin())
    for (FileReadingLoop loop(Data(buffer, buffer + sizeof buffer), file.ReadingPath(),
                              p.bodyRange.Begin(), p.bodyRange.End());
         !loop.Done(); ++loop) {
      asker.Receive(loop.Chunk());
      if (++chunks % 16 == 0) {
        Services().Balance();
        if (Services().StopRequested())
          throw Stopped();
      }
    }
  {
    ContentEvaluationTimer timer("Evaluate Property", m, p.propertyId);
    asker.ReceiveEnd(0);
  }
  p.sawTimedValue = asker.SawTimedValue();
  if (isActivationsCompatible && neverReported && p.keepStatistics)
    WriteLine(output, id, cFIRSTSAMPLEPOSTFIX, "");
  Services().Balance();
}

bool PropertyManager::EvaluateList(AnalysisPropertyList& list, LineReceiver& output,
                                   bool ignoreSchedules) {
  bool statistics = false;
  Services().Balance();
  std::unique_ptr<FileReadingPath> previous;
  try {
    previous = std::make_unique<FileReadingPath>(list.GetFinalResultsFileLocation(), false);
  } catch (...) {
    // No earlier results to copy from: every property is evaluated afresh.
    previous.reset();
  }
  // A final file of usual size is read once: copying from it then costs no system calls.
  std::string held;
  bool inMemory = false;
  if (previous != nullptr && previous->Length() <= kHeldResults) {
    try {
      held.resize(static_cast<std::size_t>(previous->Length()));
      FileReader reader(*previous, 0);
      reader >> Data(reinterpret_cast<unsigned char*>(held.data()),
                     reinterpret_cast<unsigned char*>(held.data()) + held.size());
      inMemory = true;
    } catch (...) {
      // The copies are then read from the file itself.
      held.clear();
    }
  }
  Services().Balance();
  std::uint64_t copyPosition = 0;
  try {
    for (AnalysisProperty& p : list.Properties()) {
      Services().Balance();
      if (Services().StopRequested() || Services().RestartWaiting())
        break;
      p.evaluated = false;
      if (p.keepStatistics)
        statistics = true;
      const std::uint64_t id = list.KeyOf(p);
      if (id == 0)
        continue;
      if (!p.active) {
        WriteLine(output, id, cERRORPOSTFIX, "Property not found.");
        continue;
      }
      if (!ignoreSchedules && !p.NeverReported() && p.HasInterval() &&
          !(p.sawTimedValue && p.keepStatistics) &&
          !p.TimeToEvaluate(reportTime, firstReportTime) && previous != nullptr) {
        try {
          AnswerReceiver copier(output, id);
          LineMaker lines(copier);
          unsigned char buffer[kChunk];
          std::size_t chunks = 0;
          auto feed = [&](ConstData chunk) {
            lines.Receive(chunk);
            if (++chunks % 16 == 0) {
              Services().Balance();
              if (Services().StopRequested())
                throw Stopped();
            }
          };
          lines.Start(copyPosition);
          try {
            if (inMemory) {
              const auto* bytes = reinterpret_cast<const unsigned char*>(held.data());
              for (std::uint64_t at = copyPosition; at < held.size(); at += kChunk)
                feed(ConstData(bytes + at,
                               bytes + std::min<std::uint64_t>(at + kChunk, held.size())));
            } else {
              for (FileReadingLoop loop(Data(buffer, buffer + sizeof buffer), *previous,
                                        copyPosition, previous->Length());
                   !loop.Done(); ++loop)
                feed(loop.Chunk());
            }
            lines.ReceiveEnd();
          } catch (const NoMoreAnswers&) {
          }
          copyPosition = copier.GetLastSeek();
        } catch (const Stopped&) {
          throw;
        } catch (const FileReadingLoopEndOfFileError&) {
          WriteLine(output, id, cERRORPOSTFIX, "End of file error while copying property.");
        } catch (const FileIOError& e) {
          WriteLine(output, id, cERRORPOSTFIX, FileErrorText(e, "copying"));
        } catch (...) {
          WriteLine(output, id, cERRORPOSTFIX, "Unknown error while copying property.");
        }
        continue;
      }
      try {
        Evaluate(list, p, id, output);
      } catch (const Stopped&) {
        throw;
      } catch (const SiteNotFound&) {
        WriteLine(output, id, cERRORPOSTFIX, "Site not found error evaluating property.");
      } catch (const PragleNotFound&) {
        WriteLine(output, id, cERRORPOSTFIX, "Pragle not found error evaluating property.");
      } catch (const FileReadingLoopEndOfFileError&) {
        WriteLine(output, id, cERRORPOSTFIX, "End of file error while evaluating property.");
      } catch (const FileIOError& e) {
        WriteLine(output, id, cERRORPOSTFIX, FileErrorText(e, "evaluating"));
      } catch (...) {
        WriteLine(output, id, cERRORPOSTFIX, "Unknown error while evaluating property.");
      }
    }
  } catch (const Stopped&) {
  }
  return statistics;
}

bool PropertyManager::DiffQuestionResults(MemoryFile& results, const FileLocation& final) {
  results.Start();
  const bool haveFinal = Exists(final);
  if (results.Length() == 0) {
    if (!haveFinal)
      return false;
    FileReadingPath path(final, false);
    return path.Length() != 0;
  }
  return !haveFinal || !SameContent(results, final);
}

void PropertyManager::EvaluateListIntoReport(AnalysisPropertyList& list, bool ignoreSchedules,
                                             PropertyResultsReport& report,
                                             std::uint32_t rangeStart, std::uint32_t sequence) {
  const FileLocation temporary = list.GetTemporaryResultsFileLocation();
  const FileLocation final = list.GetFinalResultsFileLocation();
  Site* site = list.GetSite();
  MemoryFile results(temporary, cMaxQidMemorySize);
  MemoryFileCloser writer(results, ConstData(MemoryFileCloser::crlf));
  writer.Start(0);
  const bool statistics = EvaluateList(list, writer, ignoreSchedules);
  writer.ReceiveEnd(0);
  bool written = false;
  const bool differ = DiffQuestionResults(results, final);
  if (differ) {
    results.WriteToFile();
    written = true;
    report.UpdateReportSequences(list, temporary, final);
  }
  if (rangeStart != sequence || statistics || differ) {
    replaceColumns = true;
    if (!written)
      results.WriteToFile();
    if (list.actionSiteList)
      report.AddQuestionResultsHeader(*site, false);
    else
      report.AddActivatedAnalysisResultsHeader(*site, list.templateId);
    if (rangeStart == 0)
      report.AddResults(temporary);
    else
      report.AddResultsDifferences(temporary, list);
  }
}

void PropertyManager::EvaluateProperties(bool ignoreSchedules, PropertyResultsReport& report,
                                         std::uint32_t rangeStart, std::uint32_t sequence) {
  ForEachList([&](AnalysisPropertyList& list) {
    EvaluateListIntoReport(list, ignoreSchedules, report, rangeStart, sequence);
  });
}

void PropertyManager::UpdateReported(AnalysisPropertyList& list) {
  if (replaceColumns)
    ReplacePersistentQuestionResults(list);
  for (AnalysisProperty& p : list.Properties())
    if (p.evaluated)
      p.CalculateAndSetlastReportTime(reportTime, firstReportTime);
}

void PropertyManager::UpdateReported() {
  ForEachList([this](AnalysisPropertyList& list) { UpdateReported(list); });
  ReckonNextDue(reportTime);
  SavePropertyList();
}

// ---- Saved lists and results files ---------------------------------------------------------

void PropertyManager::SavePropertyList() {
  ForEachList([this](AnalysisPropertyList& list) {
    SavePropertyListFile(list, firstReportTime, list.GetPropertyListFileLocation());
  });
}

void PropertyManager::MergeSavedPropertyList(AnalysisPropertyList& list) {
  try {
    MergePropertyListFile(list, list.GetPropertyListFileLocation(), firstReportTime);
  } catch (...) {
    // A template whose site went has no file to merge.
  }
}

void PropertyManager::MergeSavedPropertyList() {
  ForEachList([this](AnalysisPropertyList& list) { MergeSavedPropertyList(list); });
}

void PropertyManager::ReplacePersistentQuestionResults(const AnalysisPropertyList& list) {
  const FileLocation temporary = list.GetTemporaryResultsFileLocation();
  if (!Exists(temporary))
    return;
  const FileLocation final = list.GetFinalResultsFileLocation();
  ForceNonexistenceWithRetry(final, ClientFileRetryLog::The());
  ForceMoveFileWithRetry(temporary, final, ClientFileRetryLog::The());
}

void PropertyManager::DumpProperties(const AnalysisPropertyList& list) {
  if (list.actionSiteList) {
    Services().DebugMessage("HaveAnswerIDs");
    for (const AnalysisProperty& p : list.Properties())
      Services().DebugMessage(S(list.SiteTable()[p.siteIndex].Ref()) +
                              " : PragleID:" + std::to_string(p.analysisId) +
                              " PropertyID:" + std::to_string(p.propertyId) +
                              " :AnswerID=" + std::to_string(p.resultId));
    return;
  }
  Services().DebugMessage("Do Not HaveAnswerIDs");
  std::string siteName;
  try {
    siteName = S(list.GetSite()->Name());
  } catch (...) {
    // The line below then names no site.
  }
  for (const AnalysisProperty& p : list.Properties())
    Services().DebugMessage(siteName + " : PragleID:" + std::to_string(p.analysisId) +
                            " PropertyID:" + std::to_string(p.propertyId));
}

bool PropertyManager::ContextGetCurrentAnalysisProperties(InspectorPragleData* data) {
  return The().GetCurrentAnalysisProperties(data);
}

bool PropertyManager::GetCurrentAnalysisProperties(InspectorPragleData* data) {
  AdviceList& index = AdviceList::TheAdviceList();
  if (data == nullptr || currentIndex >= index.Count())
    return false;
  const MessageLocation& m = index[currentIndex];
  if (!m.Has(MessageFlag::complete))
    return false;
  *data = InspectorPragleData();
  data->index = currentIndex;
  data->id = m.ContentId();
  data->relevant = m.Has(MessageFlag::relevant);
  data->siteUrl = m.File().GetSite().SiteLocator().Text();
  return true;
}

}  // namespace orv::reports
