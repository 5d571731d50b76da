#pragma once

// FileLineLoop: a file walked line by line in a given text encoding, through a buffer the
// caller supplies, never holding more of the file than that buffer.
//
// - A byte-order mark at the start of the file replaces the caller's encoding and is skipped
//   (the rule of BomEater, foundation/files/text_file.h); offsets given to Start count from the end
//   of the mark.
// - Line endings are CR, LF, CR LF and LF CR, recognised in the file's own encoding and only
//   at multiples of the encoding's smallest character size from the start of the buffer, so
//   UTF-16 and UTF-32 files split correctly. CR CR and LF LF are two endings with an empty
//   line between them. A CR LF cut by a refill of the buffer is still one ending.
// - Each step gives the current line without its ending (CurrentLine), the ending
//   (CurrentEnding, empty when the line has none yet) and both together (TextWithEnding),
//   as views into the buffer in the file's encoding; TextWithoutEnding<UTF8>() converts the
//   line, strictly or tolerantly as chosen at construction.
// - A line longer than the buffer comes out as several consecutive pieces, each cut on a
//   character boundary with an empty ending, the last one carrying the line's ending.
//   Readers that need whole lines join pieces until a non-empty ending or the end.
// - A final line without an ending comes once with an empty ending; a file that ends with
//   an ending gives no empty line after it; an empty file gives no line at all.
//
// Contracts:
// - The buffer is the caller's, must stay valid for the loop's life and is never written
//   outside. It should hold at least two characters of the encoding (2048 bytes is the
//   usual size); a piece of an over-long line that holds no complete character raises
//   ExpectedFileEncodingMismatch.
// - The path must outlive the loop. Files are read with the reader's errors (files/
//   open_file.h). A read that fails after others of the same refill gave bytes leaves those
//   bytes to be handed out: their whole lines come first, and the failure is raised at the
//   step that needs more of the file (a line cut by it is never handed out as a line). A
//   file that grows while it is read is read to the length it had when the reading started.
// - An encoding no converter knows fails in Start with the converter's ICUResult.
// - Strict conversion raises the CharacterSetResult of an invalid line (or of CR and LF
//   that the encoding cannot hold) with the context "FileLineLoop::TranscodeHelper";
//   tolerant conversion never raises and gives what the substituting converter makes.
// - The views stay valid until the next ++ or the loop's destruction. No allocation per
//   line: bytes move inside the buffer only when it is refilled.
//
// Threads: one thread at a time per loop; callers that pass a loop around share it through
// SharingPtr.
//
// Example:
//   FileReadingPath path(location, false);
//   unsigned char area[2048];
//   for (FileLineLoop loop(Data(area, sizeof area), path, 0, IANANamedTextEncoding("UTF-8"),
//                          false);
//        !loop.Finished(); ++loop) {
//     AutoUString<UTF8> line = loop.TextWithoutEnding<UTF8>();
//     bool whole = loop.CurrentEnding().SizeInUnits() != 0;
//   }

#include <cstdint>
#include <exception>
#include <memory>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/open_file.h"
#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::files {

// A piece of text that cannot be cut at a character boundary in its encoding.
class ExpectedFileEncodingMismatch : public base::DebuggableException {
 public:
  explicit ExpectedFileEncodingMismatch(const base::IANANamedTextEncoding& encoding)
      : encoding_(encoding) {}
  const base::IANANamedTextEncoding& Encoding() const { return encoding_; }

 private:
  base::IANANamedTextEncoding encoding_;
};

// The text without a trailing incomplete character, judged in the text's encoding: empty
// text and single-byte encodings are returned unchanged; UTF-8 by its lead bytes; other
// encodings by asking the converter for a whole character at each step back (steps of the
// smallest character size). Raises ExpectedFileEncodingMismatch when no complete character
// is found, and the converter's ICUResult for an unknown encoding.
base::UStringRef<base::IANANamedTextEncoding> TrimEndCharIfIncomplete(
    const base::UStringRef<base::IANANamedTextEncoding>& text);

class FileLineLoop {
 public:
  // Without a file yet (strict conversion); Start follows once.
  explicit FileLineLoop(base::Data buffer,
                        const base::IANANamedTextEncoding& encoding = charsets::GetLocalEncoding());
  // Starts at once on path from offset.
  FileLineLoop(base::Data buffer, const FileReadingPath& path, unsigned long long offset,
               const base::IANANamedTextEncoding& encoding = charsets::GetLocalEncoding(),
               bool tolerant = false);
  FileLineLoop(const FileLineLoop&) = delete;
  FileLineLoop& operator=(const FileLineLoop&) = delete;
  ~FileLineLoop();

  // Reads the byte-order mark, positions the reading at offset (after the mark), fills the
  // buffer and takes the first line.
  void Start(const FileReadingPath& path, unsigned long long offset);

  FileLineLoop& operator++();
  bool Finished() const { return finished_; }
  bool Unfinished() const { return !finished_; }

  base::UStringRef<base::IANANamedTextEncoding> CurrentLine() const {
    return View(lineBegin_, lineEnd_);
  }
  base::UStringRef<base::IANANamedTextEncoding> CurrentEnding() const {
    return View(endingBegin_, endingEnd_);
  }
  base::UStringRef<base::IANANamedTextEncoding> TextWithEnding() const {
    return View(lineBegin_, endingEnd_ > lineEnd_ ? endingEnd_ : lineEnd_);
  }
  // The current line without its ending in E; defined for UTF8.
  template <class E>
  base::AutoUString<E> TextWithoutEnding() const;
  // The current line with its ending (the line alone when it has none) in E; defined for
  // UTF8. Converted as TextWithoutEnding converts.
  template <class E>
  base::AutoUString<E> TextWithEnding() const;

  // The file's encoding: the caller's, or the byte-order mark's.
  const base::IANANamedTextEncoding& Encoding() const { return encoding_; }
  bool Tolerant() const { return tolerant_; }

  // text into target: strict (validating, raising CharacterSetResult with the context
  // "FileLineLoop::TranscodeHelper"), or BadTranscodeHelper in a tolerant loop.
  base::AutoUString<base::IANANamedTextEncoding> TranscodeHelper(
      const base::IANANamedTextEncoding& target,
      const base::UStringRef<base::IANANamedTextEncoding>& text) const;
  // The same without validation and without raising on content: characters that do not
  // convert become the converter's substitute.
  static base::AutoUString<base::IANANamedTextEncoding> BadTranscodeHelper(
      const base::IANANamedTextEncoding& target,
      const base::UStringRef<base::IANANamedTextEncoding>& text);

 private:
  base::UStringRef<base::IANANamedTextEncoding> View(const unsigned char* b,
                                                     const unsigned char* e) const {
    return base::UStringRef<base::IANANamedTextEncoding>(b, e, encoding_);
  }
  // text of this loop's encoding in UTF-8, strictly or tolerantly.
  base::AutoUString<base::UTF8> ToUTF8(
      const base::UStringRef<base::IANANamedTextEncoding>& text) const;
  // Converts one of CR and LF into the file's encoding, without a mark that the converter
  // may put before it (as for "UTF-16").
  base::AutoUString<base::IANANamedTextEncoding> BreakText(const char* utf8) const;
  // Takes the next line from consumed_ on, refilling the buffer as needed.
  void Next();
  // Moves [from, dataEnd_) to the buffer start and fills the rest from the file.
  void ShiftAndFill(unsigned char* from);
  void Fill();
  // First aligned position in [from, dataEnd_) where CR or LF begins; dataEnd_ if none.
  unsigned char* FindLineEnd(unsigned char* from) const;
  // Length of the CR or LF text at p (0 if none fits before dataEnd_).
  size_t BreakAt(const unsigned char* p) const;
  void SetLine(unsigned char* begin, unsigned char* end, size_t endingLength);

  base::Data buffer_;
  FileReader reader_;
  unsigned char* dataEnd_ = nullptr;
  unsigned char* consumed_ = nullptr;  // where the next line starts
  unsigned char* lineBegin_ = nullptr;
  unsigned char* lineEnd_ = nullptr;
  unsigned char* endingBegin_ = nullptr;
  unsigned char* endingEnd_ = nullptr;
  base::IANANamedTextEncoding encoding_;
  std::unique_ptr<charsets::CharacterSet> converter_;  // stop action
  std::unique_ptr<charsets::CharacterSet>
      tolerantConverter_;  // substitute action, tolerant loops only
  size_t charSize_ = 1;
  base::AutoUString<base::IANANamedTextEncoding> cr_;
  base::AutoUString<base::IANANamedTextEncoding> lf_;
  bool fileEnded_ = false;
  // The failure of a read that came after some bytes of a fill: raised by the next fill.
  std::exception_ptr readFailure_;
  bool finished_ = true;
  bool tolerant_ = false;
};

template <>
base::AutoUString<base::UTF8> FileLineLoop::TextWithoutEnding<base::UTF8>() const;
template <>
base::AutoUString<base::UTF8> FileLineLoop::TextWithEnding<base::UTF8>() const;

}  // namespace orv::files
