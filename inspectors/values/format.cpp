/*
 * Parses message templates, collects argument texts and expands the two into a string.
 * Constructing a format walks the whole template once to validate names and work out how many
 * arguments it needs. Each operator+ turns its right operand into UTF-8 text and goes through
 * AddFormatArgument, which builds a new format. AsString walks the template again and substitutes
 * the collected texts, but only when their count matches exactly.
 */
#include "inspectors/values/format.h"

#include <string>

#include "foundation/base/format/format.h"
#include "foundation/base/format/interval_format.h"
#include "foundation/base/format/time_format.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/time/instant.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// The argument number a placeholder names; InvalidFormatKey for anything but decimal
// digits with a value up to 4294967295.
std::uint32_t ArgumentNumber(const UStringRef<UTF8>& name) {
  // The 64-bit accumulator cannot wrap: n is at most 4294967295 before each step, so n * 10 + 9
  // still fits, and the check after the step rejects a value that has grown too large. "007" gives
  // 7.
  std::uint64_t n = 0;
  if (name.SizeInUnits() == 0)
    throw InvalidFormatKey(name);
  for (const std::uint8_t* p = name.begin(); p != name.begin() + name.SizeInUnits(); ++p) {
    if (*p < '0' || *p > '9')
      throw InvalidFormatKey(name);
    n = n * 10 + (*p - '0');
    if (n > UINT32_MAX)
      throw InvalidFormatKey(name);
  }
  return std::uint32_t(n);
}

}  // namespace

namespace {

AutoUString<UTF8> KeyMessage(const UStringRef<UTF8>& key) {
  AutoUString<UTF8> message = MakeUString(U8("Invalid non-numeric format key: "));
  message += key;
  return message;
}

}  // namespace

// The key is UTF-8 text of the template, not text of the local encoding.
InvalidFormatKey::InvalidFormatKey(const UStringRef<UTF8>& key)
    : ExceptionPL(KeyMessage(key).Ref()) {}

InvalidFormatArgumentCount::InvalidFormatArgumentCount(std::uint32_t expected, std::uint32_t actual)
    : ExceptionPL("Invalid format argument count: expected " + std::to_string(expected) +
                  ", found " + std::to_string(actual)) {}

// Walking to the end makes a bad placeholder fail here, at construction, and not at expansion.
format::format(const UStringRef<UTF8>& text) : text_(text) {
  UFormatIterator end(text_.Ref(), true);
  for (UFormatIterator i(text_.Ref()); !(i == end); ++i) {
    // Literal text and reserved names take no argument, so they leave the count alone.
    if (!i->isVariable || IsFormatVariableNameReserved(i->text))
      continue;
    // Numbers start at 0, so the count is the highest number plus one: "{1}{0}" needs 2, and "{5}"
    // alone needs 6.
    std::uint64_t needed = std::uint64_t(ArgumentNumber(i->text)) + 1;
    if (needed > required_)
      required_ = needed > UINT32_MAX ? UINT32_MAX : std::uint32_t(needed);
  }
}

format Format(const inspector_string& text) {
  return format(text.Ref());
}

// Passes the known count along so that the template is not parsed again. The argument list is
// copied for each addition, which keeps f intact.
format AddFormatArgument(const format& f, const UStringRef<UTF8>& argument) {
  format result(f.text_.Ref(), f.required_);
  result.arguments_ = f.arguments_;
  result.arguments_.emplace_back(argument);
  return result;
}

format operator+(const format& f, const inspector_string& s) {
  return AddFormatArgument(f, s.Ref());
}

format operator+(const format& f, const integer& n) {
  // The numeral must stay in scope while d is used, since d only refers to its characters. They
  // are ASCII and therefore already valid UTF-8.
  auto numeral = MakeAsciiSignedDecimalNumeral64(n.Value(), 1);
  ConstData d = numeral;
  return AddFormatArgument(f, UStringRef<UTF8>(d.begin(), d.end()));
}

format operator+(const format& f, const time_interval& t) {
  AutoUString<UTF8> text = FormattedShortTimeInterval(t.AsTimeInterval());
  return AddFormatArgument(f, text.Ref());
}

format operator+(const format& f, const moment& m) {
  // In the local offset in force now, as the time's local text shows it.
  AutoUString<UTF8> text = base::UnixPlatform::FormattedLocalTime(AsInstant(m));
  return AddFormatArgument(f, text.Ref());
}

format operator+(const format& f, const format& g) {
  // The right operand is expanded now, so it must already have its full set of arguments; f may
  // still lack some.
  inspector_string expanded = AsString(g);
  return AddFormatArgument(f, expanded.Ref());
}

inspector_string AsString(const format& f) {
  // Surplus arguments fail just like missing ones: "{0}" with two arguments reports expected 1,
  // found 2.
  if (f.Arguments().size() != f.Required())
    throw InvalidFormatArgumentCount(f.Required(), std::uint32_t(f.Arguments().size()));
  AutoUString<UTF8> out;
  UFormatIterator end(f.Text().Ref(), true);
  for (UFormatIterator i(f.Text().Ref()); !(i == end); ++i) {
    // Inserted text is not scanned for placeholders: "{0}" with the argument "{1}" expands to
    // "{1}".
    if (!i->isVariable)
      out += i->text;
    else if (IsFormatVariableNameReserved(i->text))
      out += FormatExpressionValue(i->text, {});
    else
      out += f.Arguments()[ArgumentNumber(i->text)].Ref();
  }
  return inspector_string(std::move(out));
}

}  // namespace orv::values
