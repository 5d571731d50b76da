#pragma once
// variable_iterator: the variables of a file in the common INI shape, one string per
// variable, in file order: "{section}.{name}={value}".
//
// The reader is plain: raw bytes taken as UTF-8 as they stand, no comments, no quoting, no
// continuation lines. Each line (a whole line however long; a NUL byte ends its text):
// - trailing CR, LF, space and tab are cut; an empty line is skipped;
// - a line beginning with "[" and holding a "]" is a header: the section becomes the bytes
//   from "[" through the first "]", brackets kept; one without "]" is skipped and leaves
//   the section as it was;
// - a line holding "=" is a variable: the name before the first "=", the value after it,
//   both trimmed of ASCII white space (later "=" belong to the value); a line whose name is
//   empty after trimming, and any other line, is skipped.
// The section is empty before the first header.
//
// First(location, size) starts over (an empty file is not opened) and gives the first
// variable; Next the following ones. An empty file, one that cannot be opened, and the end
// are NoSuchObject; after the end every Next raises it again. A read that fails is no end:
// it raises the reader's FileIOError with the system's error number (the variables before
// it have been given), and the iteration is over. The file is read through the file model
// (foundation/files/open_file.h) in pieces of 64 KiB, stays open between calls and is closed
// at the end, by a new First or by the destructor.
//
// Threads: one thread at a time per iterator. Not copied.
//
// Example:
//   variable_iterator it;
//   it.First(location, size);          // "[Main].Key=Value"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/files/file_location.h"
#include "foundation/files/open_file.h"
#include "relevance/engine/inspector_string.h"

namespace orv::file_inspectors {

class variable_iterator {
 public:
  variable_iterator() = default;
  variable_iterator(const variable_iterator&) = delete;
  variable_iterator& operator=(const variable_iterator&) = delete;
  ~variable_iterator();

  relevance_engine::inspector_string First(const files::FileLocation& location, uint64_t size);
  relevance_engine::inspector_string Next();

 private:
  static constexpr std::size_t kReadSize = 65536;

  void Close();
  // The next line, its line feed included, as [begin, end) within pending_; false at the
  // end of the file. Raises the reader's FileIOError.
  bool ReadLine(const char*& begin, const char*& end);

  std::unique_ptr<files::FileReadingPath> file_;  // null: closed
  files::FileReader reader_;
  std::string pending_;  // read, from at_ on not yet taken
  std::size_t at_ = 0;
  bool ended_ = false;
  std::string section_;
};

}  // namespace orv::file_inspectors
