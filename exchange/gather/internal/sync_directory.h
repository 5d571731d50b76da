#pragma once

// The pieces of the site synchronisation (Gather::SyncSite, gather_sync.cpp) that stand on
// their own: the directory URL, the age test of a new file list and the bounded directory
// transfer.
//
//   GatherDirectoryURL(gatherUrl, oldForm, randomQuery, held)
//       the gather URL, "&" or "?" (none in the old form), the random query, then
//       "&ManyVersionSha1=" ("?ManyVersionSha1=" in the old form) and the SHA-1 of the
//       dotted text of the many-version the agent's list holds (all zeros: the empty text)
//   NewListTooOld(siteVersion, siteManyVersion, listVersion, listManyVersion, oldListValid)
//       a list without a many-version is too old when its version is lower than the
//       site's; one with a many-version when the site's (trailing zero parts ignored)
//       dominates it. Without a valid list of its own (oldListValid false) a site takes a
//       list of the very version it holds, so that a lost or damaged "FileList" repairs
//       itself.
//   GetBoundedSiteDirectory(url, target, handler, authentication, limit)
//       the directory request into target (removed first), the body written to the file
//       as it arrives; a body announced longer than limit, or growing past it on the disk,
//       is stopped, removed and refused: ObjectNotComplete (1) with DirectoryRefusalText
//       as its text, so that the agent's log line names the bound. Any other result is the
//       transfer's status unchanged; a hung socket asks the agent to stop with the
//       fatal-communication reason.
//   GetBoundedSiteDirectory(url, target, handler, authentication, limit, transfer)
//       the same through the given transfer, where the form above makes Transport::GetURL's:
//       the file is looked at once more after it, since a transfer's last bytes may come
//       after its last look at the stop
//   DirectoryRefusalText(limit)
//       "file list refused: longer than the bound of 1 GiB (1073741824 bytes) for a
//       site's file list" for the agent's bound
//
// Main thread, like the gatherer.

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/base/numbers/version.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "net/http/transport_status.h"

namespace orv::http {
class AuthenticationHandler;
class GetStopFunctor;
}  // namespace orv::http
namespace orv::filelist {
class DirectoryHeaderHandler;
}  // namespace orv::filelist

namespace orv::gather {

// Only against a hostile relay: a signed list of 200,000 one-item files takes 73 MB (about
// 365 bytes an entry), so this bound is about 2.9 million entries. It matches the bound of
// a compressed list's inflated text (kFileListInflatedLimit).
inline constexpr std::uint64_t kDirectoryByteLimit = std::uint64_t{1} << 30;

std::string GatherDirectoryURL(const base::UStringRef<base::UTF8>& gatherUrl,
                               bool serverNeedsOldUrls,
                               const base::UStringRef<base::UTF8>& randomQuery,
                               base::ConstManyVersionRef heldManyVersion);
bool NewListTooOld(std::uint32_t siteVersion, base::ConstManyVersionRef siteManyVersion,
                   std::uint32_t listVersion, base::ConstManyVersionRef listManyVersion,
                   bool oldListValid);
std::string DirectoryRefusalText(std::uint64_t limit);
http::TransportStatus GetBoundedSiteDirectory(const files::URL& url,
                                              const files::FileLocation& target,
                                              filelist::DirectoryHeaderHandler& handler,
                                              http::AuthenticationHandler& authentication,
                                              std::uint64_t limit);
// A directory transfer into the file, asking the stop while it waits.
using DirectoryTransfer = std::function<http::TransportStatus(
    const files::URL&, const files::FileLocation&, filelist::DirectoryHeaderHandler&,
    http::AuthenticationHandler&, http::GetStopFunctor&)>;
http::TransportStatus GetBoundedSiteDirectory(const files::URL& url,
                                              const files::FileLocation& target,
                                              filelist::DirectoryHeaderHandler& handler,
                                              http::AuthenticationHandler& authentication,
                                              std::uint64_t limit,
                                              const DirectoryTransfer& transfer);

}  // namespace orv::gather
