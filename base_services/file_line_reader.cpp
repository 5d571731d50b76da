#include "base_services/file_line_reader.h"

#include "base/bytes/data.h"

FileLineReader::FileLineReader(const FileLocation& location)
    : file(location, false), loop(Data(area, sizeof area), file, 0, GetLocalEncoding(), false) {
  ReadLine();
}

FileLineReader::~FileLineReader() = default;

FileLineReader& FileLineReader::operator++() {
  ReadLine();
  return *this;
}

void FileLineReader::ReadLine() {
  collected = AutoUString<UTF8>();
  currentLine = UStringRef<UTF8>();
  unfinished = loop.Unfinished();
  if (!unfinished)
    return;
  for (;;) {
    AutoUString<UTF8> piece = loop.TextWithoutEnding<UTF8>();
    collected += piece.Ref();
    const bool ended = loop.CurrentEnding().SizeInUnits() != 0;
    ++loop;
    if (ended || loop.Finished())
      break;
  }
  currentLine = collected.Ref();
}
