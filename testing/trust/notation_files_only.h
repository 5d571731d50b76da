#pragma once

// For tests that look at local notation files: while it lives, every notation store keeps its
// records in its local file, none in memory.
//
//   NotationFilesOnly filesOnly;                                   // a fixture's member
//   NotationFile::SetMemoryBudget(filesOnly.Budget());             // memory again, in a test

#include <cstddef>

#include "trust/registry/notation_file.h"

namespace orv::registry {

class NotationFilesOnly {
 public:
  NotationFilesOnly() : budget_(NotationFile::SetMemoryBudget(0)) {}
  ~NotationFilesOnly() { NotationFile::SetMemoryBudget(budget_); }
  NotationFilesOnly(const NotationFilesOnly&) = delete;
  NotationFilesOnly& operator=(const NotationFilesOnly&) = delete;
  // The budget it replaced (the agent's).
  size_t Budget() const { return budget_; }

 private:
  size_t budget_;
};

}  // namespace orv::registry
