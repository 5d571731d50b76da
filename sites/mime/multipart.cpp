#include "sites/mime/multipart.h"

#include <algorithm>
#include <cstring>

namespace {

const unsigned char crlf[] = {'\r', '\n'};

}  // namespace

// ---- MultipartSplitter ----------------------------------------------------------------------

MultipartSplitter::MultipartSplitter()
    : parts_(&LineReceiver::Ignore()), current_(&LineReceiver::Ignore()) {}

MultipartSplitter::MultipartSplitter(LineReceiver& parts, const UStringRef<UTF8>& boundary)
    : MultipartSplitter() {
  (*this)(parts, boundary);
}

LineReceiver& MultipartSplitter::operator()(LineReceiver& parts,
                                            const UStringRef<UTF8>& boundary) {
  parts_ = &parts;
  BufferMaster text(Data(delimiter_, delimiterRoom));
  text << ConstData("--");
  // The closing "--" keeps its room: without it the first delimiter of a body with a long
  // boundary would read as the closing one, and every part would be lost.
  text << ConstData(boundary.begin(), std::min<std::uint64_t>(boundary.SizeInUnits(), boundaryRoom));
  text << ConstData("--");
  delimiterLength_ = static_cast<std::uint32_t>(text.UsedLength());
  matched_ = 0;
  return *this;
}

void MultipartSplitter::Start(std::uint64_t position) {
  matching_ = true;
  lineBreakPending_ = false;
  state_ = State::Preamble;
  matched_ = 0;
  pending_ = {position, position};
  current_ = &LineReceiver::Ignore();
}

void MultipartSplitter::MatchFailed() {
  matching_ = false;
  if (lineBreakPending_) {
    lineBreakPending_ = false;
    current_->ReceiveLineBreak(pending_);
  }
  if (matched_ != 0)
    current_->Receive(ConstData(delimiter_, matched_));
}

void MultipartSplitter::DelimiterLine(std::uint64_t after) {
  current_->ReceiveEnd(pending_.first);
  if (Remaining() != 0) {
    current_ = parts_;
    state_ = State::InPart;
    parts_->Start(after);
  } else {
    current_ = &LineReceiver::Ignore();
    state_ = State::AfterClose;
  }
}

void MultipartSplitter::Receive(ConstData text) {
  if (!matching_) {
    current_->Receive(text);
    return;
  }
  if (matched_ == 0 && text.Length() != 0 && text[0] != delimiter_[0]) {
    // Most lines differ from the delimiter in their first byte.
    MatchFailed();
    current_->Receive(text);
    return;
  }
  const std::uint64_t room = Remaining();
  const std::uint64_t n = std::min<std::uint64_t>(text.Length(), room);
  const unsigned char* const ours = delimiter_ + matched_;
  const unsigned char* const theirs = text.Start();
  std::uint64_t equal = 0;
  while (equal < n && ours[equal] == theirs[equal])
    ++equal;
  if (equal == text.Length()) {
    // All of it may still be the delimiter: hold it back (it equals the delimiter text).
    matched_ += static_cast<std::uint32_t>(equal);
    return;
  }
  if (room - equal > 2) {
    // Not a delimiter line: what was held back, then the whole piece.
    MatchFailed();
    current_->Receive(text);
    return;
  }
  // "--" and the whole boundary, then something else: a delimiter line whose rest is
  // dropped. The part before it ends here; the next part starts after the line's break.
  matched_ += static_cast<std::uint32_t>(equal);
  matching_ = false;
  current_->ReceiveEnd(pending_.first);
  current_ = &LineReceiver::Ignore();
}

void MultipartSplitter::ReceiveLineBreak(MultipartRange lineBreak) {
  if (matching_ && Remaining() > 2)
    MatchFailed();
  if (Remaining() <= 2) {
    DelimiterLine(lineBreak.second);
    lineBreakPending_ = false;
    pending_ = {lineBreak.second, lineBreak.second};
  } else {
    pending_ = lineBreak;
    lineBreakPending_ = true;
  }
  matching_ = state_ != State::AfterClose;
  matched_ = 0;
}

void MultipartSplitter::ReceiveEnd(std::uint64_t position) {
  if (matching_ && Remaining() > 2)
    MatchFailed();
  if (Remaining() <= 2)
    DelimiterLine(position);
  matching_ = false;
  matched_ = 0;
  current_->ReceiveEnd(position);
}

// ---- SignatureSplitter ----------------------------------------------------------------------

SignatureSplitter::SignatureSplitter()
    : content_(&LineReceiver::Ignore()),
      signedBytes_(&DataReceiver::Ignore()),
      signaturePart_(&LineReceiver::Ignore()) {}

SignatureSplitter::SignatureSplitter(LineReceiver& content, DataReceiver& signedBytes,
                                     LineReceiver& signaturePart)
    : content_(&content), signedBytes_(&signedBytes), signaturePart_(&signaturePart) {}

LineReceiver& SignatureSplitter::operator()(LineReceiver& content, DataReceiver& signedBytes,
                                            LineReceiver& signaturePart) {
  Reset();
  content_ = &content;
  signedBytes_ = &signedBytes;
  signaturePart_ = &signaturePart;
  return *this;
}

void SignatureSplitter::Start(std::uint64_t position) {
  if (firstPart_) {
    firstPartRange_ = {position, position};
    content_->Start(position);
    signedBytes_->Start();
  } else {
    signaturePart_->Start(position);
  }
}

void SignatureSplitter::Receive(ConstData text) {
  if (firstPart_) {
    content_->Receive(text);
    signedBytes_->Receive(text);
  } else {
    signaturePart_->Receive(text);
  }
}

void SignatureSplitter::ReceiveLineBreak(MultipartRange lineBreak) {
  if (firstPart_) {
    content_->ReceiveLineBreak(lineBreak);
    signedBytes_->Receive(ConstData(crlf, sizeof crlf));
  } else {
    signaturePart_->ReceiveLineBreak(lineBreak);
  }
}

void SignatureSplitter::ReceiveEnd(std::uint64_t position) {
  if (firstPart_) {
    content_->ReceiveEnd(position);
    signedBytes_->ReceiveEnd();
    firstPartRange_.second = position;
    firstPart_ = false;
  } else {
    signaturePart_->ReceiveEnd(position);
  }
}

// ---- SignatureRemover -----------------------------------------------------------------------

void SignatureRemover::Start(std::uint64_t position) {
  if (firstPart_) {
    firstPartRange_ = {position, position};
    target_->Start(position);
  }
}

void SignatureRemover::Receive(ConstData text) {
  if (firstPart_)
    target_->Receive(text);
}

void SignatureRemover::ReceiveLineBreak(MultipartRange lineBreak) {
  if (firstPart_)
    target_->ReceiveLineBreak(lineBreak);
}

void SignatureRemover::ReceiveEnd(std::uint64_t position) {
  if (firstPart_) {
    target_->ReceiveEnd(position);
    firstPartRange_.second = position;
    firstPart_ = false;
  }
}

// ---- Factories ------------------------------------------------------------------------------

MessageSplitterFactory::~MessageSplitterFactory() = default;

DigestSplitterFactory::~DigestSplitterFactory() {
  splitters_.Release(splitters_.Count());
  makers_.Release(makers_.Count());
}

LineReceiver& DigestSplitterFactory::CreateSplitter(MessageReceiver& parts,
                                                    ContentTypeReceiver& contentType) {
  MessageMaker* maker = makers_.Allocate(parts);
  try {
    return *splitters_.Allocate(*maker, contentType.Boundary());
  } catch (...) {
    makers_.Release(maker);
    throw;
  }
}

void DigestSplitterFactory::Release(LineReceiver& splitter) {
  const std::uint32_t n = splitters_.Count();
  if (n == 0 || &splitters_[n - 1] != &splitter)
    return;
  splitters_.Release(std::uint32_t{1});
  makers_.Release(std::uint32_t{1});
}

// ---- Walking parts --------------------------------------------------------------------------

MIMEType MessagePartReceiver::DefaultMessageType(MIMEType& parentType) {
  return parentType == MIMEType::MultipartDigest ? MIMEType::MessageRFC822 : MIMEType::TextPlain;
}

MessagePartMaker::MessagePartMaker() : contentTypeField_(contentType_) {}

MessagePartMaker::MessagePartMaker(MessagePartReceiver& receiver)
    : receiver_(&receiver), contentTypeField_(contentType_) {}

MessagePartMaker::~MessagePartMaker() {
  // Open bodies (a message abandoned by an exception) give their splitters back.
  parents_.Release(parents_.Count());
}

MessageReceiver& MessagePartMaker::operator()(MessagePartReceiver& receiver) {
  receiver_ = &receiver;
  return *this;
}

void MessagePartMaker::Reset() {
  contentType_.Reset(MIMEType::TextPlain);
  parents_.ReleaseAll();
  types_.ReleaseAll();
  current_ = MIMEType::MessageRFC822;
  endClosesBody_ = false;
}

void MessagePartMaker::Start(std::uint64_t position) {
  types_.Allocate(current_);
  current_ = receiver_->DefaultMessageType(current_);
  contentType_.Reset(current_);
  receiver_->Start(position);
}

DataReceiver& MessagePartMaker::StartField(std::uint64_t position, ConstData name) {
  DataReceiver& theirs = receiver_->StartField(position, name);
  if (name == ConstData("content-type"))
    return tee_(contentTypeField_, theirs);
  return theirs;
}

void MessagePartMaker::EndField(std::uint64_t position) { receiver_->EndField(position); }

LineReceiver& MessagePartMaker::StartBody(std::uint64_t position) {
  current_ = contentType_.Type();
  if (receiver_->RecurseStartBody(position, current_)) {
    if (parents_.Count() >= maxEnteredBodies)
      throw MIMENestingTooDeep();
    endClosesBody_ = true;
    MessageSplitterFactory& factory = receiver_->SplitterFactory(current_);
    LineReceiver& splitter = factory.CreateSplitter(*this, contentType_);
    try {
      parents_.Allocate(factory, splitter);
    } catch (...) {
      factory.Release(splitter);
      throw;
    }
    return splitter;
  }
  endClosesBody_ = false;
  return receiver_->StartBody(position);
}

void MessagePartMaker::ReceiveEnd(std::uint64_t position) {
  if (endClosesBody_) {
    receiver_->RecurseEnd(position, current_);
    parents_.Release(parents_.Count() != 0 ? 1u : 0u);
  } else {
    receiver_->ReceiveEnd(position);
    endClosesBody_ = true;
  }
  if (types_.Count() != 0) {
    current_ = types_[types_.Count() - 1];
    types_.Release(std::uint32_t{1});
  }
}
