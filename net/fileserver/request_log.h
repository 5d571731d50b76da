#pragma once
// The file server's request log: one line per request taken up, in one file per local day
// ("YYYYMMDD.log") directly in the configured folder (RequestLogFolder); nothing when no
// folder is configured or the folder does not exist (it is never created).
//
// Line: "2024-03-05 14:07:09 +0100 -- 192.0.2.7 GET /path?user=bob&Password=XXXXX\n": the
// local time and its offset, the peer's address, the method as received and the target
// with its secret query values masked (CGIUtility::SanitizeURL).
//
// Clean-up: the first line of the process, and then the first line more than a day after
// the previous pass began, removes the day files (regular files named eight digits of a real
// date and ".log" in any case) dated more than RequestLogDays before today or after today;
// with 0 days nothing is removed. The pass time advances even when the pass fails.
//
// A failure to open or write the day file raises the file error; the server logs it and
// still answers the request.
//
// Serving thread only (the pass time is not locked); the log assumes it is its files' only
// writer.
//
// Example:
//   LogHTTPConnection(config, "GET", "/a?b=1", peerAddress);

#include <ctime>
#include <string>

#include "net/http/ip_address.h"
#include "net/server/server_configuration.h"

namespace orv::fileserver {

void LogHTTPConnection(const server::HTTPServerConfiguration& configuration,
                       const std::string& method, const std::string& url,
                       const http::IPAddressUnified& peer);
// now: the time of the call (seconds since 1970), a seam for the tests.
void LogHTTPConnectionAt(const server::HTTPServerConfiguration& configuration,
                         const std::string& method, const std::string& url,
                         const http::IPAddressUnified& peer, std::time_t now);
void DeleteOldLogFilesIfNeccessary(const server::HTTPServerConfiguration& configuration,
                                   const std::string& folder, std::time_t now);
// Makes the next line run a clean-up pass (for tests).
void ResetRequestLogCleanup();
// "2024-03-05 14:07:09 +0100" of a local time.
std::string RequestLogTimeStamp(const std::tm& local);

}  // namespace orv::fileserver
