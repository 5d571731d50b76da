// Whole responses (head and body) as a server or anything in between may send them, read by
// the direct path's response reader and handed to a handler: what the handler is told, the
// body it receives and how the response ends (complete, or which failure when the peer
// closes after the last byte) must be the same whether the bytes arrive whole, in pieces
// chosen from the input, or one byte at a time; the body is never longer than the input,
// and a handler that is told of a body is told of its head first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/bytes/message_receiver.h"
#include "fuzz/fuzz_support.h"
#include "net/http/direct_response_reader.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace {

class Recorder : public HttpHandlerBase {
 public:
  URL GetURL() const override { return URL(); }
  void ProcessRequestHeader(MessageReceiver&) override {}
  void ProcessResponseHeader(const UStringRef<UTF8>& head) override {
    events += "head" + std::to_string(head.SizeInUnits()) + " ";
  }
  void SetHttpStatus(unsigned status) override {
    events += "status" + std::to_string(status) + " ";
  }
  void SetContentLength(unsigned long long length) override {
    events += "length" + std::to_string(length) + " ";
  }
  void SetHeadersProcessed() override { events += "processed "; }
  void ReceiveStart() override {
    fuzz::Check(events.find("processed") != std::string::npos, "body before its head");
    events += "start ";
  }
  void Receive(ConstData bytes) override {
    body.append(reinterpret_cast<const char*>(bytes.begin()), bytes.Length());
  }
  void ReceiveEnd() override { events += "end"; }
  void ProgressSetMessage(const UStringRef<UTF8>&) override {}
  void GetStop() override {}

  std::string events, body;
};

std::string Read(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts,
                 bool tunnel) {
  Recorder handler;
  DirectResponseReader reader(handler, tunnel);
  std::string outcome;
  try {
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(size);
    for (std::size_t to : ends) {
      if (to <= from || reader.Complete())
        continue;
      reader.Block(data + from, to - from);
      from = to;
    }
    if (!reader.Complete())
      reader.PeerClosed(false);
    reader.Finish();
    outcome = "complete";
  } catch (const std::exception& e) {
    outcome = fuzz::Outcome(e);
  }
  fuzz::Check(handler.body.size() <= size, "body longer than the input");
  return outcome + "|" + handler.events + "|" + handler.body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (bool tunnel : {false, true}) {
    const std::string whole = Read(data, size, {}, tunnel);
    fuzz::CheckEqual(Read(data, size, fuzz::CutsFor(data, size), tunnel), whole, "read in pieces");
    fuzz::CheckEqual(Read(data, size, fuzz::EveryByte(size), tunnel), whole, "read byte by byte");
  }
  return 0;
}
