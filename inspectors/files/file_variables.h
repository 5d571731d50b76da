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
// variable; Next the following ones. Every failure is NoSuchObject: an empty file, one that
// cannot be opened, the end, a read error; after the end every Next raises again. The
// stream stays open between calls and is closed by a new First or the destructor.
//
// Threads: one thread at a time per iterator. Not copied.
//
// Example:
//   variable_iterator it;
//   it.First(location, size);          // "[Main].Key=Value"

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/files/file_location.h"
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
  void Close();

  std::FILE* stream_ = nullptr;
  files::FileLocation location_;  // for the error of a read that fails
  std::string section_;
  char* line_ = nullptr;
  size_t capacity_ = 0;
};

}  // namespace orv::file_inspectors
