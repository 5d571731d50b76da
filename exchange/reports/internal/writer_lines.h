#pragma once

// Reading a listing line by line in pieces of bounded size, for the report writer's walks
// over results listings and question definitions.
//
// Next fills `piece` with the next piece: the rest of the current line with its line break
// (LF, or CR LF), cut after at most `limit` bytes; `continued` tells whether the piece
// continues a line begun in an earlier piece. The file is read through a 4 KB buffer, so a
// listing of any length takes constant memory besides the piece.
//
// LeadingNumber: the value of the leading decimal digits (0 when there are none; a number
// too large for 64 bits counts as none, so it never matches a real id).
//
// Failures: the file layer's errors from the constructor and Next.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/files/file_location.h"
#include "foundation/files/open_file.h"

namespace orv::reports {

namespace writer_lines {

class PieceReader {
 public:
  PieceReader(const files::FileLocation& file, std::size_t limit);
  bool Next(std::string& piece, bool& continued);

 private:
  bool Fill();

  files::FileReadingPath path_;
  files::FileReader reader_;
  std::size_t limit_;
  bool midLine_ = false;
  std::string buffer_;
  std::size_t at_ = 0;
};

// One whole line as pieces: the id of its first piece stays the id of its continuations.
struct Line {
  bool present = false;
  uint64_t id = 0;
  std::string piece;
  bool continued = false;
};

uint64_t LeadingNumber(const std::string& text);

}  // namespace writer_lines

}  // namespace orv::reports
