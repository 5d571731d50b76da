#pragma once
// month_of_year: the relevance "month", a month without a year, 1 (January) to 12
// (December); no other value is ever held. The month of "month and year" and of dates.
//
// Stepping by a number of months wraps around the year's end and never fails forward
// (january + the least count is may); stepping backward negates the count first, so the
// least count backward is NoSuchObject. a - b is the months forward from b to a, 0 to 11.
// Months compare by number without wrapping: december is never less than january.
//
// Casts: from integer (1 to 12) and from text (the 25 English spellings of kMonthSpellings,
// any ASCII case, nothing trimmed or shortened); to integer, "string" ("September"),
// "three letters" ("Sep") and "two digits" ("09"). Anything else is NoSuchObject.
//
// Fingerprint: one byte, the month number.
//
// Example:
//   month_of_year m = IntegerAsMonth(integer(12));
//   m + OneMonth();                                  // january
//   StringAsMonth(AsInspectorString(U8("SEPT")));    // september

#include <cstdint>

#include "foundation/base/time/instant.h"
#include "foundation/base/time/token_table.h"
#include "inspectors/calendar/month_count.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {
class inspector_string;
}  // namespace orv::relevance_engine

namespace orv::calendar {

class month_of_year {
 public:
  constexpr month_of_year() = default;
  // Checks the range: a number outside 1 to 12 is an internal error, never reached.
  explicit month_of_year(std::int64_t number);

  constexpr base::Month Value() const { return static_cast<base::Month>(month_); }
  constexpr std::int32_t Number() const { return month_; }

  static const char* TypeName() { return "month"; }

 private:
  std::int32_t month_ = base::January;
};

static_assert(sizeof(month_of_year) == 4);

// The accepted spellings, lower case, sorted by name; ended by a null name.
extern const base::TokenTableAssociation<base::Month> kMonthSpellings[26];

relevance_engine::boolean operator==(const month_of_year& a, const month_of_year& b);
relevance_engine::boolean operator<(const month_of_year& a, const month_of_year& b);
relevance_engine::boolean operator<=(const month_of_year& a, const month_of_year& b);

month_of_year operator+(const month_of_year& m, const month_count& n);
month_of_year operator+(const month_count& n, const month_of_year& m);
month_of_year operator-(const month_of_year& m, const month_count& n);
month_count operator-(const month_of_year& a, const month_of_year& b);

month_of_year IntegerAsMonth(const relevance_engine::integer& n);
relevance_engine::integer MonthAsInteger(const month_of_year& m);
month_of_year StringAsMonth(const relevance_engine::inspector_string& text);
// The same over raw bytes (the text readers of other calendar types share it).
month_of_year BytesAsMonth(base::ConstData text);
relevance_engine::inspector_string MonthAsString(const month_of_year& m);
relevance_engine::inspector_string MonthAsThreeLetters(const month_of_year& m);
relevance_engine::inspector_string MonthAsTwoDigits(const month_of_year& m);

inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const month_of_year& m) {
  const std::uint8_t byte = static_cast<std::uint8_t>(m.Number());
  Fingerprint_Byte_Range(&fingerprinter, &byte, &byte + 1);
  return fingerprinter;
}

}  // namespace orv::calendar
