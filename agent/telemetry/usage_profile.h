#pragma once

// The usage profile: per cycle, the slowest timed content evaluations of the agent, how many
// evaluations were timed and their total time; offered to the relevance inspectors and,
// when a profile file is configured, written to that file each time the list changes.
//
//   UsageProfileSettings   the five settings, read once per process (ReadUsageProfileSettings)
//   TimedEvaluation        what one timer names: its title and the message, text and number
//   DescribeEvaluation     the description of an evaluation, at most 1024 bytes:
//                            "{site}.{content id}:{title}[ {number}]" for a message with a
//                            content id, "{site}.{file}@{offset, 8 hex digits}:{title}[ ...]"
//                            for one without, "{text}:{title}" for a text, else empty
//   UsageProfile           the list and its file; one per process in the agent
//                          (TheUsageProfile), any number in tests
//
// UsageProfile::Start takes the settings (the first timer's constructor does it): a count of
// 0 leaves tracking off for good. A profile path that does not begin with "/" is replaced by
// "usageprofiler.txt" in the storage folder, reported once through the hooks and stored back.
// Record books one sample: a cycle that has lasted its length (or a clock set back before
// its start) is closed first (its file written one last time, the list emptied); then the
// sample enters the list, slowest first, when it is slower than the last entry of a full
// list. Among equal durations the older entry stays in front. The file is rewritten only
// when the list changed (and at each cycle end); with a cycle length, cycle files
// "{file}.{cycle, 4 digits}.log" are written instead, and only the newest maxFiles kept.
//
// Failures: creating the folder, scanning for cycle files, deleting an old one and writing
// the file fail silently; the list in memory goes on and the next write tries again.
//
// Threads: the agent's main thread only; nothing is locked.
//
// Example:
//   UsageProfile profile(hooks);
//   profile.Start({.trackingCount = 3, .file = FileLocation(U8("/tmp/p/usage.txt"))});
//   profile.Record(TimeInterval::Milliseconds(5), {.title = U8("Compliance Designator"),
//                                                  .text = U8("D")});
//   unsigned n = 0;
//   const TrackingLogEntry* slowest = profile.GetLog(n);   // n == 1, "D:Compliance Designator"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "content/agent_state/evaluation_cycle.h"

namespace orv::evaluation {
class MessageLocation;
}  // namespace orv::evaluation

namespace orv::telemetry {

struct UsageProfileSettings {
  std::uint32_t trackingCount = 10;  // 0 to 5000; 0: tracking off
  std::uint32_t cycleSeconds = 0;    // 0: one endless cycle and one file
  std::uint32_t maxFiles = 10;       // cycle files kept, at least 1
  files::FileLocation file;          // empty: no file
  bool evalLog = false;
};

// The settings as the option cache holds them now.
UsageProfileSettings ReadUsageProfileSettings();

struct TimedEvaluation {
  const evaluation::MessageLocation* message = nullptr;
  base::UStringRef<base::UTF8> title;
  base::UStringRef<base::UTF8> text;
  std::uint64_t number = 0;
};

inline constexpr std::size_t kEvaluationDescriptionLimit = 1024;
std::string DescribeEvaluation(const TimedEvaluation& what);

class UsageProfile {
 public:
  struct Hooks {
    std::function<base::Instant()> now = [] { return base::Instant::Now(); };
    // The agent log line about a profile path that is not absolute.
    std::function<void(base::UStringRef<base::UTF8> line)> agentLog;
    // The agent's storage folder, where the default profile file lives.
    std::function<files::FileLocation()> storageFolder;
    // Stores the profile location that replaced a relative one back into the setting.
    std::function<void(const files::FileLocation& file)> storeFileSetting;
  };

  explicit UsageProfile(Hooks hooks);
  ~UsageProfile();
  UsageProfile(const UsageProfile&) = delete;
  UsageProfile& operator=(const UsageProfile&) = delete;

  void Start(const UsageProfileSettings& settings);
  bool Tracking() const { return tracking_; }
  bool EvalLogging() const { return evalLogging_; }

  void Record(base::TimeInterval elapsed, const TimedEvaluation& what);

  // The first entry in use, slowest first, with their number in count; null while tracking
  // is off (count untouched). Valid as long as the profile; changes with every sample.
  const agent_state::TrackingLogEntry* GetLog(unsigned& count) const;

  std::uint32_t Samples() const { return samples_; }
  base::TimeInterval TotalElapsed() const { return totalElapsed_; }
  std::uint32_t CycleNumber() const { return cycleNumber_; }
  const files::FileLocation& File() const { return file_; }
  // The file the current cycle writes: the configured one, or its cycle file.
  files::FileLocation OutputFile() const;

 private:
  void PrepareFile();
  files::FileLocation CycleFile(std::uint32_t cycle) const;
  void Print();

  Hooks hooks_;
  bool tracking_ = false;
  bool evalLogging_ = false;
  std::uint32_t capacity_ = 0;
  std::unique_ptr<agent_state::TrackingLogEntry[]> entries_;
  std::uint32_t inUse_ = 0;
  std::uint32_t samples_ = 0;
  base::TimeInterval totalElapsed_;
  base::Instant firstSample_;
  std::uint32_t cycleSeconds_ = 0;
  std::uint32_t maxFiles_ = 10;
  std::uint32_t cycleNumber_ = 0;
  files::FileLocation file_;
};

// The agent's profile, reading the option cache, the client log and the storage folder.
UsageProfile& TheUsageProfile();

}  // namespace orv::telemetry
