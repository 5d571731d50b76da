#include "foundation/base/numbers/portable_cstring.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace orv::base {

namespace {

constexpr std::uint64_t kLargestBuffer = 0xFFFFFFF7u;
// Lengths and positions are read as ints: a longer text would read as a negative length.
constexpr std::uint64_t kLongestText = 0x7FFFFFFF;

struct StaticEmptyBuffer {
  BufferInfo info;
  char data[8];
};
StaticEmptyBuffer staticEmpty = {{0, 0}, {0}};

bool IsStatic(const char* data) {
  return data == staticEmpty.data;
}

// Every thread shares the static header; only its size is ever written.
std::atomic_ref<std::uint32_t> StaticSize() {
  return std::atomic_ref<std::uint32_t>(staticEmpty.info.bufferSize);
}

// Sets the length and the terminating NUL; the static buffer already holds both.
void Terminate(char* data, std::uint64_t length) {
  if (IsStatic(data))
    return;
  data[length] = '\0';
  GetBufferInfoOfString(data).length = static_cast<std::uint32_t>(length);
}

const char* OrEmpty(const char* s) {
  return s == nullptr ? "" : s;
}

std::uint64_t LengthOf(const char* s) {
  const std::size_t n = std::strlen(s);
  if (n > kLongestText)
    throw StringPLOutOfBoundsException();
  return n;
}

}  // namespace

const char* StringPLOutOfBoundsException::what() const noexcept {
  return "StringPLOutOfBoundsException";
}

char* AllocateStringBufferOfSize(unsigned size) {
  if (size > kLargestBuffer)
    throw StringPLOutOfBoundsException();
  if (size < 2) {
    StaticSize().store(size, std::memory_order_relaxed);
    return staticEmpty.data;
  }
  char* block = new char[std::size_t(size) + sizeof(BufferInfo)];
  new (block) BufferInfo{size, 0};
  return block + sizeof(BufferInfo);
}

void DeleteStringBuffer(char* data) {
  if (data != nullptr && !IsStatic(data))
    delete[](data - sizeof(BufferInfo));
}

BufferInfo& GetBufferInfoOfString(char* data) {
  if (IsStatic(data))
    return staticEmpty.info;
  return *std::launder(reinterpret_cast<BufferInfo*>(data - sizeof(BufferInfo)));
}

// ---- Construction ---------------------------------------------------------------------

StringPL::StringPL() : data_(AllocateStringBufferOfSize(0)) {}

StringPL::StringPL(const char* s) {
  if (s == nullptr) {
    data_ = AllocateStringBufferOfSize(0);
    return;
  }
  const std::uint64_t n = LengthOf(s);
  data_ = AllocateStringBufferOfSize(unsigned(n + 1));
  if (n != 0)
    std::memcpy(data_, s, n);
  Terminate(data_, n);
}

StringPL::StringPL(const char* s, unsigned n) {
  if (s == nullptr) {
    data_ = AllocateStringBufferOfSize(0);
    return;
  }
  if (n > kLongestText)
    throw StringPLOutOfBoundsException();
  data_ = AllocateStringBufferOfSize(n + 1);
  if (n != 0)
    std::strncpy(data_, s, n);
  Terminate(data_, n);
}

StringPL::StringPL(const StringPL& other) {
  const unsigned n = unsigned(other.GetLength());
  if (n == 0) {
    data_ = AllocateStringBufferOfSize(0);
    return;
  }
  data_ = AllocateStringBufferOfSize(n + 1);
  // Always a heap buffer here (two bytes or more); the test tells the compiler so.
  if (!IsStatic(data_))
    std::memcpy(data_, other.data_, n);
  Terminate(data_, n);
}

StringPL::~StringPL() {
  DeleteStringBuffer(data_);
}

StringPL& StringPL::operator=(const char* s) {
  s = OrEmpty(s);
  if (s == data_)
    return *this;
  const std::uint64_t n = LengthOf(s);
  char* fresh = AllocateStringBufferOfSize(unsigned(n + 1));
  if (n != 0)
    std::memcpy(fresh, s, n);
  Terminate(fresh, n);
  // Freed only now: s may point into the old text.
  DeleteStringBuffer(data_);
  data_ = fresh;
  return *this;
}

StringPL& StringPL::operator=(const StringPL& other) {
  if (&other != this)
    *this = other.AsChar();
  return *this;
}

// ---- Access ---------------------------------------------------------------------------

int StringPL::GetLength() const {
  return int(GetBufferInfoOfString(data_).length);
}

void StringPL::SetStringLength(unsigned length) {
  if (!IsStatic(data_))
    GetBufferInfoOfString(data_).length = length;
}

unsigned StringPL::GetBufferLength() const {
  if (IsStatic(data_))
    return StaticSize().load(std::memory_order_relaxed);
  return GetBufferInfoOfString(data_).bufferSize;
}

char StringPL::GetAt(int i) const {
  if (i < 0 || i >= GetLength())
    throw StringPLOutOfBoundsException();
  return data_[i];
}

void StringPL::MakeEmpty() {
  Terminate(data_, 0);
}

// ---- Comparison -----------------------------------------------------------------------

int StringPL::Compare(const char* s) const {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(data_);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(OrEmpty(s));
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a < *b ? -1 : *a > *b ? 1 : 0;
}

int StringPL::CompareNoCase(const char* s) const {
  return strcasecmp(data_, OrEmpty(s));
}

bool operator==(const StringPL& a, const StringPL& b) {
  return a.Compare(b.AsChar()) == 0;
}
bool operator!=(const StringPL& a, const StringPL& b) {
  return a.Compare(b.AsChar()) != 0;
}
bool operator<(const StringPL& a, const StringPL& b) {
  return a.Compare(b.AsChar()) < 0;
}
bool operator>(const StringPL& a, const StringPL& b) {
  return a.Compare(b.AsChar()) > 0;
}
bool operator<=(const StringPL& a, const StringPL& b) {
  return a.Compare(b.AsChar()) <= 0;
}
bool operator>=(const StringPL& a, const StringPL& b) {
  return a.Compare(b.AsChar()) >= 0;
}
bool operator==(const StringPL& a, const char* b) {
  return a.Compare(b) == 0;
}
bool operator!=(const StringPL& a, const char* b) {
  return a.Compare(b) != 0;
}
bool operator<(const StringPL& a, const char* b) {
  return a.Compare(b) < 0;
}
bool operator>(const StringPL& a, const char* b) {
  return a.Compare(b) > 0;
}
bool operator<=(const StringPL& a, const char* b) {
  return a.Compare(b) <= 0;
}
bool operator>=(const StringPL& a, const char* b) {
  return a.Compare(b) >= 0;
}
// The operands in their written order: a op b is the opposite sign of b.Compare(a).
bool operator==(const char* a, const StringPL& b) {
  return b.Compare(a) == 0;
}
bool operator!=(const char* a, const StringPL& b) {
  return b.Compare(a) != 0;
}
bool operator<(const char* a, const StringPL& b) {
  return b.Compare(a) > 0;
}
bool operator>(const char* a, const StringPL& b) {
  return b.Compare(a) < 0;
}
bool operator<=(const char* a, const StringPL& b) {
  return b.Compare(a) >= 0;
}
bool operator>=(const char* a, const StringPL& b) {
  return b.Compare(a) <= 0;
}

// ---- Changing the text --------------------------------------------------------------

void StringPL::Grow(const char* s, unsigned n) {
  if (n == 0)
    return;
  const std::uint64_t length = unsigned(GetLength());
  if (length + n > kLongestText)
    throw StringPLOutOfBoundsException();
  const std::uint64_t needed = length + n + 1;
  const std::uint64_t size = GetBufferLength();
  if (size < needed) {
    std::uint64_t grown = std::max<std::uint64_t>(size, 1);
    while (grown < needed)
      grown *= 2;
    if (grown > kLargestBuffer)
      throw StringPLOutOfBoundsException();
    char* fresh = AllocateStringBufferOfSize(unsigned(grown));
    if (length != 0)
      std::memcpy(fresh, data_, length);
    std::strncpy(fresh + length, s, n);
    Terminate(fresh, length + n);
    DeleteStringBuffer(data_);
    data_ = fresh;
  } else {
    std::strncpy(data_ + length, s, n);
    Terminate(data_, length + n);
  }
}

StringPL& StringPL::operator+=(const char* s) {
  s = OrEmpty(s);
  Grow(s, unsigned(LengthOf(s)));
  return *this;
}

void StringPL::Append(const char* s, unsigned n) {
  Grow(OrEmpty(s), n);
}

StringPL StringPL::operator+(const char* s) const {
  StringPL result(*this);
  result += s;
  return result;
}

void StringPL::MakeUpper() {
  for (int i = 0, n = GetLength(); i < n; ++i)
    data_[i] = char(std::toupper(static_cast<unsigned char>(data_[i])));
}

void StringPL::MakeLower() {
  for (int i = 0, n = GetLength(); i < n; ++i)
    data_[i] = char(std::tolower(static_cast<unsigned char>(data_[i])));
}

void StringPL::Format(const char* format, ...) {
  std::uint64_t m = 64;
  for (;;) {
    const std::uint64_t size = GetBufferLength();
    if (size < m) {
      if (m > kLargestBuffer) {
        Terminate(data_, 0);
        throw StringPLOutOfBoundsException();
      }
      char* fresh = AllocateStringBufferOfSize(unsigned(m));
      DeleteStringBuffer(data_);
      data_ = fresh;
    } else {
      m = size;
    }
    va_list args;
    va_start(args, format);
    const int r = std::vsnprintf(data_, std::size_t(m - 1), format, args);
    va_end(args);
    if (r >= 0 && std::uint64_t(r) < m - 1) {
      Terminate(data_, std::uint64_t(r));
      return;
    }
    if (r < 0) {
      // An expansion that cannot be made at all would otherwise double the buffer forever.
      Terminate(data_, 0);
      throw StringPLOutOfBoundsException();
    }
    m *= 2;
  }
}

void StringPL::Replace(const char* oldText, const char* newText) {
  oldText = OrEmpty(oldText);
  newText = OrEmpty(newText);
  const std::uint64_t oldLength = std::strlen(oldText);
  if (oldLength == 0)
    return;
  const std::uint64_t newLength = LengthOf(newText);
  std::uint64_t count = 0;
  for (int p = Find(oldText, 0); p != -1; p = Find(oldText, p + int(oldLength)))
    ++count;
  const std::int64_t length = GetLength();
  const std::int64_t resultLength =
      length + std::int64_t(count) * (std::int64_t(newLength) - std::int64_t(oldLength));
  if (std::uint64_t(resultLength) > kLongestText)
    throw StringPLOutOfBoundsException();
  char* fresh = AllocateStringBufferOfSize(unsigned(resultLength + 1));
  char* out = fresh;
  int from = 0;
  for (int p = Find(oldText, 0); p != -1; p = Find(oldText, from)) {
    std::memcpy(out, data_ + from, std::size_t(p - from));
    out += p - from;
    std::memcpy(out, newText, newLength);
    out += newLength;
    from = p + int(oldLength);
  }
  std::memcpy(out, data_ + from, std::size_t(length - from));
  Terminate(fresh, std::uint64_t(resultLength));
  DeleteStringBuffer(data_);
  data_ = fresh;
}

void StringPL::ReplaceNoCase(const char* oldText, const char* newText) {
  const StringPL oldCopy(OrEmpty(oldText));
  const StringPL newCopy(OrEmpty(newText));
  const int oldLength = oldCopy.GetLength();
  if (oldLength == 0)
    return;
  for (int p = FindNoCase(oldCopy, 0); p >= 0; p = FindNoCase(oldCopy, p + newCopy.GetLength()))
    *this = Left(p) + newCopy.AsChar() + Mid(p + oldLength).AsChar();
}

// ---- Parts and searches -------------------------------------------------------------

StringPL StringPL::Mid(int i, int n) const {
  const int length = GetLength();
  if (i < 0 || i > length || n < 0)
    throw StringPLOutOfBoundsException();
  return StringPL(data_ + i, unsigned(std::min(n, length - i)));
}

StringPL StringPL::Mid(int i) const {
  return Mid(i, GetLength() - i);
}

StringPL StringPL::Left(int n) const {
  return Mid(0, std::min(n, GetLength()));
}

StringPL StringPL::Right(int n) const {
  const int m = std::min(n, GetLength());
  return Mid(GetLength() - m, m);
}

int StringPL::Find(const char* s, int start) const {
  if (start < 0)
    throw StringPLOutOfBoundsException();
  s = OrEmpty(s);
  const std::int64_t length = GetLength();
  const std::int64_t n = std::int64_t(std::strlen(s));
  if (n == 0)
    return start <= length ? start : -1;
  for (std::int64_t p = start; p <= length - n; ++p) {
    if (std::memcmp(data_ + p, s, std::size_t(n)) == 0)
      return int(p);
  }
  return -1;
}

int StringPL::Find(char c, int start) const {
  if (start < 0)
    throw StringPLOutOfBoundsException();
  for (int p = start, length = GetLength(); p < length; ++p) {
    if (data_[p] == c)
      return p;
  }
  return -1;
}

int StringPL::FindNoCase(const char* s, int start) const {
  s = OrEmpty(s);
  const std::int64_t length = GetLength();
  const std::int64_t n = std::int64_t(std::strlen(s));
  if (length - n < start)
    return -1;
  if (start < 0)
    throw StringPLOutOfBoundsException();  // as Mid would
  for (std::int64_t p = start; p <= length - n; ++p) {
    if (strncasecmp(data_ + p, s, std::size_t(n)) == 0)
      return int(p);
  }
  return -1;
}

int StringPL::ReverseFind(char c, int fromEnd) const {
  const std::int64_t start = std::int64_t(GetLength()) - fromEnd - 1;
  if (start >= GetLength())
    throw StringPLOutOfBoundsException();  // a negative fromEnd, as GetAt would
  for (std::int64_t i = start; i >= 0; --i) {
    if (data_[i] == c)
      return int(i);
  }
  return -1;
}

}  // namespace orv::base
