#pragma once

// TryGetFileQuadVersion: a file's four-part version, or null when it has
// none. The request goes to the platform layer, which on this platform always
// answers null: files carry no four-part version here.
//
// Call it qualified (::TryGetFileQuadVersion): the argument's namespace brings
// the platform function of the same name into an unqualified call.
//
// Example:
//   if (::TryGetFileQuadVersion(location, false).IsNull()) { /* no version */ }

#include "foundation/base/numbers/null_or.h"
#include "foundation/base/numbers/win_version.h"
#include "foundation/base/numbers/platform_file_quad_version.h"

namespace orv::base {

inline NullOr<WinVersion> TryGetFileQuadVersion(const files::UnixPlatform::FileLocation& file,
                                                bool flag) {
  return UnixPlatform::TryGetFileQuadVersion(file, flag);
}

}  // namespace orv::base
