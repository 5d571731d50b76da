#include "inspectors/markup/html_escaping.h"

#include <cstdint>
#include <string>

#include "foundation/base/text/transcode.h"
#include "foundation/base/text/ustring.h"

namespace orv::markup {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

const ConstData amp("&amp;");
const ConstData lt("&lt;");
const ConstData gt("&gt;");
const ConstData quot("&quot;");

void Append(std::string& out, ConstData bytes) {
  out.append(reinterpret_cast<const char*>(bytes.Start()), bytes.Length());
}

bool IsDecimal(unsigned char c) {
  return c >= '0' && c <= '9';
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// A numeral of [begin, end) in the radix: non-empty, digits only, at most 32 bits.
bool ReadNumeral(const unsigned char* begin, const unsigned char* end, unsigned radix,
                 std::uint32_t& value) {
  if (begin >= end)
    return false;
  std::uint64_t n = 0;
  for (const unsigned char* p = begin; p < end; ++p) {
    int digit = radix == 16 ? HexValue(*p) : (IsDecimal(*p) ? *p - '0' : -1);
    if (digit < 0)
      return false;
    n = n * radix + static_cast<unsigned>(digit);
    if (n > 0xFFFFFFFFu)
      return false;
  }
  value = static_cast<std::uint32_t>(n);
  return true;
}

// The code point of the numeric reference whose digits lie in [digits, semicolon).
bool ReadReference(const unsigned char* digits, const unsigned char* semicolon,
                   std::uint32_t& value) {
  if (digits < semicolon && (*digits == 'x' || *digits == 'X'))
    return ReadNumeral(digits + 1, semicolon, 16, value);
  if (digits < semicolon && semicolon[-1] == 'H')
    return ReadNumeral(digits, semicolon - 1, 16, value);
  return ReadNumeral(digits, semicolon, 10, value);
}

bool StartsWith(const unsigned char* p, const unsigned char* end, ConstData reference) {
  return static_cast<std::uint64_t>(end - p) >= reference.Length() &&
         ConstData(p, end).StartsWith(reference);
}

}  // namespace

inspector_string MarkupString(const unsigned char* begin, const unsigned char* end) {
  return inspector_string(MakeUString(UStringRef<UTF8>(begin, end)));
}

inspector_string EscapedHTML(const inspector_string& text) {
  const unsigned char* begin = text.Begin();
  const unsigned char* end = text.End();
  std::uint64_t length = 0;
  for (const unsigned char* p = begin; p < end; ++p) {
    switch (*p) {
      case '"':
        length += quot.Length();
        break;
      case '<':
        length += lt.Length();
        break;
      case '>':
        length += gt.Length();
        break;
      case '&':
        length += (p + 1 < end && p[1] == '#') ? 1 : amp.Length();
        break;
      default:
        length += 1;
    }
  }
  if (length == text.ByteLength())
    return text;
  std::string out;
  out.reserve(length);
  // Runs of bytes that stay are copied whole.
  const unsigned char* run = begin;
  for (const unsigned char* p = begin; p < end; ++p) {
    ConstData replacement;
    switch (*p) {
      case '"':
        replacement = quot;
        break;
      case '<':
        replacement = lt;
        break;
      case '>':
        replacement = gt;
        break;
      case '&':
        if (p + 1 < end && p[1] == '#')
          continue;
        replacement = amp;
        break;
      default:
        continue;
    }
    Append(out, ConstData(run, p));
    Append(out, replacement);
    run = p + 1;
  }
  Append(out, ConstData(run, end));
  auto bytes = reinterpret_cast<const unsigned char*>(out.data());
  return MarkupString(bytes, bytes + out.size());
}

inspector_string HTMLUnescaped(const inspector_string& text) {
  const unsigned char* end = text.End();
  const unsigned char* p = text.Begin();
  const unsigned char* a = p;
  while (a < end && *a != '&')
    ++a;
  if (a == end)
    return text;
  std::string out;
  out.reserve(text.ByteLength());
  while (a < end) {
    out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(a - p));
    p = a + 1;  // unless a reference is read below, the '&' stays a plain character
    out += '&';
    if (a + 1 < end && a[1] == '#') {
      const unsigned char* s = a + 2;
      while (s < end && *s != ';')
        ++s;
      std::uint32_t value = 0;
      if (s < end && ReadReference(a + 2, s, value)) {
        out.pop_back();
        std::uint32_t unit[1] = {value};
        AutoUString<UTF8> encoded = Transcode<UTF8>(UStringRef<UTF32>(unit, unit + 1));
        UStringRef<UTF8> bytes = encoded.Ref();
        out.append(reinterpret_cast<const char*>(bytes.begin()), bytes.SizeInUnits());
        p = s + 1;
      }
    } else {
      static const struct {
        const ConstData* reference;
        char character;
      } kNamed[] = {{&amp, '&'}, {&lt, '<'}, {&gt, '>'}, {&quot, '"'}};
      for (const auto& named : kNamed) {
        if (StartsWith(a, end, *named.reference)) {
          out.back() = named.character;
          p = a + named.reference->Length();
          break;
        }
      }
    }
    a = p;
    while (a < end && *a != '&')
      ++a;
  }
  out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
  auto bytes = reinterpret_cast<const unsigned char*>(out.data());
  return MarkupString(bytes, bytes + out.size());
}

}  // namespace orv::markup
