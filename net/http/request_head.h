#pragma once

// The request heads of every relay conversation: HTTP/1.0 with keep-alive asked for, sent
// directly, through a proxy (absolute URI), or as a CONNECT that opens a tunnel for TLS.
//
//   prepareRequestCommand   the start of a request head as text: request line, connection
//                           line, Content-Length (POST and PUT only, also 0), Host (with
//                           ":port" unless the port is the scheme's default), Accept and
//                           the two authorization lines when given. It does not end with the
//                           empty line: the header handler's lines come next, then one CR LF.
//   getHttpMethod           the method's name for the authentication code: "CONNECT" for a
//                           tunnel, else "GET", "POST" or "PUT".
//   prepareRequestCommandWithReceiver
//                           the direct path's variant: returns only the request line (cut to
//                           8192 bytes) and hands every header to a MessageReceiver as whole
//                           fields; its Host field carries no port.
//
// A CONNECT is made only for a GET through a proxy; a POST or PUT through a proxy always
// gets an absolute URI. Host names and IPv4 addresses go in as given; an IPv6 address, given
// with or without brackets, goes in brackets and without its zone ("fe80::1%eth0" is written
// "[fe80::1]"), in the Host field and in the request target alike.
//
// Example (a relay at port 52311, no proxy):
//   RequestHeadOptions head;
//   head.host = U8("relay.test");
//   head.port = 52311;
//   head.path = path;
//   prepareRequestCommand(head)
//   // "GET /cgi-bin/vkenterprise/clientregister.exe?RequestType=RegisterMe60 HTTP/1.0\r\n"
//   // "Connection: Keep-Alive\r\nHost: relay.test:52311\r\nAccept: */*\r\n"

#include <cstdint>

#include "foundation/base/bytes/message_receiver.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/url_path.h"

namespace orv::http {

enum class enumHttpMethod : int { GET = 0, POST = 1, PUT = 2 };

// What goes into a request head. The texts are read during the call only.
struct RequestHeadOptions {
  enumHttpMethod method = enumHttpMethod::GET;  // the receiver variant: POST, else GET
  base::UStringRef<base::UTF8> host = base::U8("");
  uint16_t port = 80;
  files::URLPath path;
  bool useTls = false;
  bool viaProxy = false;
  bool connectTunnel = false;
  base::UStringRef<base::UTF8> authorization = base::U8("");  // empty: no Authorization line
  base::UStringRef<base::UTF8> proxyAuthorization =
      base::U8("");  // empty: no Proxy-Authorization line
  uint64_t contentLength = 0;
};

base::AutoUString<base::UTF8> prepareRequestCommand(const RequestHeadOptions& options);

// Empty for a value outside the enumeration.
base::UStringRef<base::UTF8> getHttpMethod(bool connectTunnel, enumHttpMethod method);

// The longest request line the receiver variant returns; longer lines are cut.
constexpr size_t kMaxReceiverRequestLine = 8192;

base::AutoUString<base::UTF8> prepareRequestCommandWithReceiver(const RequestHeadOptions& options,
                                                                base::MessageReceiver& receiver);

}  // namespace orv::http
