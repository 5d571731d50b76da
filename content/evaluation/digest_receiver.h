#pragma once

// Walking a message file message by message.
//
// A message file is a MIME document in which messages nest: a multipart/digest of messages,
// multipart/signed wrappers, messages inside messages (message/rfc822). DigestReceiver is
// the base of every receiver that walks such a file: it follows the nesting by content
// type, entering each container with a message parser of its own, and tells its derived
// classes through Leaf() whether the current message's body is a plain leaf or a container
// of further messages. AdviceMaker feeds a whole file (or a range of one) into it.
//
//   DigestReceiver   a MessageReceiver; derived classes override the events, call the base
//                    for each of them, and route "content-type" to the base's reader (the
//                    base's StartField does that and ignores every other field)
//   AdviceMaker      a line splitter and a message parser over one DigestReceiver; reads a
//                    range of a MessageFile through the open-file pool in 1024-byte reads
//
// Containers entered by StartBody, by the current message's type:
//   multipart/digest   its parts are messages (message/rfc822 when they have no type)
//   multipart/signed   its first part is; the signature part is dropped
//   message/rfc822     its body is one message
//   any other type     a leaf (multipart/related too): the body is ignored
// StartLeafBody is the body start of readers that want the parts of multipart/mixed,
// multipart/related and of an unknown multipart subtype read as messages too (and the body
// of message/rfc822); every other body is a leaf. A derived class that starts a body with
// StartLeafBody ends that message with ReceiveLeafEnd instead of ReceiveEnd.
//
// The events of a digest of two untyped messages, each holding a text message:
//   Start(d1) StartBody: digest entered
//     Start(d2) StartBody: rfc822 entered  Start(d3) StartBody: leaf  ReceiveEnd(d3, leaf)
//     ReceiveEnd(d2, not a leaf)
//     ... the second part likewise ...
//   ReceiveEnd(d1, not a leaf)
// In a derived ReceiveEnd, before the base's, CurrentType() is the ending message's type
// and Depth() its depth; after the base's, Leaf() tells whether its body was a leaf, and
// CurrentType() is the enclosing message's type again.
//
// Contracts:
// - Offsets are those of the stream the outermost parser was started at; the nested parsers
//   report positions in the same stream.
// - Containers nest at most maxContainers deep; the body of one more is a leaf, its text
//   unparsed, so hostile nesting cannot exhaust the stack (every line passes through every
//   enclosing container's parser), and a file nested deeper is still read: its messages down
//   to the bound are items, as every reader of the file sees them.
// - A message of no bytes is none (NonEmptyMessageMaker): no event reports it.
// - An exception leaves the walk in the middle of a message; Reset() (AdviceMaker does it at
//   the start and end of every file) releases the parsers still open.
// - A malformed "content-type" value raises InvalidMIMEData from the reader.
// - Main thread only; one file at a time.
//
// Example:
//   class Count : public DigestReceiver {
//     void ReceiveEnd(std::uint64_t at) override {
//       DigestReceiver::ReceiveEnd(at);
//       if (Leaf()) ++leaves;
//     }
//     int leaves = 0;
//   };
//   Count count;
//   AdviceMaker maker(count);
//   maker.ReadMessageFile(file, 0, file.Size());   // count.leaves: the file's leaf messages

#include <cstdint>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/extensible_array.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/bytes/message_receiver.h"
#include "trust/mime/multipart.h"
#include "trust/mime/structured_field.h"

namespace orv::registry {
class MessageFile;
}  // namespace orv::registry

namespace orv::evaluation {

// A message parser for which a message of no bytes is none: its receiver hears of a message
// only once the message's first byte arrives. A part of no bytes (a digest written
// "--b\r\n--b--"), a file cut right after a boundary line, an rfc822 body of no bytes: each
// would be a message whose range is empty, which no notation can describe. Every reader of a
// message file parses with it, so the merge, the background evaluation and the index agree
// that such a message is no item.
class NonEmptyMessageMaker : public base::MessageMaker {
 public:
  using MessageMaker::MessageMaker;

  void Start(std::uint64_t offset) override {
    pending_ = true;
    start_ = offset;
  }
  void Receive(base::ConstData text) override {
    if (text.IsEmpty())
      return;
    Begin();
    MessageMaker::Receive(text);
  }
  void ReceiveLineBreak(base::Range<unsigned long long> lineBreak) override {
    Begin();
    MessageMaker::ReceiveLineBreak(lineBreak);
  }
  void ReceiveLines(base::ConstData run, std::uint64_t offset) override {
    if (run.IsEmpty())
      return;
    Begin();
    MessageMaker::ReceiveLines(run, offset);
  }
  void ReceiveEnd(std::uint64_t offset) override {
    if (pending_) {
      pending_ = false;
      return;
    }
    MessageMaker::ReceiveEnd(offset);
  }

 private:
  void Begin() {
    if (!pending_)
      return;
    pending_ = false;
    MessageMaker::Start(start_);
  }

  bool pending_ = false;
  std::uint64_t start_ = 0;
};

class DigestReceiver : public base::MessageReceiver {
 public:
  static constexpr std::uint32_t maxContainers = 128;

  // Depth 0, not a leaf, current type message/rfc822, nothing open.
  DigestReceiver();
  DigestReceiver(const DigestReceiver&) = delete;
  DigestReceiver& operator=(const DigestReceiver&) = delete;
  ~DigestReceiver() override;

  // One level deeper; the new message's type defaults to message/rfc822 inside a
  // multipart/digest, to text/plain elsewhere.
  void Start(std::uint64_t offset) override;
  // "content-type" to the reader; every other field ignored.
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t offset) override;
  // Enters digest, signed and rfc822 bodies (see above); other bodies are ignored leaves.
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  // Releases what StartBody entered; back to the enclosing message.
  void ReceiveEnd(std::uint64_t offset) override;
  // Enters mixed, related and unknown multipart bodies and rfc822 bodies.
  virtual base::LineReceiver& StartLeafBody(std::uint64_t offset);
  // The counterpart of StartLeafBody.
  void ReceiveLeafEnd(std::uint64_t offset);
  // Releases every open parser; depth 0, current type message/rfc822, not a leaf.
  virtual void Reset();

  // Whether the content type read is multipart/related with the type parameter
  // "application/x-velkor-devuvazi-analysis" (ignoring case).
  bool AnalysisType() const;

  bool Leaf() const { return leaf_; }
  std::uint32_t Depth() const { return depth_; }
  mime::MIMEType CurrentType() const { return current_; }
  std::uint64_t MessageStart() const { return messageStart_; }
  std::uint64_t CurrentOffset() const { return currentOffset_; }
  const mime::ContentTypeReceiver& ContentType() const { return contentType_; }

 protected:
  // The reader of "content-type", for derived classes that route fields themselves.
  base::DataReceiver& ContentTypeField() { return contentTypeField_; }
  // For a body handed over without its header (its header was read by another reader):
  // the type and boundary the next body start uses, until a message starts.
  void PresetContentType(mime::MIMEType type, const base::UStringRef<base::UTF8>& boundary);

 private:
  // What the body of one open message entered; kept per message so that the end releases
  // exactly that, whichever of the two body starts was used.
  struct Frame {
    mime::MIMEType enclosing;  // the type of the enclosing message
    bool maker = false;
    bool splitter = false;
    bool remover = false;
  };

  base::LineReceiver& EnterMultipart(bool signedBody);
  base::LineReceiver& EnterMessage();
  // The body of a container past maxContainers: a leaf.
  base::LineReceiver& BeyondBound();
  void EndMessage(std::uint64_t offset);
  // Out of the per-message path: a leaf's frame enters nothing.
  [[gnu::noinline]] void ReleaseParsers(const Frame& frame);

  bool leaf_ = false;
  std::uint32_t depth_ = 0;
  std::uint64_t messageStart_ = 0;
  std::uint64_t currentOffset_ = 0;
  mime::ContentTypeReceiver contentType_;
  mime::ContentTypeFieldMaker contentTypeField_;
  mime::MIMEType current_ = mime::MIMEType::MessageRFC822;
  std::uint32_t containers_ = 0;
  base::BufferOfSize<mime::ContentTypeReceiver::boundaryRoom> presetBoundary_;
  bool preset_ = false;
  // One push and one pop per message: a plain stack, its room kept from file to file.
  std::vector<Frame> frames_;
  // Destroyed last in, first out: the splitters deliver to the removers and makers.
  base::ExtensibleArray<NonEmptyMessageMaker, 6> makers_;
  base::ExtensibleArray<mime::SignatureRemover, 2> removers_;
  base::ExtensibleArray<mime::MultipartSplitter, 3> splitters_;
};

class AdviceMaker {
 public:
  // The bytes of one read.
  static constexpr unsigned readSize = 1024;

  explicit AdviceMaker(DigestReceiver& receiver);
  AdviceMaker(const AdviceMaker&) = delete;
  AdviceMaker& operator=(const AdviceMaker&) = delete;

  // Resets the receiver and starts the line splitter; the first byte fed has that offset.
  void StartFile(std::uint64_t offset = 0);
  // Bytes of the file, in pieces of any size.
  void Receive(base::ConstData bytes) { lines_.Receive(bytes); }
  // Ends the line splitter (and so the outermost message) and resets the receiver.
  void EndFile();

  // StartFile(first), the bytes [begin, end) of the file read through the open-file pool
  // readSize bytes at a time, EndFile(). The file is closed through the pool on every way
  // out; the reader's errors (a file shorter than end among them) propagate, and the
  // receiver is reset then too.
  void ReadMessageFile(registry::MessageFile& file, std::uint64_t begin, std::uint64_t end,
                       std::uint64_t first = 0);

 private:
  DigestReceiver& receiver_;
  NonEmptyMessageMaker message_;
  base::LineMaker lines_;
};

}  // namespace orv::evaluation
