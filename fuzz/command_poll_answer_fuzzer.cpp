// The body of a command-poll answer as the relay sends it, read by the command-poll reader
// (exchange/relay/relay_header_handler.h).
//
// Checks, for the input as an answer body:
// - reading it never fails;
// - every site command has a site URL, a version from 1 to 4294967295 and the URL comes
//   from one line of the input (no line break inside);
// - a multi-version command implies the reader's multi-version flag;
// - reading the same body twice gives the same commands.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "exchange/relay/relay_header_handler.h"

using namespace orv::relay;
using namespace orv::base;

namespace {

std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

std::string Fields(const CommandPollHeaderHandler& h, const std::vector<GatherCommand>& list) {
  std::string text = Str(h.RegisterCommand()) + "|" + Str(h.ForceRefreshCommand()) + "|" +
                     Str(h.ResendCommand()) + "|" + (h.HasMultiVersion() ? "mv" : "-");
  for (const GatherCommand& c : list)
    text +=
        "|" + Str(c.m_siteURL.Ref()) + " " + std::to_string(c.m_version) + (c.m_isMV ? " mv" : "");
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const UStringRef<UTF8> body(data, data + size);
  std::vector<GatherCommand> first;
  CommandPollHeaderHandler one(&first);
  one.ProcessResponseHeader(body);
  std::vector<GatherCommand> second;
  CommandPollHeaderHandler two(&second);
  two.ProcessResponseHeader(body);
  fuzz::CheckEqual(Fields(one, first), Fields(two, second), "a body read twice differs");
  for (const GatherCommand& c : first) {
    const std::string url = Str(c.m_siteURL.Ref());
    fuzz::Check(!url.empty(), "a site command without a site URL");
    fuzz::Check(c.m_version != 0, "a site command with version 0", url);
    fuzz::Check(url.find_first_of(std::string("\r\n\0", 3)) == std::string::npos,
                "a site URL across lines", url);
    fuzz::Check(!c.m_isMV || one.HasMultiVersion(), "a multi-version command without the flag",
                url);
  }
  return 0;
}
