#include "foundation/base/numbers/version.h"

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/bytes/checksum.h"
#include "foundation/base/numbers/ascii.h"

namespace orv::base {

// ---- Lexer and maker ----------------------------------------------------------------

ManyVersionLexer::ManyVersionLexer(ManyVersionMaker& maker)
    : Lexer(maker),
      comma_(maker),
      numeral_(maker),
      blanks_(Ascii::WhiteSpace()),
      rest_(ByteSet::All(), maker) {}

Lexeme& ManyVersionLexer::ChooseLexeme(unsigned char b) {
  if (b == ',')
    return comma_;
  if (b >= '0' && b <= '9')
    return numeral_;
  if (Ascii::WhiteSpace().Contains(b))
    return blanks_;
  return rest_;
}

ManyVersionMaker::ManyVersionMaker() : lexer_(*this) {}

ManyVersionMaker::~ManyVersionMaker() = default;

DataReceiver& ManyVersionMaker::operator()(ManyVersionOfSize<128>& target) {
  target_ = &target;
  next_ = target.begin();
  return lexer_;
}

void ManyVersionMaker::Store(std::uint32_t part) {
  if (target_ != nullptr && next_ != target_->end())
    *next_++ = part;
}

void ManyVersionMaker::AcceptNumeral(Range<unsigned>, unsigned long long value) {
  Store(value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value));
}

void ManyVersionMaker::AcceptNumeralOverflow(Range<unsigned>) {
  Store(0xFFFFFFFFu);
}

// Commas only separate.
void ManyVersionMaker::AcceptCharacter(Range<unsigned>, unsigned char) {}

void ManyVersionMaker::AcceptEnd(unsigned) {
  if (target_ == nullptr)
    return;
  std::fill(next_, target_->end(), 0u);
}

// Everything from the first byte that is not part of the grammar on is ignored.
void ManyVersionMaker::AcceptText(Range<unsigned>, ConstData) {}
void ManyVersionMaker::AcceptEndOfText(Range<unsigned>) {}

// A new text starts filling from the first part again.
void ManyVersionMaker::Reset() {
  if (target_ != nullptr)
    next_ = target_->begin();
}

ManyVersionOfSize<128> TextToManyVersion(ConstData text) {
  ManyVersionOfSize<128> version;
  ManyVersionMaker maker;
  StartReceiveAndEnd(maker(version), text);
  return version;
}

// ---- Text ------------------------------------------------------------------------------

namespace {

USAsciiStringOfCapacity<1407> JoinParts(ConstManyVersionRef version, unsigned char separator) {
  const ConstManyVersionRef parts = WithoutTrailingZeroes(version);
  unsigned char area[1407 + 11];
  BufferMaster out(Data(area, sizeof area));
  // A longer view than 128 parts cannot occur in the system; the text stops at 128.
  const std::size_t n = std::min<std::size_t>(parts.Size(), 128);
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0)
      out.Put(separator);
    out << ConstData(MakeAsciiDecimalNumeral(parts.begin()[i], 1));
  }
  return USAsciiStringOfCapacity<1407>(out.Used());
}

}  // namespace

USAsciiStringOfCapacity<1407> ManyVersionToText(ConstManyVersionRef version) {
  return JoinParts(version, ',');
}

USAsciiStringOfCapacity<1407> ManyVersionToDottedText(ConstManyVersionRef version) {
  return JoinParts(version, '.');
}

// ---- Comparison and lattice ---------------------------------------------------------

bool operator==(ConstManyVersionRef a, ConstManyVersionRef b) {
  const std::size_t n = std::max(a.Size(), b.Size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a.Part(i) != b.Part(i))
      return false;
  }
  return true;
}

bool operator<=(ConstManyVersionRef a, ConstManyVersionRef b) {
  const std::size_t n = std::max(a.Size(), b.Size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a.Part(i) != b.Part(i))
      return a.Part(i) < b.Part(i);
  }
  return true;
}

bool Dominates(ConstManyVersionRef a, ConstManyVersionRef b) {
  const std::size_t n = std::max(a.Size(), b.Size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a.Part(i) < b.Part(i))
      return false;
  }
  return true;
}

bool StrictlyDominates(ConstManyVersionRef a, ConstManyVersionRef b) {
  return Dominates(a, b) && !(a == b);
}

bool Conflicts(ConstManyVersionRef a, ConstManyVersionRef b) {
  const std::size_t n = std::max(a.Size(), b.Size());
  std::size_t i = 0;
  while (i < n && a.Part(i) == b.Part(i))
    ++i;
  if (i == n)
    return false;
  const ConstManyVersionRef& larger = a.Part(i) > b.Part(i) ? a : b;
  const ConstManyVersionRef& smaller = a.Part(i) > b.Part(i) ? b : a;
  for (++i; i < n; ++i) {
    if (larger.Part(i) < smaller.Part(i))
      return true;
  }
  return false;
}

ManyVersionOfSize<128> Sup(ConstManyVersionRef a, ConstManyVersionRef b) {
  ManyVersionOfSize<128> result;
  const std::size_t n = std::min<std::size_t>(std::max(a.Size(), b.Size()), 128);
  for (std::size_t i = 0; i < n; ++i)
    result[i] = std::max(a.Part(i), b.Part(i));
  return result;
}

ManyVersionOfSize<128> Inf(ConstManyVersionRef a, ConstManyVersionRef b) {
  ManyVersionOfSize<128> result;
  const std::size_t n = std::min<std::size_t>(std::min(a.Size(), b.Size()), 128);
  for (std::size_t i = 0; i < n; ++i)
    result[i] = std::min(a.Part(i), b.Part(i));
  return result;
}

ConstManyVersionRef WithoutTrailingZeroes(ConstManyVersionRef version) {
  const std::uint32_t* end = version.end();
  while (end != version.begin() && end[-1] == 0)
    --end;
  return ConstManyVersionRef(version.begin(), end);
}

bool SameVersions(unsigned x, ConstManyVersionRef a, unsigned y, ConstManyVersionRef b) {
  if (a.IsEmpty() && b.IsEmpty())
    return x == y;
  return a == b;
}

std::uint32_t CRC(ConstManyVersionRef version) {
  const ConstManyVersionRef parts = WithoutTrailingZeroes(version);
  ChecksumReceiver crc;
  crc.Start();
  for (std::uint32_t part : parts) {
    unsigned char bytes[4];
    Data(bytes, 4) << LittleEndian<4>(part);
    crc.Receive(ConstData(bytes, 4));
  }
  return crc.Checksum();
}

// ---- Stored form ------------------------------------------------------------------------

void DataSerialize(DataWriter& out, ConstManyVersionRef version) {
  const ConstManyVersionRef parts = WithoutTrailingZeroes(version);
  // The count is one byte and a reader takes at most 128 parts.
  if (parts.Size() > 128)
    throw RequiredValueWouldOverflow();
  unsigned char area[1 + 4 * 128];
  Data rest = Data(area, sizeof area) << LittleEndian<1>(static_cast<unsigned char>(parts.Size()));
  for (std::uint32_t part : parts)
    rest = rest << LittleEndian<4>(part);
  out << ConstData(area, 1 + 4 * parts.Size());
}

void DataSerialize(DataReader& in, ManyVersionOfSize<128>& version) {
  unsigned char count = 0;
  in >> LittleEndian<1>(count);
  if (count > 128)
    throw RequiredValueWouldOverflow();
  ManyVersionOfSize<128> read;
  for (unsigned i = 0; i < count; ++i)
    in >> LittleEndian<4>(read[i]);
  version = read;
}

}  // namespace orv::base
