#pragma once

// Message templates with named placeholders.
//
// A format text such as "{date} {time} {time_zone}" is expanded with a list of argument
// texts into an owned UTF-8 text. Two texts take part:
//
//   key     the format text as written where the message is made. The order of the
//           placeholders in the key says which argument belongs to which name.
//   format  the text actually expanded. Usually the key itself; an override set (see
//           foundation/base/format/format_override.h) may give another format for the same key,
//           using the same names in another order, repeating them or leaving some out.
//
// Arguments are bound to names through the key and substituted into the format by name.
//
// Grammar. "{" opens a placeholder and the first "}" after it closes it; the bytes between
// are its name ("{a{b}" is one placeholder named "a{b"). A "}" outside a placeholder is
// literal text. A "{" without a "}" after it raises BadFormatStringError. Names that start
// with "_" are reserved and name the predefined texts, the only way to write a literal "{":
//
//   {_obrace} "{"   {_cbrace} "}"   {_cr} CR   {_lf} LF   {_crlf} CR LF   {_tab} TAB
//
// Every other placeholder of a key takes the next argument; its name must have only ASCII
// letters, digits and "_" after its first byte ("time_zone"). A name that occurs twice in a key
// takes two arguments, and every lookup of it yields the bytewise smaller of the two.
//
// Lifetimes. FormatPlusArguments and FormattedString own nothing: key, format and arguments
// are views that must stay alive until the expansion is made. The usual use builds the
// value and expands it in one expression, so temporaries attached to it (such as the
// results of Formatted) live long enough:
//
//   AutoUString<UTF8> s =
//       MakeUString(FormatPlusArguments(U8("{sign}{days} days")) + U8("-") + U8("3"));
//   // s is "-3 days"
//
// Do not keep a FormatPlusArguments in a variable after attaching temporaries to it.
//
// Failures are the exception classes below, which carry no text of their own. An
// exception leaves no partial result. Everything here may run on any thread; the
// predefined table is built once, thread-safely, and never changes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

// A "{" has no "}" after it (in a key or in a format).
class BadFormatStringError : public DebuggableException {};
// A placeholder name is empty, or a key's non-reserved name has a byte other than an ASCII
// letter, digit or "_" after its first byte.
class ImproperFormatVariableName : public DebuggableException {};
// A reserved name is not predefined, or a placeholder of a format has no binding.
class UndefinedFormatVariable : public DebuggableException {};
// The key has more non-reserved placeholders than arguments were attached.
class TooManyFormatArguments : public DebuggableException {};
// Arguments remain after the key's last placeholder.
class TooFewFormatArguments : public DebuggableException {};

// ---------------------------------------------------------------------------------------
// Segments of a format text.

struct UFormatSegment {
  bool isVariable = false;  // true for a placeholder, false for literal text
  UStringRef<UTF8> text;    // a placeholder's name (braces excluded), or the literal bytes
};

// A cursor over the segments of one format text. It is made at the beginning (or the end)
// of the format and primed there; the end iterator's segment is empty literal text.
// Iterators over the same format are equal when their current positions are equal.
// Priming or advancing raises BadFormatStringError at a "{" without a "}".
class UFormatIterator {
 public:
  UFormatIterator() = default;
  explicit UFormatIterator(const UStringRef<UTF8>& format, bool atEnd = false);

  // Makes `segment` the segment that starts at `current` and sets `next` after it.
  void GetNextSegment();

  const UFormatSegment& operator*() const { return segment; }
  const UFormatSegment* operator->() const { return &segment; }
  UFormatIterator& operator++() {
    current = next;
    GetNextSegment();
    return *this;
  }
  bool operator==(const UFormatIterator& other) const { return current == other.current; }

  UStringRef<UTF8> format;  // the whole text
  const uint8_t* current = nullptr;
  const uint8_t* next = nullptr;
  UFormatSegment segment;

 private:
  const uint8_t* End() const { return format.begin() + format.SizeInUnits(); }
};

// ---------------------------------------------------------------------------------------
// Bindings of names to values.

// (name, value). Arrays of bindings are sorted by name, then value, bytewise.
using FormatBinding = std::pair<UStringRef<UTF8>, UStringRef<UTF8>>;

bool FormatBindingLess(const FormatBinding& a, const FormatBinding& b);

// True when the name's first byte is "_"; an empty name raises ImproperFormatVariableName.
bool IsFormatVariableNameReserved(const UStringRef<UTF8>& name);

// Raises when the name may not be a placeholder of a key: ImproperFormatVariableName for
// an empty name or a bad byte after the first, UndefinedFormatVariable for a reserved name
// that is not predefined.
void CheckFormatVariableName(const UStringRef<UTF8>& name);

// The six predefined bindings, sorted. Built once; valid for the life of the program.
std::span<const FormatBinding> PredefinedBindings();

// The value of the first binding named `name` in the sorted `bindings`; raises
// UndefinedFormatVariable when there is none.
UStringRef<UTF8> VariableValue(const UStringRef<UTF8>& name,
                               std::span<const FormatBinding> bindings);

// Reserved names are looked up in PredefinedBindings() only, others in `bindings`.
UStringRef<UTF8> FormatExpressionValue(const UStringRef<UTF8>& name,
                                       std::span<const FormatBinding> bindings);

// A placeholder's value, or the literal text itself.
UStringRef<UTF8> FormatSegmentValue(const UFormatSegment& segment,
                                    std::span<const FormatBinding> bindings);

// Binds the non-reserved placeholders of `key`, in order, to `arguments` and sorts the
// result into `out`, which must have exactly as many entries as there are arguments.
// Raises TooManyFormatArguments / TooFewFormatArguments when the counts differ, and what
// CheckFormatVariableName raises for a bad name.
void MakeFormatParameterBindings(const UStringRef<UTF8>& key,
                                 std::span<const UStringRef<UTF8>> arguments,
                                 std::span<FormatBinding> out);

// ---------------------------------------------------------------------------------------
// Expansion.

// A cursor over a format together with the sorted bindings it is expanded with.
class FormattedStringIterator {
 public:
  FormattedStringIterator(const UFormatIterator& position, std::span<const FormatBinding> bindings)
      : position_(position), bindings_(bindings) {}

  const UFormatIterator& Position() const { return position_; }
  std::span<const FormatBinding> Bindings() const { return bindings_; }
  UStringRef<UTF8> Value() const { return FormatSegmentValue(*position_, bindings_); }

  FormattedStringIterator& operator++() {
    ++position_;
    return *this;
  }
  bool operator==(const FormattedStringIterator& other) const {
    return position_ == other.position_;
  }

 private:
  UFormatIterator position_;
  std::span<const FormatBinding> bindings_;
};

// Expands the segments from `first` up to `last` (same format).
AutoUString<UTF8> MakeUString(FormattedStringIterator first, const FormattedStringIterator& last);

// A format with N sorted bindings, ready for expansion.
template <size_t N>
struct FormattedString {
  UStringRef<UTF8> format;
  std::array<FormatBinding, N> bindings{};

  FormattedStringIterator begin() const {
    return FormattedStringIterator(UFormatIterator(format), bindings);
  }
  FormattedStringIterator end() const {
    return FormattedStringIterator(UFormatIterator(format, true), bindings);
  }
};

template <size_t N>
AutoUString<UTF8> MakeUString(const FormattedString<N>& formatted) {
  return MakeUString(formatted.begin(), formatted.end());
}

// ---------------------------------------------------------------------------------------
// FormatPlusArguments: a key and a format with N argument texts attached, N from 0 up.
// Attaching copies views only.

template <size_t N>
class FormatPlusArguments {
 public:
  // One text that is both key and format.
  explicit FormatPlusArguments(const UStringRef<UTF8>& keyAndFormat) requires(N == 0)
      : key(keyAndFormat), format(keyAndFormat) {}
  // A key with the format to expand for it (what UFormat makes).
  FormatPlusArguments(const UStringRef<UTF8>& key_,
                      const UStringRef<UTF8>& format_) requires(N == 0)
      : key(key_), format(format_) {}
  // `prior` with `argument` appended as the last argument.
  template <size_t M>
  requires(M + 1 == N)
      FormatPlusArguments(const FormatPlusArguments<M>& prior, const UStringRef<UTF8>& argument)
      : key(prior.key), format(prior.format) {
    std::copy(prior.arguments.begin(), prior.arguments.end(), arguments.begin());
    arguments[N - 1] = argument;
  }

  UStringRef<UTF8> key;
  UStringRef<UTF8> format;
  std::array<UStringRef<UTF8>, N> arguments{};
};

FormatPlusArguments(const UStringRef<UTF8>&)->FormatPlusArguments<0>;
FormatPlusArguments(const UStringRef<UTF8>&, const UStringRef<UTF8>&)->FormatPlusArguments<0>;

// format + first argument + second argument ...
template <size_t N>
FormatPlusArguments<N + 1> operator+(const FormatPlusArguments<N>& format,
                                     const UStringRef<UTF8>& argument) {
  return FormatPlusArguments<N + 1>(format, argument);
}

template <size_t N>
AutoUString<UTF8> MakeUString(const FormatPlusArguments<N>& message) {
  FormattedString<N> formatted;
  formatted.format = message.format;
  MakeFormatParameterBindings(message.key, message.arguments, formatted.bindings);
  return MakeUString(formatted);
}

}  // namespace orv::base
