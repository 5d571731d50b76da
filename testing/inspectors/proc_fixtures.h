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

#include "base/time/instant.h"
#include "inspectors/system/measure_logger.h"
#include "testing/base/test_support.h"

namespace proc_fixture {

// The tests' clock: microseconds since 1970, moved by the test.
inline int64_t g_now = 1700000000LL * 1000000;
inline Instant Clock() {
  return Instant(g_now);
}

struct LoggedEvent {
  LogMeasureEventType kind;
  int64_t when;
  unsigned instance;
  std::string path;
  bool operator==(const LoggedEvent&) const = default;
};

class RecordingLogger : public MeasureLogger {
 public:
  void RecordEventApp(LogMeasureEventType kind, Instant when, unsigned instance,
                      const UStringRef<UTF8>& /*version*/, const UStringRef<UTF8>& path,
                      Instant /*modified*/) override {
    events.push_back({kind, when.Microseconds(), instance, StringOf(path)});
  }
  void SampleTimeStamp(Instant when) override { samples.push_back(when.Microseconds()); }

  std::vector<LoggedEvent> events;
  std::vector<int64_t> samples;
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
  void Stop(unsigned pid) const {
    std::string folder = Root() + "/" + std::to_string(pid);
    ::unlink((folder + "/exe").c_str());
    ::unlink((folder + "/stat").c_str());
    ::rmdir(folder.c_str());
  }

 private:
  TempFolder dir_;
};

}  // namespace proc_fixture
