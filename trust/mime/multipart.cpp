#include "trust/mime/multipart.h"

#include "trust/mime/internal/line_start.h"
#include "trust/mime/internal/lone_break.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#endif
#define MULTIPART_AVX2_SCAN 1  // chosen at run time where the processor has it
#endif

namespace orv::mime {

using namespace orv::base;

namespace {

constexpr unsigned char cr = 0x0D;
constexpr unsigned char lf = 0x0A;
const unsigned char crlf[] = {cr, lf};

bool IsBreak(unsigned char c) {
  return c == cr || c == lf;
}

std::uint64_t Offset(const unsigned char* p, const unsigned char* start) {
  return static_cast<std::uint64_t>(p - start);
}

// Just after the last CR or LF in [from, end), or from when there is none.
const unsigned char* AfterLastBreakByte(const unsigned char* from, const unsigned char* end) {
#if defined(__SSE2__)
  const __m128i crs = _mm_set1_epi8(static_cast<char>(cr));
  const __m128i lfs = _mm_set1_epi8(static_cast<char>(lf));
  while (end - from >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, crs), _mm_cmpeq_epi8(block, lfs))));
    if (mask != 0)
      return end - 16 + (32 - __builtin_clz(mask));
    end -= 16;
  }
#endif
  while (end != from && !IsBreak(end[-1]))
    --end;
  return end;
}

// The line start search by the library's byte search: the needle's first byte is searched
// with memchr, and a line on which it was found elsewhere than at the start is skipped to its
// end.
const unsigned char* LineStartByByteSearch(const unsigned char* from, const unsigned char* end,
                                           const unsigned char* needle, std::size_t n) {
  const unsigned char* q = from;
  while (static_cast<std::size_t>(end - q) >= n) {
    const void* hit = std::memchr(q, needle[0], static_cast<std::size_t>(end - q));
    if (hit == nullptr)
      return end;
    const unsigned char* h = static_cast<const unsigned char*>(hit);
    if (h == from || IsBreak(h[-1])) {
      if (static_cast<std::size_t>(end - h) < n)
        return end;
      if (std::memcmp(h, needle, n) == 0)
        return h;
    }
    // Not a delimiter line: on to the next line.
    q = FindLineBreakByte(h, end);
    if (q == end)
      return end;
    ++q;
  }
  return end;
}

#if defined(__SSE2__)
// The needle's first byte is known to be at h; whether the rest follows (n is small: the
// boundary's "--" and head).
inline bool RestOfNeedleAt(const unsigned char* h, const unsigned char* needle, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    if (h[i] != needle[i])
      return false;
  }
  return true;
}

// The first candidate of the bits starts (bytes from p on) at which the needle lies, end
// when one does not fit before end, null when none is the needle. Bits are set rarely: at a
// delimiter line or a line that begins like one.
inline const unsigned char* CandidateAt(const unsigned char* p, std::uint32_t starts,
                                        const unsigned char* end, const unsigned char* needle,
                                        std::size_t n) {
  for (; starts != 0; starts &= starts - 1) {
    const unsigned char* h = p + __builtin_ctz(starts);
    if (static_cast<std::size_t>(end - h) < n)
      return end;
    if (RestOfNeedleAt(h, needle, n))
      return h;
  }
  return nullptr;
}

// The break bits and first-byte bits of the sixteen bytes at p.
struct StepMasks {
  unsigned breaks;
  unsigned firsts;
};
inline StepMasks MasksAt(const unsigned char* p, __m128i crs, __m128i lfs, __m128i firsts) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return {static_cast<unsigned>(_mm_movemask_epi8(
              _mm_or_si128(_mm_cmpeq_epi8(block, crs), _mm_cmpeq_epi8(block, lfs)))),
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, firsts)))};
}

// Sixteen bytes to a register, thirty-two a step: a candidate is a byte equal to the
// needle's first one right after a break (or at from); the last byte's break bit carries
// into the next step. The bytes after the last whole step are taken in one more register
// that ends at end and overlaps bytes already seen, their bits masked off; only a search
// shorter than a register goes byte by byte.
const unsigned char* LineStartSse2(const unsigned char* from, const unsigned char* end,
                                   const unsigned char* needle, std::size_t n) {
  if (end - from < 16) {
    for (const unsigned char* p = from; p < end; ++p) {
      if (*p != needle[0] || (p != from && !IsBreak(p[-1])))
        continue;
      if (static_cast<std::size_t>(end - p) < n)
        return end;
      if (RestOfNeedleAt(p, needle, n))
        return p;
    }
    return end;
  }
  const __m128i crs = _mm_set1_epi8(static_cast<char>(cr));
  const __m128i lfs = _mm_set1_epi8(static_cast<char>(lf));
  const __m128i firsts = _mm_set1_epi8(static_cast<char>(needle[0]));
  std::uint32_t afterBreak = 1;  // from starts a line
  const unsigned char* p = from;
  for (; end - p >= 32; p += 32) {
    const StepMasks low = MasksAt(p, crs, lfs, firsts);
    const StepMasks high = MasksAt(p + 16, crs, lfs, firsts);
    const std::uint32_t breaks = low.breaks | high.breaks << 16;
    const std::uint32_t starts = (low.firsts | high.firsts << 16) & ((breaks << 1) | afterBreak);
    if (starts != 0) [[unlikely]] {
      if (const unsigned char* found = CandidateAt(p, starts, end, needle, n))
        return found;
    }
    afterBreak = breaks >> 31;
  }
  if (end - p >= 16) {
    const StepMasks step = MasksAt(p, crs, lfs, firsts);
    const std::uint32_t starts = step.firsts & ((step.breaks << 1) | afterBreak);
    if (starts != 0) {
      if (const unsigned char* found = CandidateAt(p, starts, end, needle, n))
        return found;
    }
    p += 16;
  }
  if (p != end) {
    // The last register ends at end; the byte before p lies in it, so its break bit shifts
    // in as the others' do.
    const unsigned char* const last = end - 16;
    const StepMasks step = MasksAt(last, crs, lfs, firsts);
    const unsigned seen = static_cast<unsigned>(p - last);  // 1 to 15
    const std::uint32_t starts = step.firsts & (step.breaks << 1) & (0xFFFFu << seen);
    if (starts != 0) {
      if (const unsigned char* found = CandidateAt(last, starts, end, needle, n))
        return found;
    }
  }
  return end;
}
#endif

#if defined(MULTIPART_AVX2_SCAN)
// As the sixteen-byte form, thirty-two bytes to a register and a step; a search shorter
// than a register goes to that form.
[[gnu::target("avx2")]] const unsigned char* LineStartAvx2(const unsigned char* from,
                                                           const unsigned char* end,
                                                           const unsigned char* needle,
                                                           std::size_t n) {
  if (end - from < 32)
    return LineStartSse2(from, end, needle, n);
  const __m256i crs = _mm256_set1_epi8(static_cast<char>(cr));
  const __m256i lfs = _mm256_set1_epi8(static_cast<char>(lf));
  const __m256i firsts = _mm256_set1_epi8(static_cast<char>(needle[0]));
  std::uint32_t afterBreak = 1;  // from starts a line
  const unsigned char* p = from;
  for (; end - p >= 32; p += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const std::uint32_t breaks = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(block, crs), _mm256_cmpeq_epi8(block, lfs))));
    const std::uint32_t starts =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, firsts))) &
        ((breaks << 1) | afterBreak);
    if (starts != 0) [[unlikely]] {
      if (const unsigned char* found = CandidateAt(p, starts, end, needle, n))
        return found;
    }
    afterBreak = breaks >> 31;
  }
  if (p != end) {
    // The last register ends at end and holds the byte before p (see the sixteen-byte form).
    const unsigned char* const last = end - 32;
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last));
    const std::uint32_t breaks = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(block, crs), _mm256_cmpeq_epi8(block, lfs))));
    const unsigned seen = static_cast<unsigned>(p - last);  // 1 to 31
    const std::uint32_t starts =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, firsts))) &
        (breaks << 1) & (0xFFFFFFFFu << seen);
    if (starts != 0) {
      if (const unsigned char* found = CandidateAt(last, starts, end, needle, n))
        return found;
    }
  }
  return end;
}
#endif

// The first lone break in [q, end) when an LF at q is known to end a CR LF.
const unsigned char* LoneBreakByByte(const unsigned char* q, const unsigned char* end) {
  for (; q < end; ++q) {
    if (*q == cr) {
      if (q + 1 == end || q[1] != lf)
        return q;
    } else if (*q == lf && q[-1] != cr) {
      return q;
    }
  }
  return end;
}

#if defined(MULTIPART_AVX2_SCAN)
// As below, thirty-two bytes to a register.
[[gnu::target("avx2")]] const unsigned char* LoneBreakAvx2(const unsigned char* q,
                                                           const unsigned char* end) {
  const __m256i crs = _mm256_set1_epi8(static_cast<char>(cr));
  const __m256i lfs = _mm256_set1_epi8(static_cast<char>(lf));
  while (end - q > 64) {
    const __m256i low = _mm256_xor_si256(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)), crs),
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1)), lfs));
    const __m256i high = _mm256_xor_si256(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32)), crs),
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 33)), lfs));
    const __m256i any = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(any, any) == 0) {
      const std::uint64_t mask =
          std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) |
          std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
      const unsigned char* k = q + __builtin_ctzll(mask);
      return *k == cr ? k : k + 1;
    }
    q += 64;
  }
  return LoneBreakByByte(q, end);
}

bool HasAvx2() {
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
  // What the C library's loader found already: no probe of the processor of our own (the
  // compiler's needs one more start-up step in every program).
  static const bool has = CPU_FEATURE_ACTIVE(AVX2);
#else
  static const bool has = __builtin_cpu_supports("avx2");
#endif
  return has;
}
#endif

#if defined(__SSE2__)
// As below, sixteen bytes to a register, four registers a step.
const unsigned char* LoneBreakSse2(const unsigned char* q, const unsigned char* end) {
  const __m128i crs = _mm_set1_epi8(static_cast<char>(cr));
  const __m128i lfs = _mm_set1_epi8(static_cast<char>(lf));
  while (end - q > 64) {
    __m128i differ[4];
    for (int i = 0; i < 4; ++i) {
      const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * i));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * i + 1));
      differ[i] = _mm_xor_si128(_mm_cmpeq_epi8(at, crs), _mm_cmpeq_epi8(next, lfs));
    }
    const __m128i any =
        _mm_or_si128(_mm_or_si128(differ[0], differ[1]), _mm_or_si128(differ[2], differ[3]));
    if (_mm_movemask_epi8(any) != 0) {
      for (int i = 0; i < 4; ++i) {
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(differ[i]));
        if (mask != 0) {
          const unsigned char* k = q + 16 * i + __builtin_ctz(mask);
          // A CR without its LF, or else the LF after k without its CR.
          return *k == cr ? k : k + 1;
        }
      }
    }
    q += 64;
  }
  return LoneBreakByByte(q, end);
}
#endif

// Whether the scans' vector forms were built and, for AVX2, whether the processor has it.
constexpr bool HasSse2Form() {
#if defined(__SSE2__)
  return true;
#else
  return false;
#endif
}

bool HasAvx2Form() {
#if defined(MULTIPART_AVX2_SCAN)
  return HasAvx2();
#else
  return false;
#endif
}

}  // namespace

namespace mime_internal {

bool HasLineStartScan(LineStartScan scan) {
  switch (scan) {
    case LineStartScan::ByteSearch:
    case LineStartScan::Best:
      return true;
    case LineStartScan::Sse2:
      return HasSse2Form();
    case LineStartScan::Avx2:
      return HasAvx2Form();
  }
  return false;
}

const unsigned char* FindLineStartingWith(const unsigned char* from, const unsigned char* end,
                                          const unsigned char* needle, std::size_t n,
                                          LineStartScan scan) {
#if defined(MULTIPART_AVX2_SCAN)
  if (scan == LineStartScan::Avx2 || (scan == LineStartScan::Best && HasAvx2()))
    return LineStartAvx2(from, end, needle, n);
#endif
#if defined(__SSE2__)
  if (scan != LineStartScan::ByteSearch)
    return LineStartSse2(from, end, needle, n);
#endif
  (void)scan;
  return LineStartByByteSearch(from, end, needle, n);
}

bool HasLoneBreakScan(LoneBreakScan scan) {
  switch (scan) {
    case LoneBreakScan::ByByte:
      return true;
    case LoneBreakScan::Sse2:
      return HasSse2Form();
    case LoneBreakScan::Avx2:
      return HasAvx2Form();
    case LoneBreakScan::Best:
      return true;
  }
  return false;
}

const unsigned char* FindLoneBreak(const unsigned char* p, const unsigned char* end,
                                   const unsigned char* start, LoneBreakScan scan) {
  if (p == end)
    return end;
  if (*p == lf && (p == start || p[-1] != cr))
    return p;
  // From here an LF at p ends a CR LF: q is a CR exactly when q + 1 is an LF, for each q.
  const unsigned char* q = p;
#if defined(MULTIPART_AVX2_SCAN)
  if (scan == LoneBreakScan::Avx2 || (scan == LoneBreakScan::Best && HasAvx2()))
    return LoneBreakAvx2(q, end);
#endif
#if defined(__SSE2__)
  if (scan != LoneBreakScan::ByByte)
    return LoneBreakSse2(q, end);
#endif
  return LoneBreakByByte(q, end);
}

}  // namespace mime_internal

// ---- MultipartSplitter ----------------------------------------------------------------------

MultipartSplitter::MultipartSplitter()
    : parts_(&LineReceiver::Ignore()), current_(&LineReceiver::Ignore()) {}

MultipartSplitter::MultipartSplitter(LineReceiver& parts, const UStringRef<UTF8>& boundary)
    : MultipartSplitter() {
  (*this)(parts, boundary);
}

LineReceiver& MultipartSplitter::operator()(LineReceiver& parts, const UStringRef<UTF8>& boundary) {
  parts_ = &parts;
  BufferMaster text(Data(delimiter_, delimiterRoom));
  text << ConstData("--");
  // The closing "--" keeps its room: without it the first delimiter of a body with a long
  // boundary would read as the closing one, and every part would be lost.
  text << ConstData(boundary.begin(),
                    std::min<std::uint64_t>(boundary.SizeInUnits(), boundaryRoom));
  text << ConstData("--");
  delimiterLength_ = static_cast<std::uint32_t>(text.UsedLength());
  matched_ = 0;
  return *this;
}

void MultipartSplitter::Start(std::uint64_t position) {
  matching_ = true;
  lineBreakPending_ = false;
  state_ = State::Preamble;
  matched_ = 0;
  pending_ = {position, position};
  current_ = &LineReceiver::Ignore();
}

void MultipartSplitter::MatchFailed() {
  matching_ = false;
  if (lineBreakPending_) {
    lineBreakPending_ = false;
    current_->ReceiveLineBreak(pending_);
  }
  if (matched_ != 0)
    current_->Receive(ConstData(delimiter_, matched_));
}

void MultipartSplitter::DelimiterLine(std::uint64_t after) {
  current_->ReceiveEnd(pending_.first);
  if (Remaining() != 0) {
    current_ = parts_;
    state_ = State::InPart;
    parts_->Start(after);
  } else {
    current_ = &LineReceiver::Ignore();
    state_ = State::AfterClose;
  }
}

void MultipartSplitter::Receive(ConstData text) {
  if (!matching_) {
    current_->Receive(text);
    return;
  }
  if (matched_ == 0 && text.Length() != 0 && text[0] != delimiter_[0]) {
    // Most lines differ from the delimiter in their first byte.
    MatchFailed();
    current_->Receive(text);
    return;
  }
  const std::uint64_t room = Remaining();
  const std::uint64_t n = std::min<std::uint64_t>(text.Length(), room);
  const unsigned char* const ours = delimiter_ + matched_;
  const unsigned char* const theirs = text.Start();
  std::uint64_t equal = 0;
  while (equal < n && ours[equal] == theirs[equal])
    ++equal;
  if (equal == text.Length()) {
    // All of it may still be the delimiter: hold it back (it equals the delimiter text).
    matched_ += static_cast<std::uint32_t>(equal);
    return;
  }
  if (room - equal > 2) {
    // Not a delimiter line: what was held back, then the whole piece.
    MatchFailed();
    current_->Receive(text);
    return;
  }
  // "--" and the whole boundary, then something else: a delimiter line whose rest is
  // dropped. The part before it ends here; the next part starts after the line's break.
  matched_ += static_cast<std::uint32_t>(equal);
  matching_ = false;
  current_->ReceiveEnd(pending_.first);
  current_ = &LineReceiver::Ignore();
}

void MultipartSplitter::ReceiveLineBreak(MultipartRange lineBreak) {
  if (matching_ && Remaining() > 2)
    MatchFailed();
  if (Remaining() <= 2) {
    DelimiterLine(lineBreak.second);
    lineBreakPending_ = false;
    pending_ = {lineBreak.second, lineBreak.second};
  } else {
    pending_ = lineBreak;
    lineBreakPending_ = true;
  }
  matching_ = state_ != State::AfterClose;
  matched_ = 0;
}

void MultipartSplitter::ReceiveEnd(std::uint64_t position) {
  if (matching_ && Remaining() > 2)
    MatchFailed();
  if (Remaining() <= 2)
    DelimiterLine(position);
  matching_ = false;
  matched_ = 0;
  current_->ReceiveEnd(position);
}

const unsigned char* MultipartSplitter::OneLine(const unsigned char* p, const unsigned char* end,
                                                const unsigned char* start,
                                                std::uint64_t position) {
  const unsigned char* found = FindLineBreakByte(p, end);
  if (found != p)
    MultipartSplitter::Receive(ConstData(p, found));
  if (found == end)
    return end;
  const unsigned char* after = found + 1;
  if (*found == cr && after != end && *after == lf)
    ++after;
  MultipartSplitter::ReceiveLineBreak(
      {position + Offset(found, start), position + Offset(after, start)});
  return after;
}

void MultipartSplitter::ReceiveLines(ConstData run, std::uint64_t position) {
  const unsigned char* const start = run.Start();
  const unsigned char* const end = run.End();
  const std::size_t head = delimiterLength_ - 2;  // "--" and the boundary
  const unsigned char* p = start;
  while (p != end) {
    if (state_ == State::AfterClose && !matching_)
      return;  // the epilogue reaches nobody
    if (matching_ && matched_ == 0) {
      // At a line start. Up to the next line that may be a delimiter line, or else up to the
      // run's last line, every line is part text: it goes on as one run, all but its last
      // break, which is held back as the line by line matching holds it.
      const unsigned char* next = mime_internal::FindLineStartingWith(p, end, delimiter_, head);
      if (next == end)
        next = AfterLastBreakByte(p, end);
      if (next != p) {
        const unsigned char* breakStart = next - 1;
        if (*breakStart == lf && breakStart != p && breakStart[-1] == cr)
          --breakStart;
        MatchFailed();
        if (breakStart != p)
          current_->ReceiveLines(ConstData(p, breakStart), position + Offset(p, start));
        pending_ = {position + Offset(breakStart, start), position + Offset(next, start)};
        lineBreakPending_ = true;
        matching_ = true;
        p = next;
        if (p == end)
          return;
      }
      if (const unsigned char* after = PlainDelimiterLine(p, end, head)) {
        // What Receive of the line's text and ReceiveLineBreak of its break do with a line
        // of "--" and the boundary alone.
        matched_ = static_cast<std::uint32_t>(head);
        const std::uint64_t at = position + Offset(after, start);
        DelimiterLine(at);
        lineBreakPending_ = false;
        pending_ = {at, at};
        matching_ = state_ != State::AfterClose;
        matched_ = 0;
        p = after;
        continue;
      }
    }
    p = OneLine(p, end, start, position);
  }
}

const unsigned char* MultipartSplitter::PlainDelimiterLine(const unsigned char* p,
                                                           const unsigned char* end,
                                                           std::size_t head) const {
  if (static_cast<std::size_t>(end - p) <= head || !IsBreak(p[head]))
    return nullptr;
  for (std::size_t i = 0; i < head; ++i) {
    if (p[i] != delimiter_[i])
      return nullptr;
  }
  // The break as OneLine takes it.
  const unsigned char* after = p + head + 1;
  if (p[head] == cr && after != end && *after == lf)
    ++after;
  return after;
}

// ---- SignatureSplitter ----------------------------------------------------------------------

SignatureSplitter::SignatureSplitter()
    : content_(&LineReceiver::Ignore()),
      signedBytes_(&DataReceiver::Ignore()),
      signaturePart_(&LineReceiver::Ignore()) {}

SignatureSplitter::SignatureSplitter(LineReceiver& content, DataReceiver& signedBytes,
                                     LineReceiver& signaturePart)
    : content_(&content), signedBytes_(&signedBytes), signaturePart_(&signaturePart) {}

LineReceiver& SignatureSplitter::operator()(LineReceiver& content, DataReceiver& signedBytes,
                                            LineReceiver& signaturePart) {
  Reset();
  content_ = &content;
  signedBytes_ = &signedBytes;
  signaturePart_ = &signaturePart;
  return *this;
}

void SignatureSplitter::Start(std::uint64_t position) {
  if (firstPart_) {
    firstPartRange_ = {position, position};
    content_->Start(position);
    signedBytes_->Start();
  } else {
    signaturePart_->Start(position);
  }
}

void SignatureSplitter::Receive(ConstData text) {
  if (firstPart_) {
    content_->Receive(text);
    signedBytes_->Receive(text);
  } else {
    signaturePart_->Receive(text);
  }
}

void SignatureSplitter::ReceiveLineBreak(MultipartRange lineBreak) {
  if (firstPart_) {
    content_->ReceiveLineBreak(lineBreak);
    signedBytes_->Receive(ConstData(crlf, sizeof crlf));
  } else {
    signaturePart_->ReceiveLineBreak(lineBreak);
  }
}

void SignatureSplitter::ReceiveLines(ConstData run, std::uint64_t position) {
  if (!firstPart_) {
    signaturePart_->ReceiveLines(run, position);
    return;
  }
  content_->ReceiveLines(run, position);
  const unsigned char* const start = run.Start();
  const unsigned char* const end = run.End();
  const unsigned char* from = start;  // not yet digested
  for (;;) {
    const unsigned char* lone = mime_internal::FindLoneBreak(from, end, start);
    if (lone == end)
      break;
    if (lone != from)
      signedBytes_->Receive(ConstData(from, lone));
    signedBytes_->Receive(ConstData(crlf, sizeof crlf));
    from = lone + 1;
  }
  if (from != end)
    signedBytes_->Receive(ConstData(from, end));
}

void SignatureSplitter::ReceiveEnd(std::uint64_t position) {
  if (firstPart_) {
    content_->ReceiveEnd(position);
    signedBytes_->ReceiveEnd();
    firstPartRange_.second = position;
    firstPart_ = false;
  } else {
    signaturePart_->ReceiveEnd(position);
  }
}

// ---- SignatureRemover -----------------------------------------------------------------------

void SignatureRemover::Start(std::uint64_t position) {
  if (firstPart_) {
    firstPartRange_ = {position, position};
    target_->Start(position);
  }
}

void SignatureRemover::Receive(ConstData text) {
  if (firstPart_)
    target_->Receive(text);
}

void SignatureRemover::ReceiveLineBreak(MultipartRange lineBreak) {
  if (firstPart_)
    target_->ReceiveLineBreak(lineBreak);
}

void SignatureRemover::ReceiveEnd(std::uint64_t position) {
  if (firstPart_) {
    target_->ReceiveEnd(position);
    firstPartRange_.second = position;
    firstPart_ = false;
  }
}

void SignatureRemover::ReceiveLines(ConstData run, std::uint64_t position) {
  if (firstPart_)
    target_->ReceiveLines(run, position);
}

// ---- Factories ------------------------------------------------------------------------------

MessageSplitterFactory::~MessageSplitterFactory() = default;

DigestSplitterFactory::~DigestSplitterFactory() {
  splitters_.Release(splitters_.Count());
  makers_.Release(makers_.Count());
}

LineReceiver& DigestSplitterFactory::CreateSplitter(MessageReceiver& parts,
                                                    ContentTypeReceiver& contentType) {
  MessageMaker* maker = makers_.Allocate(parts);
  try {
    return *splitters_.Allocate(*maker, contentType.Boundary());
  } catch (...) {
    makers_.Release(maker);
    throw;
  }
}

void DigestSplitterFactory::Release(LineReceiver& splitter) {
  const std::uint32_t n = splitters_.Count();
  if (n == 0 || &splitters_[n - 1] != &splitter)
    return;
  splitters_.Release(std::uint32_t{1});
  makers_.Release(std::uint32_t{1});
}

// ---- Walking parts --------------------------------------------------------------------------

MIMEType MessagePartReceiver::DefaultMessageType(MIMEType& parentType) {
  return parentType == MIMEType::MultipartDigest ? MIMEType::MessageRFC822 : MIMEType::TextPlain;
}

MessagePartMaker::MessagePartMaker() : contentTypeField_(contentType_) {}

MessagePartMaker::MessagePartMaker(MessagePartReceiver& receiver)
    : receiver_(&receiver), contentTypeField_(contentType_) {}

MessagePartMaker::~MessagePartMaker() {
  // Open bodies (a message abandoned by an exception) give their splitters back.
  parents_.Release(parents_.Count());
}

MessageReceiver& MessagePartMaker::operator()(MessagePartReceiver& receiver) {
  receiver_ = &receiver;
  return *this;
}

void MessagePartMaker::Reset() {
  contentType_.Reset(MIMEType::TextPlain);
  parents_.ReleaseAll();
  types_.ReleaseAll();
  current_ = MIMEType::MessageRFC822;
  endClosesBody_ = false;
}

void MessagePartMaker::Start(std::uint64_t position) {
  types_.Allocate(current_);
  current_ = receiver_->DefaultMessageType(current_);
  contentType_.Reset(current_);
  receiver_->Start(position);
}

DataReceiver& MessagePartMaker::StartField(std::uint64_t position, ConstData name) {
  DataReceiver& theirs = receiver_->StartField(position, name);
  if (name == ConstData("content-type"))
    return tee_(contentTypeField_, theirs);
  return theirs;
}

void MessagePartMaker::EndField(std::uint64_t position) {
  receiver_->EndField(position);
}

LineReceiver& MessagePartMaker::StartBody(std::uint64_t position) {
  current_ = contentType_.Type();
  if (receiver_->RecurseStartBody(position, current_)) {
    if (parents_.Count() >= maxEnteredBodies)
      throw MIMENestingTooDeep();
    endClosesBody_ = true;
    MessageSplitterFactory& factory = receiver_->SplitterFactory(current_);
    LineReceiver& splitter = factory.CreateSplitter(*this, contentType_);
    try {
      parents_.Allocate(factory, splitter);
    } catch (...) {
      factory.Release(splitter);
      throw;
    }
    return splitter;
  }
  endClosesBody_ = false;
  return receiver_->StartBody(position);
}

void MessagePartMaker::ReceiveEnd(std::uint64_t position) {
  if (endClosesBody_) {
    receiver_->RecurseEnd(position, current_);
    parents_.Release(parents_.Count() != 0 ? 1u : 0u);
  } else {
    receiver_->ReceiveEnd(position);
    endClosesBody_ = true;
  }
  if (types_.Count() != 0) {
    current_ = types_[types_.Count() - 1];
    types_.Release(std::uint32_t{1});
  }
}

}  // namespace orv::mime
