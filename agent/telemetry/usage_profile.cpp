#include "agent/telemetry/usage_profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "foundation/base/bytes/data.h"
#include "content/evaluation/message_location.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/option_cache.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"
#include "agent/telemetry/byte_text.h"

using namespace orv::agent_state;
using namespace orv::file_inspectors;
using namespace orv::values;

namespace orv::telemetry {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

// hours (at least two digits):minutes:seconds, each truncated.
std::string HoursMinutesSeconds(TimeInterval t) {
  const std::int64_t us = t.Microseconds() < 0 ? 0 : t.Microseconds();
  char text[64];
  std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64, us / 3600000000,
                us % 3600000000 / 60000000, us % 60000000 / 1000000);
  return text;
}

bool ExistsWithoutFollowing(const FileLocation& location) {
  struct stat info;
  return ::lstat(PathOf(location).c_str(), &info) == 0;
}

}  // namespace

UsageProfileSettings ReadUsageProfileSettings() {
  UsageProfileSettings s;
  s.trackingCount = GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_TrackingCount);
  s.cycleSeconds = GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_TrackingCycleSeconds);
  s.maxFiles = GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_TrackingMaxFiles);
  s.file = GetOptionValueFileLocation(FileLocationOptionId::ORVClient_Resource_TrackingFile);
  s.evalLog = GetOptionValueBoolean(BooleanOptionId::ORVClient_EMsg_EvalLog);
  return s;
}

std::string DescribeEvaluation(const TimedEvaluation& what) {
  std::string out;
  if (what.message != nullptr) {
    const MessageFile& file = what.message->File();
    out += BytesOf(file.GetSite().Name());
    out += '.';
    if (what.message->ContentId() != 0) {
      out += std::to_string(what.message->ContentId());
    } else {
      out += BytesOf(file.Location().Name().NameURef());
      char offset[32];
      std::snprintf(offset, sizeof offset, "@%08" PRIx32, what.message->RangeBegin());
      out += offset;
    }
    out += ':';
    out += BytesOf(what.title);
    if (what.number != 0) {
      out += ' ';
      out += std::to_string(what.number);
    }
  } else if (what.text.SizeInUnits() != 0) {
    out += BytesOf(what.text);
    out += ':';
    out += BytesOf(what.title);
  }
  if (out.size() > kEvaluationDescriptionLimit)
    out.resize(kEvaluationDescriptionLimit);
  return out;
}

UsageProfile::UsageProfile(Hooks hooks) : hooks_(std::move(hooks)) {}
UsageProfile::~UsageProfile() = default;

void UsageProfile::Start(const UsageProfileSettings& settings) {
  capacity_ = settings.trackingCount;
  evalLogging_ = settings.evalLog;
  if (capacity_ == 0)
    return;
  tracking_ = true;
  firstSample_ = hooks_.now();
  entries_ = std::make_unique<TrackingLogEntry[]>(capacity_);
  cycleSeconds_ = settings.cycleSeconds;
  if (settings.file.IsEmpty())
    return;
  maxFiles_ = settings.maxFiles == 0 ? 1 : settings.maxFiles;
  const std::string path = PathOf(settings.file);
  if (!path.empty() && path[0] == '/') {
    if (settings.file.Compare(file_) != 0) {
      file_ = settings.file;
      PrepareFile();
    }
    return;
  }
  file_ = hooks_.storageFolder ? hooks_.storageFolder().Child(U8("usageprofiler.txt"))
                               : FileLocation(U8("/usageprofiler.txt"));
  if (hooks_.storeFileSetting)
    hooks_.storeFileSetting(file_);
  if (hooks_.agentLog) {
    const std::string line =
        "Invalid Path for _ORVClient_Resource_TrackingFile setting.Invalid Path for "
        "_ORVClient_Resource_TrackingFile setting. The default path is set: " +
        BytesOf(file_.PathRef());
    hooks_.agentLog(RefOf(line));
  }
  PrepareFile();
}

FileLocation UsageProfile::CycleFile(std::uint32_t cycle) const {
  char number[16];
  std::snprintf(number, sizeof number, ".%04" PRIu32 ".log", cycle);
  const std::string name = BytesOf(file_.Name().NameURef()) + number;
  return file_.Parent().Child(RefOf(name));
}

FileLocation UsageProfile::OutputFile() const {
  return cycleSeconds_ == 0 ? file_ : CycleFile(cycleNumber_ + 1);
}

void UsageProfile::PrepareFile() {
  try {
    CreateDirectoryTree(file_.Parent());
    if (cycleSeconds_ == 0)
      return;
    // Numbers go on after the first run of cycle files that an earlier process left.
    for (std::uint32_t c = 1; c <= 9999; ++c) {
      if (ExistsWithoutFollowing(CycleFile(c)))
        cycleNumber_ = c;
      else if (cycleNumber_ != 0)
        break;
    }
  } catch (...) {
    // The profile is best effort; the next write tries again.
  }
}

void UsageProfile::Record(TimeInterval elapsed, const TimedEvaluation& what) {
  if (!tracking_)
    return;
  if (cycleSeconds_ != 0) {
    const Instant now = hooks_.now();
    if (now < firstSample_ ||
        (now - firstSample_).Microseconds() / 1000000 >= static_cast<std::int64_t>(cycleSeconds_)) {
      Print();
      ++cycleNumber_;
      for (std::uint32_t i = 0; i < inUse_; ++i)
        entries_[i] = TrackingLogEntry{};
      inUse_ = 0;
      firstSample_ = hooks_.now();
      totalElapsed_ = TimeInterval();
      samples_ = 0;
    }
  }
  ++samples_;
  totalElapsed_ += elapsed;

  // The first position whose entry is strictly faster: equal durations keep their order.
  auto firstFaster = [&](std::uint32_t end) {
    std::uint32_t i = 0;
    while (i < end && !(entries_[i].elapsed < elapsed))
      ++i;
    return i;
  };
  auto store = [&](std::uint32_t i) {
    entries_[i].elapsed = elapsed;
    entries_[i].description = CopiedUString<UTF8>(RefOf(DescribeEvaluation(what)));
  };
  if (inUse_ < capacity_) {
    const std::uint32_t i = firstFaster(inUse_);
    if (i < inUse_) {
      for (std::uint32_t j = inUse_; j > i; --j)
        entries_[j] = std::move(entries_[j - 1]);
      store(i);
      ++inUse_;
      Print();
    } else {
      store(inUse_);
      ++inUse_;
      if (inUse_ == capacity_)
        Print();
    }
    return;
  }
  if (!(entries_[capacity_ - 1].elapsed < elapsed))
    return;
  const std::uint32_t i = firstFaster(capacity_);
  for (std::uint32_t j = capacity_ - 1; j > i; --j)
    entries_[j] = std::move(entries_[j - 1]);
  store(i);
  Print();
}

const TrackingLogEntry* UsageProfile::GetLog(unsigned& count) const {
  if (!tracking_)
    return nullptr;
  count = inUse_;
  return entries_.get();
}

void UsageProfile::Print() {
  if (file_.IsEmpty())
    return;
  const std::string path = PathOf(file_);
  if (path.empty() || path[0] != '/') {
    if (hooks_.agentLog)
      hooks_.agentLog(U8("Invalid Path for _ORVClient_Resource_TrackingFile setting."));
    return;
  }
  const Instant now = hooks_.now();
  const TimeObject start(firstSample_, TimeZone::Local());
  FileLocation output;
  try {
    output = OutputFile();
    if (cycleSeconds_ != 0 && cycleNumber_ + 1 > maxFiles_) {
      const FileLocation old = CycleFile(cycleNumber_ + 1 - maxFiles_);
      if (ExistsWithoutFollowing(old))
        DeleteFile(old);
    }
  } catch (...) {
    // An old cycle file that cannot go stays; the new one is still written.
  }
  if (output.IsEmpty())
    return;
  const TimeInterval sinceStart = now - Instant(start);
  if (sinceStart.Microseconds() < 0)
    return;  // the clock was set back before the cycle began

  const auto startText = TimeToText(start);
  std::string text = "Start:";
  text.append(reinterpret_cast<const char*>(ConstData(startText).begin()),
              ConstData(startText).Length());
  text += "\nElapsed Time:" + HoursMinutesSeconds(sinceStart) + "\n";
  text += "Tracking: Top " + std::to_string(capacity_) + "\n";
  text += "Samples:" + std::to_string(samples_) + "\n";
  text += "Elapsed Evaluation Time:" + HoursMinutesSeconds(totalElapsed_) + "\n\n";
  for (std::uint32_t i = 0; i < inUse_; ++i) {
    const std::int64_t us = entries_[i].elapsed.Microseconds();
    char head[64];
    std::snprintf(head, sizeof head, "%04" PRIu32 ") %" PRId64 ".%03" PRId64 ": ", i, us / 1000000,
                  us % 1000000 / 1000);
    text += head;
    // One line per entry: a line break inside a description (a designator from a compliance
    // document may hold one) would otherwise forge entry lines.
    for (char c : BytesOf(entries_[i].description.Ref()))
      text += c == '\r' || c == '\n' ? ' ' : c;
    text += "\r\n";
  }
  // Not through a link planted at the profile's name.
  const int fd =
      ::open(PathOf(output).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0)
    return;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace orv::telemetry
