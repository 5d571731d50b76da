#pragma once

// WinVersion: a dotted version of up to four numbers, such as 4.2.0.17.
//
// Only the value itself lives here so far: its four components (the leftmost
// first) and the count of components present. Parsing, text and comparison
// come with the core inspector types. A plain value: copied freely, no shared
// state.
//
// Example:
//   WinVersion v(6, 0, 0, 165, 4);
//   v.component[3];   // 165

#include <cstdint>

struct WinVersion {
  // Four zero components, count 4.
  constexpr WinVersion() = default;
  // Stored unchanged.
  constexpr WinVersion(std::uint32_t c0, std::uint32_t c1, std::uint32_t c2, std::uint32_t c3,
                       std::uint32_t count)
      : component{c0, c1, c2, c3}, count(count) {}

  std::uint32_t component[4] = {0, 0, 0, 0};
  std::uint32_t count = 4;
};
