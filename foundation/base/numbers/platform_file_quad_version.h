#pragma once

// The four-part version a file carries in its resources. Files on this
// platform carry none, so the answer is always null; callers treat null as
// "no version".
//
// Example:
//   NullOr<WinVersion> v = UnixPlatform::TryGetFileQuadVersion(location, false);
//   v.IsNull();   // always true here

#include "foundation/base/numbers/null_or.h"
#include "foundation/base/numbers/win_version.h"

namespace orv::files::UnixPlatform {
class FileLocation;
}  // namespace orv::files::UnixPlatform

namespace orv::base {

namespace UnixPlatform {

inline NullOr<WinVersion> TryGetFileQuadVersion(const files::UnixPlatform::FileLocation& /*file*/,
                                                bool /*flag*/) {
  return NullOr<WinVersion>();
}

}  // namespace UnixPlatform

}  // namespace orv::base
