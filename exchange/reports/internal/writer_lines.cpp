#include "exchange/reports/internal/writer_lines.h"

#include <limits>

namespace orv::reports {

using namespace orv::base;
using namespace orv::files;

namespace writer_lines {

PieceReader::PieceReader(const FileLocation& file, std::size_t limit)
    : path_(file, false), reader_(path_, 0), limit_(limit) {}

bool PieceReader::Fill() {
  if (at_ < buffer_.size())
    return true;
  buffer_.clear();
  at_ = 0;
  if (reader_.Finished())
    return false;
  unsigned char area[4096];
  Buffer room(area, area + sizeof area);
  reader_ >> room;
  buffer_.assign(reinterpret_cast<const char*>(area),
                 static_cast<std::size_t>(room.Position() - area));
  return !buffer_.empty();
}

bool PieceReader::Next(std::string& piece, bool& continued) {
  piece.clear();
  continued = midLine_;
  while (piece.size() < limit_ && Fill()) {
    char c = buffer_[at_++];
    piece.push_back(c);
    if (c == '\n') {
      midLine_ = false;
      return true;
    }
  }
  if (piece.empty())
    return false;
  midLine_ = piece.size() >= limit_;
  return true;
}

uint64_t LeadingNumber(const std::string& text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      break;
    unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
      return 0;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace writer_lines

}  // namespace orv::reports
