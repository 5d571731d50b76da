#pragma once

// The listener's side of a test agent: the next well-formed peer datagram on an IPv4
// datagram socket, with its source address as text.

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <utility>

#include "actions/peercache/peer_message.h"

// Waits at most pollMillis; empty when nothing well-formed arrived.
inline std::optional<std::pair<std::string, orv::peercache::PeerDatagram>> ReceivePeerDatagram(
    int fd, int pollMillis) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, pollMillis) <= 0)
    return std::nullopt;
  std::uint8_t buf[1024];
  sockaddr_in from{};
  socklen_t n = sizeof from;
  ssize_t got = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &n);
  auto d = got > 0 ? orv::peercache::ParsePeerDatagram(buf, std::size_t(got)) : std::nullopt;
  if (!d)
    return std::nullopt;
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  return std::make_pair(std::string(text), *d);
}
