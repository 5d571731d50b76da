#include "net/http/http_handler_base.h"

#include "foundation/base/numbers/ascii.h"
#include "foundation/base/text/text_ops.h"

namespace orv::http {

using namespace orv::base;

std::atomic<bool> HttpHandlerBase::fatalCommunicationsError{false};

HttpHandlerBase::~HttpHandlerBase() = default;

namespace {

bool IsBreak(uint8_t b) {
  return b == '\r' || b == '\n';
}

// The trimmed name and whether it ends with its colon.
UStringRef<UTF8> FieldKey(const UStringRef<UTF8>& name, bool& hasColon) {
  UStringRef<UTF8> key = TrimAsciiWhitespace(name);
  hasColon = key.SizeInUnits() > 0 && key.end()[-1] == ':';
  return key;
}

}  // namespace

UStringRef<UTF8> HttpHandlerBase::ExtractHeaderLine(const UStringRef<UTF8>& block,
                                                    const UStringRef<UTF8>& name) {
  bool hasColon = false;
  UStringRef<UTF8> key = FieldKey(name, hasColon);
  const uint8_t* const start = block.begin();
  const uint8_t* const end = start + block.SizeInUnits();
  const size_t nameLength = key.SizeInUnits() - (hasColon ? 1 : 0);
  const size_t keyLength = nameLength + 1;

  for (const uint8_t* line = start; line < end;) {
    const uint8_t* lineEnd = line;
    while (lineEnd < end && !IsBreak(*lineEnd))
      ++lineEnd;
    if (static_cast<size_t>(end - line) >= keyLength && line[nameLength] == ':' &&
        Ascii::EqualIgnoringCase(ConstData(line, nameLength), ConstData(key.begin(), nameLength))) {
      // The field goes on over every following line that begins with a blank.
      const uint8_t* fieldEnd = lineEnd;
      while (fieldEnd < end) {
        const uint8_t* next = fieldEnd;
        if (*next == '\r' && next + 1 < end && next[1] == '\n')
          next += 2;
        else
          ++next;
        if (next >= end || (*next != ' ' && *next != '\t'))
          break;
        fieldEnd = next;
        while (fieldEnd < end && !IsBreak(*fieldEnd))
          ++fieldEnd;
      }
      return UStringRef<UTF8>(line, fieldEnd);
    }
    // On to the next line start: any byte after a CR or an LF begins one.
    line = lineEnd;
    while (line < end && IsBreak(*line))
      ++line;
  }
  return UStringRef<UTF8>(end, end);
}

UStringRef<UTF8> HttpHandlerBase::ExtractHeaderValue(const UStringRef<UTF8>& block,
                                                     const UStringRef<UTF8>& name) {
  UStringRef<UTF8> line = ExtractHeaderLine(block, name);
  bool hasColon = false;
  const size_t keyLength = FieldKey(name, hasColon).SizeInUnits() + (hasColon ? 0 : 1);
  if (line.SizeInUnits() <= keyLength)
    return UStringRef<UTF8>(line.end(), line.end());
  return UStringRef<UTF8>(line.begin() + keyLength, line.end());
}

}  // namespace orv::http
