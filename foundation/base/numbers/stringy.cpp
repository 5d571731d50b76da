#include "foundation/base/numbers/stringy.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/numbers/ascii.h"
#include "foundation/base/numbers/numeral.h"

namespace orv::base {

namespace {

bool IsWhite(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

int Sign(long long d) {
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

constexpr std::uint32_t kLongestRecordText = kLongestUTF8FileText;

// Positions and counts are ints (Find, Left, Mid): a longer text would have characters no
// position can name.
constexpr std::uint64_t kLongestText = 0x7FFFFFFF;

}  // namespace

// ---- Storage ------------------------------------------------------------------------

void Stringy::Free() {
  if (text_ != nullptr && text_ != inline_)
    delete[] text_;
  text_ = nullptr;
  size_ = 0;
}

void Stringy::Assign(const char* p, std::uint32_t n) {
  if (n == 0) {
    Free();
    return;
  }
  if (n > kLongestText)
    throw StringyLengthTooLong();
  const std::uint32_t size = n + 1;
  if (size > kInlineSize) {
    char* block = new char[size];
    std::memcpy(block, p, n);
    block[n] = '\0';
    Free();
    text_ = block;
  } else {
    // p may lie in the inline area itself, or in a heap block freed only afterwards.
    std::memmove(inline_, p, n);
    inline_[n] = '\0';
    if (text_ != nullptr && text_ != inline_)
      delete[] text_;
    text_ = inline_;
  }
  size_ = size;
}

void Stringy::Append(const char* p, std::uint32_t n) {
  if (n == 0)
    return;
  const std::uint32_t length = Length();
  if (std::uint64_t(length) + n > kLongestText)
    throw StringyLengthTooLong();
  const std::uint32_t size = length + n + 1;
  if (size > kInlineSize) {
    char* block = new char[size];
    if (length != 0)
      std::memcpy(block, text_, length);
    std::memcpy(block + length, p, n);
    block[size - 1] = '\0';
    Free();
    text_ = block;
  } else {
    // A heap text is longer than the inline area, so the text is inline (or absent).
    std::memmove(inline_ + length, p, n);
    inline_[size - 1] = '\0';
    text_ = inline_;
  }
  size_ = size;
}

Stringy::Stringy(const char* text) {
  if (text == nullptr)
    return;
  const std::size_t n = std::strlen(text);
  if (n >= 0xFFFFFFFFu)
    throw StringyLengthTooLong();
  if (n == 0) {
    inline_[0] = '\0';
    text_ = inline_;
    size_ = 1;
    return;
  }
  Assign(text, std::uint32_t(n));
}

Stringy::Stringy(const Stringy& other) {
  Assign(other.text_, other.Length());
}

Stringy::Stringy(const char* bytes, unsigned n) {
  if (n == 0xFFFFFFFFu)
    throw StringyLengthTooLong();
  if (bytes != nullptr)
    Assign(bytes, n);
}

Stringy::Stringy(const unsigned char* bytes, unsigned n)
    : Stringy(reinterpret_cast<const char*>(bytes), n) {}

Stringy::Stringy(const ConstData& bytes) {
  if (bytes.Length() >= 0xFFFFFFFFu)
    throw StringyLengthTooLong();
  Assign(reinterpret_cast<const char*>(bytes.Start()), std::uint32_t(bytes.Length()));
}

Stringy::Stringy(int value) : Stringy(ConstData(Numeral(value))) {}
Stringy::Stringy(unsigned value) : Stringy(ConstData(Numeral(value))) {}
Stringy::Stringy(unsigned long long value) : Stringy(ConstData(Numeral(value))) {}

Stringy::~Stringy() {
  Free();
}

Stringy& Stringy::operator=(const Stringy& other) {
  if (&other != this)
    Assign(other.text_, other.Length());
  return *this;
}

Stringy& Stringy::operator=(const char* text) {
  if (text == nullptr) {
    Free();
    return *this;
  }
  if (text == text_)
    return *this;
  const std::size_t n = std::strlen(text);
  if (n >= 0xFFFFFFFFu)
    throw StringyLengthTooLong();
  if (n == 0) {
    Free();
    inline_[0] = '\0';
    text_ = inline_;
    size_ = 1;
    return *this;
  }
  Assign(text, std::uint32_t(n));
  return *this;
}

// ---- Appending ------------------------------------------------------------------------

Stringy& Stringy::operator+=(const Stringy& other) {
  if (other.size_ >= 2)
    Append(other.text_, other.Length());
  return *this;
}

Stringy& Stringy::operator+=(const char* text) {
  if (text != nullptr) {
    const std::size_t n = std::strlen(text);
    if (n >= 0xFFFFFFFFu)
      throw StringyLengthTooLong();
    Append(text, std::uint32_t(n));
  }
  return *this;
}

Stringy& Stringy::operator+=(char c) {
  if (c != '\0')
    Append(&c, 1);
  return *this;
}

Stringy& Stringy::operator+=(const ConstData& bytes) {
  if (bytes.Length() >= 0xFFFFFFFFu)
    throw StringyLengthTooLong();
  Append(reinterpret_cast<const char*>(bytes.Start()), std::uint32_t(bytes.Length()));
  return *this;
}

Stringy operator+(const Stringy& a, const Stringy& b) {
  Stringy result(a);
  result += b;
  return result;
}

Stringy operator+(const Stringy& a, char c) {
  Stringy result(a);
  result += c;
  return result;
}

// ---- Access and search --------------------------------------------------------------

int Stringy::Find(char c) const {
  const unsigned n = Length();
  for (unsigned i = 0; i < n; ++i) {
    if (text_[i] == c)
      return int(i);
  }
  return -1;
}

int Stringy::FindFromRight(char c) const {
  for (unsigned i = Length(); i-- > 0;) {
    if (text_[i] == c)
      return int(i);
  }
  return -1;
}

bool Stringy::Contains(const char* pattern) const {
  if (text_ == nullptr)
    return pattern == nullptr;
  if (pattern == nullptr)
    return true;
  const std::size_t n = std::strlen(pattern);
  if (n == 0)
    return true;
  const char* end = text_ + Length();
  const char* begin = text_;
  return std::search(begin, end, pattern, pattern + n) != end;
}

bool Stringy::StartsWith(const char* prefix) const {
  if (prefix == nullptr)
    return true;
  const std::size_t n = std::strlen(prefix);
  if (n == 0)
    return true;
  return n <= Length() && std::memcmp(text_, prefix, n) == 0;
}

bool Stringy::StartsWithIgnoringCase(const char* prefix) const {
  if (prefix == nullptr)
    return true;
  const std::size_t n = std::strlen(prefix);
  if (n == 0)
    return true;
  return n <= Length() && Ascii::EqualIgnoringCase(ConstData(text_, n), ConstData(prefix, n));
}

bool Stringy::StartsWithIgnoringCase(const Stringy& prefix) const {
  const unsigned n = prefix.Length();
  if (n == 0)
    return true;
  return n <= Length() && Ascii::EqualIgnoringCase(ConstData(text_, n), ConstData(prefix.text_, n));
}

// ---- Slicing --------------------------------------------------------------------------

Stringy Stringy::Left(int n) const {
  const unsigned count = std::min<unsigned>(unsigned(std::max(n, 0)), Length());
  return Stringy(text_, count);
}

Stringy Stringy::Right(int n) const {
  const unsigned count = std::min<unsigned>(unsigned(std::max(n, 0)), Length());
  return Stringy(count == 0 ? nullptr : text_ + (Length() - count), count);
}

Stringy Stringy::Mid(int start, int count) const {
  const unsigned from = unsigned(std::max(start, 0));
  if (from >= Length())
    return Stringy();
  const unsigned n = std::min<unsigned>(unsigned(std::max(count, 0)), Length() - from);
  return Stringy(text_ + from, n);
}

Stringy Stringy::Mid(int start) const {
  const unsigned from = unsigned(std::max(start, 0));
  if (from >= Length())
    return Stringy();
  return Stringy(text_ + from, Length() - from);
}

Stringy Stringy::SubstringAfterLastSeparator(char separator) const {
  const int at = FindFromRight(separator);
  if (at < 0)
    return Stringy();
  Stringy rest = Mid(at + 1);
  rest.StripLeadingAndTrailingWhite();
  return rest;
}

// ---- Changing in place ----------------------------------------------------------------

void Stringy::TrimLeft() {
  const unsigned n = Length();
  unsigned first = 0;
  while (first < n && IsWhite(text_[first]))
    ++first;
  if (first == 0)
    return;
  Assign(text_ + first, n - first);
}

void Stringy::StripLeadingAndTrailingWhite() {
  const unsigned n = Length();
  unsigned first = 0, last = n;
  while (first < last && IsWhite(text_[first]))
    ++first;
  while (last > first && IsWhite(text_[last - 1]))
    --last;
  if (first == 0 && last == n)
    return;
  Assign(text_ + first, last - first);
}

unsigned Stringy::Replace(char from, char to) {
  unsigned count = 0;
  const unsigned n = Length();
  for (unsigned i = 0; i < n; ++i) {
    if (text_[i] == from) {
      text_[i] = to;
      ++count;
    }
  }
  return count;
}

void Stringy::MakeUpper() {
  const unsigned n = Length();
  for (unsigned i = 0; i < n; ++i)
    text_[i] = char(std::toupper(static_cast<unsigned char>(text_[i])));
}

void Stringy::MakeLower() {
  const unsigned n = Length();
  for (unsigned i = 0; i < n; ++i)
    text_[i] = char(std::tolower(static_cast<unsigned char>(text_[i])));
}

// ---- Comparison -----------------------------------------------------------------------

int Stringy::Compare(const Stringy& other) const {
  if (IsEmpty() || other.IsEmpty())
    return Sign(int(!IsEmpty()) - int(!other.IsEmpty()));
  const unsigned char* a = reinterpret_cast<const unsigned char*>(text_);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(other.text_);
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return Sign(int(*a) - int(*b));
}

int Stringy::CompareNoCase(const Stringy& other) const {
  if (text_ == nullptr || other.text_ == nullptr)
    return Sign(int(text_ != nullptr) - int(other.text_ != nullptr));
  return Ascii::CompareUppercase(ConstData(text_, size_), ConstData(other.text_, other.size_));
}

bool Stringy::EqualIgnoringCase(const Stringy& other) const {
  if (text_ == nullptr || other.text_ == nullptr)
    return text_ == other.text_;
  return Ascii::EqualIgnoringCase(ConstData(text_, size_), ConstData(other.text_, other.size_));
}

bool operator==(const Stringy& a, const Stringy& b) {
  return a.Compare(b) == 0;
}
bool operator!=(const Stringy& a, const Stringy& b) {
  return a.Compare(b) != 0;
}
bool operator<(const Stringy& a, const Stringy& b) {
  return a.Compare(b) < 0;
}
bool operator>(const Stringy& a, const Stringy& b) {
  return a.Compare(b) > 0;
}
bool operator<=(const Stringy& a, const Stringy& b) {
  return a.Compare(b) <= 0;
}
bool operator>=(const Stringy& a, const Stringy& b) {
  return a.Compare(b) >= 0;
}
bool operator==(const Stringy& a, const char* b) {
  return a.Compare(Stringy(b)) == 0;
}
bool operator!=(const Stringy& a, const char* b) {
  return a.Compare(Stringy(b)) != 0;
}
bool operator<(const Stringy& a, const char* b) {
  return a.Compare(Stringy(b)) < 0;
}
bool operator>(const Stringy& a, const char* b) {
  return a.Compare(Stringy(b)) > 0;
}
bool operator<=(const Stringy& a, const char* b) {
  return a.Compare(Stringy(b)) <= 0;
}
bool operator>=(const Stringy& a, const char* b) {
  return a.Compare(Stringy(b)) >= 0;
}
bool operator==(const char* a, const Stringy& b) {
  return Stringy(a).Compare(b) == 0;
}
bool operator!=(const char* a, const Stringy& b) {
  return Stringy(a).Compare(b) != 0;
}
bool operator<(const char* a, const Stringy& b) {
  return Stringy(a).Compare(b) < 0;
}
bool operator>(const char* a, const Stringy& b) {
  return Stringy(a).Compare(b) > 0;
}
bool operator<=(const char* a, const Stringy& b) {
  return Stringy(a).Compare(b) <= 0;
}
bool operator>=(const char* a, const Stringy& b) {
  return Stringy(a).Compare(b) >= 0;
}

// ---- Splitting ------------------------------------------------------------------------

unsigned Stringy::SplitSeparatedStringsIntoArray(const char* text, char separator,
                                                 std::vector<Stringy>& out, unsigned maxCount,
                                                 bool strip) {
  if (maxCount == 0 || text == nullptr || *text == '\0')
    return 0;
  unsigned count = 0;
  const char* p = text;
  while (count < maxCount) {
    const char* end;
    if (separator == '\0') {
      end = p + std::strlen(p);
    } else {
      end = p;
      while (*end != '\0' && *end != separator)
        ++end;
    }
    out.push_back(Stringy(p, unsigned(end - p)));
    if (strip)
      out.back().StripLeadingAndTrailingWhite();
    ++count;
    if (separator != '\0' && *end == '\0')
      break;  // the last piece
    p = end + 1;
  }
  return count;
}

// ---- Records --------------------------------------------------------------------------

void WriteUTF8File(const UStringRef<UTF8>& text, DataWriter& out) {
  const std::size_t n = text.SizeInUnits();
  if (n > kLongestRecordText)
    throw FormatError();
  unsigned char area[6 + kLongestRecordText + 1];
  area[0] = '[';
  Data(area + 1, 4) << LittleEndian<4>(std::uint32_t(n + 1));
  area[5] = ']';
  if (n != 0)
    std::memcpy(area + 6, text.begin(), n);
  area[6 + n] = 0;
  out << ConstData(area, 7 + n);
}

AutoUString<UTF8> ReadUTF8File(DataReader& in) {
  unsigned char open = 0, close = 0;
  std::uint32_t count = 0;
  in >> Data(&open, 1);
  if (open != '[')
    throw FormatError();
  in >> LittleEndian<4>(count);
  if (count > kLongestRecordText + 1)
    throw FormatError();
  in >> Data(&close, 1);
  if (close != ']')
    throw FormatError();
  unsigned char area[kLongestRecordText + 1];
  if (count != 0)
    in >> Data(area, count);
  std::size_t n = count;
  if (n != 0 && area[n - 1] == 0)
    --n;
  return MakeUString(UStringRef<UTF8>(area, area + n));
}

}  // namespace orv::base
