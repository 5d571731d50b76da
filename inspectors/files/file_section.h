#pragma once
// file_section: the relevance "file section", a named section of a configuration file of
// the INI kind; and the readers of sections and keys.
//
// The format:
// - Blanks are space, tab, CR and LF (Ascii::WhiteSpace).
// - A header is a line that, after leading blanks, opens with "(", "<", "[" or "{",
//   directly followed by the name (ASCII case ignored, every other byte exact, nothing
//   trimmed) and directly by the matching ")", ">", "]" or "}"; the rest is ignored.
// - A section's body runs from the line after its header to the next line that, after
//   leading spaces and tabs, opens with the same bracket and holds the matching closing one
//   later on; else to the end of the file.
// - A key line for a name begins, after blanks, with the name (ASCII case ignored), then
//   optional blanks, then "=" or ":". Its value is the rest, leading blanks removed, cut
//   before the first ";", trailing blanks removed.
// - The first match in file order wins, for headers and for key lines.
//
// Lines are whole lines (line_reader.h), read strictly in the file's encoding: a line that
// is not text there raises CharacterSetResult when the scan reaches it. Offsets are 64-bit.
// "/proc/kmsg" is never read: NoSuchObject. No match: NoSuchObject. The file errors of the
// opening pass through. The file is read again on every call; a section holds its offsets,
// not an open file.
//
// Example (a file "[Main]\nPath = /usr/bin ; default\n"):
//   KeyOfSection(s("path"), SectionOfFile(s("main"), location));   // "/usr/bin"

#include <cstdint>
#include <optional>

#include "foundation/base/text/named_encoding.h"
#include "foundation/files/file_location.h"
#include "relevance/engine/inspector_string.h"

namespace orv::file_inspectors {

class file_section {
 public:
  file_section(const files::FileLocation& location, uint64_t bodyStart, uint64_t bodyEnd,
               const base::IANANamedTextEncoding& encoding)
      : location_(location), bodyStart_(bodyStart), bodyEnd_(bodyEnd), encoding_(encoding) {}

  const files::FileLocation& Location() const { return location_; }
  // The first byte after the header line, and just past the last body line (equal when
  // the section has no body).
  uint64_t BodyStart() const { return bodyStart_; }
  uint64_t BodyEnd() const { return bodyEnd_; }
  // The encoding the file was read in when the section was found.
  const base::IANANamedTextEncoding& Encoding() const { return encoding_; }

  static const char* TypeName() { return "file section"; }

 private:
  files::FileLocation location_;
  uint64_t bodyStart_;
  uint64_t bodyEnd_;
  base::IANANamedTextEncoding encoding_;
};

// The header test of one line; on success the brackets are set.
bool FindSectionStart(const base::UStringRef<base::UTF8>& name,
                      const base::UStringRef<base::UTF8>& line, unsigned char& opening,
                      unsigned char& closing);
// Whether the line ends the body of a section opened with these brackets.
bool FindSectionEnd(const base::UStringRef<base::UTF8>& line, unsigned char opening,
                    unsigned char closing);
// The value of a key line for the key; nothing when the line is no key line for it.
std::optional<base::UStringRef<base::UTF8>> GetValueForKey(
    const base::UStringRef<base::UTF8>& key, const base::UStringRef<base::UTF8>& line);

// Whether the file is one these readers refuse to read.
bool DoNotReadFile(const files::FileLocation& location);

file_section SectionOfFile(const relevance_engine::inspector_string& name,
                           const files::FileLocation& location);
relevance_engine::inspector_string KeyOfFile(const relevance_engine::inspector_string& key,
                                             const files::FileLocation& location);
relevance_engine::inspector_string KeyOfSection(const relevance_engine::inspector_string& key,
                                                const file_section& section);

}  // namespace orv::file_inspectors
