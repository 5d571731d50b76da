#pragma once

// FileLineReader: a text file read line by line as UTF-8, the pull form of the line streams
// (base/bytes/lines.h).
//
// The file is read in 2,048-byte pieces. Its text is taken in the process's local encoding
// (GetLocalEncoding, sites/encoding_startup.h) unless it begins with a byte-order mark:
// EF BB BF is UTF-8, FF FE UTF-16LE, FE FF UTF-16BE (the mark itself is no text). Lines end
// at LF, CR LF or a lone CR (in UTF-16: at those code units); the ending is not part of the
// line. A line of any length comes out whole, and a last line without an ending is a line;
// a file that ends with a line ending has no empty line after it. Bytes that cannot be
// converted become the converter's substitution character, so one bad byte never hides a
// line.
//
//   FileLineReader reader(location);        // opens and reads the first line
//   for (; reader.Unfinished(); ++reader) Use(reader.Line());
//
// Failures: the file errors of opening and reading (files/open_file.h) reach the caller;
// ICUResult when the converter for the file's encoding cannot be opened.
//
// Lifetimes and threads: Line() is valid until the next ++ or the reader's end. One thread
// at a time; not copyable.

#include <cstdint>
#include <memory>
#include <string>

#include "base/text/ustring.h"
#include "files/file_location.h"
#include "files/open_file.h"

class CharacterSet;

class FileLineReader {
 public:
  explicit FileLineReader(const FileLocation& location);
  FileLineReader(const FileLineReader&) = delete;
  FileLineReader& operator=(const FileLineReader&) = delete;
  ~FileLineReader();

  bool Unfinished() const { return unfinished; }
  FileLineReader& operator++();
  const UStringRef<UTF8>& Line() const { return currentLine; }

 private:
  // Reads the next line's bytes (in the file's encoding) into raw; false at the end.
  bool NextRawLine();
  bool Fill();
  void ReadLine();

  unsigned char area[2048];
  FileReadingPath file;
  FileReader reader;
  size_t areaBegin = 0;
  size_t areaEnd = 0;
  bool fileDone = false;
  unsigned unitSize = 1;
  bool bigEndian = false;
  std::unique_ptr<CharacterSet> converter;
  std::string raw;
  bool unfinished = false;
  UStringRef<UTF8> currentLine;
  AutoUString<UTF8> collected;
};
