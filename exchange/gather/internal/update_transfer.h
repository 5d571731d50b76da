#pragma once

// The transfers of the site update: one GET of a URL into a file of the gather folder,
// with the agent's throttling settings, a stop test and a bound.
//
// Bound: an answer whose Content-Length is larger than the caller's limit is stopped as
// soon as its head is read, and a body that grows past the limit is stopped while it
// arrives; either gives ContentLengthError (18) with the target's path, and the partial
// file is removed. kNoTransferLimit means none; an empty file's limit is 0.
//
// A hung socket (27) asks the agent to stop with the fatal-communication reason, as every
// transfer of the gatherer does. Main thread.

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "net/http/transport_status.h"

namespace orv::http {
class AuthenticationHandler;
}  // namespace orv::http

namespace orv::gather {

inline constexpr std::uint64_t kNoTransferLimit = UINT64_MAX;

http::TransportStatus FetchToGatherFile(const files::URL& url, const files::FileLocation& target,
                                        std::uint64_t limit, std::uint64_t& bytes,
                                        const base::UStringRef<base::UTF8>& applicationName,
                                        http::AuthenticationHandler& authentication);

// Whether a URL's scheme is "https" (any case): the download log names the scheme used.
bool IsSecureURL(const files::URL& url);
// The text after the last "/" of a URL (all of it without one).
base::UStringRef<base::UTF8> NameComponentOfURL(const base::UStringRef<base::UTF8>& url);
// The relay's local address followed by a name.
files::URL OnLocalAddress(const base::UStringRef<base::UTF8>& localAddress,
                          const base::UStringRef<base::UTF8>& name);

}  // namespace orv::gather
