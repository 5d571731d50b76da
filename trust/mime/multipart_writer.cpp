/*
 * Turns the events of a multipart body into line events for one output and checks the part lines
 * on the way. A part line passes the boundary maker, which compares it with the delimiter, then
 * the validator, which throws on a match or an embedded break, then the boundary writer.
 * Delimiters go from MultipartWriter straight to the boundary writer and skip that check. Binding
 * copies the boundary into the separator, while StartPart reads the stored one again, so set the
 * boundary before binding and keep it until the body ends.
 */
#include "trust/mime/multipart_writer.h"

#include "trust/crypto/random.h"

namespace orv::mime {

using namespace orv::crypto;
using namespace orv::base;

namespace {

// Space is left out so that a random boundary cannot end in the one byte ValidateBoundary refuses
// at the end.
constexpr char kBoundaryCharacters[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'()+_,./:=?";
constexpr unsigned kBoundaryCharacterCount = sizeof kBoundaryCharacters - 1;
static_assert(kBoundaryCharacterCount == 73);

constexpr std::size_t kLongestBoundary = 70;

bool IsBoundaryByte(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
    return true;
  switch (c) {
    case ' ':
    case '\'':
    case '(':
    case ')':
    case '+':
    case '_':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '=':
    case '?':
      return true;
    default:
      return false;
  }
}

}  // namespace

MultipartReceiver::~MultipartReceiver() = default;
MultipartBoundaryReceiver::~MultipartBoundaryReceiver() = default;

// ---------------------------------------------------------------------------------------
// Boundary lines.

LineReceiver& MultipartBoundaryMaker::operator()(ConstData boundary,
                                                 MultipartBoundaryReceiver& receiver) {
  receiver_ = &receiver;
  patternLength_ = 0;
  // The longest valid boundary needs 2 + 70 + 2 = 74 of the 80 bytes, so this limit does not cut
  // its pattern.
  auto put = [this](unsigned char c) {
    if (patternLength_ < kPatternRoom)
      pattern_[patternLength_++] = c;
  };
  put('-');
  put('-');
  for (unsigned char c : boundary)
    put(c);
  put('-');
  put('-');
  return *this;
}

// At most two bytes left means that all but the closing hyphens matched. For boundary B the
// pattern is --B--, so the line --B leaves 2 and --B- leaves 1; both are ordinary delimiters.
bool MultipartBoundaryMaker::FoundBoundaryLine() const {
  return Unmatched() <= 2;
}

bool MultipartBoundaryMaker::FoundEndMarker() const {
  return Unmatched() == 0;
}

void MultipartBoundaryMaker::Start(std::uint64_t position) {
  matched_ = 0;
  held_ = MultipartRange{position, position};
  holding_ = false;
  lineDecided_ = false;
  finalSeen_ = false;
  receiver_->Start(position);
}

// Gives back what was withheld once a line proves ordinary, the break first to keep the order. The
// matched bytes come from pattern_, which equals them, because they may have arrived in earlier
// Receive calls.
void MultipartBoundaryMaker::Release() {
  if (holding_) {
    receiver_->ReceiveLineBreak(held_);
    holding_ = false;
  }
  if (matched_ > 0)
    receiver_->Receive(ConstData(pattern_, matched_));
  matched_ = 0;
}

void MultipartBoundaryMaker::Receive(ConstData text) {
  if (lineDecided_) {
    // Release sets matched_ to 0, which reads as no boundary, so the rest of an ordinary line
    // passes. On a delimiter line matched_ stays and the rest is dropped.
    if (!FoundBoundaryLine())
      receiver_->Receive(text);
    return;
  }
  const unsigned char* p = text.Start();
  const unsigned char* end = text.End();
  while (p < end && matched_ < patternLength_ && *p == pattern_[matched_]) {
    ++p;
    ++matched_;
  }
  if (p == end)
    return;
  lineDecided_ = true;
  if (FoundBoundaryLine())
    return;  // text after a boundary on its line
  Release();
  receiver_->Receive(ConstData(p, end));
}

void MultipartBoundaryMaker::FinishLine(unsigned long long position) {
  if (FoundBoundaryLine()) {
    MultipartRange boundary{held_.first, position};
    if (FoundEndMarker()) {
      finalSeen_ = true;
      receiver_->ReceiveFinalBoundary(boundary);
    } else {
      receiver_->ReceiveBoundary(boundary);
    }
    matched_ = 0;
    // The break before a delimiter belongs to the delimiter, so it is dropped here and only shows
    // in the reported range.
    holding_ = false;
  } else {
    Release();
    holding_ = true;
  }
}

void MultipartBoundaryMaker::ReceiveLineBreak(MultipartRange lineBreak) {
  FinishLine(lineBreak.second);
  held_ = lineBreak;
  // After the final delimiter every line counts as decided, so later text passes unchanged even if
  // it looks like a delimiter.
  lineDecided_ = finalSeen_;
}

void MultipartBoundaryMaker::ReceiveEnd(std::uint64_t position) {
  FinishLine(position);
  receiver_->ReceiveEnd(position);
}

// ---------------------------------------------------------------------------------------
// Boundaries.

void ValidateBoundary(ConstData boundary) {
  // The empty check must come first, because the last-byte test would otherwise index with 0 - 1.
  if (boundary.IsEmpty() || boundary.Length() > kLongestBoundary ||
      boundary[boundary.Length() - 1] == ' ')
    throw BadMultipartBoundary();
  for (unsigned char c : boundary) {
    if (!IsBoundaryByte(c))
      throw BadMultipartBoundary();
  }
}

unsigned char BoundaryCharacter(unsigned n) {
  return static_cast<unsigned char>(kBoundaryCharacters[n % kBoundaryCharacterCount]);
}

void MultipartBoundary::ChooseNewBoundary(ConstData prefix, bool random) {
  buffer_.Clear();
  buffer_ << prefix;
  if (random) {
    if (!prefix.IsEmpty())
      buffer_.Put(' ');
    // After a 60-byte prefix and the space only 19 bytes are free, so 19 are drawn and the 80-byte
    // result fails validation.
    std::size_t n = static_cast<std::size_t>(buffer_.RoomLength());
    if (n > randomLength)
      n = randomLength;
    for (unsigned char b : SecureRandomBytes(n))
      buffer_.Put(BoundaryCharacter(b));
  }
  ValidateBoundary(buffer_.Used());
}

// ---------------------------------------------------------------------------------------
// Delimiter lines.

MultipartBoundaryReceiver& MultipartBoundaryWriter::operator()(ConstData boundary,
                                                               LineReceiver& out) {
  out_ = &out;
  separator_.Clear();
  separator_ << ConstData("--");
  separator_ << boundary;
  return *this;
}

void MultipartBoundaryWriter::Start(unsigned long long position) {
  out_->Start(position);
}

void MultipartBoundaryWriter::Receive(ConstData text) {
  out_->Receive(text);
}

void MultipartBoundaryWriter::ReceiveLineBreak(MultipartRange lineBreak) {
  out_->ReceiveLineBreak(lineBreak);
}

void MultipartBoundaryWriter::WriteSeparator(MultipartRange range) {
  out_->ReceiveLineBreak(range);
  out_->Receive(separator_.Used());
  out_->ReceiveLineBreak(range);
}

void MultipartBoundaryWriter::ReceiveBoundary(MultipartRange range) {
  WriteSeparator(range);
}

void MultipartBoundaryWriter::ReceiveFinalBoundary(MultipartRange range) {
  separator_ << ConstData("--");
  WriteSeparator(range);
}

void MultipartBoundaryWriter::ReceiveEnd(unsigned long long position) {
  out_->ReceiveEnd(position);
}

// ---------------------------------------------------------------------------------------
// The check of part lines.

MultipartBoundaryReceiver& MultipartPartValidator::operator()(MultipartBoundaryReceiver& target,
                                                              MultipartBoundary* boundary) {
  target_ = &target;
  boundary_ = boundary;
  return *this;
}

void MultipartPartValidator::Receive(ConstData text) {
  // A break inside the text would start an output line that the boundary maker did not see as one
  // and so did not compare with the delimiter.
  if (text.Contains('\r') || text.Contains('\n'))
    throw LineContainsLineBreak();
  target_->Receive(text);
}

void MultipartPartValidator::ReceiveLineBreak(MultipartRange lineBreak) {
  target_->ReceiveLineBreak(lineBreak);
}

void MultipartPartValidator::Refuse() {
  // Renewed before the throw, so whoever catches the exception finds the new boundary in place.
  // Earlier lines of the part have already reached the output.
  if (boundary_)
    boundary_->ChooseNewBoundary(ConstData(), true);
  throw PartContainsPartBoundary();
}

void MultipartPartValidator::ReceiveBoundary(MultipartRange) {
  Refuse();
}

void MultipartPartValidator::ReceiveFinalBoundary(MultipartRange) {
  Refuse();
}

// ---------------------------------------------------------------------------------------
// The writer.

namespace {

// Where the writer's events go before it is bound: nowhere.
MultipartBoundaryReceiver& Unbound() {
  static MultipartBoundaryReceiver nobody;
  return nobody;
}

}  // namespace

MultipartWriter::MultipartWriter() : current_(&Unbound()) {
  boundary_.ChooseNewBoundary(ConstData(), true);
}

MultipartReceiver& MultipartWriter::operator()(LineReceiver& out) {
  current_ = &boundaryWriter_(boundary_.Boundary(), out);
  return *this;
}

void MultipartWriter::SetBoundary(ConstData boundary) {
  boundary_.ChooseNewBoundary(boundary, false);
}

void MultipartWriter::Start(unsigned long long position) {
  current_->Start(position);
}

LineReceiver& MultipartWriter::StartPart(unsigned long long position) {
  current_->ReceiveBoundary(MultipartRange{position, position});
  // Every part gets the same maker and validator, bound afresh, so a part must be finished before
  // the next StartPart.
  return boundaryMaker_(boundary_.Boundary(), validator_(*current_, &boundary_));
}

// Nothing is left to do: the part's ReceiveEnd released its last break, and the next delimiter
// closes the part.
void MultipartWriter::EndPart(unsigned long long) {}

void MultipartWriter::ReceiveEnd(unsigned long long position) {
  current_->ReceiveFinalBoundary(MultipartRange{position, position});
  current_->ReceiveEnd(position);
}

}  // namespace orv::mime
