// The settings file is rewritten whole: whoever reads it, and whatever happens to the writer,
// sees the old file or the new one, never a mix or nothing.

#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/text/text_ops.h"
#include "foundation/base/time/time_text.h"
#include "foundation/settings/dated_setting.h"
#include "foundation/settings/file_format.h"
#include "foundation/settings/registry_simulator.h"
#include "testing/foundation/settings_test_support.h"
#include "testing/foundation/test_support.h"

namespace orv::settings {

using namespace orv::base;

namespace {

const UStringRef<UTF8> kSection = U8("Software\\Velkor\\RazovazevuDedoro\\Settings\\Client");
constexpr int kOtherSettings = 40;
constexpr int64_t kBaseSecond = 1700000000;

Instant At(int64_t seconds) {
  return Instant(seconds * 1000000);
}

std::string Counter(int i) {
  return "round " + std::to_string(i) + " " + std::string(200, 'x');
}

// Fills the agent file with settings that every whole file holds, so that each rewrite
// writes a file of some size.
void WriteOtherSettings() {
  for (int i = 0; i < kOtherSettings; ++i) {
    std::string name = "Other" + std::to_string(i);
    ASSERT_TRUE(
        UnixSetting(0, kSection, TextRef(name))
            .SetValue(TextRef(std::string(300, char('a' + i % 26))), At(kBaseSecond), nullptr));
  }
}

// The counter's index from its value, or -1 when the value is not one that was written.
int IndexOf(const std::string& value) {
  int index = -1;
  char tail[256] = {};
  if (std::sscanf(value.c_str(), "round %d %255s", &index, tail) != 2 || value != Counter(index))
    return -1;
  return index;
}

// What a fresh process finds in the agent file: the counter's index when the file is whole
// and the counter's value and date belong together; -1 otherwise.
int CheckWholeFile(const std::string& path) {
  DictionaryPointer d(iniparser_load(path.c_str()));
  if (!d)
    return -1;
  std::string section = StringOf(SectionNameOfKey(kSection));
  for (int i = 0; i < kOtherSettings; ++i) {
    std::string entry = section + "\\Other" + std::to_string(i) + ":value";
    const char* v = iniparser_getstr(d.get(), entry.c_str());
    if (v == nullptr || std::string(v) != std::string(300, char('a' + i % 26)))
      return -1;
  }
  const char* value = iniparser_getstr(d.get(), (section + "\\Counter:value").c_str());
  const char* date = iniparser_getstr(d.get(), (section + "\\Counter:effective date").c_str());
  if (value == nullptr || date == nullptr)
    return -1;
  int index = IndexOf(value);
  if (index < 0)
    return -1;
  Instant expected = At(kBaseSecond + index);
  try {
    if (Instant(TextToTime(EncodingCast<UStringRef<UTF8>>(date))) != expected)
      return -1;
  } catch (const std::exception&) {
    return -1;
  }
  return index;
}

}  // namespace

// A child rewrites the setting again and again and is killed at random moments; every time,
// the file holds a whole earlier or later state, and never loses a write the child had
// finished.
TEST(RewriteSafety, AKilledWriterLeavesTheOldOrTheNewFile) {
  TemporarySettingsRoot root;
  WriteOtherSettings();
  ASSERT_TRUE(UnixSetting(0, kSection, U8("Counter"))
                  .SetValue(TextRef(Counter(0)), At(kBaseSecond), nullptr));
  std::mt19937 random(29);
  int next = 1;
  for (int round = 0; round < 25; ++round) {
    int acknowledged[2];
    ASSERT_EQ(::pipe(acknowledged), 0);
    ResetRegistrySimulator();
    pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      ::close(acknowledged[0]);
      for (int i = next;; ++i) {
        if (!UnixSetting(0, kSection, U8("Counter"))
                 .SetValue(TextRef(Counter(i)), At(kBaseSecond + i), nullptr))
          ::_exit(3);
        if (::write(acknowledged[1], &i, sizeof i) != sizeof i)
          ::_exit(4);
      }
    }
    ::close(acknowledged[1]);
    // Let the child finish a few writes, then kill it at a random moment of a later one.
    int last = next - 1;
    for (int wanted = 1 + int(random() % 4); wanted > 0; --wanted) {
      int done = 0;
      ASSERT_EQ(::read(acknowledged[0], &done, sizeof done), ssize_t(sizeof done));
      last = done;
    }
    ::usleep(random() % 3000);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    int done = 0;
    while (::read(acknowledged[0], &done, sizeof done) == ssize_t(sizeof done))
      last = done;
    ::close(acknowledged[0]);

    int found = CheckWholeFile(root.Path(kAgentConfig));
    ASSERT_GE(found, last) << "round " << round;
    ASSERT_LE(found, last + 1) << "round " << round;
    // The store reads the same state.
    ResetRegistrySimulator();
    UnixSetting counter(0, kSection, U8("Counter"));
    EXPECT_EQ(StringOf(counter.Value()), Counter(found));
    EXPECT_EQ(counter.Date(), At(kBaseSecond + found));
    next = found + 1;
  }
}

// A second process loads the file over and over while this one rewrites it: every load
// finds a whole file.
TEST(RewriteSafety, AReaderAlwaysSeesAWholeFile) {
  TemporarySettingsRoot root;
  WriteOtherSettings();
  ASSERT_TRUE(UnixSetting(0, kSection, U8("Counter"))
                  .SetValue(TextRef(Counter(0)), At(kBaseSecond), nullptr));
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  std::string path = root.Path(kAgentConfig);
  pid_t reader = ::fork();
  ASSERT_NE(reader, -1);
  if (reader == 0) {
    ::close(stop[1]);
    int loads = 0;
    int previous = 0;
    for (;;) {
      int found = CheckWholeFile(path);
      if (found < previous)
        ::_exit(1);
      previous = found;
      ++loads;
      struct pollfd p = {stop[0], POLLIN, 0};
      if (::poll(&p, 1, 0) == 1)
        ::_exit(loads > 1 ? 0 : 2);
    }
  }
  ::close(stop[0]);
  for (int i = 1; i <= 150; ++i) {
    ASSERT_TRUE(UnixSetting(0, kSection, U8("Counter"))
                    .SetValue(TextRef(Counter(i)), At(kBaseSecond + i), nullptr));
  }
  ::close(stop[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a partial or older file was seen; 2: no overlap";
}

// Threads writing and reading their own settings at once lose nothing.
TEST(RewriteSafety, ThreadsShareTheStore) {
  TemporarySettingsRoot root;
  constexpr int kThreads = 4;
  constexpr int kWrites = 25;
  std::vector<std::thread> threads;
  std::vector<int> mismatches(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches] {
      std::string key = "Thread\\" + std::to_string(t);
      for (int i = 0; i < kWrites; ++i) {
        std::string value = std::to_string(i);
        if (!SetRegString(0, TextRef(key), U8("value"), TextRef(value)))
          ++mismatches[t];
        AutoUString<UTF8> read;
        if (!GetRegString(0, TextRef(key), U8("value"), read) || StringOf(read) != value)
          ++mismatches[t];
        int32_t handle = kRegEnumerationStart;
        AutoUString<UTF8> section;
        while (GetRegNextSectionName(handle, section)) {
        }
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(mismatches[t], 0) << t;
  ResetRegistrySimulator();
  for (int t = 0; t < kThreads; ++t) {
    AutoUString<UTF8> read;
    ASSERT_TRUE(GetRegString(0, TextRef("Thread\\" + std::to_string(t)), U8("value"), read));
    EXPECT_EQ(StringOf(read), std::to_string(kWrites - 1));
  }
}

namespace {

constexpr int kWriters = 2;

std::string WriterKey(int writer) {
  return "Writer\\" + std::to_string(writer);
}

// A child's loop: sets its own key's count from first on (for ever when writes is 0),
// telling each write that reported success on the pipe. Never returns.
[[noreturn]] void WriteCounts(int writer, int first, int writes, int acknowledged) {
  for (int i = first; writes == 0 || i < first + writes; ++i) {
    if (!SetRegString(0, TextRef(WriterKey(writer)), U8("count"), TextRef(std::to_string(i))))
      ::_exit(3);
    if (acknowledged != -1 && ::write(acknowledged, &i, sizeof i) != sizeof i)
      ::_exit(4);
  }
  ::_exit(0);
}

// The writers' counts in the file as a fresh process loads it (0 for a writer not yet in
// it); none when the file is missing, empty or lacks a setting every whole file holds.
std::optional<std::vector<int>> LoadCounts(const std::string& path) {
  DictionaryPointer d(iniparser_load(path.c_str()));
  if (!d)
    return std::nullopt;
  std::string section = StringOf(SectionNameOfKey(kSection));
  for (int i = 0; i < kOtherSettings; ++i) {
    std::string entry = section + "\\Other" + std::to_string(i) + ":value";
    const char* v = iniparser_getstr(d.get(), entry.c_str());
    if (v == nullptr || std::string(v) != std::string(300, char('a' + i % 26)))
      return std::nullopt;
  }
  std::vector<int> counts(kWriters, 0);
  for (int w = 0; w < kWriters; ++w) {
    if (const char* v = iniparser_getstr(d.get(), (WriterKey(w) + ":count").c_str()))
      counts[w] = std::atoi(v);
  }
  return counts;
}

// The temporary files of rewrites in the agent's folder.
int TemporaryFiles(const TemporarySettingsRoot& root) {
  int found = 0;
  DIR* d = ::opendir(root.Path("var/opt/ORVClient").c_str());
  if (d == nullptr)
    return -1;
  while (const dirent* entry = ::readdir(d)) {
    std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
      ++found;
  }
  ::closedir(d);
  return found;
}

}  // namespace

// Two processes rewrite the one file at once, each its own setting, while this one loads
// it: every load finds a whole file whose counts never go back, and in the end each
// writer's last write is there.
TEST(RewriteSafety, TwoWriterProcessesKeepEachOthersWrites) {
  TemporarySettingsRoot root;
  WriteOtherSettings();
  std::string path = root.Path(kAgentConfig);
  constexpr int kWrites = 150;
  pid_t writers[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    writers[w] = ::fork();
    ASSERT_NE(writers[w], -1);
    if (writers[w] == 0)
      WriteCounts(w, 1, kWrites, -1);
  }
  std::vector<int> seen(kWriters, 0);
  int loads = 0;
  int running = kWriters;
  while (running > 0) {
    std::optional<std::vector<int>> counts = LoadCounts(path);
    ASSERT_TRUE(counts) << "an empty, partial or missing file after " << loads << " loads";
    for (int w = 0; w < kWriters; ++w) {
      ASSERT_GE((*counts)[w], seen[w]) << "writer " << w << " lost a write";
      seen[w] = (*counts)[w];
    }
    ++loads;
    for (pid_t& writer : writers) {
      int status = 0;
      if (writer != 0 && ::waitpid(writer, &status, WNOHANG) == writer) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        writer = 0;
        --running;
      }
    }
  }
  std::optional<std::vector<int>> counts = LoadCounts(path);
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, std::vector<int>(kWriters, kWrites));
  EXPECT_EQ(TemporaryFiles(root), 0);
}

// Two writers are killed at random moments of their rewrites, round after round: the file
// is whole every time, holds each write a writer saw succeed, and the temporary files the
// killed writers left go with the next rewrite.
TEST(RewriteSafety, KilledWriterProcessesLeaveAWholeFile) {
  TemporarySettingsRoot root;
  WriteOtherSettings();
  std::string path = root.Path(kAgentConfig);
  std::mt19937 random(31);
  std::vector<int> next(kWriters, 1);
  for (int round = 0; round < 25; ++round) {
    ResetRegistrySimulator();
    pid_t writers[kWriters];
    int acknowledged[kWriters][2];
    for (int w = 0; w < kWriters; ++w) {
      ASSERT_EQ(::pipe(acknowledged[w]), 0);
      writers[w] = ::fork();
      ASSERT_NE(writers[w], -1);
      if (writers[w] == 0) {
        ::close(acknowledged[w][0]);
        WriteCounts(w, next[w], 0, acknowledged[w][1]);
      }
      ::close(acknowledged[w][1]);
    }
    std::vector<int> last(kWriters);
    for (int w = 0; w < kWriters; ++w) {
      last[w] = next[w] - 1;
      for (int wanted = 1 + int(random() % 3); wanted > 0; --wanted)
        ASSERT_EQ(::read(acknowledged[w][0], &last[w], sizeof last[w]), ssize_t(sizeof last[w]));
    }
    ::usleep(random() % 3000);
    for (int w = 0; w < kWriters; ++w) {
      ::kill(writers[w], SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(writers[w], &status, 0), writers[w]);
      ASSERT_TRUE(WIFSIGNALED(status)) << "writer " << w << " stopped by itself: " << status;
      int done = 0;
      while (::read(acknowledged[w][0], &done, sizeof done) == ssize_t(sizeof done))
        last[w] = done;
      ::close(acknowledged[w][0]);
    }
    std::optional<std::vector<int>> counts = LoadCounts(path);
    ASSERT_TRUE(counts) << "round " << round;
    for (int w = 0; w < kWriters; ++w) {
      ASSERT_GE((*counts)[w], last[w]) << "round " << round << ", writer " << w;
      ASSERT_LE((*counts)[w], last[w] + 1) << "round " << round << ", writer " << w;
      next[w] = (*counts)[w] + 1;
    }
  }
  ResetRegistrySimulator();
  ASSERT_TRUE(SetRegString(0, U8("After"), U8("count"), U8("1")));
  EXPECT_EQ(TemporaryFiles(root), 0);
}

// A process copies the agent file from its default again and again while this one loads
// it: no load finds a part of the copy.
TEST(RewriteSafety, ACopiedDefaultIsNeverSeenInPart) {
  TemporarySettingsRoot root(false);
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "[S" + std::to_string(i) + "]\nv = " + std::string(100, 'd') + "\n";
  text += "[Last]\nv = 1\n";
  root.Write(std::string(kAgentConfig) + ".default", text);
  std::string path = root.Path(kAgentConfig);
  pid_t copier = ::fork();
  ASSERT_NE(copier, -1);
  if (copier == 0) {
    for (int i = 0; i < 40; ++i) {
      ResetRegistrySimulator();
      ::unlink(path.c_str());
      AutoUString<UTF8> value;
      if (!GetRegString(0, U8("Last"), U8("v"), value) || StringOf(value) != "1")
        ::_exit(1);
    }
    ::_exit(0);
  }
  int loads = 0;
  int partial = 0;
  for (bool running = true; running;) {
    int status = 0;
    if (::waitpid(copier, &status, WNOHANG) == copier) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      running = false;
    }
    DictionaryPointer d(iniparser_load(path.c_str()));
    if (d) {
      ++loads;
      if (iniparser_getstr(d.get(), "Last:v") == nullptr)
        ++partial;
    }
  }
  EXPECT_EQ(partial, 0) << "of " << loads << " loads";
}

}  // namespace orv::settings
