#include "foundation/base_services/last_component_name.h"

#include "foundation/base/bytes/data.h"
#include "foundation/files/percent_coding.h"

namespace orv::base_services {

using namespace orv::base;
using namespace orv::files;

AutoUString<UTF8> LastComponentName(const URLInfo& url) {
  if (!url.HasPath())
    throw URLHasNoLastComponent();
  URLPathLoop loop(url.Path(), AtEnd());
  if (loop.AtEnd())
    throw URLHasNoLastComponent();
  URLEncodedData component(loop.Current().Text());
  // DecodeInto cuts short silently; a name that does not fit is refused instead.
  if (PercentDecodedLength(component.begin(), component.end()) > 256)
    throw DataOverflow();
  unsigned char area[256];
  Buffer out(area, area + sizeof area);
  component.DecodeInto(out);
  return MakeUString(UStringRef<UTF8>(area, out.Position()));
}

AutoUString<UTF8> LastComponentName(const URL& url) {
  return LastComponentName(URLInfo(url));
}

}  // namespace orv::base_services
