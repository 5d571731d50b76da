#include "foundation/files/stored_vocabulary.h"

#include <algorithm>

namespace orv::files {

using namespace orv::base;

namespace {

bool SameBytes(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  return a.SizeInUnits() == b.SizeInUnits() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

bool IsKnownSiteDataVersion(const UStringRef<UTF8>& text) {
  const UStringRef<UTF8>* versions[] = {
      &FILESTR_SITE_VERSION,       &FILESTR_SITE_VERSION_1_1_7, &FILESTR_SITE_VERSION_1_1_6,
      &FILESTR_SITE_VERSION_1_1_5, &FILESTR_SITE_VERSION_1_1_4, &FILESTR_SITE_VERSION_1_1_3,
      &FILESTR_SITE_VERSION_1_1_2, &FILESTR_SITE_VERSION_1_1_1, &FILESTR_SITE_VERSION_1_1_0,
      &FILESTR_SITE_VERSION_1_0_9, &FILESTR_SITE_VERSION_1_0_8, &FILESTR_SITE_VERSION_1_0_7,
      &FILESTR_SITE_VERSION_1_0_6, &FILESTR_SITE_VERSION_1_0_5,
  };
  return std::any_of(std::begin(versions), std::end(versions),
                     [&](const UStringRef<UTF8>* v) { return SameBytes(*v, text); });
}

}  // namespace orv::files
