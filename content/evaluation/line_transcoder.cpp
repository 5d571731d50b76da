/*
 * Converts text a line at a time between two named character sets. Receive only gathers bytes in
 * the line buffer; a line break, or the end of the stream with bytes still held, runs FlushLine,
 * which converts them in one piece. The receiver then gets the text, or the error message, before
 * the break, and offsets go through unchanged.
 */
#include "content/evaluation/line_transcoder.h"

#include <string>

#include "foundation/base/text/icu_result.h"

namespace orv::evaluation {

using namespace orv::base;
using namespace orv::charsets;

LineTranscoder::LineTranscoder(LineReceiver* output_, const IANANamedTextEncoding& source,
                               const IANANamedTextEncoding& target, bool reportErrors_)
    : output(output_),
      sourceSet(source.CName(), CharacterSet::StopOnInvalidCharacter, true),
      targetSet(target.CName(), CharacterSet::StopOnInvalidCharacter, true),
      targetEncoding(target),
      sourceEncoding(source),
      reportErrors(reportErrors_) {}

LineTranscoder::~LineTranscoder() = default;

void LineTranscoder::Start(std::uint64_t offset) {
  line.Clear();
  if (output != nullptr)
    output->Start(offset);
}

void LineTranscoder::Receive(ConstData text) {
  line.Append(text);
}

// The output is used here without a null check, so both callers test it first.
void LineTranscoder::FlushLine() {
  if (line.UsedLength() == 0)
    return;
  ConstData bytes = line.Used();
  std::string failure;
  AutoUString<IANANamedTextEncoding> converted(targetEncoding);
  try {
    UStringRef<IANANamedTextEncoding> in(bytes.Start(), bytes.Start() + bytes.Length(),
                                         sourceEncoding);
    CharacterSetResult result = sourceSet.Convert(in, targetSet, converted);
    if (!result.IsSuccess())
      failure = result.what();
  } catch (const ICUResult& e) {
    failure = e.what();
  }
  // The bytes are already converted or given up here. Clearing before the output is called means
  // that an exception from it cannot leave this line to be joined to the next one.
  line.Clear();
  if (failure.empty()) {
    output->Receive(ConstData(converted.begin(), converted.SizeInUnits()));
  } else if (reportErrors) {
    output->Receive(ConstData("E: Transcoding error - "));
    output->Receive(ConstData(failure.data(), failure.size()));
  }
}

void LineTranscoder::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  if (output == nullptr) {
    // Without this the buffer would grow over the whole stream when there is no output.
    line.Clear();
    return;
  }
  FlushLine();
  output->ReceiveLineBreak(lineBreak);
}

void LineTranscoder::ReceiveEnd(std::uint64_t offset) {
  if (output == nullptr)
    return;
  if (line.UsedLength() != 0) {
    // A last line without a break is ended as by an empty break.
    FlushLine();
    // For "a\nb" the end is at offset 3, so the added break is the empty range 3 to 3.
    output->ReceiveLineBreak(Range<unsigned long long>{offset, offset});
  }
  output->ReceiveEnd(offset);
}

}  // namespace orv::evaluation
