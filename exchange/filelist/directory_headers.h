#pragma once

// DirectoryHeaderHandler: the header handler of the gather directory request, the request
// with which the gatherer asks the relay for a site's signed file list.
//
// Request side (after the common lines of HeaderHandler), each line ended by CR LF:
//   x_velkor_directory: signed            always, with "Pragma: no-cache" and
//                                          "Cache-Control: no-cache"
//   x_velkor_client_site_version: N        unless clientSiteVersion is noSiteVersion
//   x_velkor_client_site_many_version: T   unless clientSiteManyVersion is empty
//   x_velkor_child_site_version: N         unless childSiteVersion is 0
//   x_velkor_last_server_date: T           unless lastServerDate is empty
//   x_velkor_client_valid: true            when clientValid is set
//
// Response side (after the common reading of HeaderHandler): eleven headers, each read
// from the first line that starts with its name; a field whose header is absent keeps its
// value. Text fields take the value as it is; the three sizes and the server site version
// are set to 0 and take the value's leading decimal digits (the first other byte ends the
// number), so "x-orvgather-fullsite-size:  4096" reads 4096 and a value starting with a
// letter reads 0; a number too large for its field reads 0 rather than a wrapped value. Names are
// matched without regard to case, as HTTP header names are, and only at the start of a line:
// "x-orvgather-single-fullsite-url:" never sets the full archive URL.
//
// The archive URLs and the relay's local address come back through Get...String merged
// with the request URL: the scheme and authority of the request and only the path of the
// header value, so the archives are always fetched from the host and port that served the
// directory. An empty value merges to an empty text (no archive offered).
//
// Used by one thread at a time, as every header handler.
//
// Example:
//   DirectoryHeaderHandler h(U8("ORVClient"));
//   h.clientSiteVersion = 12;
//   h.ProcessResponseHeader(U8("HTTP/1.1 200 OK\r\n"
//                              "x-orvgather-fullsite-url: http://other:1/full/12\r\n\r\n"));
//   h.GetFullsiteUrlString(URL(U8("http://relay:52311/cgi-bin/g?x")));
//   // "http://relay:52311/full/12"

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/files/url.h"
#include "net/http/header_handler.h"

namespace orv::filelist {

class DirectoryHeaderHandler : public http::HeaderHandler {
 public:
  // The client site version that means "no version held": not sent.
  static constexpr std::uint32_t noSiteVersion = 0xFFFFFFFFu;

  DirectoryHeaderHandler() = default;
  explicit DirectoryHeaderHandler(const base::UStringRef<base::UTF8>& applicationName)
      : http::HeaderHandler(applicationName) {}

  void ProcessResponseHeader(const base::UStringRef<base::UTF8>& head) override;
  void ProcessRequestHeader(base::CopiedUString<base::UTF8>& request) override;

  base::AutoUString<base::UTF8> GetFullsiteUrlString(const files::URL& requestURL) const;
  base::AutoUString<base::UTF8> GetDiffsiteUrlString(const files::URL& requestURL) const;
  base::AutoUString<base::UTF8> GetHttpLocalAddrString(const files::URL& requestURL) const;

  // The scheme and authority of requestURL with the path of value; empty for an empty value.
  static base::AutoUString<base::UTF8> MergeHostWithPath(const files::URL& requestURL,
                                                         const base::UStringRef<base::UTF8>& value);

  // Response fields.
  base::CopiedUString<base::UTF8> serverDate;
  base::CopiedUString<base::UTF8> relayLocalAddress;
  base::CopiedUString<base::UTF8> differenceArchiveURL;
  base::CopiedUString<base::UTF8> fullArchiveURL;
  base::CopiedUString<base::UTF8> directoryListURL;
  base::CopiedUString<base::UTF8> allDifferencesURL;
  base::CopiedUString<base::UTF8> singleFullArchiveURL;
  std::uint32_t serverSiteVersion = 0;
  std::uint64_t differenceArchiveSize = 0;
  std::uint64_t fullArchiveSize = 0;
  std::uint64_t singleFullArchiveSize = 0;

  // Caller fields, set before the request.
  base::CopiedUString<base::UTF8> lastServerDate;
  base::CopiedUString<base::UTF8> clientSiteManyVersion;
  std::uint32_t clientSiteVersion = noSiteVersion;
  std::uint32_t childSiteVersion = 0;
  bool clientValid = false;
};

}  // namespace orv::filelist
