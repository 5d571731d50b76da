#pragma once

// Small whole-file reads and writes of the download machinery's own files (plug-in
// descriptors, argument and result files, relation files), and the byte views between
// standard strings and UTF-8 text they are handled in.
//
// Reads never follow a final link and take only regular files, up to a limit: a file an
// outsider made into a link, a pipe or a huge file is refused instead of read. Writes do
// not follow a final link either. Failures are false results; errno tells why (EINVAL
// for a file that is not regular, EFBIG for one over the limit).
//
// Threads: no state; any thread.

#include <cstddef>
#include <string>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::downloads {

namespace download_files {

// Views, valid while the string or the text lives unchanged.
inline base::UStringRef<base::UTF8> Ref(const std::string& text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  return base::UStringRef<base::UTF8>(p, p + text.size());
}
inline std::string Str(const base::UStringRef<base::UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}
// The path for system calls.
std::string Native(const files::FileLocation& location);

// The bytes of the regular file already opened as descriptor; false when it is not a
// regular file, cannot be read, or holds more than limit bytes.
bool ReadOpened(int descriptor, size_t limit, std::string& out);
// Opens without following a final link and reads as ReadOpened.
bool ReadRegularFile(const files::FileLocation& location, size_t limit, std::string& out);
// Replaces the content of the file with text (made with mode 0644 when create is set, else
// it must exist); flushed to the disk when flush is set.
bool WriteWholeFile(const files::FileLocation& location, const std::string& text, bool create,
                    bool flush);

}  // namespace download_files

}  // namespace orv::downloads
