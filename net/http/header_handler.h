#pragma once

// Header handlers: how each kind of transfer adds its own request header lines and reads
// the response head of the threaded HTTP client.
//
//   HeaderHandler                 the base. Request side: throttling lines when asked for and
//                                 always "User-Agent: ({appName} 10.0.14.63)". Response side:
//                                 the body length, the status and whether the relay asks for
//                                 a back channel. Subclasses (relay control, registration,
//                                 uploads) add their own headers and read their own answers.
//   ReplaceRequestHeaderHandler   the handler of the plain GET, POST and PUT entry points: sends
//                                 the caller's header lines (or a fixed user agent) and
//                                 captures the value of one named response header.
//
// Calling order for one request: prepareRequestCommand (net/http/request_head.h), then
// ProcessRequestHeader, then AddSocketAddress with the connected socket, then one CR LF;
// after the response head has been read, ProcessResponseHeader once with the whole head.
//
// The head handed to ProcessResponseHeader keeps the case the server wrote: header names are
// matched without regard to case, values are kept as they are (server names, relay chains
// and paths are case sensitive). FindResponseHeader does that matching for subclasses.
//
// A handler is used by one thread at a time: the request's worker thread while the request
// runs, its owner before and after.
//
// Example:
//   ReplaceRequestHeaderHandler handler;
//   handler.capturedHeaderName = U8("x-orv-relay:");
//   handler.ProcessResponseHeader(U8("HTTP/1.0 200 OK\r\nX-ORV-Relay: Relay1\r\n\r\n"));
//   // handler.httpStatus == 200, handler.capturedHeaderValue == "Relay1"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/base/text/ustring.h"

namespace orv::http {

// The agent's version as it appears in the user agent line.
base::UStringRef<base::UTF8> HttpClientVersionText();

// The value of the first header line of head whose name (given with its colon, in any case)
// matches without regard to case: from after the colon and any blanks and tabs up to the
// line's CR, LF or NUL. A name must start the head or follow a CR or LF; text inside a line
// never matches. Nothing for an empty name or when no line matches.
std::optional<base::UStringRef<base::UTF8>> FindResponseHeader(
    const base::UStringRef<base::UTF8>& head, const base::UStringRef<base::UTF8>& nameWithColon);

class HeaderHandler {
 public:
  HeaderHandler() = default;
  explicit HeaderHandler(const base::UStringRef<base::UTF8>& applicationName)
      : appName(applicationName) {}
  HeaderHandler(const HeaderHandler&) = default;
  HeaderHandler& operator=(const HeaderHandler&) = default;
  virtual ~HeaderHandler();

  // Reads the whole response head (status line first, each line with its break):
  // - Content-Length: a number above 0 is stored in contentLength and passed to
  //   onContentLength; 0 or an unreadable value sets contentLength 0 and noContentLength.
  // - the status line's code becomes httpStatus (kept when it does not read);
  // - sendBackChannel tells whether an "x-orv-sendbackchannel:" header is there.
  virtual void ProcessResponseHeader(const base::UStringRef<base::UTF8>& head);
  // Appends this handler's request header lines, each ended by CR LF.
  virtual void ProcessRequestHeader(base::CopiedUString<base::UTF8>& request);
  // May append lines that depend on the connected socket; the base adds nothing.
  virtual void AddSocketAddress(base::CopiedUString<base::UTF8>& request, int socket);

  bool noContentLength = false;  // never cleared here
  uint64_t contentLength = 0;
  base::CopiedUString<base::UTF8> appName;
  std::function<void(uint64_t)> onContentLength;
  uint32_t httpStatus = 0;
  uint32_t downloadBytesPerSecond = 0;  // 0: no throttle line
  bool dynamicBandwidthEnabled = false;
  uint32_t dynamicMaxBytesPerSecond = 0;
  uint32_t dynamicMinBytesPerSecond = 0;
  uint32_t dynamicPercentage = 0;
  base::CopiedUString<base::UTF8> throttleGroup;
  bool sendBackChannel = false;
  // The transfer fetches a URL named by an action's download command.
  bool downloadAction = false;
  // The most body bytes the transfer reads (0: no bound); a longer answer fails the
  // transfer (HttpResult::AnswerTooLong). Answers the agent does not keep set
  // kUnkeptAnswerLimit, so a peer cannot fill the data folder or hold the transfer forever.
  std::uint64_t maxBodyBytes = 0;
  // Set by a Download (url_transfer.h) whose answer passed maxBodyBytes.
  bool answerTooLong = false;
};

// The line a transfer's log gives for an answer cut at its bound:
// "answer longer than {bound} bytes; the rest was not read".
inline std::string AnswerTooLongText(std::uint64_t bound) {
  return "answer longer than " + std::to_string(bound) + " bytes; the rest was not read";
}

// The bound of the answers that are read and dropped: those to a report, an upload, a
// registration, a command poll and a key exchange.
inline constexpr std::uint64_t kUnkeptAnswerLimit = 1024 * 1024;

class ReplaceRequestHeaderHandler : public HeaderHandler {
 public:
  ReplaceRequestHeaderHandler();

  // The base's reading, then the value of the header named by capturedHeaderName, when the
  // head has it (otherwise capturedHeaderValue keeps its value).
  void ProcessResponseHeader(const base::UStringRef<base::UTF8>& head) override;
  // requestHeaders as given, or "User-Agent: Velkor GetPostHTTP" when it is empty; no
  // throttling lines.
  void ProcessRequestHeader(base::CopiedUString<base::UTF8>& request) override;

  base::CopiedUString<base::UTF8> capturedHeaderValue;
  // The header to capture, with its colon ("x-orv-relay:"); any case.
  base::CopiedUString<base::UTF8> capturedHeaderName;
  // Complete header lines, each ended by CR LF; may be empty.
  base::CopiedUString<base::UTF8> requestHeaders;
};

}  // namespace orv::http
