// The processing-instruction filter of the UI pages (ui/agent/processing_instruction_receiver.h)
// over any page bytes.
//
// Checks, for the input as a page:
// - with no evaluator registered, a page that the filter accepts comes out byte for byte;
// - with an evaluator for "relevance", the page fed whole, in the pieces of a cut plan and
//   one byte at a time gives the same output and the same ending (accepted, or the same
//   kind of refusal), and every instruction's content reaches its evaluator byte by byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "ui/agent/processing_instruction_receiver.h"

using namespace orv::agent_ui;
using namespace orv::base;

namespace {

using namespace fuzz;

class Collector : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override {}
  void Receive(ConstData d) override { text.append(d.begin(), d.end()); }
  void ReceiveEnd() override { text += "[end]"; }
  std::string text;
};

class Bracketing : public DataReceiver {
 public:
  using DataReceiver::Receive;
  explicit Bracketing(DataReceiver& out) : out_(out) {}
  void Start() override { out_.Receive(ConstData("{")); }
  void Receive(ConstData d) override {
    Check(d.Length() == 1, "content not byte by byte");
    out_.Receive(d);
  }
  void ReceiveEnd() override { out_.Receive(ConstData("}")); }

 private:
  DataReceiver& out_;
};

std::string Run(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts,
                bool withEvaluator) {
  Collector out;
  Bracketing evaluator(out);
  ProcessingInstructionReceiver filter;
  if (withEvaluator)
    filter.RegisterEvaluator(ConstData("relevance"), evaluator);
  try {
    filter(out).Start();
    ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
      filter.Receive(ConstData(from, to));
    });
    filter.ReceiveEnd();
  } catch (const std::exception& e) {
    return Kind(e);
  }
  return out.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzz;
  const std::string plain = Run(data, size, {}, false);
  if (plain.size() >= 5 && plain.compare(plain.size() - 5, 5, "[end]") == 0)
    CheckEqual(plain, Bytes(data, size) + "[end]", "unregistered instructions pass through");
  const std::string whole = Run(data, size, {}, true);
  CheckEqual(Run(data, size, CutsFor(data, size), true), whole, "cut plan");
  CheckEqual(Run(data, size, EveryByte(size), true), whole, "byte by byte");
  return 0;
}
