#pragma once
// Out-of-memory handling.
//
// The agent neither stops nor retries when memory runs out: once
// SetNewHandler() has run, every failed allocation through the global
// allocation operator throws MemoryFullError, which unwinds to the nearest
// handler like any other failure. MemoryFullError is a std::bad_alloc (not a
// DebuggableException), so `catch (const std::bad_alloc&)` sees it and what()
// gives the standard library's allocation-failure text.

#include <cstdint>
#include <new>

namespace orv::base {

class MemoryFullError : public std::bad_alloc {
 public:
  explicit MemoryFullError(std::uint64_t bytes = 0) : size(bytes) {}

  // Bytes whose allocation failed when the thrower knows it; 0 from the
  // allocation handler.
  std::uint64_t size;
};

// Installs handle_program_memory_depletion as the process-wide new-handler.
// Called once early in start-up; before it, the standard behaviour applies.
void SetNewHandler();

// Throws MemoryFullError with size 0; never returns, so the allocation
// operator never retries.
[[noreturn]] void handle_program_memory_depletion();

}  // namespace orv::base
