#pragma once
// The environment variables of a process, for the "environment" inspectors and for the
// process inspectors that ask for another process's environment.
//
//   environment                 one process's variables at one moment, in byte order of the
//                               names ("PATH" < "Path" < "path"); of several entries with
//                               one name the first wins; entries without "=" or starting
//                               with "=" are left out
//   environment()               the evaluating process's own block (environ), read anew
//   environment(pid)            another process's block, read by ProcessStringVecReader
//                               (inspectors/system/process_strings.h); the own
//                               id gives environment(). Whether it may be read is the
//                               system's to say: root reads every process's, a plain user
//                               those the kernel lets it (its own, not root's)
//   environment_variable        a name and its value
//   environment_var_iterator    the plural "variables", in map order
//   ParseEnvironmentBlock       the pure reader of a NUL-separated block; an entry longer
//                               than kMaxEnvironmentEntry bytes raises ProcessEnvTooLarge
//
// Failures of environment(pid): no such process, NoSuchObject; refused by the system (EACCES,
// EPERM), InsufficientPrivileges ("inspector has insufficient privileges"); unreadable,
// ProcessEnvReadError ("error reading process environment variables"); an entry too long,
// ProcessEnvTooLarge ("process environment is too large").
//
// Names and values are converted from the local encoding (base/text/local8bit.h) to UTF-8:
// where that is UTF-8 they are kept as the bytes the process holds, and the getters give
// NoSuchObject for one that is not UTF-8; elsewhere a byte the local set does not hold fails
// the environment (MultiByteToWideConvertError). ParseEnvironmentBlock gives the bytes.
// Values are immutable once built; any thread.
//
// Example:
//   environment own;
//   own.Find("PATH");                // the value, or null
//   environment child(childPid);     // a process this one started

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "relevance/engine/inspector_string.h"
#include "relevance/types/inspector_defined_error.h"

namespace orv::network {

inline constexpr std::size_t kMaxEnvironmentEntry = 262144;

class ProcessEnvTooLarge : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override;
};
class ProcessEnvReadError : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override;
};
class InsufficientPrivileges : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override;
};

using EnvironmentEntries = std::vector<std::pair<std::string, std::string>>;

// The entries of a block of NUL-terminated "name=value" texts (a missing last NUL is
// allowed), in block order.
EnvironmentEntries ParseEnvironmentBlock(const char* data, std::size_t size);

class environment {
 public:
  environment();
  explicit environment(pid_t pid);

  // The value of the variable with exactly this name, or null.
  const std::string* Find(const std::string& name) const;
  const std::map<std::string, std::string>& Variables() const { return variables_; }

  static const char* TypeName() { return "environment"; }

 private:
  void Insert(EnvironmentEntries&& entries);
  std::map<std::string, std::string> variables_;
};

struct environment_variable {
  std::string name;
  std::string value;
  static const char* TypeName() { return "environment variable"; }
};

class environment_var_iterator {
 public:
  environment_variable First(const environment& e);
  environment_variable Next(const environment& e);

 private:
  std::map<std::string, std::string>::const_iterator position_;
};

environment Environment_of_world();
environment_variable variable_of(const relevance_engine::inspector_string& name,
                                 const environment& e);
relevance_engine::inspector_string name_of(const environment_variable& v);
relevance_engine::inspector_string value_of(const environment_variable& v);
relevance_engine::inspector_string AsString(const environment_variable& v);

}  // namespace orv::network
