#pragma once

// The background evaluation of all content, in time slices of the agent's main loop.
//
//   AdvicePool                  the owner of the work (one per process): the read buffer,
//                               the resume state, the evaluation and merge readers with
//                               their makers, and the engine; the main loop's pacing calls
//                               DoBackgroundAdviceEvaluation once per pass
//   BackgroundAdviceEvaluation  the engine: which site and which message file come next,
//                               feeding the current file in 1024-byte chunks (read 16 KiB
//                               at a time into the one read buffer) into the evaluation
//                               reader (easy_background_receiver.h) or,
//                               for a new or changed file, the merge reader
//                               (merge_receivers.h), and resuming at the same byte in the
//                               next slice
//   IdleInterruptor             scope that stops the engine and starts it again
//
// A pass visits every site marked for evaluation and each of its message files: a changed
// or missing file is merged again and then evaluated; a file is evaluated when its period
// is due or it is unprocessed (newly gathered: while such files exist anywhere only they
// are visited, and a file still unprocessed at its fourth visit waits for its period like
// the others); a side-lined file is skipped unopened while its fingerprints seem
// unchanged; a file of the master action site whose only fingerprint says it targets other
// computers is deleted. A slice ends at the first chunk boundary after its length, or at
// once when a file is not due.
//
// Stop and start nest: the first stop finishes a merge under way, saves where the engine was
// (site, file, the end of the last message read) in the resume state and releases the open
// file and the readers;
// reading resumes after the matching number of starts, at that place when the file is
// unchanged. Whoever deletes a site or message file, or releases all sites, does it inside
// an IdleInterruptor (DeleteSite, ReleaseAll do), so that the engine holds none of them.
//
// Files whose content is malformed (a bad content type, nesting too deep) are treated as
// files that cannot be read. A file of the master action site counts as only for other
// computers only when "computer id" gives a fingerprint (GetComputerIDFPBits not 0).
//
// Failures: a file that cannot be read (MessageFileError) or fails to start loses its
// messages from the index (they come back when it is merged again) and the loop moves on;
// a control request raised inside an evaluation (ControlAction) stops and starts the
// engine and goes on to the caller; anything else goes to the caller.
//
// Main thread only; no locks. Times are readings of AdviceListReceiver::BackgroundTimer.
//
// Example (the evaluation pacing, once per pass of the main loop):
//   if (AdvicePool::The().DoBackgroundAdviceEvaluation(TimeInterval::Millisecond() * 20))
//     ... the index changed ...
//   {
//     IdleInterruptor quiet;            // a gather replaces message files
//     ...
//   }                                   // the next slice resumes where it stopped

#include <sys/stat.h>

#include <cstdint>
#include <memory>

#include "foundation/base/bytes/data.h"
#include "foundation/base/time/clock.h"
#include "foundation/base/time/instant.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/easy_background_receiver.h"
#include "content/evaluation/merge_receivers.h"
#include "content/evaluation/resume_state.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "trust/registry/message_file.h"

namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::evaluation {

class AdviceList;

class BackgroundAdviceEvaluation {
 public:
  enum class State { evaluating = 0, merging = 1, betweenFiles = 2 };

  static constexpr base::TimeInterval defaultFingerprintLifetime = base::TimeInterval::Day();

  BackgroundAdviceEvaluation(AdviceList& list, AdviceListMaker& evaluationMaker,
                             EasyBackgroundReceiver& evaluationReceiver,
                             AdviceListMaker& mergeMaker, base::Data buffer, ResumeState& resume);
  ~BackgroundAdviceEvaluation();
  BackgroundAdviceEvaluation(const BackgroundAdviceEvaluation&) = delete;
  BackgroundAdviceEvaluation& operator=(const BackgroundAdviceEvaluation&) = delete;

  // One slice of at least one chunk (nothing while stopped). The files it side-lines leave
  // the index together at its end.
  void ReadSome(const base::TimeInterval& slice);
  void Stop();
  void Start();
  void ResetResumeState();
  // Closes the current file and forgets the place; the next slice begins a pass.
  void ReleaseAll();

  bool MergeInProgress() const { return state_ == State::merging; }
  State GetState() const { return state_; }
  std::uint32_t StopCount() const { return stopCount_; }
  bool AtFirstSite() const { return atFirstSite_; }
  registry::Site* CurrentSite() const { return site_; }
  registry::MessageFile* CurrentFile() const { return files_.Get(); }
  bool GetCalledByIdle() const { return calledByIdle_; }
  void SetCalledByIdle(bool on) { calledByIdle_ = on; }
  void SetFingerprintLifetime(const base::TimeInterval& lifetime) {
    fingerprintLifetime_ = lifetime;
  }

 private:
  void ReadSlice(const base::TimeInterval& slice);
  bool StartSiteLoop();
  bool StartFileLoop();
  void AdvanceDataLoop();
  // Runs a step of the readers; malformed content becomes the file's MessageFileError.
  template <class Parse>
  void AsFileError(Parse parse);
  bool FinishDataLoop();
  void FileClose();
  bool SetUnprocessedFile();
  void AddNonTargetedFile(registry::MessageFile* file, registry::Site& site);
  void StoppingHere();
  // Reads the rest of the file being merged and ends its merge, at once: a merge dropped at a
  // stop begins again at the file's start, and at a load where the stops come sooner than a
  // file's merge ends, that file would never be merged. A failure drops the merge (the file
  // is merged again later).
  void FinishMerge();
  void CheckFingerprintsExpired();
  // The current file is done: processed, the next one, counters 0 (at first site when the
  // last unprocessed file went while a resume point is held).
  void FileDone();
  void NextFile();
  void HandleNonTargeted();
  // Whether the receiver's fingerprints say the file only targets other computers.
  bool OnlyForOtherComputers() const;
  // Whether a leaf or group leader of the file is or was relevant.
  bool KeepsRelevantMessages(registry::MessageFile& file);
  // Whether the file's entries hold an item (a leaf or a group's leader): containers alone,
  // a digest of empty parts or of no part, hold none.
  bool HoldsItems(registry::MessageFile& file) const;
  void SideLine(registry::MessageFile& file, const char* text);
  // FileInSync once the read of the open file ended, unless the file at its path is no longer
  // what the read began on (written or replaced since): it then keeps its old recording, so
  // that it answers changed and is read again, rather than the new status standing for the
  // old content.
  void FileInSyncAsRead(registry::MessageFile& file);
  bool Marked(const registry::Site& site) const;

  AdviceList& list_;
  AdviceListMaker& evaluationMaker_;
  EasyBackgroundReceiver& receiver_;
  AdviceListMaker& mergeMaker_;
  base::Data buffer_;
  ResumeState& resume_;

  registry::Site* site_ = nullptr;
  registry::MessageFileLoop files_;
  registry::MessageFile* open_ = nullptr;
  // The status of what the open file's descriptor held when its read began (readFrom_
  // false when it could not be read).
  struct stat readFrom_ {};
  bool readFromKnown_ = false;
  files::FileReadingLoop loop_;
  std::uint32_t stopCount_ = 0;
  bool stoppedHere_ = false;
  bool calledByIdle_ = false;
  bool atFirstSite_ = true;
  base::TimeInterval fingerprintLifetime_ = defaultFingerprintLifetime;
  base::Stopwatch fingerprintAge_;
  base::TimeInterval fileStart_;
  State state_ = State::betweenFiles;
};

class AdvicePool {
 public:
  // The process's pool, made on first use over AdviceList::TheAdviceList(); the evaluation
  // context (AdviceListReceiver::context) must be set before.
  static AdvicePool& The();
  // Whether the pool exists.
  static bool Exists() { return theAdvicePool != nullptr; }

  // One slice; the index's changed flag (false without an engine).
  bool DoBackgroundAdviceEvaluation(const base::TimeInterval& slice);
  void StopIdle();
  void StartIdle();
  void ResetResumeState();
  void ClearCaches(bool all);
  bool BackGroundAdviceEvaluationStopped() const;
  bool BackGroundAdviceEvaluationAtFirstSite() const;
  // True once a pass has completed and before the next one begins.
  bool InSiteLoop() const;
  bool MergeInProgress() const;
  registry::Site* CurrentIdleSite() const;
  bool GetCalledByIdle() const;
  void SetCalledByIdle(bool on);

  // Deletes the site (its rows, folder and map entry) with the engine stopped.
  static void DeleteSite(registry::Site& site,
                         const files::RemovalStop& stop = files::RemovalStop());
  // Releases the cached notations and messages and every site, with the engine stopped.
  void ReleaseAll();
  // ReleaseAll, stop, destroy every site and the pool.
  static void DestroyAll();
  // At the agent's end: the caches give back what they hold and the pool stops, each site's
  // leftovers go (Site::EndAll); the sites and the pool stay for the process's end.
  static void EndAll();

  BackgroundAdviceEvaluation* Engine() const { return evaluation_.get(); }
  ResumeState& GetResumeState() { return resume_; }
  EasyBackgroundReceiver& EvaluationReceiver() { return receiver_; }

 private:
  explicit AdvicePool(AdviceList& list);
  ~AdvicePool();
  AdvicePool(const AdvicePool&) = delete;
  AdvicePool& operator=(const AdvicePool&) = delete;

  AdviceList& list_;
  // Read ahead: one read of the file serves sixteen chunks. The chunks stay 1024 bytes, so a
  // slice still ends within one chunk's work of its length.
  static constexpr unsigned readAheadSize = 16 * AdviceMaker::readSize;
  unsigned char buffer_[readAheadSize] = {};
  ResumeState resume_;
  EasyBackgroundReceiver receiver_;
  AdviceListMaker evaluationMaker_;
  MergeBackgroundReceiver mergeReceiver_;
  AdviceListMaker mergeMaker_;
  std::unique_ptr<BackgroundAdviceEvaluation> evaluation_;

  static AdvicePool* theAdvicePool;
};

// Stops the background evaluation for its scope (nothing while no pool exists: a pool made
// later holds no site or file yet).
class IdleInterruptor {
 public:
  IdleInterruptor() : active_(AdvicePool::Exists()) {
    if (active_)
      AdvicePool::The().StopIdle();
  }
  ~IdleInterruptor() {
    if (active_ && AdvicePool::Exists())
      AdvicePool::The().StartIdle();
  }
  IdleInterruptor(const IdleInterruptor&) = delete;
  IdleInterruptor& operator=(const IdleInterruptor&) = delete;

 private:
  bool active_;
};

// The global-dependency word of the fingerprint of "computer id", made again when the
// computer id changes; 0 when the expression gives no fingerprint (then no file counts as
// only for other computers).
std::uint32_t GetComputerIDFPBits();

}  // namespace orv::evaluation
