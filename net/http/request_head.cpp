#include "net/http/request_head.h"

#include <string>

#include "foundation/base/text/encoding_cast.h"
#include "net/http/internal/requests_text.h"

namespace orv::http {

using namespace orv::base;
using namespace orv::files;

using requests_internal::AsText;
using requests_internal::AsView;

namespace {

// The host as the head writes it (Host field and request target): an IPv6 address literal,
// bracketed or not, goes in brackets, and without its zone, which names an interface of
// this computer and means nothing to the peer. Names and IPv4 addresses go in as given.
std::string HeadHost(std::string_view host) {
  std::string_view address = host;
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  if (address.find(':') == std::string_view::npos)
    return std::string(host);
  address = address.substr(0, address.find('%'));
  return "[" + std::string(address) + "]";
}

std::string PortSuffix(uint16_t port, bool useTls) {
  if (port == (useTls ? 443 : 80))
    return std::string();
  return ":" + std::to_string(port);
}

const char* MethodWord(enumHttpMethod method) {
  switch (method) {
    case enumHttpMethod::GET:
      return "GET ";
    case enumHttpMethod::POST:
      return "POST ";
    case enumHttpMethod::PUT:
      return "PUT ";
  }
  return "";
}

void PutField(MessageReceiver& receiver, const char* name, std::string_view value) {
  PutEntireField(receiver, ConstData(name, name + std::char_traits<char>::length(name)),
                 ConstData(value.data(), value.data() + value.size()));
}

}  // namespace

AutoUString<UTF8> prepareRequestCommand(const RequestHeadOptions& options) {
  const enumHttpMethod method = options.method;
  const UStringRef<UTF8>& host = options.host;
  const uint16_t port = options.port;
  const URLPath& path = options.path;
  const bool useTls = options.useTls;
  const bool viaProxy = options.viaProxy;
  const bool connectTunnel = options.connectTunnel;
  const UStringRef<UTF8>& authorization = options.authorization;
  const UStringRef<UTF8>& proxyAuthorization = options.proxyAuthorization;
  const uint64_t contentLength = options.contentLength;
  const std::string hostText = HeadHost(AsView(host));
  const std::string suffix = PortSuffix(port, useTls);
  std::string head = MethodWord(method);
  if (viaProxy && connectTunnel && method == enumHttpMethod::GET) {
    head = "CONNECT ";
    head.append(hostText).append(":").append(std::to_string(port)).append(" HTTP/1.0\r\n");
    head += "Proxy-Connection: Keep-Alive\r\n";
  } else if (viaProxy) {
    head += useTls ? "https://" : "http://";
    head.append(hostText).append(suffix).append(AsView(path.Text())).append(" HTTP/1.0\r\n");
    head += "Proxy-Connection: Keep-Alive\r\n";
  } else {
    head.append(AsView(path.Text())).append(" HTTP/1.0\r\nConnection: Keep-Alive\r\n");
  }
  if (method == enumHttpMethod::POST || method == enumHttpMethod::PUT)
    head.append("Content-Length: ").append(std::to_string(contentLength)).append("\r\n");
  head.append("Host: ").append(hostText).append(suffix).append("\r\nAccept: */*\r\n");
  if (authorization.SizeInUnits() != 0)
    head.append("Authorization: ").append(AsView(authorization)).append("\r\n");
  if (proxyAuthorization.SizeInUnits() != 0)
    head.append("Proxy-Authorization: ").append(AsView(proxyAuthorization)).append("\r\n");
  return MakeUString(AsText(head));
}

UStringRef<UTF8> getHttpMethod(bool connectTunnel, enumHttpMethod method) {
  if (connectTunnel)
    return U8("CONNECT");
  switch (method) {
    case enumHttpMethod::GET:
      return U8("GET");
    case enumHttpMethod::POST:
      return U8("POST");
    case enumHttpMethod::PUT:
      return U8("PUT");
  }
  return UStringRef<UTF8>();
}

AutoUString<UTF8> prepareRequestCommandWithReceiver(const RequestHeadOptions& options,
                                                    MessageReceiver& receiver) {
  const bool isPost = options.method == enumHttpMethod::POST;
  const UStringRef<UTF8>& host = options.host;
  const uint16_t port = options.port;
  const URLPath& path = options.path;
  const bool useTls = options.useTls;
  const bool viaProxy = options.viaProxy;
  const bool connectTunnel = options.connectTunnel;
  const UStringRef<UTF8>& authorization = options.authorization;
  const UStringRef<UTF8>& proxyAuthorization = options.proxyAuthorization;
  const uint64_t contentLength = options.contentLength;
  const std::string hostText = HeadHost(AsView(host));
  std::string line = isPost ? "POST " : "GET ";
  if (viaProxy && connectTunnel && !isPost) {
    line = "CONNECT ";
    line.append(hostText).append(":").append(std::to_string(port)).append(" HTTP/1.0\r\n");
    PutField(receiver, "Proxy-Connection", "Keep-Alive");
  } else if (viaProxy) {
    line += useTls ? "https://" : "http://";
    line.append(hostText).append(PortSuffix(port, useTls));
    line.append(AsView(path.Text())).append(" HTTP/1.0\r\n");
    PutField(receiver, "Proxy-Connection", "Keep-Alive");
  } else {
    PutField(receiver, "Connection", "Keep-Alive");
    line.append(AsView(path.Text())).append(" HTTP/1.0\r\n");
  }
  if (isPost)
    PutField(receiver, "Content-Length", std::to_string(contentLength));
  PutField(receiver, "Host", hostText);
  PutField(receiver, "Accept", "*/*");
  if (authorization.SizeInUnits() != 0)
    PutField(receiver, "Authorization", AsView(authorization));
  if (proxyAuthorization.SizeInUnits() != 0)
    PutField(receiver, "Proxy-Authorization", AsView(proxyAuthorization));
  if (line.size() > kMaxReceiverRequestLine)
    line.resize(kMaxReceiverRequestLine);
  return MakeUString(AsText(line));
}

}  // namespace orv::http
