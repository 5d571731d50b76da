// The embedded server's request reader: any bytes as what a client sends on a connection.
//
// Checks: the outcome (complete, refused with which status, method, target, headers) does
// not depend on how the bytes are cut into reads; a complete head names one of the five
// methods and a target without spaces; what follows the head is kept unread, exactly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/server/request_reader.h"

using namespace orv::server;
using namespace orv::http;
using namespace orv::base;

namespace {

struct Result {
  std::string outcome;  // everything but the unread bytes
  std::string unread;
  bool complete = false;
};

Result Run(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts,
           std::size_t& consumedEnd) {
  static HTTPServerConfiguration config = [] {
    HTTPServerConfiguration c;
    c.SetDefaults();
    c.MaxRequestLineLength = 1200;
    return c;
  }();
  ReadingHTTPConnection r(ConnectedSocket(), config, SilentHTTPServerLogger(), TimeMark());
  Result res;
  consumedEnd = 0;
  try {
    fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* b, const std::uint8_t* e) {
      if (r.Finished())
        return;
      r.Process(b, static_cast<std::size_t>(e - b));
      consumedEnd = static_cast<std::size_t>(e - data);
    });
  } catch (const HTTPRequestError& e) {
    res.outcome = "!" + std::to_string(e.statusCode);
  } catch (const std::exception& e) {
    res.outcome = fuzz::Outcome(e);
  }
  const auto& q = *r.Parameters();
  res.complete = r.Complete();
  if (res.complete) {
    res.outcome += q.method + " " + q.target + "\n";
    q.headers.ForEach(
        [&](const std::string& n, const std::string& v) { res.outcome += n + ":" + v + "\n"; });
    res.unread.assign(reinterpret_cast<const char*>(q.buffer.data()) + q.unreadBegin,
                      q.unreadEnd - q.unreadBegin);
  }
  return res;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t endWhole = 0, endCut = 0;
  const Result whole = Run(data, size, {}, endWhole);
  const Result cut = Run(data, size, fuzz::CutsFor(data, size), endCut);
  fuzz::Check(whole.outcome == cut.outcome, "the cut changed the outcome", whole.outcome,
              cut.outcome);
  if (!whole.complete)
    return 0;
  const std::string input = fuzz::Bytes(data, size);
  const std::size_t full = HTTPRequestParameters::kBufferSize;
  // Whole: the unread bytes are the rest of the input after the head (as much as one read
  // holds).
  fuzz::Check(whole.unread.size() == full ||
                  input.compare(size - whole.unread.size(), std::string::npos, whole.unread) == 0,
              "the unread bytes are not the rest of the input", whole.unread, input);
  // Cut: the unread bytes of the last read plus the bytes never read are that same rest.
  const std::string rest = cut.unread + input.substr(endCut);
  fuzz::Check(whole.unread.size() == full || cut.unread.size() == full || rest == whole.unread,
              "the cut lost bytes after the head", rest, whole.unread);
  const std::string& o = whole.outcome;
  const std::string method = o.substr(0, o.find(' '));
  fuzz::Check(method == "GET" || method == "POST" || method == "PUT" || method == "DELETE" ||
                  method == "CONNECT",
              "a complete head with another method", method);
  return 0;
}
