#include "base/bytes/file_line_reader.h"

#include <cstring>

#include "base/bytes/data.h"
#include "sites/character_set.h"
#include "sites/encoding_startup.h"

FileLineReader::FileLineReader(const FileLocation& location) : file(location, false) {
  reader.Start(file, 0);
  while (areaEnd < 3 && Fill()) {
  }
  const unsigned char* a = area;
  std::string encoding;
  if (areaEnd >= 3 && a[0] == 0xEF && a[1] == 0xBB && a[2] == 0xBF) {
    encoding = "UTF-8";
    areaBegin = 3;
  } else if (areaEnd >= 2 && a[0] == 0xFF && a[1] == 0xFE) {
    encoding = "UTF-16LE";
    unitSize = 2;
    areaBegin = 2;
  } else if (areaEnd >= 2 && a[0] == 0xFE && a[1] == 0xFF) {
    encoding = "UTF-16BE";
    unitSize = 2;
    bigEndian = true;
    areaBegin = 2;
  } else {
    encoding = GetLocalEncoding().CName();
  }
  converter =
      std::make_unique<CharacterSet>(encoding, CharacterSet::SubstituteInvalidCharacters, false);
  ReadLine();
}

FileLineReader::~FileLineReader() = default;

FileLineReader& FileLineReader::operator++() {
  ReadLine();
  return *this;
}

// Moves what is left to the front and reads more behind it; false when the file gave
// nothing more.
bool FileLineReader::Fill() {
  size_t keep = areaEnd - areaBegin;
  memmove(area, area + areaBegin, keep);
  areaBegin = 0;
  areaEnd = keep;
  if (fileDone || keep == sizeof area)
    return false;
  Buffer out(Data(area + keep, sizeof area - keep));
  reader >> out;
  size_t got = size_t(out.Position() - (area + keep));
  if (got == 0) {
    fileDone = true;
    return false;
  }
  areaEnd += got;
  return true;
}

bool FileLineReader::NextRawLine() {
  raw.clear();
  bool any = false;
  auto unitAt = [this](size_t at) -> unsigned {
    if (unitSize == 1)
      return area[at];
    return bigEndian ? (unsigned(area[at]) << 8) | area[at + 1]
                     : (unsigned(area[at + 1]) << 8) | area[at];
  };
  for (;;) {
    while (areaEnd - areaBegin < unitSize) {
      if (!Fill()) {
        // An odd byte at the end of a UTF-16 file still belongs to the last line.
        if (areaEnd > areaBegin) {
          raw.append(reinterpret_cast<const char*>(area + areaBegin), areaEnd - areaBegin);
          areaBegin = areaEnd;
          any = true;
        }
        return any;
      }
    }
    unsigned unit = unitAt(areaBegin);
    if (unit == '\n') {
      areaBegin += unitSize;
      return true;
    }
    if (unit == '\r') {
      areaBegin += unitSize;
      while (areaEnd - areaBegin < unitSize) {
        if (!Fill())
          return true;
      }
      if (unitAt(areaBegin) == '\n')
        areaBegin += unitSize;
      return true;
    }
    raw.append(reinterpret_cast<const char*>(area + areaBegin), unitSize);
    areaBegin += unitSize;
    any = true;
  }
}

void FileLineReader::ReadLine() {
  if (!NextRawLine()) {
    unfinished = false;
    collected = AutoUString<UTF8>();
    currentLine = UStringRef<UTF8>();
    return;
  }
  unfinished = true;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.data());
  AutoUString<UTF8> text;
  CharacterSetResult result =
      converter->ConvertToUTF8(UStringRef<Local8Bit>(p, p + raw.size()), text);
  if (!result.IsSuccess()) {
    // Substitution failed too: keep what is plainly ASCII, so the line still shows.
    text = AutoUString<UTF8>();
    for (char c : raw) {
      uint8_t b = static_cast<uint8_t>(c) < 0x80 ? static_cast<uint8_t>(c) : uint8_t('?');
      text += UStringRef<UTF8>(&b, &b + 1);
    }
  }
  collected = text;
  currentLine = collected.Ref();
}
