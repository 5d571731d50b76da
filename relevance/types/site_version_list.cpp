/*
 * Compares, prints, reads and indexes lists of 128 version components. The comparisons and the
 * printing work on the reference that Ref() gives, while reading builds a new list from a string's
 * bytes. The functions keep no state between calls, and a missing value is reported by throwing
 * NoSuchObject.
 */
#include "relevance/types/site_version_list.h"

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;

bool operator==(const SiteVersionList& a, const SiteVersionList& b) {
  return a.Ref() == b.Ref();
}

bool operator<=(const SiteVersionList& a, const SiteVersionList& b) {
  return a.Ref() <= b.Ref();
}

// Holds because the order is total: for "1,2" and "1,10", b <= a is false, so a < b is true. The
// same negation would be wrong for Contains, which is a partial order.
bool operator<(const SiteVersionList& a, const SiteVersionList& b) {
  return !(b <= a);
}

boolean Contains(const SiteVersionList& a, const SiteVersionList& b) {
  return Dominates(a.Ref(), b.Ref());
}

inspector_string SiteVersionListToString(const SiteVersionList& list) {
  auto text = ManyVersionToText(list.Ref());
  ConstData bytes(text);
  // Digits and commas only: already in NFC.
  return inspector_string(
      MakeUString(UStringRef<UTF8>(bytes.Start(), bytes.Start() + bytes.Length())));
}

SiteVersionList StringToSiteVersionList(const inspector_string& text) {
  try {
    return SiteVersionList(TextToManyVersion(text.Bytes()));
  } catch (const DebuggableException&) {
    // Other exception types pass through unchanged.
    throw NoSuchObject();
  }
}

integer SiteVersionListComponent(const integer& i, const SiteVersionList& list) {
  if (i.Value() < 0)
    throw NoSuchObject();
  // The bound is tested on the signed 64-bit value, before the cast to size_t could shorten it.
  if (i.Value() >= static_cast<std::int64_t>(SiteVersionList::kComponents))
    return integer(0);
  return integer(static_cast<long long>(list.Component(static_cast<std::size_t>(i.Value()))));
}

}  // namespace orv::types
