#include "foundation/base/bytes/message_maker.h"

#include <cassert>
#include <cstring>

#include "foundation/base/numbers/ascii.h"

namespace orv::base {

namespace {

constexpr unsigned char colon = ':';
constexpr unsigned char space = ' ';
constexpr unsigned char cr = 0x0D;
constexpr unsigned char lf = 0x0A;

// A-Z of eight bytes lowered at once, every other byte (0x80 and above too) unchanged: a
// field name is lowered on every header line the agent reads.
inline std::uint64_t LowerEight(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t high = 0x8080808080808080ull;
  const std::uint64_t low7 = x & ~high;
  // No byte carries into the next: each sum stays below 0x100.
  const std::uint64_t atLeastA = low7 + ones * (0x80 - 'A');
  const std::uint64_t pastZ = low7 + ones * (0x80 - 'Z' - 1);
  const std::uint64_t upper = (atLeastA ^ pastZ) & ~x & high;
  return x | (upper >> 2);
}

// Lowers the n bytes at from into to (n below the name buffer's size).
void LowerName(const unsigned char* from, std::size_t n, unsigned char* to) {
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i)
      to[i] = Ascii::lowercaseTable[from[i]];
    return;
  }
  std::uint64_t word;
  for (std::size_t i = 0;; i += 8) {
    // The last eight bytes overlap the ones before: lowering twice changes nothing.
    if (i + 8 > n)
      i = n - 8;
    std::memcpy(&word, from + i, 8);
    word = LowerEight(word);
    std::memcpy(to + i, &word, 8);
    if (i + 8 == n)
      return;
  }
}

bool IsBlank(unsigned char b) {
  return b == space || b == '\t';
}

}  // namespace

// ---------------------------------------------------------------------------
// HeaderMaker

HeaderMaker::HeaderMaker()
    : whiteSpace_(&Ascii::LinearWhiteSpace()),
      name_(Data(nameArea_, nameBufferSize)),
      value_(&DataReceiver::Ignore()) {}

HeaderMaker::HeaderMaker(MessageReceiver& receiver) : HeaderMaker() {
  receiver_ = &receiver;
}

LineReceiver& HeaderMaker::operator()(MessageReceiver& receiver) {
  receiver_ = &receiver;
  return *this;
}

void HeaderMaker::Start(std::uint64_t offset) {
  assert(receiver_ != nullptr);
  name_.Clear();
  value_ = &DataReceiver::Ignore();
  inField_ = false;
  lastBreak_ = {offset, offset};
  SetState(State::StartHeaderLine);
}

void HeaderMaker::Receive(ConstData text) {
  ConstBuffer in(text);
  if (state_ == State::StartHeaderLine && !in.IsEmpty() && !IsBlank(in.Peek())) {
    // A field line whose colon is in this piece, as the message maker hands header lines on
    // whole: the steps of StartHeaderLine, HandleFieldName, EatWhiteSpace and PassText in one
    // go, the name lowered straight into its buffer.
    const unsigned char* const p = in.Position();
    const void* found = std::memchr(p, colon, in.RestLength());
    if (found != nullptr) {
      const unsigned char* const nameEnd = static_cast<const unsigned char*>(found);
      const std::size_t n = static_cast<std::size_t>(nameEnd - p);
      EndValue(lastBreak_.first);
      name_.Clear();
      if (n < nameBufferSize) {
        LowerName(p, n, nameArea_);
        name_.Advance(n);
        value_ = &receiver_->StartField(lastBreak_.second, name_.Used());
        inField_ = true;
        value_->Start();
      } else {
        value_ = &DataReceiver::Ignore();
      }
      const unsigned char* value = nameEnd + 1;
      const unsigned char* const end = in.End();
      while (value != end && IsBlank(*value))
        ++value;
      if (value == end) {
        SetState(State::EatWhiteSpace);
        return;
      }
      SetState(State::PassText);
      value_->Receive(ConstData(value, end));
      return;
    }
  }
  while (!in.IsEmpty())
    Step(in);
}

void HeaderMaker::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  lastBreak_ = lineBreak;
  SetState(State::StartHeaderLine);
}

void HeaderMaker::ReceiveEnd(std::uint64_t offset) {
  // A field whose line break is the last thing seen ended at that break.
  EndValue(offset == lastBreak_.second ? lastBreak_.first : offset);
}

void HeaderMaker::Step(ConstBuffer& in) {
  switch (state_) {
    case State::StartHeaderLine:
      return StartHeaderLine(in);
    case State::HandleFieldName:
      return HandleFieldName(in);
    case State::EatWhiteSpace:
      return EatWhiteSpace(in);
    case State::PassText:
      return PassText(in);
  }
}

void HeaderMaker::StartHeaderLine(ConstBuffer& in) {
  if (whiteSpace_->Contains(in.Peek())) {
    // A continuation: one space stands for the break and the leading blanks.
    value_->Receive(ConstData(&space, 1));
    SetState(State::EatWhiteSpace);
    return;
  }
  EndValue(lastBreak_.first);
  name_.Clear();
  SetState(State::HandleFieldName);
}

void HeaderMaker::HandleFieldName(ConstBuffer& in) {
  const unsigned char* found =
      static_cast<const unsigned char*>(std::memchr(in.Position(), colon, in.RestLength()));
  const unsigned char* nameEnd = found ? found : in.End();
  // Moves only what fits; a name that fills the buffer is dropped below.
  ConstBuffer namePart(in.Position(), nameEnd);
  Ascii::LowerCase(namePart, name_);
  in.SetPosition(nameEnd);
  if (found == nullptr)
    return;

  in.Advance(1);
  if (name_.IsFull()) {
    value_ = &DataReceiver::Ignore();
  } else {
    value_ = &receiver_->StartField(lastBreak_.second, name_.Used());
    inField_ = true;
    value_->Start();
  }
  SetState(State::EatWhiteSpace);
}

void HeaderMaker::EatWhiteSpace(ConstBuffer& in) {
  while (!in.IsEmpty() && whiteSpace_->Contains(in.Peek()))
    in.Advance(1);
  if (!in.IsEmpty())
    SetState(State::PassText);
}

void HeaderMaker::PassText(ConstBuffer& in) {
  ConstData rest = in.Rest();
  in.SetPosition(in.End());
  value_->Receive(rest);
}

void HeaderMaker::EndValue(std::uint64_t fieldEnd) {
  DataReceiver* value = value_;
  value_ = &DataReceiver::Ignore();
  value->ReceiveEnd();
  if (inField_) {
    inField_ = false;
    receiver_->EndField(fieldEnd);
  }
}

// ---------------------------------------------------------------------------
// MessageMaker

LineReceiver& MessageMaker::operator()(MessageReceiver& receiver) {
  receiver_ = &receiver;
  return *this;
}

void MessageMaker::Start(std::uint64_t offset) {
  assert(receiver_ != nullptr);
  current_ = &header_(*receiver_);
  inHeader_ = true;
  atLineStart_ = true;
  receiver_->Start(offset);
  current_->Start(offset);
}

void MessageMaker::Receive(ConstData text) {
  // An empty piece carries no text: it must not make an empty line look
  // non-empty, or the end of the header would depend on how lines are cut.
  if (text.IsEmpty())
    return;
  current_->Receive(text);
  atLineStart_ = false;
}

void MessageMaker::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  if (atLineStart_ && inHeader_) {
    // The empty line ends the header; its break belongs to neither part.
    current_->ReceiveEnd(lineBreak.first);
    inHeader_ = false;
    current_ = &receiver_->StartBody(lineBreak.second);
    current_->Start(lineBreak.second);
  } else {
    current_->ReceiveLineBreak(lineBreak);
  }
  atLineStart_ = true;
}

void MessageMaker::ReceiveLines(ConstData run, std::uint64_t offset) {
  const unsigned char* p = run.Start();
  const unsigned char* const start = p;
  const unsigned char* const end = run.End();
  while (inHeader_) {
    if (p == end)
      return;
    const unsigned char* found = FindLineBreakByte(p, end);
    if (found != p)
      MessageMaker::Receive(ConstData(p, found));
    if (found == end)
      return;
    const unsigned char* after = found + 1;
    if (*found == cr && after != end && *after == lf)
      ++after;
    MessageMaker::ReceiveLineBreak({offset + static_cast<std::uint64_t>(found - start),
                                    offset + static_cast<std::uint64_t>(after - start)});
    p = after;
  }
  if (p == end)
    return;
  current_->ReceiveLines(ConstData(p, end), offset + static_cast<std::uint64_t>(p - start));
  atLineStart_ = end[-1] == cr || end[-1] == lf;
}

void MessageMaker::ReceiveEnd(std::uint64_t offset) {
  current_->ReceiveEnd(offset);
  if (inHeader_) {
    // No empty line: the message has an empty body at its end.
    inHeader_ = false;
    current_ = &receiver_->StartBody(offset);
    current_->Start(offset);
    current_->ReceiveEnd(offset);
  }
  receiver_->ReceiveEnd(offset);
}

// ---------------------------------------------------------------------------

void ReadReader(DataReader& reader, MessageReceiver& receiver) {
  MessageMaker message(receiver);
  LineMaker lines(message);
  ReadReader(reader, static_cast<DataReceiver&>(lines));
}

}  // namespace orv::base
