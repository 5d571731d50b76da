/*
 * Reads single lines of a text file: by number, next to a line already held, or one after another.
 * Each way runs a LineReader over an OpenTextFile, and TakeLine turns the latest read into a
 * file_line with its index, byte range and shared file. NextLine and PreviousLine work from that
 * shared file instead of opening the location again. A line_iterator needs Start before Next. A
 * line that does not exist ends in NoSuchObject.
 */
#include "inspectors/files/file_line.h"

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/text_ops.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr size_t kBufferSize = line_iterator::kBufferSize;

// Moves the text out of the reader, so call it once after each successful read. The index counts
// from 0.
file_line TakeLine(LineReader& reader, int64_t index, const SharingPtr<OpenTextFile>& file) {
  return file_line(std::move(reader.Text()), index, reader.Start(), reader.End(), file);
}

}  // namespace

file_line NumberedLine(uint64_t n, const FileLocation& location, bool locked, bool tolerant) {
  if (n < 1)
    throw NoSuchObject();
  SharingPtr<OpenTextFile> file(new OpenTextFile(location, locked));
  unsigned char area[kBufferSize];
  LineReader reader(Data(area, sizeof area), file->path, 0, file->encoding, tolerant);
  // Skipped lines are read without their text. For n = 3 the loop passes two lines, the next read
  // takes the third, and its index is 2.
  for (uint64_t i = 1; i < n; ++i)
    if (!reader.Read(LineReader::NoText))
      throw NoSuchObject();
  if (!reader.Read(LineReader::WithoutEnding))
    throw NoSuchObject();
  return TakeLine(reader, static_cast<int64_t>(n - 1), file);
}

integer LineNumber(const file_line& line) {
  return integer(line.LineIndex() + 1);
}

// Counted again from the start of the file: stepping back from a line's start cannot tell
// a CR LF from the end of one line and an empty line, nor where an over-long line began.
file_line PreviousLine(const file_line& line, bool tolerant) {
  if (line.LineIndex() <= 0)
    throw NoSuchObject();
  const SharingPtr<OpenTextFile>& file = line.File();
  unsigned char area[kBufferSize];
  LineReader reader(Data(area, sizeof area), file->path, 0, file->encoding, tolerant);
  // The line wanted has index LineIndex() - 1, so one line fewer is skipped: from index 3 the loop
  // passes two lines and the read after it gives index 2.
  for (int64_t i = 1; i < line.LineIndex(); ++i)
    if (!reader.Read(LineReader::NoText))
      throw NoSuchObject();
  if (!reader.Read(LineReader::WithoutEnding))
    throw NoSuchObject();
  return TakeLine(reader, line.LineIndex() - 1, file);
}

file_line NextLine(const file_line& line, bool tolerant) {
  const SharingPtr<OpenTextFile>& file = line.File();
  unsigned char area[kBufferSize];
  // Starts at the byte where the given line ended, so nothing before it is read again.
  LineReader reader(Data(area, sizeof area), file->path, line.ByteEnd(), file->encoding, tolerant);
  if (!reader.Read(LineReader::WithoutEnding))
    throw NoSuchObject();
  return TakeLine(reader, line.LineIndex() + 1, file);
}

void line_iterator::Start(const FileLocation& location, bool locked, bool tolerant) {
  // The old reader works through buffer_ and the old file's path, so it goes first. Should opening
  // the new file throw, the null reader makes Next answer NoSuchObject.
  reader_.reset();
  file_ = SharingPtr<OpenTextFile>(new OpenTextFile(location, locked));
  count_ = 0;
  reader_ = std::make_unique<LineReader>(Data(buffer_.data(), buffer_.size()), file_->path, 0,
                                         file_->encoding, tolerant);
}

file_line line_iterator::Next() {
  if (reader_ == nullptr || !reader_->Read(LineReader::WithoutEnding))
    throw NoSuchObject();
  return TakeLine(*reader_, count_++, file_);
}

// The loop has no end test of its own: Next throws NoSuchObject after the last line. Lines passed
// over still count, so the index remains the position in the file.
file_line line_iterator::NextStartingWith(const inspector_string& prefix) {
  for (;;) {
    file_line line = Next();
    if (StartsWith(line.Ref(), prefix.Ref()))
      return line;
  }
}

file_line line_iterator::NextContaining(const inspector_string& needle) {
  for (;;) {
    file_line line = Next();
    if (HoldsRun(line.Ref(), needle.Ref()))
      return line;
  }
}

}  // namespace orv::file_inspectors
