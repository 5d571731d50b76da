/*
 * Follows the nesting of messages in a file and decides for each body whether to parse inside it
 * or ignore its lines as a leaf. AdviceMaker sends the bytes through a line maker and a message
 * maker to DigestReceiver, which answers a container's body with a further MessageMaker, behind a
 * splitter for multiparts, that reports back to the same receiver. Start pushes a frame and the
 * message's end pops it, releasing the parsers noted there. All levels share the parser stacks, so
 * the innermost must be released first.
 */
#include "content/evaluation/digest_receiver.h"

#include <algorithm>

#include "trust/registry/message_file.h"
#include "trust/registry/open_file_pool.h"

namespace orv::evaluation {

using namespace orv::mime;
using namespace orv::registry;
using namespace orv::base;

namespace {

// `lowered` must already be in lower case, and only ASCII letters are folded. Both texts must end
// together: "ab" does not equal "abc".
bool EqualsIgnoringCase(const UStringRef<UTF8>& text, const char* lowered) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.begin());
  const std::size_t length = text.SizeInUnits();
  std::size_t i = 0;
  for (; i < length && lowered[i] != '\0'; ++i) {
    unsigned char c = p[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(lowered[i]))
      return false;
  }
  return i == length && lowered[i] == '\0';
}

}  // namespace

DigestReceiver::DigestReceiver() : contentTypeField_(contentType_) {}

DigestReceiver::~DigestReceiver() = default;

void DigestReceiver::Reset() {
  contentType_.Reset(MIMEType::TextPlain);
  // Splitters go first, then removers, then makers, because each was built on a reference to the
  // next.
  splitters_.ReleaseAll();
  removers_.ReleaseAll();
  makers_.ReleaseAll();
  frames_.clear();
  containers_ = 0;
  preset_ = false;
  depth_ = 0;
  // Anything but a digest will do for the outermost level: Start then gives a file's message the
  // default type text/plain.
  current_ = MIMEType::MessageRFC822;
  leaf_ = false;
}

// Call it after Start, which clears the preset, and before the body begins. The boundary is cut to
// boundaryRoom.
void DigestReceiver::PresetContentType(MIMEType type, const UStringRef<UTF8>& boundary) {
  contentType_.Reset(type);
  presetBoundary_.Clear();
  presetBoundary_ << ConstData(boundary.begin(), boundary.SizeInUnits())
                         .BoundedHead(ContentTypeReceiver::boundaryRoom);
  preset_ = true;
}

void DigestReceiver::Start(std::uint64_t offset) {
  preset_ = false;
  ++depth_;
  leaf_ = false;
  // Keeps the enclosing type, since StartBody will overwrite current_ with this message's own.
  frames_.push_back(Frame{current_});
  messageStart_ = offset;
  currentOffset_ = offset;
  // A part of a digest without a content type is a message by default; elsewhere the default is
  // plain text.
  contentType_.Reset(current_ == MIMEType::MultipartDigest ? MIMEType::MessageRFC822
                                                           : MIMEType::TextPlain);
}

DataReceiver& DigestReceiver::StartField(std::uint64_t, ConstData name) {
  if (name == ConstData("content-type"))
    return contentTypeField_;
  return DataReceiver::Ignore();
}

// A field's value ends in its own reader (the content type's): nothing left to close here.
void DigestReceiver::EndField(std::uint64_t) {}

// A body one level past the bound is read as a leaf: its text stays unparsed, and the file's
// other messages are items as they would be without it.
LineReceiver& DigestReceiver::BeyondBound() {
  leaf_ = true;
  return LineReceiver::Ignore();
}

LineReceiver& DigestReceiver::EnterMessage() {
  if (containers_ >= maxContainers)
    return BeyondBound();
  MessageMaker* maker = makers_.Allocate(*this);
  ++containers_;
  if (!frames_.empty())
    frames_.back().maker = true;
  leaf_ = false;
  return *maker;
}

LineReceiver& DigestReceiver::EnterMultipart(bool signedBody) {
  if (containers_ >= maxContainers)
    return BeyondBound();
  // The frame records each push as it happens, so a failure halfway leaves nothing that
  // the message's end or Reset would miss.
  Frame* frame = !frames_.empty() ? &frames_.back() : nullptr;
  MessageMaker* maker = makers_.Allocate(*this);
  ++containers_;
  if (frame != nullptr)
    frame->maker = true;
  LineReceiver* parts = maker;
  // For a signed body the lines run from the splitter through the remover to the maker. They are
  // allocated in the opposite order, as each needs the one it feeds.
  if (signedBody) {
    parts = removers_.Allocate(*maker);
    if (frame != nullptr)
      frame->remover = true;
  }
  UStringRef<UTF8> boundary = contentType_.Boundary();
  // The preset boundary replaces the header's for this one multipart; those nested inside use
  // their own again.
  if (preset_) {
    const ConstData b = presetBoundary_.Used();
    boundary = UStringRef<UTF8>(b.Start(), b.Start() + b.Length());
    preset_ = false;
  }
  MultipartSplitter* splitter = splitters_.Allocate(*parts, boundary);
  if (frame != nullptr)
    frame->splitter = true;
  leaf_ = false;
  return *splitter;
}

LineReceiver& DigestReceiver::StartBody(std::uint64_t offset) {
  currentOffset_ = offset;
  // The header is complete here, so the type is final. It becomes the enclosing type for the
  // messages inside, whose Start reads it.
  current_ = contentType_.Type();
  switch (current_.AsValue()) {
    case MIMEType::MultipartDigest:
      return EnterMultipart(false);
    case MIMEType::MultipartSigned:
      return EnterMultipart(true);
    case MIMEType::MessageRFC822:
      return EnterMessage();
    default:
      leaf_ = true;
      return LineReceiver::Ignore();
  }
}

// The counterpart of StartBody for a different set of types: it opens mixed, related and unknown
// multiparts, which StartBody leaves as leaves, and leaves digest and signed ones closed.
LineReceiver& DigestReceiver::StartLeafBody(std::uint64_t offset) {
  currentOffset_ = offset;
  current_ = contentType_.Type();
  switch (current_.AsValue()) {
    case MIMEType::MultipartMixed:
    case MIMEType::MultipartRelated:
    case MIMEType::MultipartUnknown:
      return EnterMultipart(false);
    case MIMEType::MessageRFC822:
      return EnterMessage();
    default:
      leaf_ = true;
      return LineReceiver::Ignore();
  }
}

void DigestReceiver::EndMessage(std::uint64_t offset) {
  currentOffset_ = offset;
  if (depth_ != 0)
    --depth_;
  // Assumes a leaf; ReleaseParsers sets it back to false if the message had a maker, so that
  // afterwards leaf_ tells which kind has ended.
  leaf_ = true;
  if (frames_.empty())
    return;
  const Frame frame = frames_.back();
  if (frame.splitter || frame.remover || frame.maker)
    ReleaseParsers(frame);
  // Gives the next sibling the right default: after the first part of a digest, current_ is
  // MultipartDigest again.
  current_ = frame.enclosing;
  frames_.pop_back();
}

// Takes one parser off the top of each stack the frame used, so it is right only for the innermost
// open message.
void DigestReceiver::ReleaseParsers(const Frame& frame) {
  if (frame.splitter)
    splitters_.Release(std::uint32_t{1});
  if (frame.remover)
    removers_.Release(std::uint32_t{1});
  if (frame.maker) {
    makers_.Release(std::uint32_t{1});
    --containers_;
    leaf_ = false;
  }
}

void DigestReceiver::ReceiveEnd(std::uint64_t offset) {
  EndMessage(offset);
}

void DigestReceiver::ReceiveLeafEnd(std::uint64_t offset) {
  EndMessage(offset);
}

bool DigestReceiver::AnalysisType() const {
  return contentType_.Type() == MIMEType::MultipartRelated &&
         EqualsIgnoringCase(contentType_.TypeParameter(), "application/x-velkor-devuvazi-analysis");
}

AdviceMaker::AdviceMaker(DigestReceiver& receiver)
    : receiver_(receiver), message_(receiver), lines_(message_) {}

void AdviceMaker::StartFile(std::uint64_t offset) {
  // Must come before the line maker starts, as Reset clears the frames and depth that Start builds
  // up.
  receiver_.Reset();
  lines_.Start(offset);
}

void AdviceMaker::EndFile() {
  // The end has to reach the receiver while its parsers still exist; only then may Reset release
  // them.
  lines_.ReceiveEnd();
  receiver_.Reset();
}

// `begin` and `end` are the positions read in the file, while `first` is the offset at which the
// line maker starts counting. An empty range still starts and ends the receiver.
void AdviceMaker::ReadMessageFile(MessageFile& file, std::uint64_t begin, std::uint64_t end,
                                  std::uint64_t first) {
  PoolUse<OpenFileCache> use(file);
  MessageFileReadingPath path(file);
  unsigned char buffer[readSize];
  try {
    StartFile(first);
    for (std::uint64_t at = begin; at < end;) {
      // At most readSize, so the buffer is never overrun and the cast loses nothing; the last
      // block may be shorter.
      const unsigned count = static_cast<unsigned>(std::min<std::uint64_t>(readSize, end - at));
      path.Read(at, reinterpret_cast<char*>(buffer), count);
      lines_.Receive(ConstData(buffer, count));
      at += count;
    }
    EndFile();
  } catch (...) {
    // Drops the half-built parsers without signalling an end, so that a broken-off file is not
    // reported as finished.
    receiver_.Reset();
    throw;
  }
}

}  // namespace orv::evaluation
