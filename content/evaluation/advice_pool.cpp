#include "content/evaluation/advice_pool.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "foundation/base_services/client_file_retry_log.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/background_evaluation_services.h"
#include "content/evaluation/message_cache.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/files/retry.h"
#include "relevance/engine/control_action.h"
#include "relevance/engine/inspector_interruption.h"
#include "trust/mime/relevance_guard.h"
#include "trust/registry/site.h"

using namespace orv::http;

namespace orv::evaluation {

using namespace orv::mime;
using namespace orv::registry;

using namespace orv::agent_state;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;

AdvicePool* AdvicePool::theAdvicePool = nullptr;

namespace {

// Time of the current file's evaluation, for the diagnostic log.
TimeInterval fileTimer;

BackgroundEvaluationServices& Services() {
  return BackgroundEvaluationServices::The();
}

std::string NameOf(const MessageFile& file) {
  return LogText(file.Location().Name().NameURef());
}

std::string PathOf(const MessageFile& file) {
  return LogText(file.Location().GetDisplayPath().Ref());
}

// Removes the entries of the files that left the index when the scope ends, once they are
// due (AdviceList::LeftDue) or the pass ended; a failure on the way out gives way to the
// error already leaving.
class TakeOutLeftAtEnd {
 public:
  TakeOutLeftAtEnd(AdviceList& list, const bool& passEnded) : list_(list), passEnded_(passEnded) {}
  TakeOutLeftAtEnd(const TakeOutLeftAtEnd&) = delete;
  TakeOutLeftAtEnd& operator=(const TakeOutLeftAtEnd&) = delete;
  ~TakeOutLeftAtEnd() noexcept(false) {
    if (!passEnded_ && !list_.LeftDue())
      return;
    if (std::uncaught_exceptions() == 0) {
      list_.TakeOutLeft();
      return;
    }
    try {
      list_.TakeOutLeft();
    } catch (...) {
      // The error on its way out is the one that counts.
    }
  }

 private:
  AdviceList& list_;
  const bool& passEnded_;
};

bool UnprocessedFilesExist() {
  return Site::m_sumOfEvaluateUnprocessMessageFileCount > 0;
}

}  // namespace

std::uint32_t GetComputerIDFPBits() {
  static bool known = false;
  static unsigned long long forId = 0;
  static std::uint32_t bits = 0;
  const unsigned long long id = Services().ComputerId();
  if (known && id == forId)
    return bits;
  bits = 0;
  if (AdviceListReceiver::context != nullptr) {
    GuardReceiver guard(AdviceListReceiver::context);
    guard.Reset();
    guard.Start();
    guard.ReceiveUTF8(U8("computer id"));
    guard.ReceiveEnd();
    guard.TestFingerprinted();
    const InspectionFingerprint f = guard.Result().fingerprint;
    if (guard.Valid() && !(f == BlankInspectionFingerprint()))
      bits = f.globals;
  }
  known = true;
  forId = id;
  return bits;
}

// ---- The engine

BackgroundAdviceEvaluation::BackgroundAdviceEvaluation(AdviceList& list,
                                                       AdviceListMaker& evaluationMaker,
                                                       EasyBackgroundReceiver& receiver,
                                                       AdviceListMaker& mergeMaker, Data buffer,
                                                       ResumeState& resume)
    : list_(list),
      evaluationMaker_(evaluationMaker),
      receiver_(receiver),
      mergeMaker_(mergeMaker),
      buffer_(buffer),
      resume_(resume),
      site_(Site::First()),
      loop_(buffer, AdviceMaker::readSize) {}

BackgroundAdviceEvaluation::~BackgroundAdviceEvaluation() {
  if (open_ != nullptr)
    open_->Close();
  evaluationMaker_.ReleaseAll();
  mergeMaker_.ReleaseAll();
}

bool BackgroundAdviceEvaluation::Marked(const Site& site) const {
  return site.m_countsUnprocessed;
}

void BackgroundAdviceEvaluation::NextFile() {
  ++files_;
  resume_.resumeOffset = resume_.lastMessageEnd = 0;
}

void BackgroundAdviceEvaluation::FileDone() {
  if (SetUnprocessedFile())
    atFirstSite_ = true;
  NextFile();
}

void BackgroundAdviceEvaluation::ReadSome(const TimeInterval& slice) {
  if (stopCount_ != 0)
    return;
  // The files side-lined leave the index together, however the slice ends, once an eighth of
  // the index left or the pass ended: between slices their entries are blank and no look-up
  // finds them, and nothing the engine or a reader holds moves until the sweep tells it.
  TakeOutLeftAtEnd batch(list_, atFirstSite_);
  ReadSlice(slice);
}

void BackgroundAdviceEvaluation::ReadSlice(const TimeInterval& slice) {
  Stopwatch sliceTime;
  sliceTime.Start();
  if (atFirstSite_) {
    atFirstSite_ = false;
    CheckFingerprintsExpired();
    site_ = Site::First();
    StartSiteLoop();
    return;
  }
  if (state_ == State::betweenFiles && !StartFileLoop())
    return;
  InspectorInterrupterPort* interrupter = AdviceListReceiver::context;
  try {
    for (;;) {
      // The site step.
      if (site_ == nullptr) {
        atFirstSite_ = true;
        return;
      }
      if (!files_) {
        Services().Diagnostic(EvaluationEvent::finishedSite, LogText(site_->Name()));
        ++site_->Statistics().numberOfEvaluations;
        site_ = site_->Next();
        if (StartSiteLoop())
          continue;
        return;
      }
      State before = state_;
      if (FinishDataLoop()) {
        HandleNonTargeted();
        return;
      }
      bool nextSiteStep = false;
      while (!nextSiteStep) {
        if (loop_.Done()) {
          // A merged file stays current: it is evaluated right after its merge.
          if (before != State::merging) {
            FileDone();
            if (atFirstSite_)
              return;
          }
          state_ = State::betweenFiles;
          if (!StartFileLoop())
            return;
          nextSiteStep = true;
          continue;
        }
        Stopwatch chunkTime;
        chunkTime.Start();
        if (interrupter != nullptr)
          interrupter->ResetInterruptionTimer();
        before = state_;
        AdvanceDataLoop();
        if (interrupter != nullptr) {
          const TimeInterval worked = chunkTime.ElapsedTime() - interrupter->SleepTime();
          fileTimer = fileTimer + worked;
          if (site_ != nullptr)
            site_->Statistics().totalEvaluationTime += worked.Microseconds();
        }
        if (FinishDataLoop()) {
          HandleNonTargeted();
          return;
        }
        if (site_ == nullptr || !files_)
          return;
        if (!(sliceTime.ElapsedTime() > slice))
          continue;
        // The slice is used up; a file read partly goes on in the next slice.
        if (!loop_.Done() || before == State::merging)
          return;
        FileDone();
        state_ = State::betweenFiles;
        return;
      }
    }
  } catch (const ControlAction&) {
    Stop();
    Start();
    throw;
  } catch (const SkipMessageFile&) {
    MessageFile* file = files_.Get();
    if (open_ != nullptr && state_ == State::evaluating && file != nullptr) {
      // The reader stopped inside the file: it no longer follows the index's entries.
      evaluationMaker_.ReleaseAll();
      if (receiver_.GetEligible()) {
        try {
          if (OnlyForOtherComputers()) {
            HandleNonTargeted();
            return;
          }
          SideLine(*file, "BackgroundAdviceEvaluation SkipMessageFile optimization of ");
        } catch (...) {
          // Not side-lined then; it is evaluated at its next turn.
        }
      }
      file->SetEvaluationPeriod(EasyBackgroundReceiver::GetNextEvaluationTimeInterval0(),
                                EasyBackgroundReceiver::GetNextEvaluationTimeInterval1(),
                                fileStart_);
      FileInSyncAsRead(*file);
    }
    FileClose();
    if (files_)
      FileDone();
    state_ = State::betweenFiles;
    if (!atFirstSite_)
      StartFileLoop();
  } catch (const MessageFileError&) {
    if (MessageFile* file = files_.Get()) {
      Services().SiteLog(
          site_, "BackgroundAdviceEvaluation::ReadSome doing problematic of " + NameOf(*file));
      FileClose();
      list_.Problematic(*file, true);
      NextFile();
      state_ = State::betweenFiles;
      StartFileLoop();
    }
  }
}

void BackgroundAdviceEvaluation::HandleNonTargeted() {
  MessageFile* file = files_.Get();
  FileClose();
  if (SetUnprocessedFile())
    atFirstSite_ = true;
  ++files_;
  AddNonTargetedFile(file, *site_);
}

template <class Parse>
void BackgroundAdviceEvaluation::AsFileError(Parse parse) {
  try {
    parse();
  } catch (const SkipMessageFile&) {
    throw;
  } catch (const MessageFileError&) {
    throw;
  } catch (const InspectorInterruption&) {
    throw;
  } catch (const DebuggableException&) {
    // Malformed content (a bad content type, nesting too deep, an offset beyond 32 bits):
    // the file leaves the index like one that cannot be read, instead of failing every
    // slice at the same byte.
    Services().SiteLog(site_, "MFE: Turning ... into MessageFileError in AdvanceDataLoop");
    throw MessageFileError(*files_);
  }
}

void BackgroundAdviceEvaluation::AdvanceDataLoop() {
  AsFileError([&] {
    switch (state_) {
      case State::evaluating:
        evaluationMaker_.Receive(loop_.Chunk());
        break;
      case State::merging:
        mergeMaker_.Receive(loop_.Chunk());
        break;
      case State::betweenFiles:
        break;
    }
  });
  try {
    ++loop_;
  } catch (...) {
    Services().SiteLog(nullptr, "MFE: Turning ... into MessageFileError in AdvanceDataLoop");
    throw MessageFileError(*files_);
  }
}

bool BackgroundAdviceEvaluation::OnlyForOtherComputers() const {
  const SideLinedState& s = receiver_.GetSideLinedState();
  if (s.Count() != 1 || site_ == nullptr || !IsMasterActionSite(*site_))
    return false;
  const std::uint32_t bits = GetComputerIDFPBits();
  return bits != 0 && s.GetInspectionFingerprint(0).globals == bits;
}

void BackgroundAdviceEvaluation::SideLine(MessageFile& file, const char* text) {
  file.SetSideLined(true);
  file.GetSideLinedState() = receiver_.GetSideLinedState();
  Services().SiteLog(site_, text + NameOf(file));
  // Its entries go with the others side-lined, in one sweep at a slice's end.
  list_.Leave(file, true);
  // Side-lined, not missing: it is merged again only when its fingerprints change.
  file.SetFileMissing(false);
  Services().Diagnostic(EvaluationEvent::sideLinedFile, NameOf(file));
}

bool BackgroundAdviceEvaluation::KeepsRelevantMessages(MessageFile& file) {
  const std::uint32_t first = list_.StartFile(file);
  const std::uint32_t end = first + list_.FileCount(file);
  for (std::uint32_t i = first; i < end && i < list_.Count(); ++i) {
    const MessageLocation& e = list_[i];
    if ((e.Has(MessageFlag::relevant) || e.Has(MessageFlag::beenRelevant)) &&
        list_.IsLeafOrGroupLeader(e, i))
      return true;
  }
  return false;
}

bool BackgroundAdviceEvaluation::HoldsItems(MessageFile& file) const {
  const std::uint32_t first = list_.StartFile(file);
  const std::uint32_t end = first + list_.FileCount(file);
  for (std::uint32_t i = first; i < end && i < list_.Count(); ++i)
    if (list_.IsLeafOrGroupLeader(list_[i], i))
      return true;
  return false;
}

bool BackgroundAdviceEvaluation::FinishDataLoop() {
  if (!loop_.Done() || open_ == nullptr)
    return false;
  MessageFile& file = *open_;
  switch (state_) {
    case State::evaluating:
      AsFileError([&] { evaluationMaker_.End(); });
      // A message may have turned relevant after the receiver looked at it (a sub-action's
      // applicability makes its group relevant; the engine evaluates its actions between
      // slices): such a file stays in the index.
      // A file without items is not side-lined, whatever containers its entries count: it
      // costs nothing to read, and a state of no fingerprints never seems unchanged, so it
      // would be merged and side-lined again at every pass.
      if (receiver_.GetEligible() && HoldsItems(file) && !KeepsRelevantMessages(file)) {
        if (OnlyForOtherComputers())
          return true;
        try {
          SideLine(file, "BackgroundAdviceEvaluation::FinishDataLoop side line file ");
        } catch (...) {
          // Not side-lined then.
        }
      }
      file.SetEvaluationPeriod(EasyBackgroundReceiver::GetNextEvaluationTimeInterval0(),
                               EasyBackgroundReceiver::GetNextEvaluationTimeInterval1(),
                               fileStart_);
      break;
    case State::merging:
      AsFileError([&] { mergeMaker_.End(); });
      list_.SetChanged();
      break;
    case State::betweenFiles:
      return false;
  }
  FileInSyncAsRead(file);
  FileClose();
  return false;
}

void BackgroundAdviceEvaluation::FileInSyncAsRead(MessageFile& file) {
  files::UnixPlatform::UnixFileInfo now;
  if (readFromKnown_ && now.Set(file.Location()) == 0 &&
      now.Kind() == files::UnixPlatform::kStatusPresent) {
    // A read spans slices, and at the idle pace the sleeps between them: a write or a
    // replacement meanwhile is not in what was read.
    const struct stat& at = now.TargetStatus();
    if (at.st_dev != readFrom_.st_dev || at.st_ino != readFrom_.st_ino ||
        at.st_size != readFrom_.st_size || at.st_mtim.tv_sec != readFrom_.st_mtim.tv_sec ||
        at.st_mtim.tv_nsec != readFrom_.st_mtim.tv_nsec ||
        at.st_ctim.tv_sec != readFrom_.st_ctim.tv_sec ||
        at.st_ctim.tv_nsec != readFrom_.st_ctim.tv_nsec)
      return;
  }
  file.FileInSync();
}

bool BackgroundAdviceEvaluation::StartSiteLoop() {
  ResumePoint& point = resume_.Selected();
  const bool unprocessed = UnprocessedFilesExist();
  if (!unprocessed && point.site != nullptr && site_ != nullptr) {
    Site* s = Site::First();
    for (; s != nullptr && s != point.site; s = s->Next())
      Services().Diagnostic(EvaluationEvent::resumeSkipSite, LogText(s->Name()));
    if (s == nullptr) {
      Services().Diagnostic(EvaluationEvent::resumeNoSite, "");
      point.site = nullptr;
      point.file = nullptr;
    } else if (!Marked(*s)) {
      Services().Diagnostic(EvaluationEvent::resumeSiteNotMarked, LogText(s->Name()));
    } else {
      site_ = s;
      Services().Diagnostic(EvaluationEvent::resumeAtSite, LogText(s->Name()));
      point.site = nullptr;
    }
  }
  if (unprocessed)
    while (site_ != nullptr && !(Marked(*site_) && site_->m_unprocessedCount > 0))
      site_ = site_->Next();
  while (site_ != nullptr && !Marked(*site_))
    site_ = site_->Next();
  if (site_ == nullptr)
    return true;
  files_.Start(site_);
  resume_.resumeOffset = resume_.lastMessageEnd = 0;
  return StartFileLoop();
}

bool BackgroundAdviceEvaluation::StartFileLoop() {
  resume_.resumeOffset = 0;
  if (site_ == nullptr)
    return true;
  ResumePoint& point = resume_.Selected();
  if (!UnprocessedFilesExist() && point.file != nullptr && point.site == nullptr) {
    while (files_ && files_.Get() != point.file) {
      Services().Diagnostic(EvaluationEvent::resumeSkipFile, NameOf(*files_));
      NextFile();
    }
    if (files_ && point.Matches(*files_)) {
      point.file = nullptr;
      resume_.resumeOffset = point.offset;
      Services().Diagnostic(EvaluationEvent::resumeAtFile,
                            NameOf(*files_) + " " + std::to_string(point.offset));
    } else {
      Services().Diagnostic(EvaluationEvent::resumeNoFile, "");
      files_.Start(site_);
      point.file = nullptr;
    }
  }
  const bool sideLining = Services().EnableSideLineOptimization();
  for (; files_;) {
    MessageFile& file = *files_;
    if (file.SideLined()) {
      bool unchanged = false;
      {
        NewEvaluationContext scope(site_->GetSiteMap(), 0xffffffff, true);
        unchanged = sideLining && std::as_const(file).GetSideLinedState().SeemsUnchanged(
                                      AdviceListReceiver::context);
      }
      if (unchanged) {
        file.SetUnprocessed(false);
        NextFile();
        continue;
      }
      file.SetFileMissing(true);
      Services().Diagnostic(EvaluationEvent::unSideLinedFile, NameOf(file));
      file.SetSideLined(false);
    }
    if (UnprocessedFilesExist() && !file.Unprocessed()) {
      NextFile();
      continue;
    }
    if (file.Unprocessed()) {
      const std::uint32_t tries = file.AttemptCounter() + 1;
      file.SetAttemptCounter(tries);
      if (tries > 3)
        file.SetUnprocessed(false);
    }
    try {
      // A new version renamed into place is not what an idle descriptor still reads.
      if (file.CanReOpen())
        file.RealClose();
      file.Open();
      open_ = &file;
      readFromKnown_ = ::fstat(file.ReadingPath().Descriptor(), &readFrom_) == 0;
      resume_.lastMessageEnd = 0;
      loop_.Start(file.ReadingPath(), 0);
      if (file.FileMissing() || file.FileChanged()) {
        if (!file.FileMissing()) {
          Services().SiteLog(
              site_,
              "BackgroundAdviceEvaluation::StartFileLoop noticed changes to " + NameOf(file));
          list_.Problematic(file, true);
        }
        file.ResetEvaluationPeriod();
        mergeMaker_.StartFile(file);
        state_ = State::merging;
      } else {
        if (file.EvaluateNow()) {
          file.ResetEvaluationPeriod();
          file.SetEvaluateNow(false);
        }
        fileStart_ = AdviceListReceiver::BackgroundTimer().ElapsedTime();
        EasyBackgroundReceiver::ResetEvaluationTimes(file.ThirdInterval(), fileStart_,
                                                     file.SpreadOffset());
        const TimeInterval period = EasyBackgroundReceiver::Times().change < file.ThirdInterval()
                                        ? file.SecondInterval()
                                        : file.EvaluationPeriod();
        if (!file.Unprocessed() && !EasyBackgroundReceiver::TimeToEvaluate(period)) {
          FileClose();
          NextFile();
          state_ = State::betweenFiles;
          return false;
        }
        if (Services().LogDetail() >= 2000) {
          fileTimer = TimeInterval::Zero();
          Services().Diagnostic(
              EvaluationEvent::fileTime,
              std::string(file.Unprocessed() ? "Evaluate unprocessed file" : "Evaluate file") +
                  " " + LogText(site_->Name()) + "/" + NameOf(file));
        }
        evaluationMaker_.StartFile(file);
        state_ = State::evaluating;
      }
      file.SetFileMissing(false);
      return true;
    } catch (...) {
      FileClose();
      Services().SiteLog(site_,
                         "BackgroundAdviceEvaluation::StartFileLoop exception making "
                         "problematic of " +
                             NameOf(file));
      list_.Problematic(file, true);
      NextFile();
      state_ = State::betweenFiles;
      return false;
    }
  }
  return true;
}

void BackgroundAdviceEvaluation::FileClose() {
  if (state_ == State::evaluating && Services().LogDetail() >= 2000 && open_ != nullptr)
    Services().Diagnostic(EvaluationEvent::fileTime,
                          "Complete file " + LogText(open_->GetSite().Name()) + "/" +
                              NameOf(*open_) + ": " + std::to_string(fileTimer.Microseconds()) +
                              " microseconds");
  if (open_ != nullptr) {
    MessageFile* file = open_;
    open_ = nullptr;
    file->Close();
  }
  evaluationMaker_.ReleaseAll();
  mergeMaker_.ReleaseAll();
  state_ = State::betweenFiles;
}

bool BackgroundAdviceEvaluation::SetUnprocessedFile() {
  const std::uint32_t before = Site::m_sumOfEvaluateUnprocessMessageFileCount;
  if (files_)
    files_->SetUnprocessed(false);
  const bool last = before > 0 && Site::m_sumOfEvaluateUnprocessMessageFileCount == 0 &&
                    resume_.Selected().site != nullptr;
  if (last && resume_.processingAction)
    resume_.actionUnprocessedDone = true;
  return last;
}

void BackgroundAdviceEvaluation::AddNonTargetedFile(MessageFile* file, Site& site) {
  Services().SiteLog(&site,
                     "BackgroundAdviceEvaluation NonTargetedFile optimization of " + PathOf(*file));
  site.OmittedFiles().AddOmittedFile(file->Location().Name());
  list_.Problematic(*file, false);
  file->RealClose();
  ForceNonexistenceWithRetry(file->Location(), ClientFileRetryLog::The());
  site.DeleteMessageFile(file);
  resume_.resumeOffset = resume_.lastMessageEnd = 0;
  state_ = State::betweenFiles;
  StartFileLoop();
}

void BackgroundAdviceEvaluation::CheckFingerprintsExpired() {
  if (!fingerprintAge_.IsRunning()) {
    fingerprintAge_.Start();
    return;
  }
  if (fingerprintAge_.ElapsedTime() > fingerprintLifetime_) {
    list_.InvalidateFingerprints();
    fingerprintAge_.Start();
  }
}

void BackgroundAdviceEvaluation::Stop() {
  if (stoppedHere_)
    ReleaseAll();
  else
    StoppingHere();
  ++stopCount_;
}

void BackgroundAdviceEvaluation::Start() {
  if (stopCount_ > 0 && --stopCount_ == 0)
    stoppedHere_ = false;
}

void BackgroundAdviceEvaluation::StoppingHere() {
  stoppedHere_ = true;
  // Before the place is saved: the merged file is in sync then, and the resume point holds
  // its new time stamp.
  if (state_ == State::merging && files_)
    FinishMerge();
  ResumePoint& point = resume_.Selected();
  if (site_ != nullptr && point.site == nullptr) {
    // Messages up to a resume offset not yet reached were evaluated before: keep it.
    const std::uint32_t reached = std::max(resume_.lastMessageEnd, resume_.resumeOffset);
    const std::uint32_t lastEnd = resume_.lastMessageEnd;
    resume_.lastMessageEnd = reached;
    resume_.SaveStop(site_, files_.Get());
    resume_.lastMessageEnd = lastEnd;
    Services().Diagnostic(
        EvaluationEvent::suspend,
        LogText(site_->Name()) + " " + (files_ ? PathOf(*files_) : std::string("(none)")) + " " +
            std::to_string(point.offset) + " " + std::to_string(resume_.processingAction));
  }
  ReleaseAll();
}

void BackgroundAdviceEvaluation::FinishMerge() {
  MessageFile& file = *files_;
  try {
    while (!loop_.Done())
      AdvanceDataLoop();
    FinishDataLoop();
    Services().SiteLog(site_,
                       "BackgroundAdviceEvaluation::Stop finished file merge " + NameOf(file));
  } catch (...) {
    // A file that cannot be read, or any other failure on the way, is merged again later, as
    // one whose reading failed in a slice.
    Services().SiteLog(site_, "BackgroundAdviceEvaluation::Stop file merge " + NameOf(file));
    FileClose();
    list_.Problematic(file, true);
  }
}

void BackgroundAdviceEvaluation::ReleaseAll() {
  FileClose();
  receiver_.ClearCaches(false);
  site_ = nullptr;
  files_ = MessageFileLoop();
  resume_.resumeOffset = resume_.lastMessageEnd = 0;
  state_ = State::betweenFiles;
  atFirstSite_ = true;
}

void BackgroundAdviceEvaluation::ResetResumeState() {
  Services().Diagnostic(EvaluationEvent::resetResumeState, "");
  resume_.Reset();
}

// ---- The pool

AdvicePool::AdvicePool(AdviceList& list)
    : list_(list),
      receiver_(list, resume_),
      evaluationMaker_(receiver_),
      mergeReceiver_(list),
      mergeMaker_(mergeReceiver_),
      evaluation_(std::make_unique<BackgroundAdviceEvaluation>(
          list, evaluationMaker_, receiver_, mergeMaker_, Data(buffer_, sizeof buffer_), resume_)) {
  Stopwatch& timer = AdviceListReceiver::BackgroundTimer();
  timer.Reset();
  timer.Start();
}

AdvicePool::~AdvicePool() {
  ReleaseAll();
  evaluation_.reset();
}

AdvicePool& AdvicePool::The() {
  if (theAdvicePool == nullptr)
    theAdvicePool = new AdvicePool(AdviceList::TheAdviceList());
  return *theAdvicePool;
}

bool AdvicePool::DoBackgroundAdviceEvaluation(const TimeInterval& slice) {
  if (!evaluation_)
    return false;
  evaluation_->SetCalledByIdle(true);
  try {
    evaluation_->ReadSome(slice);
  } catch (...) {
    evaluation_->SetCalledByIdle(false);
    throw;
  }
  evaluation_->SetCalledByIdle(false);
  return list_.Changed();
}

void AdvicePool::StopIdle() {
  if (evaluation_)
    evaluation_->Stop();
}

void AdvicePool::StartIdle() {
  if (evaluation_)
    evaluation_->Start();
}

void AdvicePool::ResetResumeState() {
  if (evaluation_)
    evaluation_->ResetResumeState();
}

void AdvicePool::ClearCaches(bool all) {
  receiver_.ClearCaches(all);
}

bool AdvicePool::BackGroundAdviceEvaluationStopped() const {
  return !evaluation_ || evaluation_->StopCount() != 0;
}

bool AdvicePool::BackGroundAdviceEvaluationAtFirstSite() const {
  return !evaluation_ || evaluation_->AtFirstSite();
}

bool AdvicePool::InSiteLoop() const {
  return evaluation_ && evaluation_->AtFirstSite();
}

bool AdvicePool::MergeInProgress() const {
  return evaluation_ && evaluation_->MergeInProgress();
}

Site* AdvicePool::CurrentIdleSite() const {
  return evaluation_ ? evaluation_->CurrentSite() : nullptr;
}

bool AdvicePool::GetCalledByIdle() const {
  return evaluation_ && evaluation_->GetCalledByIdle();
}

void AdvicePool::SetCalledByIdle(bool on) {
  if (evaluation_)
    evaluation_->SetCalledByIdle(on);
}

void AdvicePool::DeleteSite(Site& site, const files::RemovalStop& stop) {
  IdleInterruptor quiet;
  Site::DeleteSite(site, stop);
}

void AdvicePool::ReleaseAll() {
  StopIdle();
  NotationCache::TheNotationCache()->ReleaseAll();
  MessageCache::TheMessageCache()->ReleaseAll();
  Site::ReleaseAll();
  StartIdle();
}

void AdvicePool::EndAll() {
  if (theAdvicePool == nullptr)
    return;
  theAdvicePool->StopIdle();
  NotationCache::TheNotationCache()->ReleaseAll();
  MessageCache::TheMessageCache()->ReleaseAll();
  Site::EndAll();
}

void AdvicePool::DestroyAll() {
  if (theAdvicePool == nullptr)
    return;
  theAdvicePool->ReleaseAll();
  theAdvicePool->StopIdle();
  Site::DestroyAll();
  delete theAdvicePool;
  theAdvicePool = nullptr;
}

}  // namespace orv::evaluation
