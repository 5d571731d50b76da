#pragma once
// A process folder under a temporary root for the process-table tests: one folder per
// process id with an "exe" link to an executable file the test made and a "stat" record
// with the short name, and optionally "self/exe" so that executable links count as
// readable. Also a clock the tests move by hand and a logger that records what it is told.
//
//   ProcFixture proc;                          // root at <tmp>/proc, links readable
//   std::string java = proc.Executable("jdk/bin/java", 1000);
//   proc.Start(100, java);                     // <tmp>/proc/100/exe -> java
//   SetProcessTableRoot(LocationAt(proc.Root()));
//   proc.Stop(100);

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/time/instant.h"
#include "inspectors/system/measure_logger.h"
#include "inspectors/system/process_table.h"
#include "testing/foundation/test_support.h"

namespace proc_fixture {

// The tests' clock: microseconds since 1970, moved by the test.
inline int64_t g_now = 1700000000LL * 1000000;
inline orv::base::Instant Clock() {
  return orv::base::Instant(g_now);
}

struct LoggedEvent {
  orv::system::LogMeasureEventType kind;
  int64_t when;
  unsigned instance;
  std::string path;
  bool operator==(const LoggedEvent&) const = default;
};

class RecordingLogger : public orv::system::MeasureLogger {
 public:
  void RecordEventApp(orv::system::LogMeasureEventType kind, orv::base::Instant when,
                      unsigned instance, const orv::base::UStringRef<orv::base::UTF8>& /*version*/,
                      const orv::base::UStringRef<orv::base::UTF8>& path,
                      orv::base::Instant /*modified*/) override {
    events.push_back({kind, when.Microseconds(), instance, StringOf(path)});
  }
  void SampleTimeStamp(orv::base::Instant when) override { samples.push_back(when.Microseconds()); }

  std::vector<LoggedEvent> events;
  std::vector<int64_t> samples;
};

// A measurement log kept in memory that replays walks as the measure logger does: queued
// events first, then every record from the stream's position; a start or end of the
// identity is delivered when the stream's counts give it a node, a sampling marker flushes
// the counts as ends at the last time seen. The initial scan answers as the test sets it.
class ReplayLogger : public RecordingLogger {
 public:
  enum Kind { Sample, Start, End, Marker };
  struct Record {
    Kind kind;
    int64_t when;
    std::string ident, path;
    int64_t modified = 0;
  };

  bool FindAppEvent(const orv::base::UStringRef<orv::base::UTF8>& ident,
                    orv::system::MeasureLoggerStream& stream) override {
    if (stream.DeliverQueued())
      return true;
    std::string wanted = StringOf(ident);
    while (stream.m_position < log.size()) {
      const Record& r = log[stream.m_position++];
      if (r.kind == Marker) {
        stream.PrepareForFlushCounts(stream.m_rangeEnd);
        if (stream.DeliverQueued())
          return true;
        continue;
      }
      stream.m_rangeEnd = orv::base::Instant(r.when);
      if (r.kind == Sample || r.ident != wanted)
        continue;
      orv::system::LogMeasureEventType kind =
          r.kind == Start ? orv::system::ApplicationStart : orv::system::ApplicationEnd;
      orv::base::UStringRef<orv::base::UTF8> path(
          reinterpret_cast<const uint8_t*>(r.path.data()),
          reinterpret_cast<const uint8_t*>(r.path.data()) + r.path.size());
      orv::system::CountNode* node = stream.m_counts.UpdateCounts(kind, path, orv::base::U8(""),
                                                                  orv::base::Instant(r.modified));
      if (node == nullptr)
        continue;
      stream.m_event =
          orv::system::ExecutionEvent{kind, orv::base::Instant(r.when),
                                      orv::base::Instant(r.modified), node->version, node->path};
      stream.m_rangeStart = orv::base::Instant(r.when);
      return true;
    }
    return false;
  }
  // Until the position reaches initialEnd the scan answers initialResult with that end;
  // from there on it succeeds, the period beginning at initialLast.
  bool EstablishInitialCounts(uint64_t& end, uint64_t start, orv::system::ProcessCounts&,
                              const orv::base::UStringRef<orv::base::UTF8>&,
                              orv::base::Instant& first, orv::base::Instant& last) override {
    ++initialScans;
    if (initialEnd != 0 && start >= initialEnd) {
      first = orv::base::Instant(initialLast);
      return true;
    }
    end = initialEnd;
    first = orv::base::Instant(initialFirst);
    last = orv::base::Instant(initialLast);
    return initialResult;
  }

  std::vector<Record> log;
  bool initialResult = true;
  uint64_t initialEnd = 0;
  int64_t initialFirst = 0, initialLast = 0;
  int initialScans = 0;
};

class ProcFixture {
 public:
  explicit ProcFixture(bool linksReadable = true) {
    ::mkdir(Root().c_str(), 0755);
    if (linksReadable) {
      ::mkdir((Root() + "/self").c_str(), 0755);
      if (::symlink("/proc/self/exe", (Root() + "/self/exe").c_str()) != 0)
        throw std::runtime_error("cannot make self/exe");
    }
  }

  std::string Root() const { return dir_.File("proc"); }
  std::string Path(const std::string& relative) const { return dir_.File(relative); }

  // A file of size bytes at the relative path (folders made as needed); its full path.
  std::string Executable(const std::string& relative, size_t size) const {
    std::string path = dir_.Path();
    size_t start = 0;
    for (size_t slash; (slash = relative.find('/', start)) != std::string::npos;
         start = slash + 1) {
      path += "/" + relative.substr(start, slash - start);
      ::mkdir(path.c_str(), 0755);
    }
    std::string full = dir_.File(relative);
    WriteFile(full, std::string(size, 'x'));
    return full;
  }

  // A process running target, its short name the target's last component.
  void Start(unsigned pid, const std::string& target) const {
    std::string folder = Root() + "/" + std::to_string(pid);
    ::mkdir(folder.c_str(), 0755);
    if (::symlink(target.c_str(), (folder + "/exe").c_str()) != 0)
      throw std::runtime_error("cannot make exe link");
    std::string name = target.substr(target.rfind('/') + 1).substr(0, 15);
    WriteFile(folder + "/stat", std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1\n");
  }
  // A kernel thread: a status record whose flags say so, and no executable.
  void StartKernelThread(unsigned pid, const std::string& name) const {
    std::string folder = Root() + "/" + std::to_string(pid);
    ::mkdir(folder.c_str(), 0755);
    WriteFile(folder + "/stat", std::to_string(pid) + " (" + name + ") S 2 0 0 0 -1 2129984 0\n");
  }
  // The process executes target: its link and short name change, its folder stays.
  void Exec(unsigned pid, const std::string& target) const {
    std::string folder = Root() + "/" + std::to_string(pid);
    ::unlink((folder + "/exe").c_str());
    if (::symlink(target.c_str(), (folder + "/exe").c_str()) != 0)
      throw std::runtime_error("cannot make exe link");
    std::string name = target.substr(target.rfind('/') + 1).substr(0, 15);
    WriteFile(folder + "/stat", std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1\n");
  }
  void Stop(unsigned pid) const {
    std::string folder = Root() + "/" + std::to_string(pid);
    ::unlink((folder + "/exe").c_str());
    ::unlink((folder + "/stat").c_str());
    ::rmdir(folder.c_str());
  }

 private:
  TempFolder dir_;
};

// An empty table over the fixture's process folder, on the tests' clock set to start.
inline void UseFixtureTable(const ProcFixture& proc, int64_t start = 1700000000LL * 1000000) {
  orv::system::ResetProcessTableForTesting();
  g_now = start;
  orv::system::SetProcessTableClock(&Clock);
  orv::system::SetProcessTableLocalClock(&Clock);
  orv::system::SetProcessTableRoot(LocationAt(proc.Root()));
}

}  // namespace proc_fixture
