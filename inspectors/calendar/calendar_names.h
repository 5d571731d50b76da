#pragma once
// The text helpers the calendar types share.
//
//   LookUpName     the value a name table gives for a text, its ASCII capitals lowered
//                  (nothing trimmed); NoSuchObject when no name matches. Names are at most
//                  nine bytes, so only the first ten bytes of the text are kept.
//   MonthAndNumber the month's full English name, a blank and the number's decimal digits:
//                  "March 2024", "February 29"
//
// Example:
//   DayOfWeek d = LookUpName(table, ConstData("TUE", 3));

#include <cstddef>
#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/numbers/ascii.h"
#include "foundation/base/time/instant.h"
#include "foundation/base/time/token_table.h"

namespace orv::relevance_engine {
class inspector_string;
}  // namespace orv::relevance_engine

namespace orv::calendar {

template <class T>
T LookUpName(const base::TokenTable<T>& table, base::ConstData text) {
  unsigned char lowered[10];
  const std::size_t kept = text.Length() < sizeof lowered ? text.Length() : sizeof lowered;
  base::Ascii::LowerCase(base::ConstData(text.Start(), kept), base::Data(lowered, kept));
  const T* found = table.LookFor(base::ConstData(lowered, kept));
  if (found == nullptr)
    throw base::NoSuchObject();
  return *found;
}

relevance_engine::inspector_string MonthAndNumber(base::Month month, std::int64_t number);

}  // namespace orv::calendar
