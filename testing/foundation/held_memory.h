#pragma once

// The memory a test program holds through operator new, for tests of what an operation
// holds at its most: a program that adds testing/foundation/held_memory.cpp to its sources
// has every operator new and delete (plain, array, nothrow) counted by the block's usable
// size, and the most held at once since the last restart kept.
//
//   const std::size_t before = HeldBytes();
//   RestartPeakHeldBytes();
//   Operation();
//   const std::size_t most = PeakHeldBytes() - before;
//
// Blocks from malloc itself (zlib's state, OpenSSL's) are not counted. Any thread.
// Test-only code.

#include <cstddef>

std::size_t HeldBytes();
std::size_t PeakHeldBytes();
// The peak starts again from what is held now.
void RestartPeakHeldBytes();
