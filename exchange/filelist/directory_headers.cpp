/*
 * Adds the site directory fields to an HTTP request and reads the matching fields out of the
 * response. The request lines come from the handler's public fields, with unset ones left out, so
 * these must be filled in before the transfer. The response fields are stored as received; the URL
 * getters later combine them with the URL of the request, so they give a useful result only after
 * a response has been processed.
 */
#include "exchange/filelist/directory_headers.h"

#include <charconv>
#include <limits>
#include <optional>

#include "foundation/files/url_builder.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::filelist {

namespace {

template <typename N>
void AppendNumber(CopiedUString<UTF8>& out, N value) {
  // 24 characters hold any 64-bit integer, which needs at most 20 including a sign. to_chars
  // writes no terminating zero, so the end pointer gives the length.
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto* p = reinterpret_cast<const unsigned char*>(digits);
  out += UStringRef<UTF8>(p, reinterpret_cast<const unsigned char*>(end));
}

void AppendLine(CopiedUString<UTF8>& out, const UStringRef<UTF8>& name,
                const UStringRef<UTF8>& value) {
  out += name;
  out += value;
  out += U8("\r\n");
}

void ReadText(const UStringRef<UTF8>& head, const UStringRef<UTF8>& name,
              CopiedUString<UTF8>& field) {
  // A missing header leaves the field as it was, so a handler used again keeps the value from an
  // earlier response.
  if (std::optional<UStringRef<UTF8>> v = FindResponseHeader(head, name))
    field = *v;
}

// Leading decimal digits. A number too large for the field reads 0 (nothing known), never
// a wrapped value that a later bound would trust.
template <typename N>
void ReadNumber(const UStringRef<UTF8>& head, const UStringRef<UTF8>& name, N& field) {
  std::optional<UStringRef<UTF8>> v = FindResponseHeader(head, name);
  // Missing and unreadable differ: without the header the field keeps its value, while a value
  // that does not start with a digit sets it to 0. "13abc" reads as 13.
  if (!v)
    return;
  N value = 0;
  for (unsigned char c : *v) {
    if (c < '0' || c > '9')
      break;
    const N digit = static_cast<N>(c - '0');
    // Tests before multiplying, so value * 10 + digit cannot overflow. For a 32-bit field holding
    // 429496729, the digit 5 passes and gives 4294967295; for 6 the bound is 429496728, so the
    // result becomes 0.
    if (value > (std::numeric_limits<N>::max() - digit) / 10) {
      value = 0;
      break;
    }
    value = static_cast<N>(value * 10 + digit);
  }
  field = value;
}

}  // namespace

void DirectoryHeaderHandler::ProcessRequestHeader(CopiedUString<UTF8>& request) {
  // The base class writes its lines first; everything below is appended to the same text, so each
  // line has to end in CRLF.
  HeaderHandler::ProcessRequestHeader(request);
  request += U8("x_velkor_directory: signed\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n");
  // Here noSiteVersion marks an unset version, whereas the child version below uses 0.
  if (clientSiteVersion != noSiteVersion) {
    request += U8("x_velkor_client_site_version: ");
    AppendNumber(request, clientSiteVersion);
    request += U8("\r\n");
  }
  if (clientSiteManyVersion.SizeInUnits() != 0) {
    AppendLine(request, U8("x_velkor_client_site_many_version: "), clientSiteManyVersion.Ref());
  }
  if (childSiteVersion != 0) {
    request += U8("x_velkor_child_site_version: ");
    AppendNumber(request, childSiteVersion);
    request += U8("\r\n");
  }
  if (lastServerDate.SizeInUnits() != 0) {
    AppendLine(request, U8("x_velkor_last_server_date: "), lastServerDate.Ref());
  }
  if (clientValid)
    request += U8("x_velkor_client_valid: true\r\n");
}

void DirectoryHeaderHandler::ProcessResponseHeader(const UStringRef<UTF8>& head) {
  HeaderHandler::ProcessResponseHeader(head);
  ReadText(head, U8("x-velkor-directory-server-date:"), serverDate);
  ReadNumber(head, U8("x-velkor-directory-server-site-version:"), serverSiteVersion);
  ReadText(head, U8("x-orv-http-local-addr:"), relayLocalAddress);
  ReadText(head, U8("x-orvgather-diffsite-url:"), differenceArchiveURL);
  ReadNumber(head, U8("x-orvgather-diffsite-size:"), differenceArchiveSize);
  ReadText(head, U8("x-orvgather-fullsite-url:"), fullArchiveURL);
  ReadNumber(head, U8("x-orvgather-fullsite-size:"), fullArchiveSize);
  ReadText(head, U8("x-orvgather-mdirlist-url:"), directoryListURL);
  ReadText(head, U8("x-orvgather-alldiffs-url:"), allDifferencesURL);
  ReadText(head, U8("x-orvgather-single-fullsite-url:"), singleFullArchiveURL);
  ReadNumber(head, U8("x-orvgather-single-fullsite-size:"), singleFullArchiveSize);
}

// Takes the scheme and authority from the request and only the path from the value, so a value
// naming another host still leads back to the host that was asked. A value with host elsewhere:9
// and path /full/13 gives the request's own scheme and authority followed by /full/13.
AutoUString<UTF8> DirectoryHeaderHandler::MergeHostWithPath(const URL& requestURL,
                                                            const UStringRef<UTF8>& value) {
  // An empty value gives an empty string, so a caller can tell a missing field from a URL; without
  // this test the result would be the bare host.
  if (value.SizeInUnits() == 0)
    return AutoUString<UTF8>();
  URLInfo request(requestURL);
  URLInfo given(value);
  URLBuilder b;
  if (request.HasScheme())
    b.Scheme(request.Scheme());
  if (request.HasAuthority())
    b.Authority(request.Authority());
  if (given.HasPath())
    b.Path(given.Path().Text());
  return MakeUString(b.Finish().Text());
}

AutoUString<UTF8> DirectoryHeaderHandler::GetFullsiteUrlString(const URL& requestURL) const {
  return MergeHostWithPath(requestURL, fullArchiveURL.Ref());
}

AutoUString<UTF8> DirectoryHeaderHandler::GetDiffsiteUrlString(const URL& requestURL) const {
  return MergeHostWithPath(requestURL, differenceArchiveURL.Ref());
}

AutoUString<UTF8> DirectoryHeaderHandler::GetHttpLocalAddrString(const URL& requestURL) const {
  return MergeHostWithPath(requestURL, relayLocalAddress.Ref());
}

}  // namespace orv::filelist
