// Response heads of the gather directory request (exchange/filelist/directory_headers.h), as a
// relay sends them.
//
// Checks, for the input as a response head:
// - reading it never fails;
// - every archive URL merged with the request URL keeps the request's scheme and authority,
//   whatever host, port or scheme the header names;
// - reading the same head twice gives the same fields.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/files/url.h"
#include "fuzz/fuzz_support.h"
#include "exchange/filelist/directory_headers.h"

using namespace orv::filelist;
using namespace orv::base;
using namespace orv::files;

namespace {

std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

std::string Fields(const DirectoryHeaderHandler& h, const URL& request) {
  return Str(h.serverDate.Ref()) + "|" + std::to_string(h.serverSiteVersion) + "|" +
         std::to_string(h.fullArchiveSize) + "|" + std::to_string(h.differenceArchiveSize) + "|" +
         std::to_string(h.singleFullArchiveSize) + "|" +
         Str(h.GetFullsiteUrlString(request).Ref()) + "|" +
         Str(h.GetDiffsiteUrlString(request).Ref()) + "|" +
         Str(h.GetHttpLocalAddrString(request).Ref());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const UStringRef<UTF8> head(data, data + size);
  const URL request(U8("http://relay.example.test:52311/cgi-bin/gather?url=http://site/x"));
  DirectoryHeaderHandler first;
  first.ProcessResponseHeader(head);
  DirectoryHeaderHandler second;
  second.ProcessResponseHeader(head);
  fuzz::CheckEqual(Fields(first, request), Fields(second, request), "a head read twice differs");
  const std::string authority = "http://relay.example.test:52311";
  for (const AutoUString<UTF8>& merged :
       {first.GetFullsiteUrlString(request), first.GetDiffsiteUrlString(request),
        first.GetHttpLocalAddrString(request)}) {
    const std::string m = Str(merged.Ref());
    // A value without a path merges to the authority alone.
    fuzz::Check(
        m.empty() || m == authority || m.compare(0, authority.size() + 1, authority + "/") == 0,
        "a merged URL left the relay that served the directory", m);
  }
  return 0;
}
