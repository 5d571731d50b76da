/*
 * Implements the wrapping month: stepping, distance, and conversion from and to integers and text.
 * Steps and distances rely on the floored remainder of the engine integer, which turns negative
 * amounts into 0 to 11 before a month is built. Results pass through the checking constructor,
 * while input from expressions is tested or looked up first, so that bad input ends as
 * NoSuchObject and not as an internal error.
 */
#include "inspectors/calendar/month_of_year.h"

#include <cstring>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/calendar/calendar_names.h"
#include "inspectors/values/inspector_errors.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::calendar {

// The check reads the 64-bit argument, not the narrowed member: 4294967297 would narrow to 1, yet
// it still throws.
month_of_year::month_of_year(std::int64_t number) : month_(static_cast<std::int32_t>(number)) {
  if (number < 1 || number > 12)
    throw InspectorInternalError("h/month_of_year", 34);
}

// 25 spellings and the terminator make 26. The header declares the same bound, so adding a
// spelling means changing both.
const TokenTableAssociation<Month> kMonthSpellings[26] = {
    {"apr", April},           {"april", April},       {"aug", August},      {"august", August},
    {"dec", December},        {"december", December}, {"feb", February},    {"febr", February},
    {"february", February},   {"jan", January},       {"january", January}, {"jul", July},
    {"july", July},           {"jun", June},          {"june", June},       {"mar", March},
    {"march", March},         {"may", May},           {"nov", November},    {"november", November},
    {"oct", October},         {"october", October},   {"sep", September},   {"sept", September},
    {"september", September}, {nullptr, Month(0)},
};

namespace {
const TokenTable<Month> table(kMonthSpellings);

inspector_string Text(UStringRef<UTF8> text) {
  return AsInspectorString(text);
}
}  // namespace

boolean operator==(const month_of_year& a, const month_of_year& b) {
  return a.Number() == b.Number();
}
boolean operator<(const month_of_year& a, const month_of_year& b) {
  return a.Number() < b.Number();
}
boolean operator<=(const month_of_year& a, const month_of_year& b) {
  return a.Number() <= b.Number();
}

month_of_year operator+(const month_of_year& m, const month_count& n) {
  // Reducing the count first leaves r in 0 to 11, even for a negative count, so the sum below
  // stays small and cannot overflow. January + -1 month: r = 11, (0 + 11) % 12 + 1 = 12, december.
  const std::int64_t r = (n.Count() % integer(12)).Value();
  return month_of_year((m.Number() - 1 + r) % 12 + 1);
}
month_of_year operator+(const month_count& n, const month_of_year& m) {
  return m + n;
}
// Reuses the wrap of the forward step: march - 5 months has r = 7, and (2 + 7) % 12 + 1 = 10,
// october.
month_of_year operator-(const month_of_year& m, const month_count& n) {
  return m + (-n);
}
month_count operator-(const month_of_year& a, const month_of_year& b) {
  // The plain difference lies in -11 to 11 and the floored remainder folds it forward: january -
  // december is -11, which becomes 1. Multiplying by OneMonth turns the integer into a count.
  return (integer(a.Number() - b.Number()) % integer(12)) * OneMonth();
}

month_of_year IntegerAsMonth(const integer& n) {
  // Must come before the constructor call, which would report the same value as an internal error.
  if (n.Value() < 1 || n.Value() > 12)
    throw NoSuchObject();
  return month_of_year(n.Value());
}
integer MonthAsInteger(const month_of_year& m) {
  return integer(m.Number());
}

month_of_year BytesAsMonth(ConstData text) {
  return month_of_year(LookUpName(table, text));
}
month_of_year StringAsMonth(const inspector_string& text) {
  return BytesAsMonth(ConstData(text.Begin(), text.End()));
}
inspector_string MonthAsString(const month_of_year& m) {
  return Text(FullNameOfMonth(m.Value()));
}
inspector_string MonthAsThreeLetters(const month_of_year& m) {
  return Text(MonthToText(m.Value()));
}
inspector_string MonthAsTwoDigits(const month_of_year& m) {
  return Text(MonthToTwoDigits(m.Value()));
}

}  // namespace orv::calendar
