#include "net/relay/relay_header_handler.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <utility>

#include "agent/control/control_manager.h"
#include "net/relay/relay_control_vocabulary.h"

namespace {

bool IsBlank(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

CopiedUString<UTF8> Trimmed(const UStringRef<UTF8>& text) {
  const uint8_t* b = text.begin();
  const uint8_t* e = b + text.SizeInUnits();
  while (b < e && IsBlank(*b))
    ++b;
  while (e > b && IsBlank(e[-1]))
    --e;
  return CopiedUString<UTF8>(UStringRef<UTF8>(b, e));
}

std::function<void(UStringRef<UTF8>)>& PeerInterfaceChooser() {
  static std::function<void(UStringRef<UTF8>)> chooser;
  return chooser;
}

}  // namespace

DEVuvaziHeaderHandler::DEVuvaziHeaderHandler() : HeaderHandler(cRELAYCONTROL_USER_AGENT) {}

void DEVuvaziHeaderHandler::ProcessResponseHeader(const UStringRef<UTF8>& head) {
  HeaderHandler::ProcessResponseHeader(head);
  for (size_t i = 0; i < kWatched; ++i) {
    std::optional<UStringRef<UTF8>> value = FindResponseHeader(head, watched[i].Ref());
    values[i] = value ? Trimmed(*value) : CopiedUString<UTF8>();
  }
  std::optional<UStringRef<UTF8>> value = FindResponseHeader(head, cDATE_RESPONSE_HEADER);
  date = value ? Trimmed(*value) : CopiedUString<UTF8>();
}

void RegisterHeaderHandler::ProcessRequestHeader(CopiedUString<UTF8>& request) {
  HeaderHandler::ProcessRequestHeader(request);
  request += extraRequestHeaders.Ref();
}

void RegisterHeaderHandler::AddSocketAddress(CopiedUString<UTF8>& request, int socket) {
  socketSeen = true;
  connectedAddress = CopiedUString<UTF8>();
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  // The client may reach an IPv4 relay over a dual-stack IPv6 socket; the relay and the
  // peer cache want the IPv4 address itself, not its mapped form.
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (address.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = v6->sin6_port;
    std::memcpy(&v4.sin_addr, &v6->sin6_addr.s6_addr[12], sizeof v4.sin_addr);
    std::memcpy(&address, &v4, sizeof v4);
    length = sizeof v4;
  }
  char host[1025];
  char service[32];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host,
                    service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return;
  const auto* text = reinterpret_cast<const uint8_t*>(host);
  connectedAddress = UStringRef<UTF8>(text, text + std::char_traits<char>::length(host));
  request += cPERSISTENTCONNECTION_ADDRESS;
  request += U8(": ");
  request += connectedAddress.Ref();
  request += U8("\r\n");
}

void RegisterHeaderHandler::ApplyConnectedAddress() {
  if (!socketSeen)
    return;
  ControlManager::The().SetConnectedAddress(connectedAddress.Ref());
  if (PeerInterfaceChooser())
    PeerInterfaceChooser()(connectedAddress.Ref());
}

void RegisterHeaderHandler::SetPeerInterfaceChooser(std::function<void(UStringRef<UTF8>)> chooser) {
  PeerInterfaceChooser() = std::move(chooser);
}

void DEVuvaziHeaderHandler::GetHeader(const UStringRef<UTF8>& name, CopiedUString<UTF8>& value,
                                      const UStringRef<UTF8>& text) {
  std::optional<UStringRef<UTF8>> found = FindResponseHeader(text, name);
  if (found)
    value = Trimmed(*found);
}

CommandPollHeaderHandler::CommandPollHeaderHandler(std::vector<GatherCommand>* gatherCommands)
    : gatherCommands_(gatherCommands) {
  watched[0] = U8("x-orv-command-register:");
  watched[1] = U8("x-orv-command-forcerefresh:");
  watched[2] = U8("x-orv-command-resendreport:");
}

void CommandPollHeaderHandler::ProcessResponseHeader(const UStringRef<UTF8>& text) {
  DEVuvaziHeaderHandler::ProcessResponseHeader(text);
}
