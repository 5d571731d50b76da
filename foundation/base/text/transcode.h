#pragma once

// Validating transcoders between the fixed encodings UTF8, UTF16, UTF32, USAscii and Latin1.
//
//   Transcode<To, From>(text)        one shot: a new AutoUString<To>.
//   StreamTranscoder<To, From>       a UTextReceiver<From> that converts what is pushed into
//                                    it and pushes the result into a UTextReceiver<To>.
//
// Pairs (To, From): (UTF8, UTF16), (UTF16, UTF8), (UTF32, UTF8), (UTF8, UTF32),
// (UTF16, UTF32), (UTF32, UTF16), (UTF8, USAscii), (UTF8, Latin1), and the copies (UTF8, UTF8)
// and (UTF32, UTF32), which pass their units on unchecked.
//
// Ill-formed input raises InvalidTextEncoding; there is no replacement character. What is
// refused:
//   UTF-8   a continuation byte or F8..FF where a character starts; a lead without the
//           continuation bytes it needs; every overlong form (leads C0 and C1, E0 followed by
//           80..9F, F0 followed by 80..8F), so that no second spelling of "/" or NUL gets
//           past a check made on the bytes. Into UTF16 also encoded surrogates (ED A0..BF) and
//           values above 10FFFF; into UTF32 those stand (up to 1FFFFF).
//   UTF-16  a low surrogate where a character starts; a high surrogate not followed by a low
//           one.
//   UTF-32  surrogate code points and values above 10FFFF.
//   ASCII   any byte of 80 or above.
// Latin1 refuses nothing. A byte-order mark is an ordinary character.
//
// A stream gives the same result however its input is cut: a character cut by the end of a
// chunk is held (at most 3 units) and finished by the next Receive; a stream that ends inside
// a character is refused at ReceiveEnd. Ill-formed input is refused as soon as it is
// decidable, so at the same character whatever the cuts. Output is gathered in a 4096-byte
// area on the stack and passed on whenever fewer units than one character may need (4 UTF-8,
// 2 UTF-16 or 1 UTF-32 units) are free, and at the end of each Receive. When Receive throws,
// what was already passed on stays with the next receiver and the rest of the chunk is
// dropped.
//
// A transcoder holds no shared state; each object is used by one thread at a time. Start
// makes it reusable.
//
// Example:
//   AutoUString<UTF16> wide = Transcode<UTF16>(U8("caf\xc3\xa9"));   // 4 units
//   UStringBuilder<UTF8> builder;
//   StreamTranscoder<UTF8, UTF16> toUtf8(builder);
//   StartReceiveAndEnd<UTF16>(toUtf8, wide);
//   AutoUString<UTF8> back = builder.Finish();                        // "caf\xc3\xa9"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/text/ustring.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orv::base {

class InvalidTextEncoding : public DebuggableException {};

// A writable array of units: [begin, end).
template <class Unit>
class ArrayOf {
 public:
  ArrayOf(Unit* begin, Unit* end) : begin_(begin), end_(end) {}
  Unit* begin() const { return begin_; }
  Unit* end() const { return end_; }

 private:
  Unit* begin_;
  Unit* end_;
};

// A write cursor over an ArrayOf: the count of units written so far, from 0.
template <class Unit>
class BufferOf {
 public:
  explicit BufferOf(ArrayOf<Unit> array) : begin_(array.begin()), end_(array.end()) {}

  Unit* Position() const { return begin_ + count_; }
  Unit* End() const { return end_; }
  uint32_t Count() const { return count_; }
  void Advance(size_t n) {
    assert(n <= size_t(end_ - Position()));
    count_ += uint32_t(n);
  }
  void Clear() { count_ = 0; }
  ConstArrayOf<Unit> Filled() const { return ConstArrayOf<Unit>(begin_, begin_ + count_); }

 private:
  Unit* begin_;
  Unit* end_;
  uint32_t count_ = 0;
};

namespace transcode_internal {

[[noreturn]] void ThrowInvalidTextEncoding();

template <class E>
inline constexpr ptrdiff_t kMaxUnitsPerChar = 0;
template <>
inline constexpr ptrdiff_t kMaxUnitsPerChar<UTF8> = 4;
template <>
inline constexpr ptrdiff_t kMaxUnitsPerChar<UTF16> = 2;
template <>
inline constexpr ptrdiff_t kMaxUnitsPerChar<UTF32> = 1;

// Writes the code point c (a scalar value, or up to 1FFFFF for UTF32 output) at out.
template <class To>
inline void Put(uint32_t c, typename To::Unit*& out);

template <>
inline void Put<UTF8>(uint32_t c, uint8_t*& out) {
  if (c < 0x80) {
    *out++ = uint8_t(c);
  } else if (c < 0x800) {
    out[0] = uint8_t(0xC0 | (c >> 6));
    out[1] = uint8_t(0x80 | (c & 0x3F));
    out += 2;
  } else if (c < 0x10000) {
    out[0] = uint8_t(0xE0 | (c >> 12));
    out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
    out[2] = uint8_t(0x80 | (c & 0x3F));
    out += 3;
  } else {
    out[0] = uint8_t(0xF0 | (c >> 18));
    out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (c & 0x3F));
    out += 4;
  }
}

template <>
inline void Put<UTF16>(uint32_t c, uint16_t*& out) {
  if (c < 0x10000) {
    *out++ = uint16_t(c);
  } else {
    out[0] = uint16_t(0xD800 + ((c - 0x10000) >> 10));
    out[1] = uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    out += 2;
  }
}

template <>
inline void Put<UTF32>(uint32_t c, uint32_t*& out) {
  *out++ = c;
}

// Decoder<To, From>::Decode(p, e, c) decodes the character at p (p < e, *p >= 80): returns
// the number of units it takes, or 0 when [p, e) is a well-formed but unfinished start of a
// character; throws when what is there can never become a well-formed character.
template <class To, class From>
struct Decoder;

template <class To>
struct Decoder<To, UTF8> {
  static_assert(std::is_same_v<To, UTF16> || std::is_same_v<To, UTF32>);
  static bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

  static int Decode(const uint8_t* p, const uint8_t* e, uint32_t& c) {
    const uint8_t b0 = p[0];
    const ptrdiff_t avail = e - p;
    if (b0 < 0xC2)
      ThrowInvalidTextEncoding();  // continuation byte, or overlong C0/C1
    if (b0 < 0xE0) {
      if (avail < 2)
        return 0;
      if (!IsContinuation(p[1]))
        ThrowInvalidTextEncoding();
      c = (uint32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
      return 2;
    }
    if (b0 < 0xF0) {
      if (avail < 2)
        return 0;
      const uint8_t c1 = p[1];
      if (!IsContinuation(c1))
        ThrowInvalidTextEncoding();
      if (b0 == 0xE0 && c1 < 0xA0)
        ThrowInvalidTextEncoding();  // overlong
      if (std::is_same_v<To, UTF16> && b0 == 0xED && c1 >= 0xA0)
        ThrowInvalidTextEncoding();
      if (avail < 3)
        return 0;
      if (!IsContinuation(p[2]))
        ThrowInvalidTextEncoding();
      c = (uint32_t(b0 & 0x0F) << 12) | (uint32_t(c1 & 0x3F) << 6) | (p[2] & 0x3F);
      return 3;
    }
    if (b0 >= 0xF8)
      ThrowInvalidTextEncoding();
    if (std::is_same_v<To, UTF16> && b0 > 0xF4)
      ThrowInvalidTextEncoding();  // above 10FFFF
    if (avail < 2)
      return 0;
    const uint8_t c1 = p[1];
    if (!IsContinuation(c1))
      ThrowInvalidTextEncoding();
    if (b0 == 0xF0 && c1 < 0x90)
      ThrowInvalidTextEncoding();  // overlong
    if (std::is_same_v<To, UTF16> && b0 == 0xF4 && c1 >= 0x90)
      ThrowInvalidTextEncoding();
    if (avail < 3)
      return 0;
    if (!IsContinuation(p[2]))
      ThrowInvalidTextEncoding();
    if (avail < 4)
      return 0;
    if (!IsContinuation(p[3]))
      ThrowInvalidTextEncoding();
    c = (uint32_t(b0 & 0x07) << 18) | (uint32_t(c1 & 0x3F) << 12) | (uint32_t(p[2] & 0x3F) << 6) |
        (p[3] & 0x3F);
    return 4;
  }
};

template <class To>
struct Decoder<To, UTF16> {
  static_assert(std::is_same_v<To, UTF8> || std::is_same_v<To, UTF32>);
  static int Decode(const uint16_t* p, const uint16_t* e, uint32_t& c) {
    const uint16_t u = p[0];
    if (u < 0xD800 || u >= 0xE000) {
      c = u;
      return 1;
    }
    if (u >= 0xDC00)
      ThrowInvalidTextEncoding();  // a low surrogate first
    if (e - p < 2)
      return 0;
    const uint16_t u2 = p[1];
    if (u2 < 0xDC00 || u2 >= 0xE000)
      ThrowInvalidTextEncoding();
    c = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (uint32_t(u2) - 0xDC00);
    return 2;
  }
};

template <class To>
struct Decoder<To, UTF32> {
  static_assert(std::is_same_v<To, UTF8> || std::is_same_v<To, UTF16>);
  static int Decode(const uint32_t* p, const uint32_t*, uint32_t& c) {
    c = p[0];
    if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)
      ThrowInvalidTextEncoding();
    return 1;
  }
};

template <>
struct Decoder<UTF8, USAscii> {
  static int Decode(const uint8_t*, const uint8_t*, uint32_t&) { ThrowInvalidTextEncoding(); }
};

template <>
struct Decoder<UTF8, Latin1> {
  static int Decode(const uint8_t* p, const uint8_t*, uint32_t& c) {
    c = p[0];
    return 1;
  }
};

// Copies units below 80 from [p, stop) to out, one output unit each, up to the first other
// unit; advances both.
template <class F, class T>
inline void CopyAscii(const F*& p, const F* stop, T*& out) {
  const F* q = p;
  T* o = out;
#if defined(__SSE2__)
  if constexpr (sizeof(F) == 1 && sizeof(T) == 2) {
    const __m128i zero = _mm_setzero_si128();
    // Out has room for as many units as [q, stop) has, so all 16 widened units may be
    // stored even when only the ones before the first high byte count.
    while (stop - q >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
      int high = _mm_movemask_epi8(v);
      if (high != 0) {
        int n = __builtin_ctz(unsigned(high));
        p = q + n;
        out = o + n;
        return;
      }
      q += 16;
      o += 16;
    }
  } else if constexpr (sizeof(F) == 2 && sizeof(T) == 1) {
    const __m128i high = _mm_set1_epi16(int16_t(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (stop - q >= 16) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8));
      __m128i bits = _mm_and_si128(_mm_or_si128(a, b), high);
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(bits, zero)) != 0xFFFF)
        break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
      q += 16;
      o += 16;
    }
  } else if constexpr (sizeof(F) == 1 && sizeof(T) == 1) {
    while (stop - q >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      if (_mm_movemask_epi8(v) != 0)
        break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
      q += 16;
      o += 16;
    }
  }
#endif
  while (q < stop && *q < 0x80)
    *o++ = T(*q++);
  p = q;
  out = o;
}

// Decodes a well-formed two-, three- or four-byte sequence at p (four bytes readable) and
// advances p; false, with p unchanged, for anything the general decoder must judge.
template <class To>
inline bool DecodeCommonUtf8(const uint8_t*& p, uint32_t& c) {
  const uint32_t b0 = p[0];
  const uint32_t c1 = p[1];
  if ((c1 & 0xC0) != 0x80)
    return false;
  if (b0 < 0xE0) {
    if (b0 < 0xC2)
      return false;
    c = ((b0 & 0x1F) << 6) | (c1 & 0x3F);
    p += 2;
    return true;
  }
  const uint32_t c2 = p[2];
  if ((c2 & 0xC0) != 0x80)
    return false;
  if (b0 < 0xF0) {
    c = ((b0 & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F);
    if (c < 0x800)
      return false;
    if (std::is_same_v<To, UTF16> && c >= 0xD800 && c < 0xE000)
      return false;
    p += 3;
    return true;
  }
  const uint32_t c3 = p[3];
  if ((c3 & 0xC0) != 0x80 || b0 >= 0xF8)
    return false;
  c = ((b0 & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((c2 & 0x3F) << 6) | (c3 & 0x3F);
  if (c < 0x10000)
    return false;
  if (std::is_same_v<To, UTF16> && c > 0x10FFFF)
    return false;
  p += 4;
  return true;
}

enum class RunEnd { kInputDone, kIncomplete, kNoRoom };

// The most output units one input unit can give, over whole characters: the one-shot form
// sizes its result with it once, so that its output never needs a check for room.
template <class To, class From>
inline constexpr size_t kMaxUnitsPerInputUnit =
    std::is_same_v<From, UTF16>&& std::is_same_v<To, UTF8>    ? 3
    : std::is_same_v<From, UTF32>&& std::is_same_v<To, UTF8>  ? 4
    : std::is_same_v<From, UTF32>&& std::is_same_v<To, UTF16> ? 2
    : std::is_same_v<From, Latin1>&& std::is_same_v<To, UTF8> ? 2
                                                              : 1;

// Converts characters from [p, e) to out. Bounded: before each character, stops when out has
// less room than the longest character (limit - out < kMaxUnitsPerChar<To>); unbounded: the
// caller guarantees room for all of the input. Returns why it stopped; p and out are left
// after the last converted character.
template <class To, class From, bool kBounded>
inline RunEnd Run(const typename From::Unit*& p, const typename From::Unit* e,
                  typename To::Unit*& out, [[maybe_unused]] typename To::Unit* limit) {
  constexpr ptrdiff_t m = kMaxUnitsPerChar<To>;
  while (p < e) {
    if constexpr (kBounded) {
      const ptrdiff_t room = limit - out;
      if (room < m)
        return RunEnd::kNoRoom;
      if (*p < 0x80) {
        CopyAscii(p, p + std::min(e - p, room - m + 1), out);
        continue;
      }
    } else {
      if (*p < 0x80) {
        CopyAscii(p, e, out);
        continue;
      }
    }
    uint32_t c;
    if constexpr (std::is_same_v<From, UTF8>) {
      // The common well-formed forms, when the whole sequence is at hand; everything else
      // (rare forms, errors, a chunk's end) takes the general decoder below.
      if (e - p >= 4 && DecodeCommonUtf8<To>(p, c)) {
        Put<To>(c, out);
        continue;
      }
    }
    int k = Decoder<To, From>::Decode(p, e, c);
    if (k == 0)
      return RunEnd::kIncomplete;
    p += k;
    Put<To>(c, out);
  }
  return RunEnd::kInputDone;
}

}  // namespace transcode_internal

// The transcoding receiver. next is borrowed and must outlive the transcoder.
template <class To, class From>
class GenericTranscoder : public UTextReceiver<From> {
 public:
  using FromUnit = typename From::Unit;
  using ToUnit = typename To::Unit;
  static constexpr bool kCopy = std::is_same_v<To, From>;

  explicit GenericTranscoder(UTextReceiver<To>& next, const To& to = To(),
                             const From& from = From())
      : next_(&next), to_(to), from_(from) {}
  GenericTranscoder(const GenericTranscoder&) = delete;
  GenericTranscoder& operator=(const GenericTranscoder&) = delete;

  void Start(const From& encoding) override {
    from_ = encoding;
    pendingCount_ = 0;
    next_->Start(to_);
  }

  void Receive(ConstArrayOf<FromUnit> units) override {
    if constexpr (kCopy) {
      next_->Receive(units);
    } else {
      Convert(units);
    }
  }

  // Refuses a stream that ended inside a character.
  void ReceiveEnd() override {
    if (pendingCount_ != 0)
      transcode_internal::ThrowInvalidTextEncoding();
    next_->ReceiveEnd();
  }

 private:
  static constexpr size_t kAreaUnits = 4096 / sizeof(ToUnit);

  void Convert(ConstArrayOf<FromUnit> units);

  UTextReceiver<To>* next_;
  [[no_unique_address]] To to_;
  [[no_unique_address]] From from_;
  uint64_t pendingCount_ = 0;
  FromUnit pending_[3] = {};
};

template <class To, class From>
void GenericTranscoder<To, From>::Convert(ConstArrayOf<FromUnit> units) {
  using transcode_internal::RunEnd;
  const FromUnit* p = units.begin();
  const FromUnit* const e = p + units.Length();
  ToUnit storage[kAreaUnits];
  BufferOf<ToUnit> area(ArrayOf<ToUnit>(storage, storage + kAreaUnits));

  if (pendingCount_ != 0) {
    // Finish the held character with units of this chunk, one at a time, so that it is
    // judged exactly as if it had come in one piece.
    FromUnit code[4];
    size_t n = size_t(pendingCount_);
    std::copy(pending_, pending_ + n, code);
    uint32_t c = 0;
    int k = 0;
    while (k == 0 && p < e && n < 4) {
      code[n++] = *p++;
      k = transcode_internal::Decoder<To, From>::Decode(code, code + n, c);
    }
    if (k == 0) {
      assert(n <= 3);
      std::copy(code, code + n, pending_);
      pendingCount_ = n;
      return;
    }
    pendingCount_ = 0;
    ToUnit* out = area.Position();
    transcode_internal::Put<To>(c, out);
    area.Advance(size_t(out - area.Position()));
  }

  for (;;) {
    ToUnit* out = area.Position();
    RunEnd r = transcode_internal::Run<To, From, true>(p, e, out, area.End());
    area.Advance(size_t(out - area.Position()));
    if (r == RunEnd::kNoRoom) {
      next_->Receive(area.Filled());
      area.Clear();
      continue;
    }
    if (r == RunEnd::kIncomplete) {
      assert(e - p <= 3);
      pendingCount_ = uint64_t(e - p);
      std::copy(p, e, pending_);
    }
    break;
  }
  if (area.Count() != 0)
    next_->Receive(area.Filled());
}

// The name used by code that builds pipelines.
template <class To, class From>
class StreamTranscoder : public GenericTranscoder<To, From> {
 public:
  using GenericTranscoder<To, From>::GenericTranscoder;
};

// The one-shot conversion. The result is sized once, for the worst case of the input length
// (the input length itself for copies), and the units are converted straight into it.
template <class To, class From>
struct Transcoder {
  AutoUString<To> operator()(UStringRef<From> text) const {
    using ToUnit = typename To::Unit;
    const size_t n = text.SizeInUnits();
    const typename From::Unit* p = text.begin();
    if constexpr (std::is_same_v<To, From>) {
      UStringBody<To> body(To(), n, n);
      UStringBody<To>::CopyUnits(body.Get(), p, n);
      return AutoUString<To>(std::move(body));
    } else {
      constexpr size_t m = transcode_internal::kMaxUnitsPerInputUnit<To, From>;
      if (n > SIZE_MAX / m / sizeof(ToUnit))
        throw std::bad_array_new_length();
      UStringBody<To> body(To(), 0, uint64_t(n) * m);
      ToUnit* out = body.Get();
      auto r = transcode_internal::Run<To, From, false>(p, p + n, out, nullptr);
      if (r == transcode_internal::RunEnd::kIncomplete) {
        transcode_internal::ThrowInvalidTextEncoding();
      }
      body.SetEnd(out);
      return AutoUString<To>(std::move(body));
    }
  }
};

template <class To, class From>
AutoUString<To> Transcode(const UStringRef<From>& text) {
  return Transcoder<To, From>()(text);
}
template <class To, class From>
AutoUString<To> Transcode(const AutoUString<From>& text) {
  return Transcoder<To, From>()(text.Ref());
}
template <class To, class From>
AutoUString<To> Transcode(const CopiedUString<From>& text) {
  return Transcoder<To, From>()(text.Ref());
}

}  // namespace orv::base
