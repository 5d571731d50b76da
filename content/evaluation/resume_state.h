#pragma once

// Where a stopped background evaluation continues.
//
// The background evaluation is stopped and started again around other work of the main
// thread (gathers, site deletion, action commands, resets). When it stops it saves where it
// was, so that the next start goes on with the same site, the same message file and the same
// byte offset instead of beginning the pass again.
//
//   ResumePoint  one saved place: site, message file, byte offset, and the file's recorded
//                time stamp and location at the stop, by which a later start tells whether
//                it is still the same file
//   ResumeState  two resume points (one for the processing-action mode, one otherwise), the
//                mode flags, and the two byte counters the evaluation receiver keeps while it
//                reads a file: the offset up to which messages were evaluated before a stop
//                (messages that start at or before it are skipped) and the end of the last
//                message received
//
// The site and file of a point are identities only: they are compared with the live
// sites and files of a walk and never followed, since either may have been deleted since
// the stop. Matches() reads only the live file it is given.
//
// Plain records owned by the background evaluation; main thread only.
//
// Example:
//   ResumeState state;
//   state.lastMessageEnd = 4096;
//   state.SaveStop(site, &file);                  // into the selected point
//   ...
//   ResumePoint& point = state.Selected();
//   if (point.Matches(file)) state.resumeOffset = point.offset;

#include <cstdint>
#include <limits>

#include "foundation/files/file_location.h"

namespace orv::registry {
class MessageFile;
class Site;
}  // namespace orv::registry

namespace orv::evaluation {

struct ResumePoint {
  // The time stamp of a point that holds no file: no file records it.
  static constexpr std::int64_t noTimeStamp = std::numeric_limits<std::int64_t>::min();

  // Holds no site and no file.
  ResumePoint() { Reset(); }

  // No site, no file, offset 0, the empty location, noTimeStamp.
  void Reset();

  // The point holds this file, the file still lies where it lay and has the recorded time
  // stamp it had at the stop, has not changed on disk since and is not missing. A file that
  // is gone from disk does not match.
  bool Matches(registry::MessageFile& file) const;

  registry::Site* site = nullptr;
  registry::MessageFile* file = nullptr;
  std::uint32_t offset = 0;
  std::int64_t fileTimeStamp = noTimeStamp;
  files::FileLocation fileLocation;
};

struct ResumeState {
  // Point 0 while processing action, point 1 otherwise.
  ResumePoint& Selected() { return points[processingAction ? 0 : 1]; }
  const ResumePoint& Selected() const { return points[processingAction ? 0 : 1]; }

  // A stop at this site and file (null: between files): the selected point takes the site,
  // the file, the last message end as its offset, and the file's time stamp and location.
  void SaveStop(registry::Site* site, registry::MessageFile* file);

  // Both counters 0 and both points reset; the mode flags stay.
  void Reset();

  ResumePoint points[2];
  bool processingAction = false;
  // Set when, in processing-action mode, the last unprocessed message file was evaluated
  // while a resume point was held; read and cleared by the evaluation pacing.
  bool actionUnprocessedDone = false;
  std::uint32_t resumeOffset = 0;
  std::uint32_t lastMessageEnd = 0;
};

}  // namespace orv::evaluation
