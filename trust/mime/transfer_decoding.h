#pragma once

// Transfer decodings of MIME bodies (RFC 2045) and encoded words in header values
// (RFC 2047, such as a file name written =?utf-8?B?...?=).
//
//   TransferDecodingDataMaker   picks the body decoder for a Content-Transfer-Encoding name
//                               and returns the LineReceiver for the encoded body; decoded
//                               bytes go to a DataReceiver
//   Base64DecodingDataMaker     base64 body decoder (a LineReceiver; line breaks ignored)
//   QuotedPrintableLineMaker    quoted-printable body decoder (a LineReceiver delivering
//                               decoded lines to a LineReceiver)
//   QDecodingDataMaker          the "Q" decoding of encoded words (a DataReceiver)
//   TextHeaderDecoder           a DataReceiver that cuts a header value into runs of plain
//                               text and encoded words and hands each run, decoded, to a
//   MulticharsetTextReceiver    together with the character set it is written in
//
// Transfer encodings. "base64" and "quoted-printable" are recognised in any letter case and
// with blanks around them; "7bit", "8bit", "binary", an empty name and every unknown name
// pass the body through. Except for base64, the output has carriage return and line feed
// after each line, whatever breaks the input had (a last line without a break gets none).
//
// Base64. Every byte outside the alphabet (line breaks, "=" fill, stray bytes) is skipped;
// the bits of an incomplete final group are dropped. Nothing is reported.
//
// Quoted-printable. "=" and two hexadecimal digits (either case) give a byte; any other "="
// passes literally. Trailing blanks of an encoded line are dropped (RFC 2045 rule 3), at
// most 80 of them: blanks beyond that stay data, so a line's result never depends on how it
// was cut. A line ending in "=" (blanks after it allowed) is a soft line break: the "=" and
// the break are dropped and the next line continues this one; so is a final "=" of the body.
//
// Encoded words. Runs of plain text are requested with UseDefaultCharacterSet, each encoded
// word with UseCharacterSet(its charset name); each receiver is started, fed and ended before
// the next is requested, and a run that would be empty requests nothing. White space between
// two encoded words is dropped (RFC 2047 section 6.2; up to 84 bytes of it: more stays plain
// text); white space between an encoded word and plain text is plain text. An introducer
// whose charset name exceeds 80 bytes, or text that only resembles an encoded word, is plain
// text; an encoded word without its closing "?=" runs to the end of the value. "Q" and "B"
// are the encodings, in either case; any other, or one longer than a byte, raises
// TextHeaderDecoder::UnknownTransferEncodingTag and ends the value's decoding.
//
// Contracts:
// - Each decoder serves one body or value from Start to ReceiveEnd and keeps its partial state
//   (base64 bits, partial codes, trailing blanks, held delimiter bytes) across pieces, so the
//   decoded bytes do not depend on how the input was cut.
// - Nothing allocates: the state lives in fixed inline buffers (3, 80 and 85 bytes) and plain
//   runs are passed on as ranges of the input.
// - The output receivers are borrowed and must outlive the body or value.
// - Objects are used by one thread at a time.
//
// Example:
//   std::string decoded;
//   StringReceiver out(decoded);
//   TransferDecodingDataMaker decoding;
//   LineMaker lines(decoding(ConstData("Base64"), out));
//   StartReceiveAndEnd(lines, ConstData("aGVs\r\nbG8=\r\n"));   // decoded == "hello"
//
//   class Runs : public MulticharsetTextReceiver { ... };        // collects the runs
//   TextHeaderDecoder header;
//   StartReceiveAndEnd(header(runs), ConstData("=?utf-8?q?caf=C3=A9?= au lait"));
//   // runs: "caf\xC3\xA9" in "utf-8", then " au lait" in the default character set

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/encoders.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/range.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::mime {

// Text in runs of different character sets. The default Start and ReceiveEnd do nothing.
class MulticharsetTextReceiver {
 public:
  virtual ~MulticharsetTextReceiver();
  virtual void Start() {}
  // The receiver of a run in the default character set.
  virtual base::DataReceiver& UseDefaultCharacterSet() = 0;
  // The receiver of a run in the named character set (the name as written).
  virtual base::DataReceiver& UseCharacterSet(base::ConstData name) = 0;
  virtual void ReceiveEnd() {}

 protected:
  MulticharsetTextReceiver() = default;
  MulticharsetTextReceiver(const MulticharsetTextReceiver&) = default;
  MulticharsetTextReceiver& operator=(const MulticharsetTextReceiver&) = default;
};

class Base64DecodingDataMaker : public base::LineReceiver {
 public:
  Base64DecodingDataMaker() = default;
  Base64DecodingDataMaker(const Base64DecodingDataMaker&) = delete;
  Base64DecodingDataMaker& operator=(const Base64DecodingDataMaker&) = delete;

  // Binds the output; returns the decoder.
  base::LineReceiver& operator()(base::DataReceiver& out);

  // Forgets the bits of an earlier stream, then starts the output.
  void Start(std::uint64_t position) override;
  void Receive(base::ConstData text) override;
  void ReceiveLineBreak(base::Range<unsigned long long>) override {}
  void ReceiveEnd(std::uint64_t position) override;

 private:
  base::Base64Decoder decoder_;
  base::DataReceiver* out_ = &base::DataReceiver::Ignore();
};

// The output receives Start, the decoded bytes of each line, the breaks that are not soft
// line breaks (with the ranges they arrived with) and ReceiveEnd.
class QuotedPrintableLineMaker : public base::LineReceiver {
 public:
  static constexpr std::uint64_t blankRoom = 80;

  QuotedPrintableLineMaker() = default;
  QuotedPrintableLineMaker(const QuotedPrintableLineMaker&) = delete;
  QuotedPrintableLineMaker& operator=(const QuotedPrintableLineMaker&) = delete;

  // Binds the output; returns the decoder.
  base::LineReceiver& operator()(base::LineReceiver& out);

  void Start(std::uint64_t position) override;
  void Receive(base::ConstData text) override;
  void ReceiveLineBreak(base::Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(std::uint64_t position) override;

 private:
  void PassPartialLiterally();
  void Decode(base::ConstData text);

  base::LineReceiver* out_ = &LineReceiver::Ignore();
  unsigned char partial_[2] = {};  // "=" or "=" and one digit cut by the end of a piece
  std::uint8_t partialLength_ = 0;
  base::BufferOfSize<blankRoom> blanks_;  // blanks that ended the line so far
};

class QDecodingDataMaker : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  QDecodingDataMaker() = default;
  QDecodingDataMaker(const QDecodingDataMaker&) = delete;
  QDecodingDataMaker& operator=(const QDecodingDataMaker&) = delete;

  // Binds the output; returns the decoder.
  base::DataReceiver& operator()(base::DataReceiver& out);

  void Start() override;
  void Receive(base::ConstData d) override;
  // A partial code still held passes literally.
  void ReceiveEnd() override;

 private:
  base::DataReceiver* out_ = &DataReceiver::Ignore();
  unsigned char partial_[2] = {};
  std::uint8_t partialLength_ = 0;
};

class TextHeaderDecoder : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;
  static constexpr std::uint32_t tokenRoom = 85;

  // An encoded word whose encoding is not one of B, b, Q, q, or not one byte long.
  class UnknownTransferEncodingTag : public base::DebuggableException {};

  TextHeaderDecoder();
  TextHeaderDecoder(const TextHeaderDecoder&) = delete;
  TextHeaderDecoder& operator=(const TextHeaderDecoder&) = delete;

  // Binds the output; returns the decoder.
  base::DataReceiver& operator()(MulticharsetTextReceiver& out);

  void Start() override;
  void Receive(base::ConstData d) override;
  // What is still held passes on, the current run ends, then the output.
  void ReceiveEnd() override;

 private:
  // ORDER: the switch of Receive.
  enum class State : std::uint8_t {
    PassingPlainText,
    SawLeadingEqualSign,    // "="
    RecordingCharacterSet,  // "=?" and the charset so far
    RecordingEncoding,      // "=?charset?" and the encoding so far
    PassingEncodedText,
    SawTrailingQuestionMark,   // "?" inside an encoded word
    EatingWhiteSpace,          // blanks after an encoded word
    EatingWhiteSpaceSawEqual,  // those blanks, then "="
  };

  // Passes on what was scanned (the token buffer, then the piece up to p) except the held
  // bytes, which stay: at the end of the token buffer or of the scanned piece.
  void Flush(const unsigned char* p);
  // The held bytes, scanned up to p, as one range in the token buffer.
  base::ConstData GatherHeld(const unsigned char* p);
  base::DataReceiver& Current();
  void EndCurrent();
  void BeginEncodedWord(const unsigned char* p);
  void EndEncodedWord(const unsigned char* p);
  // Forgets the held bytes up to p (they are delimiters, or blanks to drop).
  void DropHeld(const unsigned char* p);

  MulticharsetTextReceiver* out_ = nullptr;
  base::DataReceiver* current_ = nullptr;
  State state_ = State::PassingPlainText;
  const unsigned char* from_ = nullptr;  // the piece's first byte not yet passed on or kept
  std::uint32_t held_ = 0;
  base::BufferOfSize<tokenRoom> token_;  // scanned bytes of earlier pieces not yet passed on
  base::LineMaker base64Lines_;
  Base64DecodingDataMaker base64_;
  QDecodingDataMaker q_;
};

class TransferDecodingDataMaker : public QuotedPrintableLineMaker {
 public:
  TransferDecodingDataMaker() = default;
  TransferDecodingDataMaker(const TransferDecodingDataMaker&) = delete;
  TransferDecodingDataMaker& operator=(const TransferDecodingDataMaker&) = delete;

  // The receiver of a body in that transfer encoding, decoding into out.
  base::LineReceiver& operator()(base::ConstData encoding, base::DataReceiver& out);

 private:
  Base64DecodingDataMaker base64_;
  base::LineFlattener flattener_;
};

}  // namespace orv::mime
