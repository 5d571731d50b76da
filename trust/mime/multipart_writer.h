#pragma once

// Writing MIME multipart bodies (RFC 2046), part by part, and the boundaries they are cut
// at.
//
//   MultipartBoundary        a boundary of at most 70 bytes in an inline 80-byte buffer:
//                            exactly a given text, or 32 random characters after an
//                            optional prefix and a space (ChooseNewBoundary)
//   ValidateBoundary         raises BadMultipartBoundary unless the text is a boundary of
//                            RFC 2046: 1 to 70 bytes of digits, letters, space and
//                            ' ( ) + _ , - . / : = ?, not ending in a space
//   BoundaryCharacter(n)     character n modulo 73 of "0-9a-zA-Z'()+_,./:=?" (the boundary
//                            characters without space and hyphen), of which random
//                            boundaries are made
//   MultipartWriter          a MultipartReceiver that writes a body to a LineReceiver:
//                            Start, then per part StartPart (the part's lines go to the
//                            LineReceiver it returns) and EndPart, then ReceiveEnd
//   MultipartBoundaryWriter  the writer's last stage: writes the delimiter lines
//   MultipartPartValidator   the writer's check of every part line on its way out
//
// The interfaces the writer is made of, shared with the readers of multipart bodies:
//   MultipartReceiver          part-by-part events of a body
//   MultipartBoundaryReceiver  line events plus ReceiveBoundary and ReceiveFinalBoundary;
//                              every default does nothing
//   MultipartBoundaryMaker     a LineReceiver that passes line events on, except that a line
//                              beginning with "--" and the boundary is reported as
//                              ReceiveBoundary (ReceiveFinalBoundary when "--" follows the
//                              boundary), with the range from the start of the line break
//                              before it to the end of the line. It holds one line break
//                              and at most the 80-byte pattern, so a part's last line break
//                              reaches its receiver only at the next line or at ReceiveEnd.
//
// What the writer writes. A body of two parts reaches the output as: a line break; "--" and
// the boundary; a line break; the first part's lines; a line break; "--" and the boundary;
// a line break; the second part's lines; a line break; "--", the boundary and "--"; a line
// break. The output decides which bytes a line break becomes (behind a LineFlattener with
// CR LF the body begins with an empty line and each part is followed by the break that
// belongs to the next delimiter line, as RFC 2046 wants). The parts' own Start and
// ReceiveEnd events stop at the validator, so the output sees one Start and one ReceiveEnd
// for the whole body.
//
// Each part's lines must be one line stream (Start, lines, ReceiveEnd, as a LineMaker
// delivers them): the boundary maker releases the part's last line break at its ReceiveEnd.
//
// Failures (DebuggableException, no data):
//   BadMultipartBoundary      SetBoundary with an invalid text, or a random boundary after a
//                             prefix longer than 37 bytes (more than 70 in all)
//   DataOverflow              a prefix that leaves no room for the space before the random
//                             characters
//   PartContainsPartBoundary  a part line begins with "--" and the boundary; the writer then
//                             already holds a new random boundary. What the output received
//                             is to be thrown away: bind the writer again (operator(), which
//                             takes the new boundary) and write the body again
//   LineContainsLineBreak     a part line's text holds a CR or LF byte (the boundary is kept)
// and the random generator's failure (RAND_bytesFailed); drawing a random boundary before
// crypto start-up raises OpenSSLNotInitialized.
//
// Lifetimes and threads: the output and the validator's targets are borrowed; one writer
// writes one body per binding (the closing delimiter changes the boundary writer's
// separator for good) on one thread.
//
// Example:
//   std::string body;
//   StringReceiver collect(body);
//   LineFlattener crlf(ConstData("\r\n"), collect);
//   MultipartWriter writer;
//   MultipartReceiver& parts = writer(crlf);
//   parts.Start(0);
//   LineMaker part(parts.StartPart(0));
//   StartReceiveAndEnd(part, ConstData("first part"));
//   parts.EndPart(0);
//   parts.ReceiveEnd(0);
//   // body: CRLF "--" B CRLF "first part" CRLF "--" B "--" CRLF

#include <cstddef>
#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/range.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::mime {

using MultipartRange = base::Range<unsigned long long>;

class BadMultipartBoundary : public base::DebuggableException {};
class PartContainsPartBoundary : public base::DebuggableException {};
class LineContainsLineBreak : public base::DebuggableException {};

// ---------------------------------------------------------------------------------------
// The interfaces.

class MultipartReceiver {
 public:
  virtual ~MultipartReceiver();
  virtual void Start(unsigned long long position) = 0;
  virtual base::LineReceiver& StartPart(unsigned long long position) = 0;
  virtual void EndPart(unsigned long long position) = 0;
  virtual void ReceiveEnd(unsigned long long position) = 0;
};

class MultipartBoundaryReceiver {
 public:
  virtual ~MultipartBoundaryReceiver();
  virtual void Start(unsigned long long) {}
  virtual void Receive(base::ConstData) {}
  virtual void ReceiveLineBreak(MultipartRange) {}
  virtual void ReceiveBoundary(MultipartRange) {}
  virtual void ReceiveFinalBoundary(MultipartRange) {}
  virtual void ReceiveEnd(unsigned long long) {}
};

class MultipartBoundaryMaker : public base::LineReceiver {
 public:
  MultipartBoundaryMaker() = default;
  MultipartBoundaryMaker(const MultipartBoundaryMaker&) = delete;
  MultipartBoundaryMaker& operator=(const MultipartBoundaryMaker&) = delete;

  base::LineReceiver& operator()(base::ConstData boundary, MultipartBoundaryReceiver& receiver);
  bool FoundBoundaryLine() const;
  bool FoundEndMarker() const;

  void Start(std::uint64_t position) override;
  void Receive(base::ConstData text) override;
  void ReceiveLineBreak(MultipartRange lineBreak) override;
  void ReceiveEnd(std::uint64_t position) override;

 private:
  static constexpr std::size_t kPatternRoom = 80;

  std::size_t Unmatched() const { return patternLength_ - matched_; }
  void Release();
  void FinishLine(unsigned long long position);

  MultipartBoundaryReceiver* receiver_ = nullptr;
  unsigned char pattern_[kPatternRoom] = {};
  std::size_t patternLength_ = 0;
  std::size_t matched_ = 0;  // bytes of the pattern matched on the current line
  MultipartRange held_;
  bool holding_ = false;
  bool lineDecided_ = false;
  bool finalSeen_ = false;
};

// ---------------------------------------------------------------------------------------
// Boundaries.

void ValidateBoundary(base::ConstData boundary);
unsigned char BoundaryCharacter(unsigned n);

class MultipartBoundary {
 public:
  static constexpr std::size_t room = 80;
  static constexpr std::size_t randomLength = 32;

  // Empty (not a valid boundary) until ChooseNewBoundary.
  MultipartBoundary() = default;
  MultipartBoundary(const MultipartBoundary&) = default;
  MultipartBoundary& operator=(const MultipartBoundary&) = default;

  // The prefix (as much as fits), then, when random is set, a space if the prefix is not
  // empty and up to 32 random boundary characters; the result must be valid.
  void ChooseNewBoundary(base::ConstData prefix, bool random);

  base::ConstData Boundary() const { return buffer_.Used(); }

 private:
  base::BufferOfSize<room> buffer_;
};

// ---------------------------------------------------------------------------------------
// The writer and its stages.

class MultipartBoundaryWriter : public MultipartBoundaryReceiver {
 public:
  MultipartBoundaryWriter() = default;
  MultipartBoundaryWriter(const MultipartBoundaryWriter&) = delete;
  MultipartBoundaryWriter& operator=(const MultipartBoundaryWriter&) = delete;

  // Binds the output; the separator becomes "--" and the boundary (cut at 80 bytes).
  MultipartBoundaryReceiver& operator()(base::ConstData boundary, base::LineReceiver& out);

  void Start(unsigned long long position) override;
  void Receive(base::ConstData text) override;
  void ReceiveLineBreak(MultipartRange lineBreak) override;
  // A line break, the separator, a line break.
  void ReceiveBoundary(MultipartRange range) override;
  // The same after "--" was appended to the separator (for good).
  void ReceiveFinalBoundary(MultipartRange range) override;
  void ReceiveEnd(unsigned long long position) override;

  base::ConstData Separator() const { return separator_.Used(); }

 private:
  void WriteSeparator(MultipartRange range);

  base::LineReceiver* out_ = &base::LineReceiver::Ignore();
  base::BufferOfSize<MultipartBoundary::room> separator_;
};

class MultipartPartValidator : public MultipartBoundaryReceiver {
 public:
  MultipartPartValidator() = default;
  MultipartPartValidator(const MultipartPartValidator&) = delete;
  MultipartPartValidator& operator=(const MultipartPartValidator&) = delete;

  // Binds the target and the boundary to renew when a part holds it (may be null).
  MultipartBoundaryReceiver& operator()(MultipartBoundaryReceiver& target,
                                        MultipartBoundary* boundary);

  // Start and ReceiveEnd of a part stop here.
  void Start(unsigned long long) override {}
  void Receive(base::ConstData text) override;
  void ReceiveLineBreak(MultipartRange lineBreak) override;
  void ReceiveBoundary(MultipartRange range) override;
  void ReceiveFinalBoundary(MultipartRange range) override;
  void ReceiveEnd(unsigned long long) override {}

 private:
  [[noreturn]] void Refuse();

  MultipartBoundaryReceiver* target_ = nullptr;
  MultipartBoundary* boundary_ = nullptr;
};

class MultipartWriter : public MultipartReceiver {
 public:
  // With a new random boundary of 32 characters.
  MultipartWriter();
  MultipartWriter(const MultipartWriter&) = delete;
  MultipartWriter& operator=(const MultipartWriter&) = delete;

  // Binds the boundary writer to out with the current boundary; call again after the
  // boundary changed.
  MultipartReceiver& operator()(base::LineReceiver& out);
  // The boundary becomes exactly this text, which must be valid.
  void SetBoundary(base::ConstData boundary);
  base::ConstData Boundary() const { return boundary_.Boundary(); }

  void Start(unsigned long long position) override;
  base::LineReceiver& StartPart(unsigned long long position) override;
  void EndPart(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  MultipartBoundaryReceiver* current_;
  MultipartBoundary boundary_;
  MultipartBoundaryMaker boundaryMaker_;
  MultipartPartValidator validator_;
  MultipartBoundaryWriter boundaryWriter_;
};

}  // namespace orv::mime
