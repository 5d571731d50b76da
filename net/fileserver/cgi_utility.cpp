/*
 * Decodes and splits URL-encoded queries, rebuilds URLs with secret values masked, and writes
 * whole HTTP responses through a ClientWriter. SanitizeURL runs a query through GetNameValuePairs,
 * tests each decoded name with IsSensitiveParameter and encodes the pair again with Encode. The
 * four text and HTML writers end in AnyTypeResponse, which builds the head from StatusText,
 * MIMEServerDate and the caller's header lines, then sends head and body in that order. The only
 * state kept between calls is a set of constant tables.
 */
#include "net/fileserver/cgi_utility.h"

#include <algorithm>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/files/percent_coding.h"
#include "foundation/files/url_encoded_data.h"

namespace orv::fileserver {

using namespace orv::base;
using namespace orv::files;

namespace CGIUtility {

// Plus signs are replaced before the percent escapes are decoded, so an escaped plus survives:
// "a+b%2Bc" becomes "a b+c". In the other order both would end as spaces.
std::string URLDecode(std::string_view text) {
  std::string plus(text);
  std::replace(plus.begin(), plus.end(), '+', ' ');
  const auto* b = reinterpret_cast<const unsigned char*>(plus.data());
  AutoUString<UTF8> decoded = URLEncodedData(b, b + plus.size()).DecodedUText();
  // The length is passed explicitly because a decoded "%00" puts a zero byte in the text, which
  // would otherwise end the string early.
  return std::string(reinterpret_cast<const char*>(decoded.begin()), decoded.SizeInUnits());
}

// Splits the raw text first and decodes each part afterwards, so an escaped separator stays data:
// "na+me=v%26w" gives the one pair "na me" and "v&w".
std::vector<NameValue> GetNameValuePairs(std::string_view query) {
  std::vector<NameValue> pairs;
  std::string name, value;
  bool inValue = false;
  for (const char c : query) {
    if (c == '&' || c == ';') {
      // Only an "=" makes a pair here, even with both sides empty: "=&x=1" yields an empty pair
      // and then x.
      if (inValue)
        pairs.emplace_back(URLDecode(name), URLDecode(value));
      name.clear();
      value.clear();
      inValue = false;
    } else if (!inValue && c == '=') {
      // Only the first "=" of a pair separates; later ones belong to the value, so "a=1=2" gives
      // "a" and "1=2".
      inValue = true;
    } else {
      (inValue ? value : name) += c;
    }
  }
  // The last pair has no separator after it and is added here. The test is on the collected text,
  // not on inValue, so "a" gives a pair with an empty value, while "=" and a trailing "&" add
  // nothing.
  if (!name.empty() || !value.empty())
    pairs.emplace_back(URLDecode(name), URLDecode(value));
  return pairs;
}

// Expects a decoded name; an escaped spelling would not match. The fixed names must match whole
// and in case.
bool IsSensitiveParameter(std::string_view name) {
  if (name.find("Password") != std::string_view::npos)
    return true;
  for (const char* secret : {"SavedReportCode", "domainpass", "emailServerClientID",
                             "emailServerClientSecret", "emailServerTenantID"})
    if (name == secret)
      return true;
  return false;
}

namespace {

// The query's bytes less the ones that would split or re-read a pair; a space becomes "+".
const ByteSet& QueryValueBytes() {
  // Built once, on first use; C++ makes the initialisation of a local static safe between threads.
  static const ByteSet set = [] {
    ByteSet s = URLEncoder::Query();
    // A bare "%" would be read back as an escape and a bare "+" as a space, so both must be
    // escaped like the separators.
    for (const unsigned char c : {'?', '&', '=', ';', '+', '%'})
      s.Remove(c);
    // Lets a space pass PercentEncode unchanged, so that Encode can still find it and write "+".
    s.Add(' ');
    return s;
  }();
  return set;
}

std::string Encode(const std::string& text) {
  std::string out =
      PercentEncode(ConstData(text.data(), text.data() + text.size()), QueryValueBytes());
  // Literal plus signs are already "%2b" at this point, so each "+" written here stands for a
  // space.
  std::replace(out.begin(), out.end(), ' ', '+');
  return out;
}

}  // namespace

std::string SanitizeURL(std::string_view url) {
  // A "?" inside the fragment starts no query.
  const std::size_t q = url.substr(0, url.find('#')).find('?');
  if (q == std::string_view::npos)
    return std::string(url);
  const std::size_t hash = url.find('#', q);
  // Takes what lies between "?" and "#", without either. In "/p?x=1#f" q is 2 and hash is 6, so
  // three characters are taken: "x=1".
  const std::string_view query =
      url.substr(q + 1, hash == std::string_view::npos ? std::string_view::npos : hash - q - 1);
  std::string rebuilt;
  for (const auto& [name, value] : GetNameValuePairs(query)) {
    // An empty string reliably means no pair has been written yet, since each pair adds at least
    // its "=".
    if (!rebuilt.empty())
      rebuilt += '&';
    // The name was decoded by the split, so "Pass%77ord" is recognised too. The mask has a fixed
    // length and also replaces an empty value, so it shows neither the length nor whether one was
    // given.
    rebuilt += Encode(name) + "=" + Encode(IsSensitiveParameter(name) ? "XXXXX" : value);
  }
  std::string out(url.substr(0, q));
  if (!rebuilt.empty())
    out += "?" + rebuilt;
  if (hash != std::string_view::npos)
    out += url.substr(hash);
  return out;
}

// The views returned point at string literals and stay valid for the whole run. Code 500 has no
// case of its own and gets its text from the default.
std::string_view ReasonText(std::uint32_t code) {
  switch (code) {
    case 200:
      return "OK";
    case 302:
      return "Object Moved";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 503:
      return "Service Unavailable";
    default:
      return "Internal Error";
  }
}

std::string StatusText(std::uint32_t code) {
  return std::to_string(code) + " " + std::string(ReasonText(code));
}

std::string MIMEServerDate(std::time_t now, bool isHttp) {
  std::tm t{};
  // The conversion fails when the year does not fit the tm field; AnyTypeResponse takes the empty
  // string as a sign to leave the Date line out.
  if (!gmtime_r(&now, &t))
    return "";
  // English names from fixed tables keep the date independent of the process locale, which
  // strftime would follow.
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  // The temporary string behind c_str() lives until the end of this full expression, so it
  // outlasts the call. The year is widened before 1900 is added, which keeps the sum from
  // overflowing an int.
  std::snprintf(text, sizeof text, "%s%02d %s %lld %02d:%02d:%02d %s",
                isHttp ? (std::string(days[t.tm_wday]) + ", ").c_str() : "", t.tm_mday,
                months[t.tm_mon], static_cast<long long>(t.tm_year) + 1900, t.tm_hour, t.tm_min,
                t.tm_sec, isHttp ? "GMT" : "+0000");
  return text;
}

namespace {

// Looks only at line beginnings and is case-sensitive: "X-Date:" and "date:" do not count.
bool HasDateLine(std::string_view headers) {
  for (std::size_t at = 0; at < headers.size();) {
    if (headers.substr(at).starts_with("Date:"))
      return true;
    const std::size_t next = headers.find('\n', at);
    if (next == std::string_view::npos)
      break;
    at = next + 1;
  }
  return false;
}

}  // namespace

// The contentTypeHeader and headers arguments are pasted in as they are, so each must consist of
// whole lines ending in CRLF; an unfinished line would run into the next header.
bool AnyTypeResponse(ClientWriter& writer, std::string_view body, std::string_view headers,
                     std::uint32_t code, bool omitStatusLine, std::string_view contentTypeHeader,
                     bool reportFailureStatus) {
  std::string head;
  if (!omitStatusLine) {
    head += "HTTP/1.1 " + StatusText(code) + "\r\n";
    if (!HasDateLine(headers)) {
      const std::string date = MIMEServerDate(std::time(nullptr), true);
      if (!date.empty())
        head += "Date: " + date + "\r\n";
    }
  }
  head += "MIME-Version: 1.0\r\n";
  head += contentTypeHeader;
  head += headers;
  head +=
      "Cache-Control: no-cache\r\nCache-Control: private\r\nExpires: 0\r\n"
      "Pragma: no-cache\r\nStrict-Transport-Security: max-age=31536000; includeSubDomains\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // The failure flag wins over the code: a 200 with the flag set carries 0. Without the flag,
  // codes other than 200 get no such line.
  if (reportFailureStatus)
    head += "x-velkor-devuvazi-status: 0\r\n";
  else if (code == 200)
    head += "x-velkor-devuvazi-status: 1\r\n";
  // The empty line ends the head; what follows it is body.
  head += "\r\n";
  if (!writer.WriteClient(head)) {
    writer.ReportOutcome(0, "Unable to WriteClient header");
    return false;
  }
  // By now the head, with its status, has been accepted by the writer, so a failure here can only
  // be told to the writer and the caller, not to the client.
  if (!body.empty() && !writer.WriteClient(body)) {
    writer.ReportOutcome(0, "Unable to WriteClient body");
    return false;
  }
  writer.ReportOutcome(static_cast<int>(code), body);
  return true;
}

bool TextResponseWithHeaders(ClientWriter& writer, std::string_view body, std::string_view headers,
                             std::uint32_t code, bool omitStatusLine, bool reportFailureStatus) {
  return AnyTypeResponse(writer, body, headers, code, omitStatusLine,
                         "Content-Type: text/plain; charset=utf-8\r\n", reportFailureStatus);
}

bool HTMLResponseWithHeaders(ClientWriter& writer, std::string_view body, std::string_view headers,
                             std::uint32_t code, bool omitStatusLine) {
  return AnyTypeResponse(writer, body, headers, code, omitStatusLine,
                         "Content-Type: text/html; charset=utf-8\r\n", false);
}

bool TextResponse(ClientWriter& writer, std::string_view body, std::uint32_t code,
                  bool omitStatusLine, bool reportFailureStatus) {
  // With no caller headers there is no Date line to find, so one is generated whenever the status
  // line is written.
  return TextResponseWithHeaders(writer, body, "", code, omitStatusLine, reportFailureStatus);
}

bool HTMLResponse(ClientWriter& writer, std::string_view body, std::uint32_t code,
                  bool omitStatusLine) {
  return HTMLResponseWithHeaders(writer, body, "", code, omitStatusLine);
}

}  // namespace CGIUtility

}  // namespace orv::fileserver
