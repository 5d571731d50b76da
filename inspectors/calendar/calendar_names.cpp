/*
 * Joins the pieces in a local std::string, then has AsInspectorString make the result.
 */
#include "inspectors/calendar/calendar_names.h"

#include <string>

#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"

namespace orv::calendar {

using namespace orv::relevance_engine;
using namespace orv::base;

inspector_string MonthAndNumber(Month month, std::int64_t number) {
  const UStringRef<UTF8> name = FullNameOfMonth(month);
  // The name is a byte range, so its length is passed instead of seeking a terminator.
  std::string text(reinterpret_cast<const char*>(name.begin()), name.SizeInUnits());
  text += ' ';
  text += std::to_string(number);
  return AsInspectorString(ConstData(text.data(), text.size()));
}

}  // namespace orv::calendar
