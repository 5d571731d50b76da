#pragma once

// The request a "quarantine" line hands the agent-to-agent interface, and the callback
// through which relay selection adds the channels that keep the paths to the agent's relays
// open while the computer's network is isolated.
//
// The request is plain data, zero-filled for each send: the mode (0 off, 1 "-velkor",
// 2 "-all"), the number of channels in use, then the channels. A channel is its flags
// (1 IPv6, 2 UDP else TCP, 4 inbound, 8 outbound), the address (IPv6 in all 16 bytes, IPv4
// in the first 4) and the port.
//
//   QuarantineRequest request{};
//   request.mode = kQuarantineModeVelkor;
//   AddChannelForParentRelayCallback(&request, relayAddress, 52311);   // three channels
//
// One quarantine line runs at a time, on the action's thread; the callback runs on that
// thread too, inside the context's send.

#include <cstdint>

namespace orv::http {
class IPAddressUnified;
}  // namespace orv::http

namespace orv::commands {

inline constexpr uint32_t kQuarantineModeOff = 0;
inline constexpr uint32_t kQuarantineModeVelkor = 1;
inline constexpr uint32_t kQuarantineModeAll = 2;

inline constexpr uint16_t kChannelIPv6 = 1;
inline constexpr uint16_t kChannelUDP = 2;
inline constexpr uint16_t kChannelInbound = 4;
inline constexpr uint16_t kChannelOutbound = 8;

inline constexpr int kQuarantineMaxChannels = 768;

struct QuarantineControlChannel {
  uint16_t flags;
  uint8_t address[16];
  uint16_t port;
};

struct QuarantineRequest {
  uint32_t mode;
  int32_t channelCount;
  QuarantineControlChannel channels[kQuarantineMaxChannels];
};

// Appends inbound UDP, outbound TCP and inbound TCP channels for the address (each with the
// IPv6 flag for an IPv6 address) and returns 0; returns -1 and appends nothing without a
// request or when the three would not fit. context is the QuarantineRequest.
int AddChannelForParentRelayCallback(void* context, const http::IPAddressUnified& address,
                                     unsigned short port);

}  // namespace orv::commands
