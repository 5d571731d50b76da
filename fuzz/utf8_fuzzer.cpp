// UTF-8 and the other fixed encodings (foundation/base/text/transcode.h, encoding_validation.h):
// the validating transcoders fed in pieces, and the validators.
//
// Checks, for the input as UTF-8:
// - the stream transcoders into UTF-16 and UTF-32 fed the pieces of a cut plan give what
//   the one-shot transcoders give (the same units, or both refuse);
// - ValidateEncoding, the strict transcoding into UTF-16 and UTF8Check (fed in pieces)
//   agree on what is well-formed; transcoding into UTF-32, which lets surrogates and values
//   up to 1FFFFF stand, accepts all of that and nothing else that leaves only scalar values;
// - ICU's Latin-1 check (ValidateEncoding into "ISO-8859-1") accepts exactly the well-formed
//   texts whose characters are all below U+0100;
// - well-formed text goes to UTF-16 and UTF-32 and back unchanged, also through streams in
//   pieces;
// and for the input as UTF-16 and UTF-32 units (machine order) and as Latin-1 and ASCII
// bytes: stream and one-shot transcoding into UTF-8 agree, and what converts converts back.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "foundation/charsets/encoding_validation.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/text/transcode.h"
#include "foundation/files/json_writer.h"
#include "fuzz/fuzz_support.h"

using namespace orv::base;
using namespace orv::files;
using namespace orv::charsets;

namespace {

template <class E>
std::string Units(const UStringRef<E>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()),
                     t.SizeInUnits() * sizeof(typename E::Unit));
}

// The outcome of a transcoding: "=" and the units, or "!" when refused.
const std::string kRefused = "!";

std::string UnitsOf(const std::string& outcome) {
  return outcome.substr(1);
}

// One-shot.
template <class To, class From>
std::string OneShot(const UStringRef<From>& text) {
  try {
    return "=" + Units(Transcode<To>(text).Ref());
  } catch (const InvalidTextEncoding&) {
    return kRefused;
  }
}

// Through a stream transcoder fed the pieces of cuts (offsets in units).
template <class To, class From>
std::string Streamed(const UStringRef<From>& text, const std::vector<std::size_t>& cuts) {
  UStringBuilder<To> builder;
  StreamTranscoder<To, From> transcoder(builder);
  try {
    transcoder.Start(From());
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
      std::size_t to = i < cuts.size() ? std::min(cuts[i], text.SizeInUnits()) : text.SizeInUnits();
      transcoder.Receive(ConstArrayOf<typename From::Unit>(text.begin() + from, text.begin() + to));
      from = to;
    }
    transcoder.ReceiveEnd();
    return "=" + Units(builder.Text().Ref());
  } catch (const InvalidTextEncoding&) {
    return kRefused;
  }
}

// Cuts for a text of n units, taken from the input.
std::vector<std::size_t> UnitCuts(const std::uint8_t* data, std::size_t size, std::size_t n,
                                  std::uint64_t salt) {
  std::vector<std::size_t> cuts = fuzz::CutsFor(data, size, salt);
  for (std::size_t& c : cuts)
    c = size == 0 ? 0 : c * n / size;
  return cuts;
}

template <class E>
UStringRef<E> View(const std::string& units) {
  const auto* p = reinterpret_cast<const typename E::Unit*>(units.data());
  return UStringRef<E>(p, p + units.size() / sizeof(typename E::Unit));
}

// The input's bytes as units of E (a whole number of them, aligned).
template <class E>
std::string AsUnits(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size - size % sizeof(typename E::Unit));
}

bool AllScalarValues(const std::string& utf32) {
  UStringRef<UTF32> points = View<UTF32>(utf32);
  for (std::size_t i = 0; i < points.SizeInUnits(); ++i) {
    std::uint32_t c = points.begin()[i];
    if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)
      return false;
  }
  return true;
}

bool AllBelow(const std::string& utf32, std::uint32_t limit) {
  UStringRef<UTF32> points = View<UTF32>(utf32);
  for (std::size_t i = 0; i < points.SizeInUnits(); ++i)
    if (points.begin()[i] >= limit)
      return false;
  return true;
}

void CheckUTF8(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::Bytes(data, size);
  const UStringRef<UTF8> text(data, data + size);
  const std::vector<std::size_t> cuts = fuzz::CutsFor(data, size);

  const std::string to16 = OneShot<UTF16>(text);
  const std::string to32 = OneShot<UTF32>(text);
  fuzz::CheckEqual(to16, Streamed<UTF16>(text, cuts), "utf8: pieces into UTF-16 differ");
  fuzz::CheckEqual(to32, Streamed<UTF32>(text, cuts), "utf8: pieces into UTF-32 differ");
  fuzz::CheckEqual(to32, Streamed<UTF32>(text, fuzz::EveryByte(size)),
                   "utf8: bytes one at a time into UTF-32 differ");

  const bool wellFormed = to16 != kRefused;
  fuzz::Check(ValidateEncoding(text).IsSuccess() == wellFormed,
              "utf8: ValidateEncoding and the UTF-16 transcoder disagree", input);
  UTF8Check check;
  bool checked = true;
  fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
    checked = checked && check.Feed(from, to);
  });
  fuzz::Check((checked && check.Complete()) == wellFormed,
              "utf8: UTF8Check in pieces and the UTF-16 transcoder disagree", input);
  if (wellFormed)
    fuzz::Check(to32 != kRefused, "utf8: well-formed text does not go into UTF-32", input);
  if (to32 != kRefused)
    fuzz::Check(AllScalarValues(UnitsOf(to32)) == wellFormed,
                "utf8: the UTF-32 transcoder lets through what the UTF-16 one refuses", input);
  bool latin = ValidateEncoding(text, std::string("ISO-8859-1")).IsSuccess();
  fuzz::Check(!latin || wellFormed, "utf8: ICU's Latin-1 check accepts ill-formed text", input);
  if (wellFormed)
    fuzz::Check(latin == AllBelow(UnitsOf(to32), 0x100),
                "utf8: ICU's Latin-1 check disagrees with the characters' values", input);
  if (!wellFormed)
    return;

  const std::string utf16 = UnitsOf(to16);
  const std::string utf32 = UnitsOf(to32);
  const std::string same = "=" + input;
  fuzz::CheckEqual(same, OneShot<UTF8>(View<UTF16>(utf16)), "utf8: UTF-16 back differs");
  fuzz::CheckEqual(same, OneShot<UTF8>(View<UTF32>(utf32)), "utf8: UTF-32 back differs");
  fuzz::CheckEqual(to16, OneShot<UTF16>(View<UTF32>(utf32)), "utf8: UTF-32 into UTF-16 differs");
  fuzz::CheckEqual(to32, OneShot<UTF32>(View<UTF16>(utf16)), "utf8: UTF-16 into UTF-32 differs");
  fuzz::CheckEqual(same,
                   Streamed<UTF8>(View<UTF16>(utf16), UnitCuts(data, size, utf16.size() / 2, 1)),
                   "utf8: UTF-16 pieces back differ");
  fuzz::CheckEqual(same,
                   Streamed<UTF8>(View<UTF32>(utf32), UnitCuts(data, size, utf32.size() / 4, 2)),
                   "utf8: UTF-32 pieces back differ");
}

template <class From>
void CheckUnits(const std::uint8_t* data, std::size_t size, std::uint64_t salt) {
  const std::string units = AsUnits<From>(data, size);
  const UStringRef<From> text = View<From>(units);
  const std::size_t n = text.SizeInUnits();
  const std::string toUtf8 = OneShot<UTF8>(text);
  fuzz::CheckEqual(toUtf8, Streamed<UTF8>(text, UnitCuts(data, size, n, salt)),
                   "utf8: pieces of wide units into UTF-8 differ");
  if (toUtf8 == kRefused)
    return;
  const std::string utf8 = UnitsOf(toUtf8);
  fuzz::Check(ValidateEncoding(View<UTF8>(utf8)).IsSuccess(),
              "utf8: converted text is not well-formed", fuzz::Bytes(data, size), utf8);
  fuzz::CheckEqual("=" + units, OneShot<From>(View<UTF8>(utf8)), "utf8: wide units back differ");
}

void CheckBytes(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::size_t> cuts = fuzz::CutsFor(data, size, 3);
  const UStringRef<Latin1> latin(data, data + size);
  const std::string fromLatin = OneShot<UTF8>(latin);
  fuzz::CheckEqual(fromLatin, Streamed<UTF8>(latin, cuts), "utf8: Latin-1 pieces differ");
  fuzz::Check(fromLatin != kRefused && ValidateEncoding(View<UTF8>(UnitsOf(fromLatin))).IsSuccess(),
              "utf8: Latin-1 does not give well-formed UTF-8", fuzz::Bytes(data, size));
  std::string expected = "=";
  for (std::size_t i = 0; i < size; ++i) {
    std::uint32_t c = data[i];
    expected.append(reinterpret_cast<const char*>(&c), sizeof c);
  }
  fuzz::CheckEqual(expected, OneShot<UTF32>(View<UTF8>(UnitsOf(fromLatin))),
                   "utf8: Latin-1 gives other characters");

  const UStringRef<USAscii> ascii(data, data + size);
  bool allAscii = std::all_of(data, data + size, [](std::uint8_t b) { return b < 0x80; });
  const std::string fromAscii = OneShot<UTF8>(ascii);
  fuzz::CheckEqual(fromAscii, Streamed<UTF8>(ascii, cuts), "utf8: ASCII pieces differ");
  fuzz::CheckEqual(allAscii ? "=" + fuzz::Bytes(data, size) : kRefused, fromAscii,
                   "utf8: ASCII transcoding judges bytes otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckUTF8(data, size);
  CheckUnits<UTF16>(data, size, 4);
  CheckUnits<UTF32>(data, size, 5);
  CheckBytes(data, size);
  return 0;
}
