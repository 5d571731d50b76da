#include "exchange/relay/relay_header_handler.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "runtime/control/control_manager.h"
#include "exchange/relay/relay_control_vocabulary.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;

namespace orv::relay {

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
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return;
  const auto* text = reinterpret_cast<const uint8_t*>(host);
  connectedAddress = UStringRef<UTF8>(text, text + std::char_traits<char>::length(host));
  request += cPERSISTENTCONNECTION_ADDRESS;
  request += U8(": ");
  request += connectedAddress.Ref();
  request += U8("\r\n");
}

bool RegisterHeaderHandler::ApplyConnectedAddress() {
  if (!socketSeen)
    return false;
  ControlManager::The().SetConnectedAddress(connectedAddress.Ref());
  return true;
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

namespace {

bool LowerEqual(uint8_t a, uint8_t b) {
  auto lower = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 'a') : c; };
  return lower(a) == lower(b);
}

bool IsLineEnd(uint8_t c) {
  return c == '\0' || c == '\n' || c == '\r';
}

// The value of every line of text that starts with nameWithColon (any case): after blanks
// and tabs up to the line's end, trailing blanks and tabs removed.
template <class Each>
void ForEachLine(const UStringRef<UTF8>& text, const char* nameWithColon, Each each) {
  const uint8_t* p = text.begin();
  const uint8_t* end = p + text.SizeInUnits();
  const std::size_t length = std::char_traits<char>::length(nameWithColon);
  while (p < end) {
    const uint8_t* lineEnd = p;
    while (lineEnd < end && !IsLineEnd(*lineEnd))
      ++lineEnd;
    if (static_cast<std::size_t>(lineEnd - p) >= length &&
        std::equal(p, p + length, reinterpret_cast<const uint8_t*>(nameWithColon), LowerEqual)) {
      const uint8_t* b = p + length;
      while (b < lineEnd && (*b == ' ' || *b == '\t'))
        ++b;
      const uint8_t* e = lineEnd;
      while (e > b && (e[-1] == ' ' || e[-1] == '\t'))
        --e;
      each(b, e);
    }
    p = lineEnd < end ? lineEnd + 1 : end;
  }
}

// Reads the decimal number that ends [b, e) backwards; moves e before its digits. None for
// no digits, 0 or a value above 4294967295.
std::optional<uint32_t> TrailingNumber(const uint8_t* b, const uint8_t*& e) {
  const uint8_t* digits = e;
  while (digits > b && digits[-1] >= '0' && digits[-1] <= '9')
    --digits;
  if (digits == e || e - digits > 10)
    return std::nullopt;
  uint64_t value = 0;
  for (const uint8_t* d = digits; d < e; ++d)
    value = value * 10 + (*d - '0');
  if (value == 0 || value > 0xFFFFFFFFu)
    return std::nullopt;
  e = digits;
  return static_cast<uint32_t>(value);
}

// The site URL: the text before the blank or tab that precedes what was read, trailing
// blanks and tabs removed. Empty when nothing is left or no blank separates the two (a URL
// ending in digits is never cut).
UStringRef<UTF8> SiteUrlBefore(const uint8_t* b, const uint8_t* e) {
  if (e == b || (e[-1] != ' ' && e[-1] != '\t'))
    return UStringRef<UTF8>();
  --e;
  while (e > b && (e[-1] == ' ' || e[-1] == '\t'))
    --e;
  return UStringRef<UTF8>(b, e);
}

}  // namespace

void CommandPollHeaderHandler::ProcessResponseHeader(const UStringRef<UTF8>& text) {
  DEVuvaziHeaderHandler::ProcessResponseHeader(text);
  ForEachLine(text, "x-orv-command-siteversion:", [this](const uint8_t* b, const uint8_t* e) {
    std::optional<uint32_t> version = TrailingNumber(b, e);
    if (!version)
      return;
    UStringRef<UTF8> url = SiteUrlBefore(b, e);
    if (url.SizeInUnits() == 0)
      return;
    gatherCommands_->push_back(GatherCommand{CopiedUString<UTF8>(url), *version, false});
  });
  ForEachLine(text, "x-orv-command-hasiteversion:", [this](const uint8_t* b, const uint8_t* e) {
    std::optional<uint32_t> version = TrailingNumber(b, e);
    if (!version || e == b || (e[-1] != ' ' && e[-1] != '\t'))
      return;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t'))
      --e;
    if (e == b || (e[-1] != '0' && e[-1] != '1'))
      return;
    const bool flag = e[-1] == '1';
    --e;
    UStringRef<UTF8> url = SiteUrlBefore(b, e);
    if (url.SizeInUnits() == 0)
      return;
    gatherCommands_->push_back(GatherCommand{CopiedUString<UTF8>(url), *version, flag});
    hasMultiVersion_ = true;
  });
}

}  // namespace orv::relay
