#pragma once
// Text functions around the file server's requests: form decoding, query splitting, and the
// masking of secret-bearing query values before a URL reaches a log.
//
//   URLDecode(text)               "+" becomes a space, then "%" and two hex digits the byte
//                                 they name; a malformed escape stays as it stood; the bytes
//                                 are not checked as UTF-8
//   GetNameValuePairs(query)      the decoded pairs of a query (without "?"), split at "&"
//                                 and ";": a name without "=" before a separator gives no
//                                 pair, one at the very end a pair with an empty value;
//                                 repeats are kept in order
//   IsSensitiveParameter(name)    the name contains "Password" (case-sensitive) or is one of
//                                 the fixed secret names
//   SanitizeURL(url)              the URL with its query rebuilt from those pairs, each
//                                 sensitive value written as "XXXXX"; a URL without "?" is
//                                 returned as it is, an empty rebuilt query loses its "?"
//   ReasonText(code), StatusText(code)  "Not Found", "404 Not Found"; "Internal Error" for
//                                 codes outside the short table
//   MIMEServerDate(now, isHttp)   "Sun, 06 Nov 1994 08:49:37 GMT", or without the weekday
//                                 and with "+0000"
//   AnyTypeResponse(writer, body, headers, code, omitStatusLine, contentTypeHeader,
//                   reportFailureStatus)
//                                 a whole response through a ClientWriter: the head in one
//                                 write (status and Date lines unless omitted; no Date line
//                                 when the caller's headers hold one), the body in a second
//                                 when non-empty, then ReportOutcome; false after a failed
//                                 write, which is reported with status 0
//   TextResponse[WithHeaders], HTMLResponse[WithHeaders]   the same with the plain-text or
//                                 HTML content type (HTML never reports a failure status)
//
// Stateless; any thread.
//
// Example:
//   SanitizeURL("/p?user=bob&Password=x#top");   // "/p?user=bob&Password=XXXXX#top"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::fileserver {

namespace CGIUtility {

using NameValue = std::pair<std::string, std::string>;

std::string URLDecode(std::string_view text);
std::vector<NameValue> GetNameValuePairs(std::string_view query);
bool IsSensitiveParameter(std::string_view name);
std::string SanitizeURL(std::string_view url);

std::string_view ReasonText(std::uint32_t code);
std::string StatusText(std::uint32_t code);
std::string MIMEServerDate(std::time_t now, bool isHttp);

// The caller's connection; a writer borrows it for one call.
class ClientWriter {
 public:
  virtual ~ClientWriter() = default;
  virtual bool WriteClient(std::string_view bytes) = 0;  // false when the write failed
  virtual void ReportOutcome(int status, std::string_view text) = 0;
};

bool AnyTypeResponse(ClientWriter& writer, std::string_view body, std::string_view headers,
                     std::uint32_t code, bool omitStatusLine, std::string_view contentTypeHeader,
                     bool reportFailureStatus);
bool TextResponseWithHeaders(ClientWriter& writer, std::string_view body, std::string_view headers,
                             std::uint32_t code, bool omitStatusLine, bool reportFailureStatus);
bool HTMLResponseWithHeaders(ClientWriter& writer, std::string_view body, std::string_view headers,
                             std::uint32_t code, bool omitStatusLine);
bool TextResponse(ClientWriter& writer, std::string_view body, std::uint32_t code,
                  bool omitStatusLine, bool reportFailureStatus);
bool HTMLResponse(ClientWriter& writer, std::string_view body, std::uint32_t code,
                  bool omitStatusLine);

}  // namespace CGIUtility

}  // namespace orv::fileserver
