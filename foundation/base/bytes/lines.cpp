#include "foundation/base/bytes/lines.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>

#include "foundation/base/text/encoding_cast.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orv::base {

namespace {

constexpr unsigned char cr = 0x0D;
constexpr unsigned char lf = 0x0A;

// The receiver behind LineReceiver::Ignore(): unlike IgnoreLineReceiver, which
// others derive from to hear some events, it drops runs without cutting them.
class DropLineReceiver final : public LineReceiver {
 public:
  constexpr DropLineReceiver() = default;
  void Start(std::uint64_t) override {}
  void Receive(ConstData) override {}
  void ReceiveLineBreak(Range<unsigned long long>) override {}
  void ReceiveEnd(std::uint64_t) override {}
  void ReceiveLines(ConstData, std::uint64_t) override {}
};

constinit DropLineReceiver ignoreLineReceiver;

}  // namespace

// Line splitting is the hot loop of every message and list the agent reads, so
// both bytes are looked for in one pass.
const unsigned char* FindLineBreakByte(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  const __m128i crs = _mm_set1_epi8(static_cast<char>(cr));
  const __m128i lfs = _mm_set1_epi8(static_cast<char>(lf));
  while (end - p >= 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(block, crs), _mm_cmpeq_epi8(block, lfs));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0)
      return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    if (*p == cr || *p == lf)
      return p;
  }
  return end;
}

// ---------------------------------------------------------------------------
// LineReceiver

LineReceiver::~LineReceiver() = default;

void LineReceiver::ReceiveLines(ConstData run, std::uint64_t offset) {
  const unsigned char* const start = run.Start();
  const unsigned char* const end = run.End();
  const unsigned char* line = start;  // the start of the current line's rest
  // The break bytes of each 64 bytes in one mask: a line costs a bit scan, not a search.
  for (const unsigned char* block = start; block < end; block += 64) {
    const std::size_t length = std::min<std::size_t>(64, static_cast<std::size_t>(end - block));
    std::uint64_t breaks = 0;
#if defined(__SSE2__)
    if (length == 64) {
      const __m128i crs = _mm_set1_epi8(static_cast<char>(cr));
      const __m128i lfs = _mm_set1_epi8(static_cast<char>(lf));
      for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, crs), _mm_cmpeq_epi8(bytes, lfs));
        breaks |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * i);
      }
    } else
#endif
    {
      for (std::size_t i = 0; i < length; ++i) {
        if (block[i] == cr || block[i] == lf)
          breaks |= std::uint64_t{1} << i;
      }
    }
    for (; breaks != 0; breaks &= breaks - 1) {
      const unsigned char* found = block + __builtin_ctzll(breaks);
      if (found < line)
        continue;  // the LF of a CR LF already reported
      if (found != line)
        Receive(ConstData(line, found));
      const unsigned char* after = found + 1;
      if (*found == cr && after != end && *after == lf)
        ++after;
      ReceiveLineBreak({offset + static_cast<std::uint64_t>(found - start),
                        offset + static_cast<std::uint64_t>(after - start)});
      line = after;
    }
  }
  if (line < end)
    Receive(ConstData(line, end));
}

LineReceiver& LineReceiver::Ignore() {
  return ignoreLineReceiver;
}

// ---------------------------------------------------------------------------
// LineMaker

DataReceiver& LineMaker::operator()(LineReceiver& target) {
  target_ = &target;
  return *this;
}

void LineMaker::Start(std::uint64_t offset) {
  assert(target_ != nullptr);
  position_ = offset;
  pendingBreak_ = 0;
  target_->Start(offset);
}

void LineMaker::Receive(ConstData d) {
  const unsigned char* p = d.Start();
  const unsigned char* end = d.End();
  if (p == end)
    return;
  if (pendingBreak_ != 0) {
    std::uint64_t length = 1;
    if (pendingBreak_ == cr && *p == lf) {
      length = 2;
      ++p;
    }
    // Cleared before the call: if the target throws, the break is not
    // reported a second time should the producer go on.
    pendingBreak_ = 0;
    Range<unsigned long long> lineBreak{position_, position_ + length};
    position_ += length;
    target_->ReceiveLineBreak(lineBreak);
    if (p == end)
      return;
  }
  // A break byte that ends the chunk waits for the next one (a CR may be the
  // first half of CR LF), unless it is the LF of a CR LF.
  const unsigned char last = end[-1];
  if (last == cr || (last == lf && (end - p < 2 || end[-2] != cr))) {
    pendingBreak_ = last;
    --end;
  }
  if (p != end) {
    const std::uint64_t at = position_;
    position_ += static_cast<std::uint64_t>(end - p);
    target_->ReceiveLines(ConstData(p, end), at);
  }
}

void LineMaker::ReceiveEnd() {
  if (pendingBreak_ != 0) {
    pendingBreak_ = 0;
    Range<unsigned long long> lineBreak{position_, position_ + 1};
    position_ += 1;
    target_->ReceiveLineBreak(lineBreak);
  }
  target_->ReceiveEnd(position_);
}

// ---------------------------------------------------------------------------
// LineListMaker

LineReceiver& LineListMaker::operator()(std::vector<CopiedUString<UTF8>>& list) {
  list_ = &list;
  return *this;
}

void LineListMaker::Start(std::uint64_t) {
  assert(list_ != nullptr);
  list_->clear();
  line_.erase();
}

void LineListMaker::Receive(ConstData text) {
  Receive(EncodingCast<UStringRef<UTF8>>(text));
}

void LineListMaker::Receive(const UStringRef<UTF8>& text) {
  line_ += text;
}

void LineListMaker::ReceiveLineBreak(Range<unsigned long long>) {
  list_->emplace_back(line_.Ref());
  line_.erase();
}

void LineListMaker::ReceiveEnd(std::uint64_t) {
  list_->emplace_back(line_.Ref());
  line_.erase();
}

// ---------------------------------------------------------------------------
// LineFlattener

LineReceiver& LineFlattener::operator()(ConstData lineBreak, DataReceiver& target) {
  lineBreak_ = lineBreak;
  target_ = &target;
  return *this;
}

void LineFlattener::Start(std::uint64_t) {
  assert(target_ != nullptr);
  target_->Start();
}

void LineFlattener::Receive(ConstData text) {
  target_->Receive(text);
}

void LineFlattener::ReceiveLineBreak(Range<unsigned long long>) {
  target_->Receive(lineBreak_);
}

void LineFlattener::ReceiveEnd(std::uint64_t) {
  DataReceiver* target = target_;
  target_ = nullptr;
  target->ReceiveEnd();
}

// ---------------------------------------------------------------------------

void ReadReader(DataReader& reader, LineReceiver& receiver) {
  LineMaker maker(receiver);
  ReadReader(reader, static_cast<DataReceiver&>(maker));
}

// ---------------------------------------------------------------------------
// WSSplit

namespace WSSplit {

bool isspaceWrapper(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

void predicateSplit(const char* begin, const char* end, std::vector<std::string>& out,
                    Predicate predicate) {
  out.clear();
  CharPtrSplitter splitter(begin, end, predicate);
  for (;;) {
    std::pair<const char*, const char*> token = splitter.nextToken();
    if (token.first == token.second)
      break;
    out.emplace_back(token.first, token.second);
  }
}

std::vector<std::string> predicateSplit(const char* begin, const char* end, Predicate predicate) {
  std::vector<std::string> out;
  predicateSplit(begin, end, out, predicate);
  return out;
}

void predicateSplit(const std::string& text, std::vector<std::string>& out, Predicate predicate) {
  predicateSplit(text.data(), text.data() + text.size(), out, predicate);
}

std::vector<std::string> predicateSplit(const std::string& text, Predicate predicate) {
  std::vector<std::string> out;
  predicateSplit(text, out, predicate);
  return out;
}

}  // namespace WSSplit

}  // namespace orv::base
