#pragma once
// ProcessingInstructionReceiver: a stream filter that passes text through to its output and
// hands the processing instructions ("<?name content?>") whose target name is registered to
// that name's evaluator, which writes their replacement into the same output.
//
// - Pass-through text goes to the output in runs (one Receive per run and call); the content
//   of a recognised instruction goes to its evaluator one byte per Receive, after Start (once
//   the name is complete) and before ReceiveEnd (at the closing "?>"). The white-space byte
//   that ends the name is dropped; everything after it up to "?>" is content.
// - Names are compared ignoring ASCII letter case; registering a name that differs from an
//   earlier one only in case replaces it. Unregistered instructions ("<?xml ...?>") pass
//   through unchanged.
// - Inside a recognised instruction "<?" and "?>" nest: a complete inner instruction reaches
//   the evaluator whole, and the outer one ends at its own "?>".
// - Instructions and names may span any number of Receive calls; a held-back "<" or "?" is
//   written once the next byte decides it. A lone "<" at the end is written by ReceiveEnd.
//
// Failures: ReceiveEnd inside an instruction (or inside its name) raises
// UnclosedProcessingInstruction and does not end the output; a name over 64 bytes raises
// DataOverflow. Exceptions of the output and the evaluators pass through. A filter whose
// stream failed is not reused (Start keeps the nesting depth).
//
// Threads: one thread at a time; no locks. The output and the evaluators are borrowed.
//
// Example:
//   ProcessingInstructionReceiver filter;
//   filter.RegisterEvaluator(ConstData("relevance"), evaluator);
//   Sink(filter(out), page);   // Start, Receive(page), ReceiveEnd

#include <cstdint>
#include <map>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::agent_ui {

class UnclosedProcessingInstruction : public base::DebuggableException {};

class ProcessingInstructionReceiver : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  ProcessingInstructionReceiver() = default;

  void RegisterEvaluator(base::ConstData name, base::DataReceiver& evaluator);
  // Sets the output; returns the filter, so that it can stand in a chain expression.
  ProcessingInstructionReceiver& operator()(base::DataReceiver& output);

  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;

 private:
  enum class State : std::uint32_t {
    Text = 0,
    AfterLessThan = 1,
    ReadingName = 2,
    InInstruction = 3,
    AfterQuestionMark = 4,
  };
  struct LessIgnoringCase {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  static constexpr std::size_t kLongestName = 64;

  // One byte in the InInstruction state.
  void InInstructionByte(unsigned char byte);

  base::DataReceiver* output_ = nullptr;
  base::DataReceiver* current_ = nullptr;
  std::uint32_t depth_ = 0;
  State state_ = State::Text;
  std::string name_;
  std::map<std::string, base::DataReceiver*, LessIgnoringCase> evaluators_;
};

}  // namespace orv::agent_ui
