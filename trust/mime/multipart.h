#pragma once

// Taking MIME multipart bodies apart, line by line.
//
//   MultipartSplitter      a LineReceiver over one multipart body: finds its delimiter lines
//                          and hands each part's lines to a part receiver, with exact
//                          positions
//   SignatureSplitter      a LineReceiver behind the splitter of a multipart/signed body: the
//                          first part goes to a content receiver and, as the canonical signed
//                          bytes (lines joined by CR LF), to a digesting DataReceiver; every
//                          later part goes to the signature part's receiver
//   SignatureRemover       the same without digesting: passes the first part on, drops the rest
//   MessagePartMaker       a MessageReceiver that walks nested MIME parts of any depth for a
//   MessagePartReceiver    (the interface content readers implement), splitting each body the
//                          receiver wants entered with a splitter from a
//   MessageSplitterFactory (DigestSplitterFactory: one message parser and one splitter per
//                          entered body, kept on stacks)
//
// Delimiter lines. A line that begins with "--" and the boundary, byte for byte, is a
// delimiter line, whatever follows on the line; with "--" right after the boundary it is the
// closing delimiter. The delimiter text ("--", boundary, "--") has room for a boundary of
// 80 bytes, as many as a ContentTypeReceiver keeps (RFC 2046 allows 70). A longer boundary
// is matched by its first 80 bytes; its closing line then differs from the cut text right
// after the head and reads as one more delimiter line.
//
// Positions. A part runs from the position after its delimiter line's line break to the
// start of the line break that precedes the next delimiter line: that break belongs to the
// delimiter and never reaches the part (RFC 2046). The preamble and the epilogue reach
// nobody. A body without a closing delimiter ends its last part at the body's end, final
// line break included; a body without any delimiter reaches nobody.
//
// Signed bytes. Behind a MultipartSplitter, a SignatureSplitter's digest receives the first
// part's lines joined by carriage return and line feed, whatever breaks the file used, and
// without the break before the next delimiter: the form over which S/MIME signatures are
// computed (RFC 1847, RFC 5751).
//
// Walking parts. For a message of type multipart/mixed with two text parts a
// MessagePartReceiver sees: Start, the top-level fields, RecurseStartBody (answered true),
// then for each part Start, its fields, StartBody, its lines, ReceiveEnd, and finally
// RecurseEnd. A part without a Content-Type field has DefaultMessageType of its parent
// (message/rfc822 in a multipart/digest, text/plain elsewhere).
//
// Contracts:
// - Splitting is one pass without copying lines: only the bytes that may still be a
//   delimiter are held back, by reference to the delimiter text they equal. Nothing
//   allocates except the stacks of DigestSplitterFactory and MessagePartMaker once nesting
//   goes beyond their inline entries (6 entered bodies, 10 enclosing types).
// - Runs of lines (LineReceiver::ReceiveLines) stay whole where they can: a splitter passes
//   the lines between two that begin with "--" and the boundary on as one run (the break
//   before a possible delimiter line held back), and a SignatureSplitter hands the first
//   part's runs to its content receiver and, breaks made CR LF, to its digest. The events
//   such a run stands for are those the single lines would give.
// - None of these raises an error of its own, but for a message nesting more than
//   MessagePartMaker::maxEnteredBodies entered bodies (MIMENestingTooDeep); the receivers'
//   errors pass through (a malformed Content-Type raises InvalidMIMEData from the field's
//   parser).
// - Receivers, factories and splitters are borrowed: they must outlive the message. A
//   MessagePartMaker releases the splitters of bodies still open (after an exception) when
//   it is Reset or destroyed, so their factories must outlive it.
// - Results do not depend on how the lines were cut into pieces.
// - Objects serve one message at a time on one thread.
//
// Example:
//   class Parts : public MessagePartReceiver { ... };   // enters multipart bodies
//   Parts parts;
//   MessagePartMaker walker(parts);
//   MessageMaker message(walker);
//   LineMaker lines(message);
//   StartReceiveAndEnd(lines, mimeText);
//
//   // The signed content of a multipart/signed body, with its digest:
//   SignatureSplitter signature(content, digests, signaturePart);
//   MultipartSplitter splitter(signature, contentType.Boundary());
//   // ... deliver the body's lines to splitter ...
//   signature.FirstPartRange();       // where the signed content lies in the file

#include <cstddef>
#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/data_tee.h"
#include "foundation/base/bytes/extensible_array.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/bytes/range.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/bytes/message_receiver.h"
#include "trust/mime/structured_field.h"

namespace orv::mime {

using MultipartRange = base::Range<unsigned long long>;

// A message nests more multipart bodies than a MessagePartMaker enters.
class MIMENestingTooDeep : public base::DebuggableException {};

class MultipartSplitter : public base::LineReceiver {
 public:
  // "--", the boundary and "--": the closing "--" always fits, whatever the boundary.
  static constexpr std::uint32_t boundaryRoom = ContentTypeReceiver::boundaryRoom;
  static constexpr std::uint32_t delimiterRoom = boundaryRoom + 4;

  // Unbound: bind before Start.
  MultipartSplitter();
  MultipartSplitter(base::LineReceiver& parts, const base::UStringRef<base::UTF8>& boundary);
  MultipartSplitter(const MultipartSplitter&) = delete;
  MultipartSplitter& operator=(const MultipartSplitter&) = delete;

  // Binds the part receiver and the boundary (copied); returns the splitter.
  base::LineReceiver& operator()(base::LineReceiver& parts,
                                 const base::UStringRef<base::UTF8>& boundary);

  void Start(std::uint64_t position) override;
  void Receive(base::ConstData text) override;
  void ReceiveLineBreak(MultipartRange lineBreak) override;
  void ReceiveEnd(std::uint64_t position) override;
  // Lines that cannot be delimiter lines pass on to the part as runs; only the lines that
  // begin with "--" and the boundary, and the last line of the run, go through the line
  // by line matching above.
  void ReceiveLines(base::ConstData run, std::uint64_t position) override;

  // "--", the boundary (its first boundaryRoom bytes) and "--".
  base::ConstData DelimiterText() const { return base::ConstData(delimiter_, delimiterLength_); }

 private:
  // ORDER: the states of a body.
  enum class State : std::uint8_t { Preamble, InPart, AfterClose };

  std::uint32_t Remaining() const { return delimiterLength_ - matched_; }
  // The current line is not a delimiter line: what was held back goes to the current
  // receiver.
  void MatchFailed();
  // The current line was a delimiter line; its break (or the body's end) is at `after`.
  void DelimiterLine(std::uint64_t after);
  // One line of a run from p: its text and its break if the run holds it; returns where
  // the next line starts (or end).
  const unsigned char* OneLine(const unsigned char* p, const unsigned char* end,
                               const unsigned char* start, std::uint64_t position);
  // Where the line from p ends, its break included, when it is "--" and the boundary (its
  // first head bytes) and nothing else before a break inside the run; else null.
  const unsigned char* PlainDelimiterLine(const unsigned char* p, const unsigned char* end,
                                          std::size_t head) const;

  unsigned char delimiter_[delimiterRoom];
  std::uint32_t delimiterLength_ = 0;
  std::uint32_t matched_ = 0;      // bytes of the delimiter text the current line matched
  bool matching_ = false;          // the current line may still be a delimiter line
  bool lineBreakPending_ = false;  // pending_ holds a break not yet passed on
  State state_ = State::Preamble;
  MultipartRange pending_;
  base::LineReceiver* parts_;
  base::LineReceiver* current_;
};

class SignatureSplitter : public base::LineReceiver {
 public:
  // Unbound: bind before Start.
  SignatureSplitter();
  SignatureSplitter(base::LineReceiver& content, base::DataReceiver& signedBytes,
                    base::LineReceiver& signaturePart);
  SignatureSplitter(const SignatureSplitter&) = delete;
  SignatureSplitter& operator=(const SignatureSplitter&) = delete;

  // Reset, then binds the three receivers; returns the splitter.
  base::LineReceiver& operator()(base::LineReceiver& content, base::DataReceiver& signedBytes,
                                 base::LineReceiver& signaturePart);
  // The next part is the first part again.
  void Reset() { firstPart_ = true; }

  void Start(std::uint64_t position) override;
  void Receive(base::ConstData text) override;
  void ReceiveLineBreak(MultipartRange lineBreak) override;
  void ReceiveEnd(std::uint64_t position) override;
  // The first part's runs pass whole to the content receiver and, with their breaks made
  // CR LF, to the digest.
  void ReceiveLines(base::ConstData run, std::uint64_t position) override;

  // Where the first part lies: from its Start to its ReceiveEnd.
  MultipartRange FirstPartRange() const { return firstPartRange_; }

 private:
  base::LineReceiver* content_;
  base::DataReceiver* signedBytes_;
  base::LineReceiver* signaturePart_;
  MultipartRange firstPartRange_;
  bool firstPart_ = true;
};

class SignatureRemover : public base::LineReceiver {
 public:
  explicit SignatureRemover(base::LineReceiver& target) : target_(&target) {}
  SignatureRemover(const SignatureRemover&) = delete;
  SignatureRemover& operator=(const SignatureRemover&) = delete;

  // The next part is the first part again.
  void Reset() { firstPart_ = true; }

  void Start(std::uint64_t position) override;
  void Receive(base::ConstData text) override;
  void ReceiveLineBreak(MultipartRange lineBreak) override;
  void ReceiveEnd(std::uint64_t position) override;
  void ReceiveLines(base::ConstData run, std::uint64_t position) override;

  MultipartRange FirstPartRange() const { return firstPartRange_; }

 private:
  base::LineReceiver* target_;
  MultipartRange firstPartRange_;
  bool firstPart_ = true;
};

class MessageSplitterFactory {
 public:
  // The splitter of a multipart body whose content type contentType has just read; it
  // delivers each part as a message to parts.
  virtual base::LineReceiver& CreateSplitter(base::MessageReceiver& parts,
                                             ContentTypeReceiver& contentType) = 0;
  // The splitter's body has ended.
  virtual void Release(base::LineReceiver& splitter) = 0;
  virtual ~MessageSplitterFactory();

 protected:
  MessageSplitterFactory() = default;
  MessageSplitterFactory(const MessageSplitterFactory&) = default;
  MessageSplitterFactory& operator=(const MessageSplitterFactory&) = default;
};

// One message parser and one MultipartSplitter per entered body, released last in, first
// out; destroying the factory releases what is still on its stacks.
class DigestSplitterFactory : public MessageSplitterFactory {
 public:
  DigestSplitterFactory() = default;
  DigestSplitterFactory(const DigestSplitterFactory&) = delete;
  DigestSplitterFactory& operator=(const DigestSplitterFactory&) = delete;
  ~DigestSplitterFactory() override;

  base::LineReceiver& CreateSplitter(base::MessageReceiver& parts,
                                     ContentTypeReceiver& contentType) override;
  // Pops one splitter and its parser when splitter is the newest; ignores any other.
  void Release(base::LineReceiver& splitter) override;

  // Bodies entered and not yet released.
  std::uint32_t Depth() const { return splitters_.Count(); }

 private:
  // Destroyed after the splitters, which deliver to them.
  base::ExtensibleArray<base::MessageMaker, 6> makers_;
  base::ExtensibleArray<MultipartSplitter, 3> splitters_;
};

class MessagePartReceiver : public base::MessageReceiver {
 public:
  // Whether the body that starts at position, of that type, is to be split into parts and
  // walked (then its parts arrive as messages, and RecurseEnd ends it) or handed whole to the
  // LineReceiver of StartBody.
  virtual bool RecurseStartBody(std::uint64_t position, MIMEType& type) = 0;
  // The end of a body that was entered.
  virtual void RecurseEnd(std::uint64_t position, MIMEType& type) = 0;
  // The factory that splits an entered body of that type.
  virtual MessageSplitterFactory& SplitterFactory(MIMEType& type) = 0;
  // The type of a part without a Content-Type field: message/rfc822 in a multipart/digest,
  // text/plain elsewhere.
  virtual MIMEType DefaultMessageType(MIMEType& parentType);
  virtual void Reset() {}

 protected:
  MessagePartReceiver() = default;
  MessagePartReceiver(const MessagePartReceiver&) = default;
  MessagePartReceiver& operator=(const MessagePartReceiver&) = default;
};

class MessagePartMaker : public base::MessageReceiver {
 public:
  // Every line of an entered body passes down through the splitters of all enclosing bodies,
  // one call deeper per level, so the depth is bounded to keep the stack bounded: entering
  // one body more raises MIMENestingTooDeep from StartBody.
  static constexpr std::uint32_t maxEnteredBodies = 128;

  // Unbound: bind before Start.
  MessagePartMaker();
  explicit MessagePartMaker(MessagePartReceiver& receiver);
  MessagePartMaker(const MessagePartMaker&) = delete;
  MessagePartMaker& operator=(const MessagePartMaker&) = delete;
  ~MessagePartMaker() override;

  // Binds the receiver; returns the walker.
  base::MessageReceiver& operator()(MessagePartReceiver& receiver);

  // Back to the state of a new walker: text/plain read, both stacks empty (each body still
  // open released through its factory), current type message/rfc822.
  void Reset();

  void Start(std::uint64_t position) override;
  base::DataReceiver& StartField(std::uint64_t position, base::ConstData name) override;
  void EndField(std::uint64_t position) override;
  base::LineReceiver& StartBody(std::uint64_t position) override;
  void ReceiveEnd(std::uint64_t position) override;

  // The type of the current part (its enclosing part's type between parts).
  MIMEType CurrentType() const { return current_; }
  // The content type of the part whose header was read last.
  const ContentTypeReceiver& ContentType() const { return contentType_; }

 private:
  // An entered body: removing the entry releases its splitter.
  class MessageParentInfo {
   public:
    MessageParentInfo(MessageSplitterFactory& factory, base::LineReceiver& splitter)
        : factory_(&factory), splitter_(&splitter) {}
    MessageParentInfo(const MessageParentInfo&) = delete;
    MessageParentInfo& operator=(const MessageParentInfo&) = delete;
    ~MessageParentInfo() { factory_->Release(*splitter_); }

   private:
    MessageSplitterFactory* factory_;
    base::LineReceiver* splitter_;
  };

  MessagePartReceiver* receiver_ = nullptr;
  MIMEType current_ = MIMEType::MessageRFC822;
  base::ExtensibleArray<MIMEType, 10> types_;
  base::ExtensibleArray<MessageParentInfo, 6> parents_;
  ContentTypeReceiver contentType_;
  StructuredFieldMaker contentTypeField_;
  base::DataTee2 tee_;
  bool endClosesBody_ = false;  // the next ReceiveEnd ends an entered body
};

}  // namespace orv::mime
