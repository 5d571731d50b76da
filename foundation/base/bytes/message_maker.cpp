#include "foundation/base/bytes/message_maker.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/base/numbers/ascii.h"

namespace orv::base {

namespace {

constexpr unsigned char colon = ':';
constexpr unsigned char space = ' ';
constexpr unsigned char cr = 0x0D;
constexpr unsigned char lf = 0x0A;

// A-Z of eight bytes lowered at once, every other byte (0x80 and above too) unchanged: a
// field name is lowered on every header line the agent reads.
inline std::uint64_t LowerEight(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t high = 0x8080808080808080ull;
  const std::uint64_t low7 = x & ~high;
  // No byte carries into the next: each sum stays below 0x100.
  const std::uint64_t atLeastA = low7 + ones * (0x80 - 'A');
  const std::uint64_t pastZ = low7 + ones * (0x80 - 'Z' - 1);
  const std::uint64_t upper = (atLeastA ^ pastZ) & ~x & high;
  return x | (upper >> 2);
}

// Lowers the n bytes at from into to (n below the name buffer's size).
void LowerName(const unsigned char* from, std::size_t n, unsigned char* to) {
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i)
      to[i] = Ascii::lowercaseTable[from[i]];
    return;
  }
  std::uint64_t word;
  for (std::size_t i = 0;; i += 8) {
    // The last eight bytes overlap the ones before: lowering twice changes nothing.
    if (i + 8 > n)
      i = n - 8;
    std::memcpy(&word, from + i, 8);
    word = LowerEight(word);
    std::memcpy(to + i, &word, 8);
    if (i + 8 == n)
      return;
  }
}

bool IsBlank(unsigned char b) {
  return b == space || b == '\t';
}

// The bytes of one look at a run for header lines: most header lines are shorter.
constexpr std::size_t markWindow = 64;

// The CRs, LFs and colons of a window, bit i for byte i.
struct LineMarks {
  std::uint64_t crs;
  std::uint64_t lfs;
  std::uint64_t colons;
};

// The marks of the n bytes at p (n at most markWindow). Bytes between floor and p may be read
// too, so that a short tail is one whole 16-byte load; they are not marked.
inline LineMarks Marks(const unsigned char* p, std::size_t n, const unsigned char* floor) {
  LineMarks marks{0, 0, 0};
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i crs = _mm_set1_epi8(static_cast<char>(cr));
  const __m128i lfs = _mm_set1_epi8(static_cast<char>(lf));
  const __m128i colons = _mm_set1_epi8(static_cast<char>(colon));
  const auto mark = [&](const unsigned char* from, unsigned shift, std::size_t to) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const std::uint64_t r =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, crs))) >> shift;
    const std::uint64_t l =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lfs))) >> shift;
    const std::uint64_t c =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, colons))) >> shift;
    marks.crs |= r << to;
    marks.lfs |= l << to;
    marks.colons |= c << to;
  };
  for (; i + 16 <= n; i += 16)
    mark(p + i, 0, i);
  if (i != n && static_cast<std::size_t>(p - floor) + n >= 16) {
    // The last 16 bytes of the window, of which the first ones were marked already.
    mark(p + n - 16, static_cast<unsigned>(16 - (n - i)), i);
    i = n;
  }
#endif
  for (; i < n; ++i) {
    marks.crs |= std::uint64_t{p[i] == cr} << i;
    marks.lfs |= std::uint64_t{p[i] == lf} << i;
    marks.colons |= std::uint64_t{p[i] == colon} << i;
  }
  return marks;
}

// The bytes that begin a break: every CR, and every LF that no CR of the window precedes.
inline std::uint64_t BreakStarts(const LineMarks& marks) {
  return marks.crs | (marks.lfs & ~(marks.crs << 1));
}

}  // namespace

// ---------------------------------------------------------------------------
// HeaderMaker

HeaderMaker::HeaderMaker()
    : whiteSpace_(&Ascii::LinearWhiteSpace()),
      name_(Data(nameArea_, nameBufferSize)),
      ignore_(&DataReceiver::Ignore()),
      value_(ignore_) {}

HeaderMaker::HeaderMaker(MessageReceiver& receiver) : HeaderMaker() {
  receiver_ = &receiver;
}

LineReceiver& HeaderMaker::operator()(MessageReceiver& receiver) {
  receiver_ = &receiver;
  return *this;
}

void HeaderMaker::Start(std::uint64_t offset) {
  assert(receiver_ != nullptr);
  name_.Clear();
  value_ = ignore_;
  inField_ = false;
  lastBreak_ = {offset, offset};
  SetState(State::StartHeaderLine);
}

void HeaderMaker::Receive(ConstData text) {
  ConstBuffer in(text);
  if (state_ == State::StartHeaderLine && !in.IsEmpty() && !IsBlank(in.Peek())) {
    // A field line whose colon is in this piece: the steps of StartHeaderLine,
    // HandleFieldName, EatWhiteSpace and PassText in one go, the name lowered straight into
    // its buffer.
    const unsigned char* const p = in.Position();
    const void* found = std::memchr(p, colon, in.RestLength());
    if (found != nullptr) {
      const unsigned char* const nameEnd = static_cast<const unsigned char*>(found);
      const std::size_t n = static_cast<std::size_t>(nameEnd - p);
      EndValue(lastBreak_.first);
      name_.Clear();
      if (n < nameBufferSize) {
        LowerName(p, n, nameArea_);
        name_.Advance(n);
        OpenField(lastBreak_.second, name_.Used());
      }
      const unsigned char* value = nameEnd + 1;
      const unsigned char* const end = in.End();
      while (value != end && IsBlank(*value))
        ++value;
      if (value == end) {
        SetState(State::EatWhiteSpace);
        return;
      }
      SetState(State::PassText);
      if (value_ != ignore_)
        value_->Receive(ConstData(value, end));
      return;
    }
  }
  while (!in.IsEmpty())
    Step(in);
}

inline void HeaderMaker::ReceiveFieldLine(const unsigned char* line, const unsigned char* colon,
                                          const unsigned char* lineEnd,
                                          Range<unsigned long long> lineBreak,
                                          const unsigned char* readable) {
  assert(state_ == State::StartHeaderLine && line < lineEnd && !IsBlank(*line));
  assert(line <= colon && colon < lineEnd);
  const std::size_t n = static_cast<std::size_t>(colon - line);
  EndValue(lastBreak_.first);
  // The name buffer is only read while a name is gathered piece by piece, which the next
  // field line starts afresh: the name is lowered into its area without its cursor.
  if (n < nameBufferSize) {
    if (n < 8 && readable - line >= 8) {
      // A short name lowered as one word: the bytes after it land in the buffer unreported.
      std::uint64_t word;
      std::memcpy(&word, line, 8);
      word = LowerEight(word);
      std::memcpy(nameArea_, &word, 8);
    } else {
      LowerName(line, n, nameArea_);
    }
    OpenField(lastBreak_.second, ConstData(nameArea_, n));
  }
  const unsigned char* value = colon + 1;
  while (value != lineEnd && IsBlank(*value))
    ++value;
  if (value != lineEnd && value_ != ignore_)
    value_->Receive(ConstData(value, lineEnd));
  lastBreak_ = lineBreak;
}

void HeaderMaker::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  lastBreak_ = lineBreak;
  SetState(State::StartHeaderLine);
}

void HeaderMaker::ReceiveEnd(std::uint64_t offset) {
  // A field whose line break is the last thing seen ended at that break.
  EndValue(offset == lastBreak_.second ? lastBreak_.first : offset);
}

void HeaderMaker::Step(ConstBuffer& in) {
  switch (state_) {
    case State::StartHeaderLine:
      return StartHeaderLine(in);
    case State::HandleFieldName:
      return HandleFieldName(in);
    case State::EatWhiteSpace:
      return EatWhiteSpace(in);
    case State::PassText:
      return PassText(in);
  }
}

void HeaderMaker::StartHeaderLine(ConstBuffer& in) {
  if (whiteSpace_->Contains(in.Peek())) {
    // A continuation: one space stands for the break and the leading blanks.
    if (value_ != ignore_)
      value_->Receive(ConstData(&space, 1));
    SetState(State::EatWhiteSpace);
    return;
  }
  EndValue(lastBreak_.first);
  name_.Clear();
  SetState(State::HandleFieldName);
}

void HeaderMaker::HandleFieldName(ConstBuffer& in) {
  const unsigned char* found =
      static_cast<const unsigned char*>(std::memchr(in.Position(), colon, in.RestLength()));
  const unsigned char* nameEnd = found ? found : in.End();
  // Moves only what fits; a name that fills the buffer is dropped below.
  ConstBuffer namePart(in.Position(), nameEnd);
  Ascii::LowerCase(namePart, name_);
  in.SetPosition(nameEnd);
  if (found == nullptr)
    return;

  in.Advance(1);
  if (!name_.IsFull())
    OpenField(lastBreak_.second, name_.Used());
  SetState(State::EatWhiteSpace);
}

void HeaderMaker::EatWhiteSpace(ConstBuffer& in) {
  while (!in.IsEmpty() && whiteSpace_->Contains(in.Peek()))
    in.Advance(1);
  if (!in.IsEmpty())
    SetState(State::PassText);
}

void HeaderMaker::PassText(ConstBuffer& in) {
  ConstData rest = in.Rest();
  in.SetPosition(in.End());
  if (value_ != ignore_)
    value_->Receive(rest);
}

// Called only with no value open (EndValue came first).
void HeaderMaker::OpenField(std::uint64_t at, ConstData name) {
  DataReceiver& value = receiver_->StartField(at, name);
  value_ = &value;
  inField_ = true;
  // The ignoring receiver drops what it is given: it is not called, which spares a call
  // per event whose target changes from field to field.
  if (&value != ignore_)
    value.Start();
}

void HeaderMaker::EndValue(std::uint64_t fieldEnd) {
  DataReceiver* value = value_;
  value_ = ignore_;
  if (value != ignore_)
    value->ReceiveEnd();
  if (inField_) {
    inField_ = false;
    receiver_->EndField(fieldEnd);
  }
}

// ---------------------------------------------------------------------------
// MessageMaker

LineReceiver& MessageMaker::operator()(MessageReceiver& receiver) {
  receiver_ = &receiver;
  return *this;
}

void MessageMaker::Start(std::uint64_t offset) {
  assert(receiver_ != nullptr);
  current_ = &header_(*receiver_);
  inHeader_ = true;
  dropBody_ = false;
  atLineStart_ = true;
  receiver_->Start(offset);
  header_.Start(offset);
}

void MessageMaker::Receive(ConstData text) {
  // An empty piece carries no text: it must not make an empty line look
  // non-empty, or the end of the header would depend on how lines are cut.
  if (text.IsEmpty())
    return;
  if (!dropBody_)
    current_->Receive(text);
  atLineStart_ = false;
}

void MessageMaker::EndHeader(Range<unsigned long long> lineBreak) {
  // The empty line ends the header; its break belongs to neither part.
  header_.ReceiveEnd(lineBreak.first);
  inHeader_ = false;
  current_ = &receiver_->StartBody(lineBreak.second);
  // A body that goes to the receiver that drops everything is not passed at all.
  dropBody_ = current_ == &LineReceiver::Ignore();
  if (!dropBody_)
    current_->Start(lineBreak.second);
  atLineStart_ = true;
}

void MessageMaker::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  if (atLineStart_ && inHeader_) {
    EndHeader(lineBreak);
    return;
  }
  if (!dropBody_)
    current_->ReceiveLineBreak(lineBreak);
  atLineStart_ = true;
}

const unsigned char* MessageMaker::HeaderLines(const unsigned char* p, const unsigned char* end,
                                               const unsigned char* start, std::uint64_t offset) {
  const auto at = [&](const unsigned char* q) {
    return offset + static_cast<std::uint64_t>(q - start);
  };
  if (!atLineStart_) {
    // The rest of a line begun in an earlier run goes on as its pieces did.
    const unsigned char* found = FindLineBreakByte(p, end);
    if (found != p)
      header_.Receive(ConstData(p, found));
    if (found == end)
      return end;
    const unsigned char* after = found + 1;
    if (*found == cr && after != end && *after == lf)
      ++after;
    header_.ReceiveLineBreak({at(found), at(after)});
    atLineStart_ = true;
    p = after;
  }
  // Whole lines from here: the breaks and colons of each window are found in one pass, and
  // every line whose break is in the run goes whole.
  const unsigned char* line = p;
  const unsigned char* colonAt = nullptr;  // the current line's first colon, once seen
  std::size_t length = 0;
  for (const unsigned char* window = p; window != end; window += length) {
    length = std::min<std::size_t>(markWindow, static_cast<std::size_t>(end - window));
    const LineMarks marks = Marks(window, length, start);
    for (std::uint64_t breaks = BreakStarts(marks); breaks != 0; breaks &= breaks - 1) {
      const unsigned char* found = window + __builtin_ctzll(breaks);
      if (found < line)
        continue;  // the LF of a CR LF whose CR ended the window before
      const unsigned char* after = found + 1;
      if (*found == cr && after != end && *after == lf)
        ++after;
      const Range<unsigned long long> lineBreak{at(found), at(after)};
      if (found == line) {
        EndHeader(lineBreak);
        return after;
      }
      if (colonAt == nullptr) {
        const std::size_t from = line > window ? static_cast<std::size_t>(line - window) : 0;
        const std::uint64_t colons = marks.colons & (~std::uint64_t{0} << from);
        if (colons != 0 && window + __builtin_ctzll(colons) < found)
          colonAt = window + __builtin_ctzll(colons);
      }
      if (colonAt != nullptr && !IsBlank(*line)) {
        header_.ReceiveFieldLine(line, colonAt, found, lineBreak, end);
      } else {
        header_.Receive(ConstData(line, found));
        header_.ReceiveLineBreak(lineBreak);
      }
      line = after;
      colonAt = nullptr;
    }
    if (colonAt == nullptr && line < window + length) {
      const std::size_t from = line > window ? static_cast<std::size_t>(line - window) : 0;
      const std::uint64_t colons = marks.colons & (~std::uint64_t{0} << from);
      if (colons != 0)
        colonAt = window + __builtin_ctzll(colons);
    }
  }
  if (line != end) {
    // The run's last line, without its break: its text as a piece.
    header_.Receive(ConstData(line, end));
    atLineStart_ = false;
  }
  return end;
}

void MessageMaker::ReceiveLines(ConstData run, std::uint64_t offset) {
  const unsigned char* const start = run.Start();
  const unsigned char* const end = run.End();
  const unsigned char* p = start;
  if (inHeader_) {
    p = HeaderLines(p, end, start, offset);
    if (p == end)
      return;
  }
  if (!dropBody_)
    current_->ReceiveLines(ConstData(p, end), offset + static_cast<std::uint64_t>(p - start));
  atLineStart_ = end[-1] == cr || end[-1] == lf;
}

void MessageMaker::ReceiveEnd(std::uint64_t offset) {
  if (!dropBody_)
    current_->ReceiveEnd(offset);
  if (inHeader_) {
    // No empty line: the message has an empty body at its end.
    inHeader_ = false;
    current_ = &receiver_->StartBody(offset);
    current_->Start(offset);
    current_->ReceiveEnd(offset);
  }
  receiver_->ReceiveEnd(offset);
}

// ---------------------------------------------------------------------------

void ReadReader(DataReader& reader, MessageReceiver& receiver) {
  MessageMaker message(receiver);
  LineMaker lines(message);
  ReadReader(reader, static_cast<DataReceiver&>(lines));
}

}  // namespace orv::base
