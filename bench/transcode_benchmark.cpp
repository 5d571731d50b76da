// UTF-8 to UTF-16 and back on a 10 MB mixed text, against ICU on the same text.
//
// The text mixes ASCII prose with Latin, Cyrillic, CJK and emoji characters, so that every
// character length and the ASCII fast paths are all exercised. Both sides allocate their
// result on every iteration, as a caller would.

#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "foundation/base/text/transcode.h"

using namespace orv::base;

namespace {

const std::string& Text() {
  static const std::string text = [] {
    // Two of the literals are split because a hex escape takes in every hex digit that follows:
    // "\xA9e" in one piece would be read as a single, too large escape, not as a byte and the
    // letter e.
    static const char* const pieces[] = {
        "The agent reports its relevance results every few minutes. ",
        "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
        "e, na\xC3\xAFve fa\xC3\xA7"
        "ade. ",
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! ",
        "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\xE3\x80\x82",
        "\xF0\x9F\x98\x80\xF0\x9F\x9A\x80 ",
        "path=/var/opt/ORVClient/__ORVData/actionsite/__Download/Action 42.txt\n",
    };
    // A fixed seed gives the same sequence, and so the same text, in every run; rows from
    // different runs stay comparable.
    std::mt19937 rng(1);
    std::string t;
    // Whole pieces are appended until the size reaches 10,000,000 bytes, so the text may run past
    // that by part of a piece but never ends inside a character. The 6 below must stay equal to
    // the number of pieces.
    while (t.size() < 10 * 1000 * 1000)
      t += pieces[rng() % 6];
    return t;
  }();
  return text;
}

// The pointers lead into the static string of Text(), which is not changed after it is built and
// lives until the program ends. Each row calls Text() or this before its loop, so building the
// text is not timed.
UStringRef<UTF8> TextRef() {
  const std::string& t = Text();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(t.data());
  return UStringRef<UTF8>(p, p + t.size());
}

void SetBytes(benchmark::State& state) {
  // Counts the UTF-8 input once per iteration, in the round-trip rows too, so their rate is input
  // bytes through both conversions, not the sum of both directions.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
}

void BM_OrvUtf8ToUtf16(benchmark::State& state) {
  UStringRef<UTF8> in = TextRef();
  for (auto _ : state) {
    // The result is made and destroyed within the iteration, so its allocation and release are
    // part of the time.
    AutoUString<UTF16> wide = Transcode<UTF16>(in);
    benchmark::DoNotOptimize(wide.begin());
  }
  SetBytes(state);
}

void BM_IcuUtf8ToUtf16(benchmark::State& state) {
  const std::string& in = Text();
  for (auto _ : state) {
    // One unit per input byte is enough: UTF-8 characters of 1 to 3 bytes become one UTF-16 unit
    // and those of 4 bytes become two. Plain new leaves the array unfilled, so no clearing is
    // timed.
    std::unique_ptr<UChar[]> wide(new UChar[in.size()]);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(wide.get(), int32_t(in.size()), &length, in.data(), int32_t(in.size()), &status);
    if (U_FAILURE(status))
      throw std::runtime_error(u_errorName(status));
    benchmark::DoNotOptimize(wide.get());
  }
  SetBytes(state);
}

void BM_IcuConverterUtf8ToUtf16(benchmark::State& state) {
  const std::string& in = Text();
  UErrorCode status = U_ZERO_ERROR;
  // Opened once outside the loop, so the row does not pay for finding and setting up the
  // converter. Each ucnv_toUChars call resets it first, which lets the iterations share it.
  UConverter* utf8 = ucnv_open("UTF-8", &status);
  for (auto _ : state) {
    std::unique_ptr<UChar[]> wide(new UChar[in.size()]);
    status = U_ZERO_ERROR;
    int32_t length =
        ucnv_toUChars(utf8, wide.get(), int32_t(in.size()), in.data(), int32_t(in.size()), &status);
    if (U_FAILURE(status))
      throw std::runtime_error(u_errorName(status));
    benchmark::DoNotOptimize(length);
  }
  ucnv_close(utf8);
  SetBytes(state);
}

void BM_OrvRoundTrip(benchmark::State& state) {
  UStringRef<UTF8> in = TextRef();
  for (auto _ : state) {
    AutoUString<UTF16> wide = Transcode<UTF16>(in);
    AutoUString<UTF8> back = Transcode<UTF8>(wide);
    benchmark::DoNotOptimize(back.begin());
  }
  // Checked after the loop, so the comparison is not timed. The sizes are compared first, which
  // keeps memcmp within both buffers.
  AutoUString<UTF8> check = Transcode<UTF8>(Transcode<UTF16>(in));
  if (check.SizeInUnits() != in.SizeInUnits() ||
      std::memcmp(check.begin(), in.begin(), in.SizeInUnits()) != 0) {
    state.SkipWithError("round trip changed the text");
  }
  SetBytes(state);
}

void BM_IcuRoundTrip(benchmark::State& state) {
  const std::string& in = Text();
  for (auto _ : state) {
    std::unique_ptr<UChar[]> wide(new UChar[in.size()]);
    int32_t wideLength = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(wide.get(), int32_t(in.size()), &wideLength, in.data(), int32_t(in.size()),
                  &status);
    // Three bytes per unit cover the worst case: a lone unit needs at most 3, and a surrogate pair
    // needs 4 for its two units.
    std::unique_ptr<char[]> back(new char[size_t(wideLength) * 3]);
    int32_t backLength = 0;
    // ICU functions return at once when the status passed in is already a failure, so the one
    // check below covers both conversions.
    u_strToUTF8(back.get(), wideLength * 3, &backLength, wide.get(), wideLength, &status);
    if (U_FAILURE(status))
      throw std::runtime_error(u_errorName(status));
    benchmark::DoNotOptimize(back.get());
  }
  SetBytes(state);
}

void BM_IcuConverterRoundTrip(benchmark::State& state) {
  const std::string& in = Text();
  UErrorCode status = U_ZERO_ERROR;
  UConverter* utf8 = ucnv_open("UTF-8", &status);
  for (auto _ : state) {
    std::unique_ptr<UChar[]> wide(new UChar[in.size()]);
    status = U_ZERO_ERROR;
    int32_t wideLength =
        ucnv_toUChars(utf8, wide.get(), int32_t(in.size()), in.data(), int32_t(in.size()), &status);
    std::unique_ptr<char[]> back(new char[size_t(wideLength) * 3]);
    // The same converter serves both directions; ucnv_fromUChars resets its own side before it
    // starts.
    int32_t backLength =
        ucnv_fromUChars(utf8, back.get(), wideLength * 3, wide.get(), wideLength, &status);
    if (U_FAILURE(status))
      throw std::runtime_error(u_errorName(status));
    benchmark::DoNotOptimize(backLength);
  }
  ucnv_close(utf8);
  SetBytes(state);
}

}  // namespace

BENCHMARK(BM_OrvUtf8ToUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcuUtf8ToUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcuConverterUtf8ToUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrvRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcuRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcuConverterRoundTrip)->Unit(benchmark::kMillisecond);
