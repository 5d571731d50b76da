#pragma once

// FileLineReader: a text file read line by line as UTF-8, the pull form of the line streams
// (foundation/base/bytes/lines.h).
//
// It stands on the file model's line loop (FileLineLoop, foundation/files/line_loop.h) over a
// 2,048-byte read area, and adds only the joining of pieces: a line longer than the area
// comes out whole. So the loop's rules hold here:
// - The file is taken in the process's local encoding (GetLocalEncoding,
//   foundation/charsets/encoding_startup.h) unless it begins with a byte-order mark, which names
//   the encoding (UTF-8, UTF-16LE/BE, UTF-32LE/BE) and is no text.
// - Lines end at CR, LF, CR LF or LF CR, recognised in the file's encoding (in UTF-16 at
//   those code units); the ending is not part of the line. CR CR and LF LF are two endings.
//   A last line without an ending is a line; a file that ends with an ending has no empty
//   line after it.
// - Conversion to UTF-8 is strict: a line that is not valid in the file's encoding raises
//   the CharacterSetResult of the conversion; with InvalidLines::Skip the reader passes
//   over such a line as if it were not in the file (for files whose bad lines are ignored);
//   with InvalidLines::Report such a line is one with no text whose Invalid() holds the
//   result, and the next line reads as usual (for files whose bad lines are told of).
//
//   FileLineReader reader(location);        // opens and reads the first line
//   for (; reader.Unfinished(); ++reader) Use(reader.Line());
//
// Failures: the file errors of opening and reading (foundation/files/open_file.h) reach the caller;
// a read that fails part way comes after every whole line read before it (a line it cuts is
// never handed out);
// CharacterSetResult for a line that does not convert; ICUResult when no converter knows
// the file's encoding.
//
// Lifetimes and threads: Line() is valid until the next ++ or the reader's end. One thread
// at a time; not copyable.

#include <exception>

#include "foundation/base/text/icu_result.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/files/line_loop.h"
#include "foundation/files/open_file.h"

namespace orv::base_services {

class FileLineReader {
 public:
  enum class InvalidLines { Raise, Skip, Report };

  explicit FileLineReader(const files::FileLocation& location,
                          InvalidLines invalid = InvalidLines::Raise);
  FileLineReader(const FileLineReader&) = delete;
  FileLineReader& operator=(const FileLineReader&) = delete;
  ~FileLineReader();

  bool Unfinished() const { return unfinished; }
  FileLineReader& operator++();
  const base::UStringRef<base::UTF8>& Line() const { return currentLine; }
  // With InvalidLines::Report, the failed conversion of the current line; null otherwise.
  const base::CharacterSetResult* Invalid() const { return invalid ? &invalidResult : nullptr; }

 private:
  // Joins the loop's pieces up to the next line ending (or the end) into collected.
  void ReadLine();

  unsigned char area[2048];
  files::FileReadingPath file;
  files::FileLineLoop loop;  // over area; declared after it and the file, which it uses
  bool unfinished = false;
  bool skipInvalid = false;
  bool reportInvalid = false;
  bool invalid = false;
  base::CharacterSetResult invalidResult;
  base::UStringRef<base::UTF8> currentLine;
  base::AutoUString<base::UTF8> collected;
  // A read that failed after the current line's end: raised by the next ++.
  std::exception_ptr failure;
};

}  // namespace orv::base_services
