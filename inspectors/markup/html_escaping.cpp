#include "inspectors/markup/html_escaping.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The code point of the numeric reference whose digits lie in [digits, semicolon): decimal,
// or hexadecimal closed by "H;". The standard form "&#x41;" is no numeral here and stays text.
bool ReadReference(const unsigned char* digits, const unsigned char* semicolon,
                   std::uint32_t& value) {
  if (digits < semicolon && semicolon[-1] == 'H')
    return ReadNumeral(digits, semicolon - 1, 16, value);
  return ReadNumeral(digits, semicolon, 10, value);
}

bool StartsWith(const unsigned char* p, const unsigned char* end, ConstData reference) {
  return static_cast<std::uint64_t>(end - p) >= reference.Length() &&
         ConstData(p, end).StartsWith(reference);
}

// Room past the escaped text, so that a short run or a replacement goes in one fixed-size
// copy.
constexpr std::size_t kSlack = 16;

// A replacement padded to 8 bytes, written as one copy.
struct Replacement {
  unsigned char text[8];
  std::size_t length;
};

// Indexed by the byte replaced; every byte that escaping replaces is below 64.
using ReplacementTable = std::array<Replacement, 64>;

const ReplacementTable replacements = [] {
  ReplacementTable table{};
  for (auto [c, reference] : {std::pair{'&', amp}, {'<', lt}, {'>', gt}, {'"', quot}}) {
    Replacement& r = table[static_cast<unsigned char>(c)];
    std::memcpy(r.text, reference.Start(), reference.Length());
    r.length = reference.Length();
  }
  return table;
}();

// What escaping adds to the length of [p, end): 5 for a '"', 3 for a '<' or a '>', 4 for an
// '&' not followed by '#'.
std::uint64_t AddedLength(const unsigned char* p, const unsigned char* end) {
  std::uint64_t added = 0;
#if defined(__SSE2__)
  const __m128i quotes = _mm_set1_epi8('"');
  const __m128i ampersands = _mm_set1_epi8('&');
  const __m128i lts = _mm_set1_epi8('<');
  const __m128i gts = _mm_set1_epi8('>');
  const __m128i hashes = _mm_set1_epi8('#');
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  while (end - p > 16) {  // the byte after the block is read too, for the '#' after an '&'
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i quote = _mm_and_si128(_mm_cmpeq_epi8(block, quotes), _mm_set1_epi8(5));
    const __m128i angle = _mm_and_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, lts), _mm_cmpeq_epi8(block, gts)), _mm_set1_epi8(3));
    const __m128i amp = _mm_and_si128(
        _mm_andnot_si128(_mm_cmpeq_epi8(next, hashes), _mm_cmpeq_epi8(block, ampersands)),
        _mm_set1_epi8(4));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_or_si128(_mm_or_si128(quote, angle), amp), zero));
    p += 16;
  }
  added = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
          static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
#endif
  for (; p < end; ++p) {
    switch (*p) {
      case '"':
        added += quot.Length() - 1;
        break;
      case '<':
        added += lt.Length() - 1;
        break;
      case '>':
        added += gt.Length() - 1;
        break;
      case '&':
        if (!(p + 1 < end && p[1] == '#'))
          added += amp.Length() - 1;
        break;
      default:
        break;
    }
  }
  return added;
}

// The bytes of the 64 from block on (fewer at the end) that escaping may replace, one bit
// each: a replacement costs a bit scan, not a search.
std::uint64_t StopsOf(const unsigned char* block, const unsigned char* end) {
  std::uint64_t stops = 0;
#if defined(__SSE2__)
  if (end - block >= 64) {
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i ampersands = _mm_set1_epi8('&');
    const __m128i lts = _mm_set1_epi8('<');
    const __m128i gts = _mm_set1_epi8('>');
    for (int i = 0; i < 4; ++i) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
      const __m128i hits = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(bytes, quotes), _mm_cmpeq_epi8(bytes, ampersands)),
          _mm_or_si128(_mm_cmpeq_epi8(bytes, lts), _mm_cmpeq_epi8(bytes, gts)));
      stops |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * i);
    }
    return stops;
  }
#endif
  const std::ptrdiff_t length = std::min<std::ptrdiff_t>(64, end - block);
  for (std::ptrdiff_t i = 0; i < length; ++i) {
    const unsigned char c = block[i];
    if (c == '"' || c == '&' || c == '<' || c == '>')
      stops |= std::uint64_t{1} << i;
  }
  return stops;
}

}  // namespace

inspector_string MarkupString(const unsigned char* begin, const unsigned char* end) {
  return inspector_string(MakeUString(UStringRef<UTF8>(begin, end)));
}

inspector_string EscapedHTML(const inspector_string& text) {
  const unsigned char* begin = text.Begin();
  const unsigned char* end = text.End();
  const std::uint64_t added = AddedLength(begin, end);
  if (added == 0)
    return text;
  const std::uint64_t length = text.ByteLength() + added;
  UStringBody<UTF8> body(UTF8(), length, length + kSlack);
  unsigned char* out = body.Get();
  const unsigned char* run = begin;  // the start of the bytes that stay, not yet copied
  for (std::uint64_t at = 0; at < text.ByteLength(); at += 64) {
    const unsigned char* block = begin + at;
    for (std::uint64_t stops = StopsOf(block, end); stops != 0; stops &= stops - 1) {
      const unsigned char* p = block + __builtin_ctzll(stops);
      if (*p == '&' && p + 1 < end && p[1] == '#')
        continue;
      const std::size_t n = static_cast<std::size_t>(p - run);
      if (n <= 16 && end - run >= 16)
        std::memcpy(out, run, 16);
      else
        std::memcpy(out, run, n);
      out += n;
      const Replacement& r = replacements[*p];
      std::memcpy(out, r.text, sizeof r.text);
      out += r.length;
      run = p + 1;
    }
  }
  std::memcpy(out, run, static_cast<std::size_t>(end - run));
  return inspector_string(AutoUString<UTF8>(std::move(body)));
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
