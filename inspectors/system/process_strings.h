#pragma once

// The string vectors a process was started with, read from the process file system: its
// argument vector ("/proc/<pid>/cmdline") and its environment vector ("/proc/<pid>/environ").
//
//   ProcessStringVecReader   one vector of one process, read whole into a list of byte
//                            strings (NUL-separated in the file; a last string without its
//                            NUL, as a process that rewrote its own arguments leaves, counts)
//   ReadProcessArguments     the arguments without the program name: the argument vector
//                            for as many strings as the status record (process_status.h)
//                            counts, or the words of the record's abbreviated command line
//                            when the process has no vector or it cannot be read
//   SpaceDelimitedCmdLineParser  the words of an abbreviated command line after the first
//                            (only the space separates; a NUL byte ends the line)
//
// Limits: at most maxBytes string bytes in total (terminators not counted; more raises
// Truncated) and at most maxStrings strings (the rest is not returned; -1: no limit).
//
// Failures, all without data: NoSuchProcess (no such process, or it ended while being
// read), OperationNotPermitted (the kernel refuses the file), ReadError (any other read
// failure). Who may read which vector is the caller's decision: the argument vector is what
// any user sees in a process listing, an environment is not (inspectors/network/
// environment.h applies that rule).
//
// Threads: a reader belongs to one thread; nothing is shared.
//
// Example:
//   std::vector<std::string> args = ReadProcessArguments(pid);   // "-c", "sleep 60"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orv::system {

inline constexpr std::size_t kMaxProcessStringBytes = 262144;

class ProcessStringVecReader {
 public:
  struct Error {};
  struct NoSuchProcess : Error {};
  struct OperationNotPermitted : Error {};
  struct ReadError : Error {};
  struct Truncated : Error {};

  enum class Vector { kArguments, kEnvironment };

  // root: the process folder ("/proc"; tests give a fixture tree).
  ProcessStringVecReader(pid_t pid, Vector vector, std::int64_t maxStrings = -1,
                         std::size_t maxBytes = kMaxProcessStringBytes, std::string root = "/proc");

  std::vector<std::string> Get() const;

  // The strings of a vector's bytes under the reader's limits (pure).
  std::vector<std::string> Split(const char* data, std::size_t size) const;

 private:
  pid_t pid_;
  Vector vector_;
  std::int64_t maxStrings_;
  std::size_t maxBytes_;
  std::string root_;
};

class SpaceDelimitedCmdLineParser {
 public:
  void init(const std::string& line);
  bool next();
  const std::string& Word() const { return word_; }

 private:
  void skipSpaces();
  std::string line_;
  std::string word_;
  std::size_t position_ = 0;
};

// Failures as the reader's; ReadError only when the status record cannot be read whole.
std::vector<std::string> ReadProcessArguments(pid_t pid, const std::string& root = "/proc");

}  // namespace orv::system
