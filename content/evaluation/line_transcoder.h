#pragma once

// LineTranscoder: a line filter that converts each whole line from one named character set
// to another before passing it on. The question front end puts it between the question
// evaluator and the answer file (content encoding to local encoding).
//
// A line is collected until its break (or the end of the stream) and then converted in one
// piece, so a multi-byte character cut between two Receive calls converts correctly. A line
// that does not convert (the sets are opened to stop on an invalid character) never ends
// the stream: with report errors on the output receives "E: Transcoding error - " and the
// conversion's error text in place of the line, with it off the line's text is dropped; the
// line break is passed on in every case and the next line is converted afresh.
//
// Failures: the constructor raises ICUResult for a set ICU cannot open; errors of the
// output pass through.
//
// Threads: one thread at a time; the output is borrowed and must outlive the stream.
//
// Example:
//   LineTranscoder transcoder(&file, GetZQFNamedTextEncoding(), GetLocalEncoding(), true);
//   LineMaker lines(transcoder);
//   StartReceiveAndEnd(lines, ConstData("caf\xe9\n"));

#include <cstdint>
#include <memory>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/charsets/character_set.h"

namespace orv::evaluation {

class LineTranscoder : public base::LineReceiver {
 public:
  // output may be null: nothing is passed on.
  LineTranscoder(base::LineReceiver* output, const base::IANANamedTextEncoding& source,
                 const base::IANANamedTextEncoding& target, bool reportErrors);
  LineTranscoder(const LineTranscoder&) = delete;
  LineTranscoder& operator=(const LineTranscoder&) = delete;
  ~LineTranscoder() override;

  void Start(std::uint64_t offset) override;
  void Receive(base::ConstData text) override;
  void ReceiveLineBreak(base::Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(std::uint64_t offset) override;

 private:
  // Converts and passes on the collected line, if any.
  void FlushLine();

  base::LineReceiver* output;
  charsets::CharacterSet sourceSet;
  charsets::CharacterSet targetSet;
  base::IANANamedTextEncoding targetEncoding;
  base::IANANamedTextEncoding sourceEncoding;
  bool reportErrors;
  base::ExpandableBuffer<256> line;
};

}  // namespace orv::evaluation
