#pragma once

// The header handlers of relay control exchanges.
//
//   DEVuvaziHeaderHandler    the answer side of every relay control request: up to ten
//                            watched response headers (names with their colon, set by
//                            whoever builds the handler; a name left empty is not looked
//                            for) and the "date:" header. After the exchange each value is
//                            the rest of its header line, trimmed of blanks, or empty when
//                            the head has no such header. A name is found only as a header
//                            name at the start of a line, never inside another header
//                            ("date:" inside "x-velkor-directory-server-date:"); names
//                            match without regard to case, as HTTP header names do. The user
//                            agent is "Velkor ORVClient".
//   RegisterHeaderHandler    the registration exchange: sends the extra request header
//                            lines that registration composed after the default ones, and
//                            tells the relay the local address of the connection
//                            ("x-orv-persistent-address: {address}").
//
// Threads. The HTTP client calls the handler on the request's worker thread while the
// caller waits. The connected address also belongs to the main thread's state (the control
// manager, the peer cache's interface choice), which the worker must not touch: the worker
// only records it in the handler, and the caller applies it with ApplyConnectedAddress once
// the request has returned.
//
// Example:
//   RegisterHeaderHandler handler;
//   handler.watched[0] = MakeUString(cCOMPUTERID_RESPONSE_HEADER);
//   handler.extraRequestHeaders = U8("x-velkor-devuvazi-register-hardware-type: 1\r\n");
//   Transport::GetURL(url, FileLocation(), bytes, handler, authentication, nullptr, GetStop);
//   handler.ApplyConnectedAddress();                     // on the main thread
//   handler.values[0];                                   // the computer id's text

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "net/http/header_handler.h"

namespace orv::relay {

class DEVuvaziHeaderHandler : public http::HeaderHandler {
 public:
  static constexpr size_t kWatched = 10;

  DEVuvaziHeaderHandler();

  // The base's reading, then every watched value and the date.
  void ProcessResponseHeader(const base::UStringRef<base::UTF8>& head) override;
  // The value of the header line named name (with its colon) in text, trimmed of blanks,
  // when text has one (a name only at the start of a line, any case); otherwise value keeps
  // what it held.
  static void GetHeader(const base::UStringRef<base::UTF8>& name,
                        base::CopiedUString<base::UTF8>& value,
                        const base::UStringRef<base::UTF8>& text);

  std::array<base::CopiedUString<base::UTF8>, kWatched> watched;  // names with their colon
  std::array<base::CopiedUString<base::UTF8>, kWatched> values;
  base::CopiedUString<base::UTF8> date;
};

// One site-version line of a command-poll answer: the relay says the site has changed.
struct GatherCommand {
  base::CopiedUString<base::UTF8> m_siteURL;
  std::uint32_t m_version = 0;  // the version number, or the multi-part version's checksum
  bool m_isMV = false;          // from a multi-version line
};

// The reader of a command-poll answer: the answer's body is a text of header lines. The
// watched values 0 to 2 are the register, force-refresh and resend-report lines (same
// rules as the base: a name only at the start of a line, any case; the first such line
// counts). Every "x-orv-command-siteversion" line "{url} {version}" and every
// "x-orv-command-hasiteversion" line "{url} {flag} {version}" ({flag} "1" or "0") appends
// one GatherCommand (blanks or tabs between the parts); a version of 0 or above 4294967295,
// a missing blank or a flag of another kind drops its line alone. The multi-version flag tells
// whether a line of the second kind was there.
class CommandPollHeaderHandler : public DEVuvaziHeaderHandler {
 public:
  // Borrowed; it must outlive the handler. Entries are appended, never removed.
  explicit CommandPollHeaderHandler(std::vector<GatherCommand>* gatherCommands);

  void ProcessResponseHeader(const base::UStringRef<base::UTF8>& text) override;

  base::UStringRef<base::UTF8> RegisterCommand() const { return values[0].Ref(); }
  base::UStringRef<base::UTF8> ForceRefreshCommand() const { return values[1].Ref(); }
  base::UStringRef<base::UTF8> ResendCommand() const { return values[2].Ref(); }
  bool HasMultiVersion() const { return hasMultiVersion_; }

 private:
  std::vector<GatherCommand>* gatherCommands_;
  bool hasMultiVersion_ = false;
};

class RegisterHeaderHandler : public DEVuvaziHeaderHandler {
 public:
  // The default request headers, then extraRequestHeaders unchanged.
  void ProcessRequestHeader(base::CopiedUString<base::UTF8>& request) override;
  // The socket's local address (numeric) in the address header; nothing added when it
  // cannot be read. Either way the address (or empty) is kept for ApplyConnectedAddress.
  void AddSocketAddress(base::CopiedUString<base::UTF8>& request, int socket) override;

  // Main thread, after the request: when the request reached a connected socket, makes
  // its local address (empty when it could not be read) the control manager's connected
  // address and answers true, so that the caller can hand connectedAddress on. Nothing
  // otherwise (false).
  bool ApplyConnectedAddress();

  // Complete header lines, each ended by CR LF.
  base::CopiedUString<base::UTF8> extraRequestHeaders;
  // What AddSocketAddress found; read by the caller after the request.
  bool socketSeen = false;
  base::CopiedUString<base::UTF8> connectedAddress;
};

}  // namespace orv::relay
