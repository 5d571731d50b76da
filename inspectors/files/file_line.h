#pragma once
// file_line: the relevance "file line", a string (derived from "string") that knows the
// file it was read from, where it lies there and which line it is; and the readers that
// make such lines: a line by its number, all lines, the lines starting with or containing
// a text, and the previous and next line of a line.
//
// A line is a whole line of the file (LineReader, line_reader.h): its text without its
// line ending, however long; its byte range [ByteStart, ByteEnd) covers the text and the
// ending, counted from the end of the byte-order mark in 64-bit offsets. The last line
// needs no line ending; an empty file has no line.
//
// Strict reading (the "line" forms) raises CharacterSetResult for a line whose bytes are
// not text in the file's encoding when its text is taken; tolerant reading (the "rawline"
// forms) takes UTF-8 bytes as they stand and converts other encodings without reporting.
// Lines passed over by number are only measured; the iterations take the text of every
// line they pass. The "locked" request is passed to the opening of the file, which
// accepts it and does nothing more on this platform.
//
// The open file is shared by a line, the lines derived from it and the iteration that
// made it, and closed when the last of them goes; "previous" and "next" read through it.
//
// Failures: NoSuchObject for a number below 1 or past the last line, the previous line
// of the first and the next line of the last, and the end of an iteration; the file
// errors of the opening and reading (foundation/files/file_errors.h) pass through.
//
// Example:
//   file_line third = NumberedLine(3, location, false, false);
//   LineNumber(PreviousLine(third, false));             // 2

#include <array>
#include <cstdint>
#include <memory>

#include "foundation/base/text/named_encoding.h"
#include "foundation/base/threads/sharing.h"
#include "foundation/files/file_location.h"
#include "foundation/files/open_file.h"
#include "inspectors/files/line_reader.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::file_inspectors {

// A file opened for its lines, with the encoding it is read in.
struct OpenTextFile {
  OpenTextFile(const files::FileLocation& location, bool locked)
      : path(location, locked), encoding(TextEncodingOf(location)) {}
  files::FileReadingPath path;
  base::IANANamedTextEncoding encoding;
};

class file_line : public relevance_engine::inspector_string {
 public:
  file_line() = default;
  file_line(base::AutoUString<base::UTF8>&& text, int64_t lineIndex, uint64_t byteStart,
            uint64_t byteEnd, base::SharingPtr<OpenTextFile> file)
      : inspector_string(std::move(text)),
        lineIndex_(lineIndex),
        byteStart_(byteStart),
        byteEnd_(byteEnd),
        file_(file) {}

  int64_t LineIndex() const { return lineIndex_; }
  uint64_t ByteStart() const { return byteStart_; }
  uint64_t ByteEnd() const { return byteEnd_; }
  const base::SharingPtr<OpenTextFile>& File() const { return file_; }

  static const char* TypeName() { return "file line"; }

 private:
  int64_t lineIndex_ = 0;
  uint64_t byteStart_ = 0;
  uint64_t byteEnd_ = 0;
  base::SharingPtr<OpenTextFile> file_;
};

// By the text alone, as strings are.
inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const file_line& line) {
  return fingerprinter << static_cast<const relevance_engine::inspector_string&>(line);
}

// Line n (from 1) of the file.
file_line NumberedLine(uint64_t n, const files::FileLocation& location, bool locked, bool tolerant);
relevance_engine::integer LineNumber(const file_line& line);
file_line PreviousLine(const file_line& line, bool tolerant);
file_line NextLine(const file_line& line, bool tolerant);

// The state of one iteration over the lines of a file: Start, then Next (or a filtered
// Next) for each value, NoSuchObject at the end.
class line_iterator {
 public:
  static constexpr size_t kBufferSize = 2048;

  void Start(const files::FileLocation& location, bool locked, bool tolerant);
  file_line Next();
  // The next line whose text begins with / holds the text (byte for byte, case counts; the
  // empty text matches every line).
  file_line NextStartingWith(const relevance_engine::inspector_string& prefix);
  file_line NextContaining(const relevance_engine::inspector_string& needle);

 private:
  base::SharingPtr<OpenTextFile> file_;
  std::unique_ptr<LineReader> reader_;
  int64_t count_ = 0;
  std::array<unsigned char, kBufferSize> buffer_{};
};

}  // namespace orv::file_inspectors
