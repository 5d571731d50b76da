#pragma once
// LineReader: whole lines of a file, in its text encoding, over the line splitter
// (foundation/files/line_loop.h) and a buffer the caller gives.
//
// The splitter hands an over-long line over in buffer-sized pieces; this reader joins them,
// so a line is everything up to its line ending (CR, LF, CR LF or LF CR) or the end of the
// file, whatever its length: a text that straddles two pieces is found in it, and the
// lines counted are those `wc -l` counts, plus a last line without a line feed. A line is
// measured whatever its length, but its text is held only up to kLongestLine bytes: asking
// for the text of a longer line raises FileLineTooLong, so that no line of a huge file
// takes its whole length in memory.
//
// Offsets are 64-bit byte counts from the end of the file's byte-order mark (from its
// first byte when it has none); the splitter skips the mark itself, so an offset from one
// reader starts another at the same line (files of 4 GiB and more included).
//
// Read(text) moves to the next line and answers false at the end of the file. With a text
// form asked for, the line is converted to UTF-8, strictly (CharacterSetResult for bytes
// that are not text in the encoding) or tolerantly as the reader was made; without one the
// line is only measured, so a line passed over never raises a conversion error.
//
// Memory: the buffer, plus the UTF-8 text of the current line when one was asked for.
// Threads: one thread at a time per reader; the path and buffer must outlive it.
//
// Example:
//   unsigned char area[2048];
//   LineReader lines(Data(area, sizeof area), path, 0, encoding, false);
//   while (lines.Read(LineReader::WithoutEnding))
//     Use(lines.Text(), lines.Start(), lines.Length());

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "relevance/types/inspector_defined_error.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/line_loop.h"
#include "foundation/files/open_file.h"

namespace orv::file_inspectors {

// The text of a line longer than LineReader::kLongestLine was asked for.
class FileLineTooLong : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override;
};

class LineReader {
 public:
  enum TextForm { NoText, WithoutEnding, WithEnding };
  static constexpr uint64_t kLongestLine = uint64_t(16) << 20;

  LineReader(base::Data buffer, const files::FileReadingPath& path, uint64_t offset,
             const base::IANANamedTextEncoding& encoding, bool tolerant);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line; false when the file holds no further line.
  bool Read(TextForm form);
  // Whether a further Read would find a line.
  bool Finished() const { return loop_.Finished(); }

  // Of the line last read: its first byte, its length with its ending, whether it had an
  // ending, and its UTF-8 text in the form asked for (empty for NoText).
  uint64_t Start() const { return start_; }
  uint64_t Length() const { return length_; }
  uint64_t End() const { return start_ + length_; }
  bool HadEnding() const { return hadEnding_; }
  base::AutoUString<base::UTF8>& Text() { return text_; }

  // The encoding the file is read in: the caller's, or its byte-order mark's.
  const base::IANANamedTextEncoding& Encoding() const { return loop_.Encoding(); }

 private:
  files::FileLineLoop loop_;
  uint64_t next_;
  uint64_t start_ = 0;
  uint64_t length_ = 0;
  bool hadEnding_ = false;
  base::AutoUString<base::UTF8> text_;
};

// Whether text holds needle as one run of bytes (true for an empty needle); linear in the
// length of the text, whatever the needle.
bool HoldsRun(const base::UStringRef<base::UTF8>& text, const base::UStringRef<base::UTF8>& needle);

// The encoding a file's text is read in before its byte-order mark has its say: the one
// its location carries, else the process's local encoding.
const base::IANANamedTextEncoding& TextEncodingOf(const files::FileLocation& location);

}  // namespace orv::file_inspectors
