#pragma once
// The running processes of the computer as relevance values ("process"), read from the
// process file system "/proc".
//
//   process                  one process at the moment the value was made: its short name
//                            ("unnamed" when its records cannot be read), its id, and the
//                            parent, real user and effective user ids (-1 unread)
//   CmdLineArgSet            a process's arguments after the program name, read from its
//                            argument vector on first use and kept in the value
//   process_iterator         the plural "processes": every numbered folder of "/proc" but
//                            0, in the folder's order
//   namedprocess_iterator    the processes whose name equals the index, or starts with it
//                            when the index ends in "*" (bytes, case-sensitive)
//   cmd_line_arg_iterator    the plural "command line arguments"
//   numberedprocess_of_world the process whose id is the low 32 bits of the index
//
// Arguments are what a process listing shows any user; the environment of another process is
// read where the system lets this process read it (inspectors/network/environment.h).
//
// Failures: NoSuchObject (no such process, argument or user; an image that is no regular
// file); FileIOError when "/proc" cannot be listed; InsufficientPrivileges,
// CmdLineArgReadError ("error reading process command line arguments") and
// CmdLineArgsTooLarge ("process command line arguments are too large") from the arguments.
//
// Threads: values and iterators belong to the evaluating thread; nothing is shared.
//
// Example:
//   process init = numberedprocess_of_world(integer(1));
//   name_of_process(init);             // "systemd", say
//   init.Arguments()[1];               // its first argument

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "inspectors/files/filesystem_object.h"
#include "inspectors/network/environment.h"
#include "inspectors/network/users.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/inspector_defined_error.h"

namespace orv::processes {

class CmdLineArgsTooLarge : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override;
};
class CmdLineArgReadError : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override;
};

class CmdLineArgSet {
 public:
  explicit CmdLineArgSet(int pid) : pid_(pid) {}

  // Loads the list unless it is loaded; a failed load leaves it unloaded.
  void init() const;
  // Argument n counted from 1 (loading first); NoSuchObject for 0 and beyond the last.
  const std::string& operator[](unsigned long long n) const;

 private:
  int pid_;
  // A cache of the value that owns the set.
  mutable std::vector<std::string> arguments_;
  mutable bool loaded_ = false;
};

class process {
 public:
  process(const char* name, const char* pidText, long long parentId, long long userId,
          long long effectiveUserId);

  const std::string& Name() const { return name_; }
  const std::string& PidText() const { return pidText_; }
  long long ParentId() const { return parentId_; }
  long long UserId() const { return userId_; }
  long long EffectiveUserId() const { return effectiveUserId_; }
  const CmdLineArgSet& Arguments() const { return arguments_; }

  static const char* TypeName() { return "process"; }

 private:
  std::string name_;  // local 8-bit bytes
  std::string pidText_;
  long long parentId_;
  long long userId_;
  long long effectiveUserId_;
  CmdLineArgSet arguments_;
};

// The pid text as a decimal int; -1 when it does not read as one.
int stringToPID(const std::string& text);

// The process of the id with its status read now; named false (the name is then
// "unnamed") when the status cannot be read or holds no name.
process MakeProcess(std::uint32_t id, const std::string& pidText, bool& named);

class process_iterator {
 public:
  process_iterator() = default;
  process_iterator(const process_iterator&) = delete;
  process_iterator& operator=(const process_iterator&) = delete;
  ~process_iterator();

  bool First(relevance_engine::InspectorResult<process> result);
  bool Next(relevance_engine::InspectorResult<process> result);

 protected:
  void Open();
  // The next numbered process folder's id and name; false at the end.
  bool NextEntry(std::uint32_t& id, std::string& entryName);

 private:
  DIR* folder_ = nullptr;
};

class namedprocess_iterator : private process_iterator {
 public:
  bool First(relevance_engine::InspectorResult<process> result,
             const relevance_engine::inspector_string& pattern);
  bool Next(relevance_engine::InspectorResult<process> result,
            const relevance_engine::inspector_string& pattern);
};

class cmd_line_arg_iterator {
 public:
  relevance_engine::inspector_string First(const process& p);
  relevance_engine::inspector_string Next(const process& p);

 private:
  unsigned long long number_ = 0;
};

process numberedprocess_of_world(const relevance_engine::integer& id);
relevance_engine::inspector_string name_of_process(const process& p);
relevance_engine::integer pid_of_process(const process& p);
relevance_engine::integer ppid_of_process(const process& p);
network::tem_user user_of_process(const process& p);
network::tem_user euser_of_process(const process& p);
file_inspectors::file image_file_of_process(const process& p);
relevance_engine::inspector_string cmd_line_arg_of_process(unsigned long long n, const process& p);
network::environment environment_of_process(const process& p);

}  // namespace orv::processes
