#pragma once

// The framed notification messages the relay sends by UDP or writes into the persistent
// connection, and their decoding into ControlCommands.
//
//   DuplicateWindow     the five most recent distinct message ids; a repeat is dropped
//   DecodeNotification  one framed message (a datagram, or one message cut from the stream)
//                       into a command; nothing for a malformed, unknown or repeated one
//   StreamFramer        cuts the persistent connection's byte stream into messages: each
//                       ends at its "DONE"; a partial message is carried to the next read
//                       (at most 512 bytes of it; a longer run without a trailer is dropped)
//
// Integers are unsigned 32-bit big-endian; tags are compared on their first five bytes. The
// wake-on-LAN kinds are not decoded here: with forwarding off they are unknown kinds.
//
// Threads: one thread at a time (the listener's).
//
// Example:
//   DuplicateWindow seen;
//   if (auto c = DecodeNotification(ConstData(bytes, n), "UDP", seen)) sink(*c);

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/control/control_commands.h"
#include "foundation/base/bytes/data.h"

namespace orv::notify {

inline constexpr std::size_t kNotificationMaxBytes = 512;

class DuplicateWindow {
 public:
  // True when id is one of the stored ids (drop it); otherwise stores it as the newest.
  bool Seen(std::uint32_t id);

 private:
  std::array<std::uint32_t, 5> ids_{};
  std::size_t count_ = 0;
};

// peerAddress: the sender's address as text (the source of a peer-cache message).
std::optional<control::ControlCommand> DecodeNotification(base::ConstData message,
                                                          const std::string& peerAddress,
                                                          DuplicateWindow& seen);

class StreamFramer {
 public:
  // Appends one read and returns the complete messages found, in order.
  std::vector<std::vector<std::uint8_t>> Feed(base::ConstData read);

 private:
  std::vector<std::uint8_t> carry_;
};

}  // namespace orv::notify
