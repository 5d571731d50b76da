#include "inspectors/files/file_section.h"

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/numbers/ascii.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/files/open_file.h"
#include "inspectors/files/line_reader.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr size_t kBufferSize = 65536;

const unsigned char* SkipBlanks(const unsigned char* p, const unsigned char* e) {
  const ByteSet& blanks = Ascii::WhiteSpace();
  while (p < e && blanks.Contains(*p))
    ++p;
  return p;
}

unsigned char ClosingOf(unsigned char opening) {
  switch (opening) {
    case '(':
      return ')';
    case '<':
      return '>';
    case '[':
      return ']';
    case '{':
      return '}';
    default:
      return 0;
  }
}

inspector_string StringOf(const UStringRef<UTF8>& text) {
  return inspector_string(MakeUString(text));
}

bool IsRefused(const FileLocation& location) {
  return DoNotReadFile(location);
}

struct Reading {
  Reading(const FileLocation& location, uint64_t offset, const IANANamedTextEncoding& encoding)
      : path(location, false),
        area(CreateArray<unsigned char>(kBufferSize)),
        lines(Data(area.Start(), area.End()), path, offset, encoding, false) {}
  FileReadingPath path;
  SizedAutoArray<unsigned char> area;
  LineReader lines;
};

}  // namespace

bool FindSectionStart(const UStringRef<UTF8>& name, const UStringRef<UTF8>& line,
                      unsigned char& opening, unsigned char& closing) {
  const unsigned char* e = line.begin() + line.SizeInUnits();
  const unsigned char* p = SkipBlanks(line.begin(), e);
  if (p == e)
    return false;
  unsigned char close = ClosingOf(*p);
  if (close == 0)
    return false;
  ++p;
  size_t n = name.SizeInUnits();
  if (static_cast<size_t>(e - p) <= n)
    return false;
  if (!StartsWithIgnoringCase(UStringRef<UTF8>(p, p + n), name) || p[n] != close)
    return false;
  opening = p[-1];
  closing = close;
  return true;
}

bool FindSectionEnd(const UStringRef<UTF8>& line, unsigned char opening, unsigned char closing) {
  const unsigned char* e = line.begin() + line.SizeInUnits();
  const unsigned char* p = line.begin();
  while (p < e && (*p == ' ' || *p == '\t'))
    ++p;
  if (p == e || *p != opening)
    return false;
  for (; p < e; ++p)
    if (*p == closing)
      return true;
  return false;
}

std::optional<UStringRef<UTF8>> GetValueForKey(const UStringRef<UTF8>& key,
                                               const UStringRef<UTF8>& line) {
  const unsigned char* e = line.begin() + line.SizeInUnits();
  const unsigned char* p = SkipBlanks(line.begin(), e);
  size_t n = key.SizeInUnits();
  if (static_cast<size_t>(e - p) < n || !StartsWithIgnoringCase(UStringRef<UTF8>(p, e), key))
    return std::nullopt;
  p = SkipBlanks(p + n, e);
  if (p == e || (*p != '=' && *p != ':'))
    return std::nullopt;
  p = SkipBlanks(p + 1, e);
  const unsigned char* end = p;
  while (end < e && *end != ';')
    ++end;
  return TrimAsciiWhitespace(UStringRef<UTF8>(p, end));
}

bool DoNotReadFile(const FileLocation& location) {
  static const char kRefused[] = "/proc/kmsg";
  UStringRef<Binary8Bit> path = location.BinaryPathRef();
  return path.SizeInUnits() == sizeof kRefused - 1 &&
         std::equal(path.begin(), path.begin() + path.SizeInUnits(), kRefused);
}

file_section SectionOfFile(const inspector_string& name, const FileLocation& location) {
  if (IsRefused(location))
    throw NoSuchObject();
  Reading reading(location, 0, TextEncodingOf(location));
  LineReader& lines = reading.lines;
  unsigned char opening = 0;
  unsigned char closing = 0;
  bool found = false;
  while (!found && lines.Read(LineReader::WithEnding))
    found = FindSectionStart(name.Ref(), lines.Text().Ref(), opening, closing);
  if (!found)
    throw NoSuchObject();
  uint64_t bodyStart = lines.End();
  uint64_t bodyEnd = bodyStart;
  while (lines.Read(LineReader::WithEnding) &&
         !FindSectionEnd(lines.Text().Ref(), opening, closing))
    bodyEnd = lines.End();
  return file_section(location, bodyStart, bodyEnd, lines.Encoding());
}

inspector_string KeyOfFile(const inspector_string& key, const FileLocation& location) {
  if (IsRefused(location))
    throw NoSuchObject();
  Reading reading(location, 0, TextEncodingOf(location));
  while (reading.lines.Read(LineReader::WithoutEnding)) {
    std::optional<UStringRef<UTF8>> value = GetValueForKey(key.Ref(), reading.lines.Text().Ref());
    if (value)
      return StringOf(*value);
  }
  throw NoSuchObject();
}

inspector_string KeyOfSection(const inspector_string& key, const file_section& section) {
  if (section.BodyEnd() <= section.BodyStart() || IsRefused(section.Location()))
    throw NoSuchObject();
  Reading reading(section.Location(), section.BodyStart(), section.Encoding());
  while (reading.lines.Read(LineReader::WithoutEnding) &&
         reading.lines.Start() < section.BodyEnd()) {
    std::optional<UStringRef<UTF8>> value = GetValueForKey(key.Ref(), reading.lines.Text().Ref());
    if (value)
      return StringOf(*value);
  }
  throw NoSuchObject();
}

}  // namespace orv::file_inspectors
