// Response heads as a server or anything in between may send them, read by the direct
// path's scanner: the results, the kept head and where the body starts must be the same
// whether the bytes arrive whole, in pieces chosen from the input, or one byte at a time;
// the kept head is never longer than the input, and a Location never holds a line break.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/http/direct_response_head.h"

using namespace orv::http;
using namespace orv::base;

namespace {

std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

std::string Read(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts) {
  DirectResponseHeadScanner scanner;
  DirectHeadResults r;
  std::string outcome;
  try {
    std::size_t from = 0;
    bool complete = false;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(size);
    for (std::size_t to : ends) {
      if (to <= from)
        continue;  // a read gives at least one byte
      const unsigned char* position = nullptr;
      std::size_t rest = 0;
      const bool wasComplete = scanner.Complete();
      const int done = scanner.CheckHeaders(r, data + from, to - from, position, rest);
      fuzz::Check(position + rest == data + to, "position and rest do not meet the block's end");
      if (done == 1) {
        complete = true;
        outcome = "body at " + std::to_string(position - data);
        if (wasComplete || position < data + to)
          break;
      }
      from = to;
    }
    if (!complete)
      outcome = "open";
  } catch (const std::exception& e) {
    outcome = fuzz::Outcome(e);
  }
  const std::string head = Text(scanner.Head());
  fuzz::Check(head.size() <= size, "kept head longer than the input");
  const std::string location = Text(r.location.Ref());
  fuzz::Check(location.find_first_of("\r\n") == std::string::npos, "line break in Location");
  return outcome + "|" + std::to_string(r.status) + "|" + std::to_string(r.contentLength) +
         (r.hasContentLength ? "L" : "-") + (r.chunked ? "C" : "-") +
         (r.proxyKeepAlive ? "K" : "-") + "|" + Text(r.wwwAuthenticate.Ref()) + "|" +
         Text(r.proxyAuthenticate.Ref()) + "|" + location + "|" + head;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string whole = Read(data, size, {});
  fuzz::CheckEqual(Read(data, size, fuzz::CutsFor(data, size)), whole, "read in pieces");
  fuzz::CheckEqual(Read(data, size, fuzz::EveryByte(size)), whole, "read byte by byte");
  return 0;
}
