#pragma once

// Text that carries its encoding in its type.
//
// Every text type is a template over an encoding tag E (`UTF8`, `UTF16`, `UTF32`, `USAscii`,
// `Latin1`, `Binary8Bit`, `Local8Bit`, `IANANamedTextEncoding`) and holds code units of the
// tag's `E::Unit`. Nothing converts implicitly between encodings: that is the job of the
// transcoders (foundation/base/text/transcode.h). The text types never check their units; a
// `UStringRef<UTF8>` may hold any bytes.
//
//   UStringRef<E>     a view of units someone else owns. It must not outlive them. Functions
//                     that read text take `const UStringRef<E>&`.
//   AutoUString<E>    an owner with transfer semantics: copying from a non-const AutoUString
//                     (or moving from any) takes the text over and leaves the source empty.
//                     Functions that produce text return it.
//   CopiedUString<E>  an owner with value semantics (copies duplicate the text): stored
//                     members, map and set keys.
//
// The owners keep their units in a `UStringBody<E>`: up to 64 units live inside the object,
// longer texts on the heap (operator new / operator delete). No type adds a terminating NUL;
// `AutoNullTerminated` makes one for C interfaces.
//
// Range errors are `std::out_of_range` with fixed texts, thrown before anything changes.
// None of these types locks anything: an object is used by one thread at a time.
//
// Example:
//   AutoUString<UTF8> s = MakeUString(U8("hello"));
//   s += U8(", world");                 // 12 units, still inline
//   CopiedUString<UTF8> kept(s);        // an exact copy; s keeps its text
//   AutoUString<UTF8> taken(s);         // s is now empty
//   AutoUString<UTF8> c = AutoNullTerminated(taken, false);
//   puts(reinterpret_cast<const char*>(c.begin()));
//
// Comparison, search, split, join and trim are in foundation/base/text/text_ops.h; the casts
// between text and `ConstData` in foundation/base/text/encoding_cast.h.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace orv::base {

// ---------------------------------------------------------------------------------------
// Encoding tags. Each declares its unit type; all but IANANamedTextEncoding are empty.

struct UTF8 {
  using Unit = uint8_t;
};
struct UTF16 {  // machine byte order
  using Unit = uint16_t;
};
struct UTF32 {  // code points, machine byte order
  using Unit = uint32_t;
};
struct USAscii {  // 7-bit
  using Unit = uint8_t;
};
struct Latin1 {  // ISO-8859-1: each byte is the code point of its value
  using Unit = uint8_t;
};
struct Binary8Bit {  // uninterpreted bytes held as text
  using Unit = uint8_t;
};
struct Local8Bit {  // the process locale's 8-bit encoding
  using Unit = uint8_t;
};

}  // namespace orv::base

// An encoding named at run time: a value holding the encoding's name.
#include "foundation/base/text/named_encoding_tag.h"

namespace orv::base {

// ---------------------------------------------------------------------------------------
// UStringRef: a view of [begin, end). Its length is end - begin when end is above begin and 0
// otherwise. begin() and end() return the fields as given, so code that walks a view it did
// not build itself should bound the walk by SizeInUnits().

template <class E>
class UStringRef {
 public:
  using Encoding_type = E;
  using Unit = typename E::Unit;

  UStringRef() = default;
  UStringRef(const Unit* begin, const Unit* end, const E& encoding = E())
      : encoding_(encoding), begin_(begin), end_(end) {}

  const Unit* begin() const { return begin_; }
  const Unit* end() const { return end_; }
  const E& Encoding() const { return encoding_; }

  size_t SizeInUnits() const { return end_ > begin_ ? size_t(end_ - begin_) : 0; }

  // True for an empty needle; else whether the needle's units occur in the view.
  bool Contains(const UStringRef& needle) const {
    size_t n = needle.SizeInUnits();
    if (n == 0)
      return true;
    size_t size = SizeInUnits();
    if (n > size)
      return false;
    const Unit* last = begin_ + size;
    return std::search(begin_, last, needle.begin_, needle.begin_ + n) != last;
  }

 private:
  [[no_unique_address]] E encoding_{};  // takes room only for IANANamedTextEncoding
  const Unit* begin_ = nullptr;
  const Unit* end_ = nullptr;
};

// A view of a literal without its terminating NUL; no copy, no check.
template <size_t N>
UStringRef<UTF8> U8(const char (&literal)[N]) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(literal);
  return UStringRef<UTF8>(p, p + (N - 1));
}

// ---------------------------------------------------------------------------------------
// UStringBody: the storage of the owners.
//
// Invariants: begin <= end <= begin + capacity; capacity >= 64; begin is the inline buffer
// exactly when capacity is 64; a heap buffer has capacity (> 64) units from operator new.
// When the shared flag is set, other bodies use the same heap buffer and this one never
// frees it. The empty state is begin = end = inline buffer, capacity 64, flag clear.
//
// The primitives below are low level: `Allocate` does not free the previous buffer, and
// `Defaults` forgets it. Owners call `Dispose` first. The destructor disposes.

template <class E>
class UStringBody {
 public:
  using Unit = typename E::Unit;
  static constexpr uint64_t kInlineUnits = 64;

  UStringBody() { Defaults(*this); }
  explicit UStringBody(const E& encoding) : encoding_(encoding) { Defaults(*this); }
  UStringBody(const E& encoding, size_t size, uint64_t capacity) : encoding_(encoding) {
    Defaults(*this);
    Allocate(size, capacity);
  }
  UStringBody(const UStringBody& other) : encoding_(other.encoding_) {
    Defaults(*this);
    Duplicate(other);
  }
  UStringBody(UStringBody&& other) noexcept : encoding_(other.encoding_) {
    Defaults(*this);
    Seize(other);
  }
  UStringBody& operator=(const UStringBody& other) {
    if (&other != this) {
      UStringBody copy(other);
      Seize(copy);
    }
    return *this;
  }
  UStringBody& operator=(UStringBody&& other) noexcept {
    Seize(other);
    return *this;
  }
  ~UStringBody() { Dispose(); }

  // Puts the body into the empty state without freeing anything.
  static void Defaults(UStringBody& body) {
    body.begin_ = body.inline_;
    body.end_ = body.inline_;
    body.capacity_ = kInlineUnits;
    body.shared_ = false;
  }

  // capacity becomes max(64, capacity, size); above 64 a new heap buffer. The previous buffer
  // is not freed and the units are not initialised.
  void Allocate(size_t size, uint64_t capacity) {
    capacity = std::max<uint64_t>(capacity, kInlineUnits);
    if (capacity < size)
      capacity = size;
    if (capacity > kInlineUnits) {
      if (capacity > SIZE_MAX / sizeof(Unit))
        throw std::bad_array_new_length();
      begin_ = static_cast<Unit*>(::operator new(size_t(capacity) * sizeof(Unit)));
    } else {
      begin_ = inline_;
    }
    capacity_ = capacity;
    shared_ = false;
    end_ = begin_ + size;
  }

  // Frees a heap buffer this body owns alone; then the empty state.
  void Dispose() noexcept {
    if (!shared_ && begin_ != inline_)
      ::operator delete(begin_);
    Defaults(*this);
  }

  // Takes other's text over, leaving other empty. Inline text is copied.
  void Seize(UStringBody& other) noexcept {
    if (&other == this)
      return;
    Dispose();
    encoding_ = other.encoding_;
    if (other.IsInline()) {
      size_t n = other.SizeInUnits();
      CopyInline(other, n);
      end_ = inline_ + n;
    } else {
      begin_ = other.begin_;
      end_ = other.end_;
      capacity_ = other.capacity_;
    }
    shared_ = false;
    Defaults(other);
  }

  // Copies other's text; a heap text gets a buffer of other's capacity. The previous buffer
  // is not freed.
  void Duplicate(const UStringBody& other) {
    if (&other == this)
      return;
    size_t n = other.SizeInUnits();
    if (other.IsInline()) {
      begin_ = inline_;
      capacity_ = kInlineUnits;
      shared_ = false;
      end_ = inline_ + n;
      CopyInline(other, n);
    } else {
      Allocate(n, other.capacity_);
      CopyUnits(begin_, other.begin_, n);
    }
    encoding_ = other.encoding_;
  }

  // Makes both bodies use other's heap buffer, with the shared flag set on both; an inline
  // text is copied instead.
  void Share(UStringBody& other) noexcept {
    if (&other == this)
      return;
    Dispose();
    encoding_ = other.encoding_;
    if (other.IsInline()) {
      size_t n = other.SizeInUnits();
      CopyInline(other, n);
      end_ = inline_ + n;
    } else {
      begin_ = other.begin_;
      end_ = other.end_;
      capacity_ = other.capacity_;
      shared_ = true;
      other.shared_ = true;
    }
  }

  void SetEnd(Unit* p) {
    std::less_equal<const Unit*> le;
    if (!le(begin_, p) || !le(p, begin_ + capacity_))
      throw std::out_of_range("SetEnd out of range");
    end_ = p;
  }

  void Reset(const E& encoding, size_t size, uint64_t capacity) {
    Dispose();
    encoding_ = encoding;
    Allocate(size, capacity);
  }

  Unit* Get() { return begin_; }
  const Unit* Get() const { return begin_; }
  Unit* end() { return end_; }
  const Unit* end() const { return end_; }
  size_t SizeInUnits() const { return size_t(end_ - begin_); }
  uint64_t CapacityInUnits() const { return capacity_; }
  bool IsShared() const { return shared_; }
  bool IsInline() const { return begin_ == inline_; }
  const E& Encoding() const { return encoding_; }
  void SetEncoding(const E& encoding) { encoding_ = encoding; }

  // Inline texts move with the unit after them, so that a terminator written by
  // AutoNullTerminated survives the moves of its result.
  // A short text goes as one block of fixed size, without a call: the buffers are larger,
  // and zeroed where no text was ever written.
  void CopyInline(const UStringBody& other, size_t n) noexcept {
    const size_t units = n < kInlineUnits ? n + 1 : n;
    constexpr size_t block = 32;
    static_assert(kInlineUnits * sizeof(Unit) >= block);
    if (units * sizeof(Unit) <= block) {
      std::memcpy(inline_, other.inline_, block);
      return;
    }
    CopyUnits(inline_, other.inline_, units);
  }

  static void CopyUnits(Unit* to, const Unit* from, size_t n) noexcept {
    if (n)
      std::memmove(to, from, n * sizeof(Unit));
  }

 private:
  Unit* begin_;
  Unit* end_;
  uint64_t capacity_;
  bool shared_;
  [[no_unique_address]] E encoding_{};
  // Zeroed, so that the unit after an inline text (moved along with it) is never
  // indeterminate.
  Unit inline_[kInlineUnits] = {};
};

// ---------------------------------------------------------------------------------------
// Standard-string style members of the owners; positions and counts in units, npos when
// nothing is found, and n limits the needle or set to its first n units.

template <class S, class E>
class StringHelpers {
 public:
  using Unit = typename E::Unit;
  static constexpr size_t npos = size_t(-1);

  // [pos, pos + min(n, length - pos)); the null view when empty or pos is beyond the length.
  UStringRef<E> substr(size_t pos = 0, size_t n = npos) const {
    size_t len = Self().SizeInUnits();
    if (len == 0 || pos > len)
      return UStringRef<E>();
    const Unit* b = Self().begin() + pos;
    return UStringRef<E>(b, b + std::min(n, len - pos), Self().Encoding());
  }

  size_t find(const UStringRef<E>& needle, size_t pos = 0, size_t n = npos) const {
    size_t nlen = std::min(n, needle.SizeInUnits());
    if (nlen == 0)
      return 0;
    size_t len = Self().SizeInUnits();
    if (len == 0 || pos > len || nlen > len - pos)
      return npos;
    const Unit* b = Self().begin();
    const Unit* e = b + len;
    const Unit* found = std::search(b + pos, e, needle.begin(), needle.begin() + nlen);
    return found == e ? npos : size_t(found - b);
  }

  size_t rfind(const UStringRef<E>& needle, size_t pos = npos, size_t n = npos) const {
    size_t nlen = std::min(n, needle.SizeInUnits());
    size_t len = Self().SizeInUnits();
    if (nlen == 0)
      return len;
    if (nlen > len)
      return npos;
    const Unit* b = Self().begin();
    for (size_t i = std::min(pos, len - nlen) + 1; i-- > 0;) {
      if (std::equal(needle.begin(), needle.begin() + nlen, b + i))
        return i;
    }
    return npos;
  }

  size_t find_first_of(const UStringRef<E>& set, size_t pos = 0, size_t n = npos) const {
    size_t len = Self().SizeInUnits();
    if (len == 0 || pos > len)
      return npos;
    const Unit* b = Self().begin();
    const Unit* sb = set.begin();
    const Unit* se = sb + std::min(n, set.SizeInUnits());
    for (size_t i = pos; i < len; ++i) {
      if (std::find(sb, se, b[i]) != se)
        return i;
    }
    return npos;
  }

  size_t find_last_of(const UStringRef<E>& set, size_t pos = npos, size_t n = npos) const {
    size_t len = Self().SizeInUnits();
    if (len == 0)
      return npos;
    const Unit* b = Self().begin();
    const Unit* sb = set.begin();
    const Unit* se = sb + std::min(n, set.SizeInUnits());
    for (size_t i = std::min(pos, len - 1) + 1; i-- > 0;) {
      if (std::find(sb, se, b[i]) != se)
        return i;
    }
    return npos;
  }

  // At the first differing unit, this unit minus the other; else -1, 0 or 1 by length.
  int compare(const UStringRef<E>& other) const {
    size_t len = Self().SizeInUnits();
    size_t olen = other.SizeInUnits();
    const Unit* a = Self().begin();
    const Unit* b = other.begin();
    for (size_t i = 0, n = std::min(len, olen); i < n; ++i) {
      if (a[i] != b[i]) {
        int64_t d = int64_t(a[i]) - int64_t(b[i]);
        return d < INT32_MIN ? INT32_MIN : d > INT32_MAX ? INT32_MAX : int(d);
      }
    }
    return len < olen ? -1 : len > olen ? 1 : 0;
  }

 private:
  const S& Self() const { return static_cast<const S&>(*this); }
};

// ---------------------------------------------------------------------------------------
// AutoUString: an owner with transfer semantics.

template <class P, class Unit>
concept UnitPointer = std::is_same_v<P, Unit*> || std::is_same_v<P, const Unit*>;

template <class E>
class AutoUString : public StringHelpers<AutoUString<E>, E> {
 public:
  using Unit = typename E::Unit;
  static constexpr size_t npos = size_t(-1);

  AutoUString() = default;
  explicit AutoUString(const E& encoding) : body_(encoding) {}
  // Takes the body's text over.
  explicit AutoUString(UStringBody<E>&& body) noexcept { body_.Seize(body); }

  // Copying from a non-const AutoUString takes the text over; a const one cannot be copied
  // (use MakeUString or CopiedUString).
  AutoUString(AutoUString& other) noexcept { body_.Seize(other.body_); }
  AutoUString(AutoUString&& other) noexcept { body_.Seize(other.body_); }
  AutoUString(const AutoUString&) = delete;
  AutoUString& operator=(AutoUString& other) noexcept {
    body_.Seize(other.body_);
    return *this;
  }
  AutoUString& operator=(AutoUString&& other) noexcept {
    body_.Seize(other.body_);
    return *this;
  }
  AutoUString& operator=(const AutoUString&) = delete;
  ~AutoUString() = default;  // the body disposes itself

  // Appends t. Growth doubles: a new buffer of max(needed, 2 x length) units, filled before
  // the old one is freed, so appending the string's own text is safe.
  AutoUString& operator+=(const UStringRef<E>& t) {
    size_t tlen = t.SizeInUnits();
    if (tlen == 0)
      return *this;
    size_t len = body_.SizeInUnits();
    if (tlen > SIZE_MAX - len)
      throw std::bad_array_new_length();
    size_t needed = len + tlen;
    if (needed > body_.CapacityInUnits()) {
      UStringBody<E> grown(body_.Encoding());
      uint64_t doubled = len > UINT64_MAX / 2 ? UINT64_MAX : uint64_t(len) * 2;
      grown.Allocate(needed, std::max<uint64_t>(needed, doubled));
      UStringBody<E>::CopyUnits(grown.Get(), body_.Get(), len);
      UStringBody<E>::CopyUnits(grown.Get() + len, t.begin(), tlen);
      body_.Seize(grown);
    } else {
      UStringBody<E>::CopyUnits(body_.end(), t.begin(), tlen);
      body_.SetEnd(body_.end() + tlen);
    }
    return *this;
  }

  // Appends units [pos, min(pos + n, length of t)) of t.
  AutoUString& append(const UStringRef<E>& t, size_t pos = 0, size_t n = npos) {
    size_t tlen = t.SizeInUnits();
    if (pos >= tlen)
      return *this;
    const Unit* b = t.begin() + pos;
    return *this += UStringRef<E>(b, b + std::min(n, tlen - pos), t.Encoding());
  }

  // Erases [pos, pos + n); on an empty string nothing.
  AutoUString& erase(size_t pos = 0, size_t n = npos) {
    size_t len = body_.SizeInUnits();
    if (len == 0)
      return *this;
    if (pos > len)
      throw std::out_of_range("erase first range error");
    const Unit* first = body_.Get() + pos;
    erase(first, first + std::min(n, len - pos));
    return *this;
  }

  // Removes [first, last); returns first. A template so that erase(0, 0) means positions.
  template <UnitPointer<Unit> P>
  Unit* erase(P first, P last) {
    Unit* b = body_.Get();
    Unit* e = body_.end();
    if (b == e)
      return const_cast<Unit*>(first);
    std::less<const Unit*> lt;
    if (lt(first, b) || lt(e, first))
      throw std::out_of_range("erase start pointer error");
    if (lt(last, b) || lt(e, last))
      throw std::out_of_range("erase end pointer error");
    if (lt(last, first))
      throw std::out_of_range("erase pointer overlap error");
    Unit* f = b + (first - b);
    Unit* l = b + (last - b);
    if (f == e || l == e) {
      body_.SetEnd(f);
    } else if (f != l) {
      UStringBody<E>::CopyUnits(f, l, size_t(e - l));
      body_.SetEnd(e - (l - f));
    }
    return f;
  }

  const Unit& operator[](size_t i) const {
    if (i >= body_.SizeInUnits())
      throw std::out_of_range("operator[] range error");
    return body_.Get()[i];
  }

  Unit* begin() { return body_.Get(); }
  const Unit* begin() const { return body_.Get(); }
  Unit* end() { return body_.end(); }
  const Unit* end() const { return body_.end(); }
  const E& Encoding() const { return body_.Encoding(); }
  uint64_t CapacityInUnits() const { return body_.CapacityInUnits(); }
  size_t SizeInUnits() const { return body_.SizeInUnits(); }

  UStringRef<E> Ref() const { return UStringRef<E>(body_.Get(), body_.end(), body_.Encoding()); }
  operator UStringRef<E>() const { return Ref(); }

  // Returns the body by transfer; the string is left empty.
  UStringBody<E> Release() noexcept {
    UStringBody<E> out(body_.Encoding());
    out.Seize(body_);
    return out;
  }

  // The storage itself, for builders that fill units in place.
  UStringBody<E>& Body() { return body_; }
  const UStringBody<E>& Body() const { return body_; }

 private:
  UStringBody<E> body_;
};

// An exact copy: capacity max(64, length).
template <class E>
AutoUString<E> MakeUString(const UStringRef<E>& text) {
  size_t n = text.SizeInUnits();
  UStringBody<E> body(text.Encoding(), n, 64);
  UStringBody<E>::CopyUnits(body.Get(), text.begin(), n);
  return AutoUString<E>(std::move(body));
}

template <class E>
AutoUString<E> MakeUString(const AutoUString<E>& text) {
  return MakeUString(text.Ref());
}

// ---------------------------------------------------------------------------------------
// CopiedUString: an AutoUString whose copies duplicate the text (exactly: capacity
// max(64, length)). Assignment makes the copy first and then seizes it, so assigning a
// string's own text, or a view into it, is safe.

template <class E>
class CopiedUString : public AutoUString<E> {
 public:
  using Unit = typename E::Unit;
  using AutoUString<E>::npos;

  CopiedUString() = default;
  explicit CopiedUString(const E& encoding) : AutoUString<E>(encoding) {}
  CopiedUString(const CopiedUString& other) : AutoUString<E>(MakeUString(other.Ref())) {}
  CopiedUString(CopiedUString&& other) noexcept : AutoUString<E>(other.Release()) {}
  CopiedUString(const AutoUString<E>& other) : AutoUString<E>(MakeUString(other.Ref())) {}
  CopiedUString(const UStringRef<E>& text) : AutoUString<E>(MakeUString(text)) {}

  CopiedUString& operator=(const CopiedUString& other) { return Assign(other.Ref()); }
  CopiedUString& operator=(CopiedUString&& other) noexcept {
    AutoUString<E>::operator=(static_cast<AutoUString<E>&>(other));
    return *this;
  }
  CopiedUString& operator=(const AutoUString<E>& other) { return Assign(other.Ref()); }
  CopiedUString& operator=(const UStringRef<E>& text) { return Assign(text); }

  using AutoUString<E>::operator+=;
  CopiedUString& operator+=(const CopiedUString& t) {
    AutoUString<E>::operator+=(t.Ref());
    return *this;
  }
  CopiedUString& operator+=(Unit unit) {
    AutoUString<E>::operator+=(UStringRef<E>(&unit, &unit + 1, this->Encoding()));
    return *this;
  }
  using AutoUString<E>::append;
  CopiedUString& append(const CopiedUString& t, size_t pos = 0, size_t n = npos) {
    AutoUString<E>::append(t.Ref(), pos, n);
    return *this;
  }

 private:
  CopiedUString& Assign(const UStringRef<E>& text) {
    AutoUString<E> copy = MakeUString(text);
    AutoUString<E>::operator=(copy);
    return *this;
  }
};

template <class E>
AutoUString<E> MakeUString(const CopiedUString<E>& text) {
  return MakeUString(text.Ref());
}

// ---------------------------------------------------------------------------------------
// AutoNullTerminated: an owned string whose text is followed in memory by a NUL unit.
//
// When s has room for one more unit, or includesTerminator says its last unit already is the
// terminator, the result takes s's text over (s is left empty); with includesTerminator the
// end steps back over that unit. Otherwise the result is a new copy of capacity length + 1
// and s is unchanged. includesTerminator on an empty string throws "SetEnd out of range"
// (after taking the empty text over).
template <class E>
AutoUString<E> AutoNullTerminated(AutoUString<E>& s, bool includesTerminator) {
  using Unit = typename E::Unit;
  size_t len = s.SizeInUnits();
  if (len < s.CapacityInUnits() || includesTerminator) {
    AutoUString<E> out(s);
    if (includesTerminator) {
      if (len == 0)
        throw std::out_of_range("SetEnd out of range");
      out.Body().SetEnd(out.Body().end() - 1);
    } else {
      *out.Body().end() = Unit(0);
    }
    return out;
  }
  UStringBody<E> body(s.Encoding(), len, uint64_t(len) + 1);
  UStringBody<E>::CopyUnits(body.Get(), s.begin(), len);
  body.Get()[len] = Unit(0);
  return AutoUString<E>(std::move(body));
}

// ---------------------------------------------------------------------------------------
// EncodingCast from NUL-terminated C strings: a view up to the NUL, the empty view for a
// null pointer; no copy, no check. The casts to and from ConstData are in encoding_cast.h.

template <class T>
inline constexpr bool IsUStringRef = false;
template <class E>
inline constexpr bool IsUStringRef<UStringRef<E>> = true;

// A view type of an 8-bit encoding whose tag carries nothing.
template <class To>
concept PlainByteTextView = IsUStringRef<To> && sizeof(typename To::Unit) == 1 &&
                            !std::is_same_v<typename To::Encoding_type, IANANamedTextEncoding>;

template <PlainByteTextView To>
To EncodingCast(const unsigned char* s) {
  if (s == nullptr)
    return To();
  return To(s, s + std::strlen(reinterpret_cast<const char*>(s)));
}

template <PlainByteTextView To>
To EncodingCast(const char* s) {
  return EncodingCast<To>(reinterpret_cast<const unsigned char*>(s));
}

}  // namespace orv::base
