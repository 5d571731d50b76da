#include "ui/agent/processing_instruction_receiver.h"

namespace orv::agent_ui {

using namespace orv::base;

namespace {

unsigned char LowerAscii(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const ConstData kLessThan("<");
const ConstData kQuestion("?");
const ConstData kOpening("<?");

ConstData Byte(const unsigned char* p) {
  return ConstData(p, p + 1);
}

}  // namespace

bool ProcessingInstructionReceiver::LessIgnoringCase::operator()(const std::string& a,
                                                                 const std::string& b) const {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = LowerAscii(static_cast<unsigned char>(a[i]));
    const unsigned char y = LowerAscii(static_cast<unsigned char>(b[i]));
    if (x != y)
      return x < y;
  }
  return a.size() < b.size();
}

void ProcessingInstructionReceiver::RegisterEvaluator(ConstData name, DataReceiver& evaluator) {
  std::string key(name.begin(), name.end());
  evaluators_.erase(key);
  evaluators_.emplace(std::move(key), &evaluator);
}

ProcessingInstructionReceiver& ProcessingInstructionReceiver::operator()(DataReceiver& output) {
  output_ = &output;
  return *this;
}

void ProcessingInstructionReceiver::Start() {
  state_ = State::Text;
  name_.clear();
  output_->Start();
}

void ProcessingInstructionReceiver::InInstructionByte(unsigned char byte) {
  if (byte == '?') {
    state_ = State::AfterQuestionMark;
  } else if (byte == '<') {
    state_ = State::AfterLessThan;
  } else {
    current_->Receive(Byte(&byte));
  }
}

void ProcessingInstructionReceiver::Receive(ConstData d) {
  const unsigned char* run = d.begin();
  for (const unsigned char* p = d.begin(); p != d.end(); ++p) {
    const unsigned char byte = *p;
    switch (state_) {
      case State::Text:
        if (byte == '<') {
          if (p != run)
            output_->Receive(ConstData(run, p));
          state_ = State::AfterLessThan;
        }
        break;
      case State::AfterLessThan:
        if (byte == '?' && ++depth_ == 1) {
          name_.clear();
          state_ = State::ReadingName;
        } else if (byte == '?' || depth_ != 0) {
          current_->Receive(kLessThan);
          current_->Receive(Byte(p));
          state_ = State::InInstruction;
        } else {
          output_->Receive(kLessThan);
          output_->Receive(Byte(p));
          run = p + 1;
          state_ = State::Text;
        }
        break;
      case State::ReadingName:
        if (!IsBlank(byte) && byte != '?') {
          if (name_.size() >= kLongestName)
            throw DataOverflow();
          name_.push_back(static_cast<char>(byte));
          break;
        }
        if (auto found = evaluators_.find(name_); found != evaluators_.end()) {
          current_ = found->second;
          current_->Start();
          state_ = byte == '?' ? State::AfterQuestionMark : State::InInstruction;
        } else {
          output_->Receive(kOpening);
          output_->Receive(ConstData(name_.data(), name_.data() + name_.size()));
          output_->Receive(Byte(p));
          --depth_;
          run = p + 1;
          state_ = State::Text;
        }
        break;
      case State::InInstruction:
        InInstructionByte(byte);
        break;
      case State::AfterQuestionMark:
        if (byte == '>' && --depth_ == 0) {
          DataReceiver* evaluator = current_;
          current_ = nullptr;
          state_ = State::Text;
          run = p + 1;
          evaluator->ReceiveEnd();
        } else {
          // A nested "?>" lowered the depth above; the "?" belongs to the content.
          current_->Receive(kQuestion);
          state_ = State::InInstruction;
          InInstructionByte(byte);
        }
        break;
    }
  }
  if (state_ == State::Text && run != d.end())
    output_->Receive(ConstData(run, d.end()));
}

void ProcessingInstructionReceiver::ReceiveEnd() {
  // Only a "<" of the page itself is written out; one held back inside an instruction
  // leaves the instruction unclosed.
  if (state_ == State::AfterLessThan && depth_ == 0) {
    output_->Receive(kLessThan);
    state_ = State::Text;
  }
  if (state_ != State::Text)
    throw UnclosedProcessingInstruction();
  output_->ReceiveEnd();
}

}  // namespace orv::agent_ui
