#include "foundation/base/format/format.h"

#include <cstring>

#include "foundation/base/numbers/ascii.h"

namespace orv::base {

namespace {

const uint8_t* EndOf(const UStringRef<UTF8>& text) {
  return text.begin() + text.SizeInUnits();
}

// Bytewise, unsigned; a proper prefix orders first.
int CompareBytes(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  size_t na = a.SizeInUnits();
  size_t nb = b.SizeInUnits();
  size_t n = std::min(na, nb);
  if (n != 0) {
    int c = std::memcmp(a.begin(), b.begin(), n);
    if (c != 0)
      return c;
  }
  return na < nb ? -1 : na > nb ? 1 : 0;
}

bool SameBytes(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  return CompareBytes(a, b) == 0;
}

}  // namespace

UFormatIterator::UFormatIterator(const UStringRef<UTF8>& text, bool atEnd) : format(text) {
  current = atEnd ? End() : format.begin();
  GetNextSegment();
}

void UFormatIterator::GetNextSegment() {
  const uint8_t* end = End();
  if (current == end) {
    segment = UFormatSegment{false, UStringRef<UTF8>(end, end)};
    next = end;
    return;
  }
  const uint8_t* open = std::find(current, end, uint8_t('{'));
  if (open != current) {
    segment = UFormatSegment{false, UStringRef<UTF8>(current, open)};
    next = open;
    return;
  }
  const uint8_t* close = std::find(current + 1, end, uint8_t('}'));
  if (close == end)
    throw BadFormatStringError();
  segment = UFormatSegment{true, UStringRef<UTF8>(current + 1, close)};
  next = close + 1;
}

bool FormatBindingLess(const FormatBinding& a, const FormatBinding& b) {
  int c = CompareBytes(a.first, b.first);
  if (c != 0)
    return c < 0;
  return CompareBytes(a.second, b.second) < 0;
}

bool IsFormatVariableNameReserved(const UStringRef<UTF8>& name) {
  if (name.SizeInUnits() == 0)
    throw ImproperFormatVariableName();
  return name.begin()[0] == '_';
}

void CheckFormatVariableName(const UStringRef<UTF8>& name) {
  if (IsFormatVariableNameReserved(name)) {
    VariableValue(name, PredefinedBindings());  // raises UndefinedFormatVariable
    return;
  }
  for (const uint8_t* p = name.begin() + 1; p != EndOf(name); ++p) {
    // "_" is allowed after the first byte: the system's own keys use names such as
    // "time_zone".
    if (!Ascii::Alphanumeric_().Contains(*p)) {
      throw ImproperFormatVariableName();
    }
  }
}

std::span<const FormatBinding> PredefinedBindings() {
  // A function-local static, so that formats expanded by other static initialisers find
  // the table built. Sorted by name: the binary search relies on it.
  static const std::array<FormatBinding, 6> predefined = {{
      {U8("_cbrace"), U8("}")},
      {U8("_cr"), U8("\r")},
      {U8("_crlf"), U8("\r\n")},
      {U8("_lf"), U8("\n")},
      {U8("_obrace"), U8("{")},
      {U8("_tab"), U8("\t")},
  }};
  return predefined;
}

UStringRef<UTF8> VariableValue(const UStringRef<UTF8>& name,
                               std::span<const FormatBinding> bindings) {
  auto found = std::lower_bound(bindings.begin(), bindings.end(),
                                FormatBinding(name, UStringRef<UTF8>()), FormatBindingLess);
  if (found == bindings.end() || !SameBytes(found->first, name))
    throw UndefinedFormatVariable();
  return found->second;
}

UStringRef<UTF8> FormatExpressionValue(const UStringRef<UTF8>& name,
                                       std::span<const FormatBinding> bindings) {
  return VariableValue(name, IsFormatVariableNameReserved(name) ? PredefinedBindings() : bindings);
}

UStringRef<UTF8> FormatSegmentValue(const UFormatSegment& segment,
                                    std::span<const FormatBinding> bindings) {
  return segment.isVariable ? FormatExpressionValue(segment.text, bindings) : segment.text;
}

void MakeFormatParameterBindings(const UStringRef<UTF8>& key,
                                 std::span<const UStringRef<UTF8>> arguments,
                                 std::span<FormatBinding> out) {
  size_t used = 0;
  for (UFormatIterator it(key), end(key, true); !(it == end); ++it) {
    if (!it->isVariable)
      continue;
    CheckFormatVariableName(it->text);
    if (IsFormatVariableNameReserved(it->text))
      continue;
    if (used == arguments.size() || used == out.size())
      throw TooManyFormatArguments();
    out[used] = FormatBinding(it->text, arguments[used]);
    ++used;
  }
  if (used < arguments.size())
    throw TooFewFormatArguments();
  std::sort(out.begin(), out.begin() + used, FormatBindingLess);
}

AutoUString<UTF8> MakeUString(FormattedStringIterator first, const FormattedStringIterator& last) {
  AutoUString<UTF8> result;
  for (; !(first == last); ++first) {
    UStringRef<UTF8> value = first.Value();
    if (value.SizeInUnits() != 0)
      result += value;
  }
  return result;
}

}  // namespace orv::base
