#pragma once

// ActionID: the id of an action, compared as an unsigned 32-bit number.
//
// A plain value: copied freely, no shared state.
//
// Example:
//   ActionID a(12), b(40);
//   a < b;            // true
//   a.Value();        // 12

#include <compare>
#include <cstdint>

namespace orv::base {

class ActionID {
 public:
  constexpr ActionID() = default;
  constexpr explicit ActionID(std::uint32_t id) : id_(id) {}

  constexpr std::uint32_t Value() const { return id_; }

  friend constexpr bool operator==(ActionID a, ActionID b) = default;
  friend constexpr auto operator<=>(ActionID a, ActionID b) = default;

 private:
  std::uint32_t id_ = 0;
};

}  // namespace orv::base
