// Month and year texts of the calendar inspectors (inspectors/calendar/month_of_year.h,
// year.h): the "month" and "year" casts from string.
//
// The input is the text, read as a month and as a year. Checks:
// - a month is read exactly when the text, its ASCII capitals lowered, is one of the listed
//   spellings (found here by a plain walk over the list, not the table's bisection), and
//   then it is the listed month; its three-letter and full names read back to it;
// - a year is read exactly when the text is an optional sign and decimal digits whose
//   value lies from 0 to 999999 (computed here digit by digit), and then it is that value;
//   the year written reads back to itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/errors/no_such_object.h"
#include "base/text/transcode.h"
#include "fuzz/fuzz_support.h"
#include "inspectors/calendar/month_of_year.h"
#include "inspectors/calendar/year.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"

namespace {

ConstData View(const std::string& s) {
  return ConstData(s.data(), s.size());
}

std::string Text(const inspector_string& s) {
  return std::string(reinterpret_cast<const char*>(s.Begin()),
                     static_cast<std::size_t>(s.End() - s.Begin()));
}

// The listed month of the text, or 0.
int ListedMonth(const std::string& input) {
  std::string lowered = input;
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  for (const auto* row = kMonthSpellings; row->name != nullptr; ++row)
    if (lowered == row->name)
      return static_cast<int>(row->value);
  return 0;
}

// The year the text stands for, or -1.
long long ListedYear(const std::string& input) {
  std::size_t i = 0;
  bool negative = false;
  if (i < input.size() && (input[i] == '+' || input[i] == '-'))
    negative = input[i++] == '-';
  if (i == input.size())
    return -1;
  long long value = 0;
  for (; i < input.size(); ++i) {
    if (input[i] < '0' || input[i] > '9')
      return -1;
    value = value * 10 + (input[i] - '0');
    if (value >= 1000000)
      value = 1000000;  // out of range whatever follows; kept from overflowing
  }
  if (value >= 1000000 || (negative && value != 0))
    return -1;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::Bytes(data, size);

  int month = 0;
  try {
    month = BytesAsMonth(View(input)).Number();
  } catch (const NoSuchObject&) {
  }
  fuzz::Check(month == ListedMonth(input), "month: read otherwise than the list says", input,
              std::to_string(month));
  if (month != 0) {
    const month_of_year m(month);
    fuzz::Check(static_cast<bool>(StringAsMonth(MonthAsThreeLetters(m)) == m),
                "month: three letters read back", input);
    fuzz::Check(static_cast<bool>(StringAsMonth(MonthAsString(m)) == m),
                "month: full name read back", input);
  }

  // A string of the engine is normalised UTF-8; the year reader sees what the cast sees.
  inspector_string text;
  try {
    text = AsInspectorString(View(input));
  } catch (const InvalidTextEncoding&) {
    return 0;
  }
  const std::string seen = Text(text);
  long long number = -1;
  try {
    number = StringAsYear(text).Value();
  } catch (const NoSuchObject&) {
  }
  fuzz::Check(number == ListedYear(seen), "year: read otherwise than its digits say", seen,
              std::to_string(number));
  if (number >= 0) {
    const year y{integer(number)};
    fuzz::Check(static_cast<bool>(StringAsYear(YearAsString(y)) == y),
                "year: written year reads back", seen, Text(YearAsString(y)));
  }
  return 0;
}
