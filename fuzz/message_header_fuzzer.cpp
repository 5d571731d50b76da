// Message headers as the index reads them for a message's title and header size: the input
// is one message (header lines, continuation lines, a body) read by the message parser into
// the header collector of the message cache (content/evaluation/message_cache.h). Checks:
// - nothing fails at these sizes (offsets fit in 32 bits);
// - the title and the offsets are the same whether the message arrives whole, in pieces
//   chosen from the input, or one byte at a time;
// - the title keeps its bound (256 bytes), and the body starts within the input.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "content/evaluation/message_cache.h"
#include "fuzz/fuzz_support.h"

using namespace orv::evaluation;
using namespace orv::base;

namespace {

struct Run {
  std::string outcome;
  std::string title;
  bool hasTitle = false;
  std::uint32_t body = 0;
  bool read = false;
};

Run Read(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts) {
  Run run;
  Message message;
  try {
    MessageFieldReceiver fields(message);
    MessageMaker parser(fields);
    LineMaker lines(parser);
    lines.Start(0);
    fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* b, const std::uint8_t* e) {
      if (message.Reading())
        lines.Receive(ConstData(b, e));
    });
    lines.ReceiveEnd();
    run.outcome = "ok";
  } catch (const std::exception& e) {
    run.outcome = fuzz::Outcome(e);
  }
  run.read = !message.Reading();
  run.hasTitle = message.Title() != nullptr;
  if (run.hasTitle)
    run.title = message.Title();
  run.body = message.BodyOffset();
  return run;
}

std::string Dump(const Run& r) {
  return r.outcome + "|" + std::to_string(r.hasTitle) + "|" + r.title + "|" +
         std::to_string(r.body) + "|" + std::to_string(r.read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Run whole = Read(data, size, {});
  fuzz::CheckEqual(whole.outcome, "ok", "message header: the read failed");
  fuzz::Check(whole.title.size() <= MessageFieldReceiver::kSubjectSize,
              "message header: the title is longer than its room", whole.title);
  fuzz::Check(whole.body <= size, "message header: the body starts past the input",
              std::to_string(whole.body), std::to_string(size));

  Run pieces = Read(data, size, fuzz::CutsFor(data, size));
  fuzz::CheckEqual(Dump(whole), Dump(pieces), "message header: pieces read otherwise");
  if (size <= 2048) {
    Run bytes = Read(data, size, fuzz::EveryByte(size));
    fuzz::CheckEqual(Dump(whole), Dump(bytes), "message header: single bytes read otherwise");
  }
  return 0;
}
