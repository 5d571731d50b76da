#pragma once

// The status record of one process: what the process inspectors and the readers of its
// command line and environment learn about it in one place, read from "/proc/<pid>/stat",
// "/proc/<pid>/status" and "/proc/<pid>/cmdline".
//
//   psinfo              the record: parent, real and effective user ids, short name (at
//                       most 15 bytes and its NUL), the abbreviated command line (the
//                       first 80 bytes of the arguments, joined by spaces; the short name
//                       when the process has no argument vector, as kernel threads and
//                       ended processes show), the argument count, where the argument and
//                       environment vectors lie in the process (0 when the kernel does not
//                       show them to this process), and the zone (always 0: the global
//                       zone)
//   ProcPsinfoReader    reads the record; a status, never an error
//   ParsePsinfo         the pure parser of the three texts, for fixtures and fuzzing
//
// Statuses: Ok; AccessDenied (the record may not be read); ShortRead (it was opened but
// could not be read whole, or it is not of the expected form); NotFound (no such
// process). The caller's record changes only on Ok.
//
// Threads: no state; any thread.
//
// Example:
//   psinfo record;
//   if (ProcPsinfoReader::read(pid, record) == ProcPsinfoReader::Ok) Use(record.pr_argc);

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace orv::system {

struct psinfo {
  std::int32_t pr_ppid = 0;
  std::uint32_t pr_uid = 0;
  std::uint32_t pr_euid = 0;
  char pr_fname[16] = {};
  char pr_psargs[80] = {};
  std::int32_t pr_argc = 0;
  std::uint64_t pr_argv = 0;
  std::uint64_t pr_envp = 0;
  std::int32_t pr_zoneid = 0;
};

class ProcPsinfoReader {
 public:
  enum Status { Ok = 0, AccessDenied = 1, ShortRead = 2, NotFound = 3 };

  // root: the process folder ("/proc"; tests give a fixture tree).
  static Status read(int pid, psinfo& record, const std::string& root = "/proc");
};

// The record of the texts of "stat", "status" and "cmdline"; false when stat or status is
// not of the expected form.
bool ParsePsinfo(const std::string& stat, const std::string& status, const std::string& cmdline,
                 psinfo& record);

}  // namespace orv::system
