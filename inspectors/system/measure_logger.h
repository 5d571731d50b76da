#pragma once

// MeasureLogger: what the process table hands its application events to, and how readers
// walk those events back. The measure logger itself (the measurement log and its replay)
// lives higher up; it implements this interface and is attached with
// ProcessTable::SetMeasureLogger at start-up, so the table never depends on it.
//
//   LogMeasureEventType   the kind of an application event (numbers shared with the log)
//   ProcessCounts         instance counts per executable (path, version, modification time)
//   ExecutionEvent        one event of a walk
//   MeasureLoggerStream   one walk over one identity's events: where the logger goes on in
//                         the log, the current event, and the events queued on this side (a
//                         start marker, replayed counts, an end marker)
//   MeasureLogger         the calls the table makes, and the two a walk makes
//
// A walk (ProcessTable::FindAppEvent) replays the instances already running as starts,
// then follows the logged events, then replays the instances still counted as ends, so
// every start a reader sees has its end. A logger delivers the queued events first
// (MeasureLoggerStream::DeliverQueued) and passes every start or end of the identity it
// reads through ProcessCounts::UpdateCounts, delivering it only when that gives a node.
//
// Threads: called on the thread that refreshes the table (the agent's main thread).
//
// Example:
//   class Recorder : public MeasureLogger {
//     void RecordEventApp(LogMeasureEventType kind, Instant when, unsigned instance,
//                         const UStringRef<UTF8>& version, const UStringRef<UTF8>& path,
//                         Instant modified) override { ... }
//     void SampleTimeStamp(Instant when) override { ... }
//   };
//   ProcessTable::TheProcessTable().SetMeasureLogger(&recorder);

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::system {

enum LogMeasureEventType : unsigned {
  StartSampling = 0,
  ApplicationStart = 1,
  ApplicationEnd = 2,
  EndSampling = 3,
};

struct CountNode {
  uint32_t count = 0;
  base::Instant modificationTime;
  std::string version;  // UTF-8
  std::string path;     // UTF-8
};

class ProcessCounts {
 public:
  // Adds a node in front unless one of that path and version (ignoring case) and exactly
  // that modification time exists.
  void AddIdentify(const base::UStringRef<base::UTF8>& path,
                   const base::UStringRef<base::UTF8>& version, base::Instant modified,
                   uint32_t count);
  // A start counts one more (a new node of 1 in front when there is none); any other kind
  // one less: the node, or null when there is no node or its count is already 0 (an end
  // without a node makes none).
  CountNode* UpdateCounts(LogMeasureEventType kind, const base::UStringRef<base::UTF8>& path,
                          const base::UStringRef<base::UTF8>& version, base::Instant modified);
  void Reset() { m_nodes.clear(); }

  // Front first.
  std::vector<CountNode> m_nodes;

 private:
  CountNode* Find(const base::UStringRef<base::UTF8>& path,
                  const base::UStringRef<base::UTF8>& version, base::Instant modified);
};

struct ExecutionEvent {
  LogMeasureEventType m_type = StartSampling;
  base::Instant m_time;
  base::Instant m_modificationTime;
  std::string m_version;
  std::string m_path;
};

class MeasureLoggerStream {
 public:
  // False when already initialized; otherwise position 0, both range times start, the
  // markers and the initial counts cleared, initial counts needed.
  bool Initialize(const base::Instant& start);
  void ZeroCounts();
  void PrepareEmptyRange(base::Instant from, base::Instant to);
  void PrepareForInitialCounts(base::Instant at);
  void PrepareForFlushCounts(base::Instant at);
  // Back to a new stream (what restarting an iteration does).
  void Reset();
  // The next queued event into m_event (start marker, replayed counts, end marker, in that
  // order): false when nothing is queued.
  bool DeliverQueued();

  bool m_initialized = false;
  uint64_t m_position = 0;
  ExecutionEvent m_event;
  ProcessCounts m_counts;
  std::size_t m_cursor = 0;  // index of the node being replayed
  bool m_replaying = false;  // m_cursor names a node
  uint32_t m_emitted = 0;
  uint32_t m_replayKind = 0;  // 1 starts, 2 ends
  base::Instant m_rangeStart;
  base::Instant m_rangeEnd;
  bool m_flushed = false;
  bool m_initialDone = false;
  bool m_initialNeeded = true;
  bool m_startQueued = false;
  bool m_endQueued = false;
};

class MeasureLogger {
 public:
  virtual ~MeasureLogger() = default;

  // One application start or end: the instance number is the count of instances of the
  // executable running before the event; version and path are the executable's, modified
  // its modification time. Views valid during the call only.
  virtual void RecordEventApp(LogMeasureEventType kind, base::Instant when, unsigned instance,
                              const base::UStringRef<base::UTF8>& version,
                              const base::UStringRef<base::UTF8>& path, base::Instant modified) = 0;
  // The time stamp of one completed refresh of the table.
  virtual void SampleTimeStamp(base::Instant when) = 0;
  // The next event of the identity into the stream: its queued events first, then the log
  // from the stream's position. False at the end of the log (position at its end). The
  // default has an empty log.
  virtual bool FindAppEvent(const base::UStringRef<base::UTF8>& /*ident*/,
                            MeasureLoggerStream& stream) {
    return stream.DeliverQueued();
  }
  // The counts of the identity's instances running at the log position start, with the
  // times of the period it found; false when it cannot tell (end 0: nothing to skip). The
  // default cannot tell.
  virtual bool EstablishInitialCounts(uint64_t& /*end*/, uint64_t /*start*/,
                                      ProcessCounts& /*counts*/,
                                      const base::UStringRef<base::UTF8>& /*ident*/,
                                      base::Instant& /*first*/, base::Instant& /*last*/) {
    return false;
  }

  // When the log begins: 0 until the logger or the first walk sets it.
  base::Instant m_startTime;
};

}  // namespace orv::system
