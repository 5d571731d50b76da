#include "ui/agent/processing_instruction_receiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::agent_ui {

using namespace orv::base;

namespace {

class Collector : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { text += "[start]"; }
  void Receive(ConstData d) override { text.append(d.begin(), d.end()); }
  void ReceiveEnd() override { text += "[end]"; }
  std::string text;
};

// Writes "{content}" into the page where the instruction stood.
class Bracketing : public DataReceiver {
 public:
  using DataReceiver::Receive;
  explicit Bracketing(DataReceiver& out) : out_(out) {}
  void Start() override {
    ++starts;
    content.clear();
  }
  void Receive(ConstData d) override {
    EXPECT_EQ(d.Length(), 1u);  // content arrives byte by byte
    content.append(d.begin(), d.end());
  }
  void ReceiveEnd() override {
    out_.Receive(ConstData("{"));
    out_.Receive(ConstData(content.data(), content.data() + content.size()));
    out_.Receive(ConstData("}"));
  }
  int starts = 0;
  std::string content;

 private:
  DataReceiver& out_;
};

// The input cut at the given offsets, each piece one Receive.
std::string Filter(const std::string& input, const std::vector<std::size_t>& cuts) {
  Collector out;
  Bracketing evaluator(out);
  ProcessingInstructionReceiver filter;
  filter.RegisterEvaluator(ConstData("relevance"), evaluator);
  DataReceiver& chain = filter(out);
  chain.Start();
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    chain.Receive(ConstData(input.data() + from, input.data() + cut));
    from = cut;
  }
  chain.Receive(ConstData(input.data() + from, input.data() + input.size()));
  chain.ReceiveEnd();
  return out.text;
}

// Every way of cutting the input once, and cut after every byte.
std::vector<std::vector<std::size_t>> Cuttings(std::size_t length) {
  std::vector<std::vector<std::size_t>> all{{}};
  std::vector<std::size_t> everyByte;
  for (std::size_t i = 1; i < length; ++i) {
    all.push_back({i});
    everyByte.push_back(i);
  }
  all.push_back(everyByte);
  return all;
}

TEST(UiAgentProcessingInstruction, FiltersEveryCutting) {
  const std::string longName(64, 'n');
  struct Case {
    std::string input;
    std::string output;
  } cases[] = {
      {"", ""},
      {"plain <b>text</b> & more", "plain <b>text</b> & more"},
      {"a<b", "a<b"},
      {"a<", "a<"},
      {"<?xml version=\"1.0\"?><r/>", "<?xml version=\"1.0\"?><r/>"},
      {"<?xml?>", "<?xml?>"},
      {"x<?relevance 1+1?>y", "x{1+1}y"},
      {"<?RELEVANCE a?><?Relevance b?>", "{a}{b}"},
      {"<?relevance?>", "{}"},
      // The byte after the name is dropped; white space before "?>" is content.
      {"<?relevance  a \n?>", "{ a \n}"},
      {"<?relevance\ta?>", "{a}"},
      {"<?relevance a?b?"
       "?>",
       "{a?b?}"},
      {"<?relevance a < b > c?>", "{a < b > c}"},
      {"<?relevance a <?x y?> b?>c", "{a <?x y?> b}c"},
      {"<?relevance <?relevance 1?>?>", "{<?relevance 1?>}"},
      {"<<?relevance a?>", "<<?relevance a?>"},
      {"<?" + longName + " x?>", "<?" + longName + " x?>"},
      {"<?relevancex a?>", "<?relevancex a?>"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::size_t>& cuts : Cuttings(c.input.size())) {
      EXPECT_EQ(Filter(c.input, cuts), "[start]" + c.output + "[end]")
          << c.input << " cut in " << cuts.size() + 1 << " pieces";
    }
  }
}

TEST(UiAgentProcessingInstruction, EmptyInstructionStartsAndEndsItsEvaluator) {
  Collector out;
  Bracketing evaluator(out);
  ProcessingInstructionReceiver filter;
  filter.RegisterEvaluator(ConstData("Relevance"), evaluator);
  filter.RegisterEvaluator(ConstData("relevance"), evaluator);  // one entry
  filter(out).Start();
  filter.Receive(ConstData("<?relevance?>"));
  filter.ReceiveEnd();
  EXPECT_EQ(evaluator.starts, 1);
  EXPECT_EQ(out.text, "[start]{}[end]");
}

TEST(UiAgentProcessingInstruction, StreamsEndingInsideAnInstructionFail) {
  const std::string tooLong = "<?" + std::string(65, 'n') + " x?>";
  struct Case {
    std::string input;
    bool overflow;
  } cases[] = {
      {"<?", false},
      {"<?relev", false},
      {"<?relevance", false},
      {"<?relevance 1+1", false},
      {"<?relevance 1?", false},
      {"<?relevance a <?x?>", false},
      // A "<" inside the instruction is held back, not a lone "<" of the page.
      {"<?relevance 1 <", false},
      {tooLong, true},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::size_t>& cuts : Cuttings(c.input.size())) {
      if (c.overflow) {
        EXPECT_THROW(Filter(c.input, cuts), DataOverflow) << c.input;
      } else {
        EXPECT_THROW(Filter(c.input, cuts), UnclosedProcessingInstruction) << c.input;
      }
    }
  }
}

TEST(UiAgentProcessingInstruction, OutputIsNotEndedWhenTheStreamFails) {
  Collector out;
  Bracketing evaluator(out);
  ProcessingInstructionReceiver filter;
  filter.RegisterEvaluator(ConstData("relevance"), evaluator);
  filter(out).Start();
  filter.Receive(ConstData("ok <?relevance 1"));
  EXPECT_THROW(filter.ReceiveEnd(), UnclosedProcessingInstruction);
  EXPECT_EQ(out.text, "[start]ok ");
}

}  // namespace

}  // namespace orv::agent_ui
