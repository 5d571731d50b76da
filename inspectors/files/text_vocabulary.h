#pragma once
// The getters through which the relevance reads the text of a "file": its lines, sections
// and keys, variables, content, digests, size and JSON. Each takes the file value and hands
// its location (with the encoding it carries) to the readers of line_reader.h,
// file_line.h, file_section.h, file_variables.h and file_content.h. The registrations are
// the *_registration.cpp files of these readers.
//
// Beyond the readers' own failures:
// - the digests come from the crypto area of the evaluation's context (NoInspectorContext
//   without one; relevance/types/crypto_inspector_context.h): the file's bytes as
//   lower-case hexadecimal text;
// - "size" is st_size through links as read when the file value was made (0 for a file
//   value of a missing path), NoSuchObject for a dangling link;
// - "json" is the file parsed whole by the agent's JSON parser, within the same limits as
//   the JSON of a string (inspectors/markup/json_value.h); NoSuchObject for the document
//   null; InvalidJSON and the file errors pass through;
// - "default web browser" has no value on this platform.
//
// Threads: values and iterators belong to one evaluation.

#include <cstdint>

#include "inspectors/files/file_content.h"
#include "inspectors/files/file_line.h"
#include "inspectors/files/file_section.h"
#include "inspectors/files/file_variables.h"
#include "inspectors/files/filesystem_object.h"
#include "inspectors/markup/json_value.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::file_inspectors {

// ---------------------------------------------------------------------------------------
// Lines.

template <bool locked, bool tolerant>
file_line NumberedLineOfFile(unsigned long long n, const file& f) {
  return NumberedLine(n, f.Location(), locked, tolerant);
}

template <bool tolerant>
file_line PreviousLineOf(const file_line& line) {
  return PreviousLine(line, tolerant);
}

template <bool tolerant>
file_line NextLineOf(const file_line& line) {
  return NextLine(line, tolerant);
}

// "lines" and its forms: all lines of the file.
template <bool locked, bool tolerant>
class lines_of_file : public line_iterator {
 public:
  file_line First(const file& f) {
    Start(f.Location(), locked, tolerant);
    return line_iterator::Next();
  }
  file_line Next(const file&) { return line_iterator::Next(); }
};

// "lines starting with" and its forms.
template <bool locked, bool tolerant>
class lines_starting_with : public line_iterator {
 public:
  file_line First(const relevance_engine::inspector_string& prefix, const file& f) {
    Start(f.Location(), locked, tolerant);
    return NextStartingWith(prefix);
  }
  file_line Next(const relevance_engine::inspector_string& prefix, const file&) {
    return NextStartingWith(prefix);
  }
};

// "lines containing" and its forms.
template <bool locked, bool tolerant>
class lines_containing : public line_iterator {
 public:
  file_line First(const relevance_engine::inspector_string& needle, const file& f) {
    Start(f.Location(), locked, tolerant);
    return NextContaining(needle);
  }
  file_line Next(const relevance_engine::inspector_string& needle, const file&) {
    return NextContaining(needle);
  }
};

// ---------------------------------------------------------------------------------------
// Sections, keys and variables.

file_section SectionOfFileValue(const relevance_engine::inspector_string& name, const file& f);
relevance_engine::inspector_string KeyOfFileValue(const relevance_engine::inspector_string& key,
                                                  const file& f);

class variables_of_file : public variable_iterator {
 public:
  relevance_engine::inspector_string First(const file& f) {
    return variable_iterator::First(f.Location(), f.FileSize());
  }
  relevance_engine::inspector_string Next(const file&) { return variable_iterator::Next(); }
};

// ---------------------------------------------------------------------------------------
// Content.

// The relevance "file content": a file with the letter case its lines are searched in and
// whether it was asked for "locked". Making one reads nothing; only "contains" does.
class content {
 public:
  content(const file& f, LetterCase letterCase, bool locked)
      : file_(f), letterCase_(letterCase), locked_(locked) {}
  const file& File() const { return file_; }
  LetterCase Case() const { return letterCase_; }
  bool Locked() const { return locked_; }
  static const char* TypeName() { return "file content"; }

 private:
  file file_;
  LetterCase letterCase_;
  bool locked_;
};

// By its file alone: the case and the lock request do not enter.
inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const content& c) {
  return fingerprinter << c.File();
}

content ContentOf(const file& f);
content LockedContentOf(const file& f);
content AsUppercase(const content& c);
content AsLowercase(const content& c);
relevance_engine::boolean Contains(const content& c,
                                   const relevance_engine::inspector_string& needle);
relevance_engine::integer ByteOf(unsigned long long index, const file& f);

// ---------------------------------------------------------------------------------------
// Digests, size, JSON, the default web browser.

// The digest of the file's bytes by the algorithm (HashAlgorithm::Type).
relevance_engine::inspector_string FileDigestOf(const file& f, int algorithm);
template <int algorithm>
relevance_engine::inspector_string FileDigest(const file& f) {
  return FileDigestOf(f, algorithm);
}

relevance_engine::integer SizeOfFile(const file& f);
markup::json_value JSONValueFromFile(const file& f);
file DefaultWebBrowser();

}  // namespace orv::file_inspectors
