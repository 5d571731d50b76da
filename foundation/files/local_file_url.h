#pragma once

// URLs of the scheme "file" that name files on this machine.
//
//   IsLocalFile(info)       whether a parsed URL names a local file: the scheme is "file"
//                           (any letter case), it has an authority ("//"), and its host is
//                           empty or "localhost". A file URL naming another host is not
//                           local, so content cannot make the agent copy a file by it.
//   MakeFileURL(location)   file:///... with every path segment encoded with PChar (a
//                           space is %20, "#" %23, "?" %3f; ":" "@" ";" "=" "&" "%" stay);
//                           doubled slashes collapse and a trailing "/" is lost.
//   MakeDirectoryURL        the same URL (no "/" is added).
//   ResolveFileURL(info)    the location the URL's path names: each component decoded, then
//                           dot segments removed, so the result never climbs above "/". An
//                           escape that decodes to "/" or NUL is kept as it stands, so it can
//                           neither add a separator nor cut the path short. Scheme, host,
//                           query and fragment are not examined (test IsLocalFile first).
//
// The round trip is not exact for names holding "%": MakeFileURL leaves "%" as it is, so a
// file named a%41 resolves back to aA.
//
// Failures: ResolveFileURL raises NoPathError for a URL without a path; MakeFileURL raises
// what FileLocation::PathRef raises for a byte location that is not UTF-8.
//
// Example:
//   UnixPlatform::MakeFileURL(UnixPlatform::FileLocation(U8("/var/opt/x y/z.txt")));
//                                                     // file:///var/opt/x%20y/z.txt
//   URL url(U8("file:///tmp/a%20b/../c"));
//   IsLocalFile(URLInfo(url));                         // true
//   UnixPlatform::ResolveFileURL(URLInfo(url));        // /tmp/c

#include "foundation/files/file_location.h"
#include "foundation/files/url.h"

namespace orv::files {

bool IsLocalFile(const URLInfo& info);

namespace UnixPlatform {

URL MakeFileURL(const FileLocation& location);
URL MakeDirectoryURL(const FileLocation& location);
FileLocation ResolveFileURL(const URLInfo& info);

}  // namespace UnixPlatform

}  // namespace orv::files
