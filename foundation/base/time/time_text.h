#pragma once

// Reading dates and times written as text.
//
// The main form is the date-time of Internet message headers, in which the system stores
// and exchanges time stamps (HTTP "date:" headers, settings and lock dates, file lists,
// relevance casts to time):
//
//   [day-name ","] day month-name year hh:mm[:ss] [zone]
//   Sun, 06 Nov 1994 08:49:37 GMT
//
// - day: one or two digits; hh, mm, ss: exactly two digits each;
// - year: four digits, three digits (094 is the year 94) or two digits, which always lie in
//   the 1900s (05 is 1905, 19 is 1919);
// - zone: "+hhmm" or "-hhmm" (exactly four digits, neither pair limited to a clock's range:
//   +2400 is 24 hours east, +0099 is 99 minutes east and is written back as +0139), or one
//   of ut gmt est edt cst cdt mst mdt pst pdt. A military letter (a-i, k-z) is
//   accepted but carries no zone; "utc" is not a zone name and fails;
// - names are matched in any case and never longer than three letters (NOV, Nov, nov;
//   "Sunday" fails); a day name must be followed by a comma and must match the date;
// - white space (tab, LF, CR, space) between tokens is ignored and never required:
//   06Nov1994 reads like 06 Nov 1994.
//
// Narrower forms: TextToDate reads "[day-name ","] day month-name year"; TextToTimeOfDay
// reads "h:mm[:ss]" (the hour may have one digit there); TextToZonedTimeOfDay reads
// "h:mm[:ss] [zone]". Text_YYYYMMDDhhmm_ToTimeObject reads fixed-position digits.
//
// Contracts:
// - Every entry function returns only a complete, valid value; every failure is one of the
//   exceptions below (their texts are their class names). Checks run in this order: syntax
//   (ParsingFailure), NoSuchDate, NoSuchTimeOfDay, WrongDayOfWeek, NoTimeZone. A value
//   converted into another zone that would fall before year 0 is NoSuchDate too.
// - Nothing is allocated but a thrown exception; any number of threads may parse at once.
//
// Example:
//   TimeObject t = TextToTime(U8("Sun, 06 Nov 1994 08:49:37 GMT"));  // zone {0, 0}
//   TimeObject local = TextToTime(U8("06 Nov 1994 08:49:37"), TimeZone::Local());
//   DateRecord d = TextToDate(U8("3 Mar 2009"));
//   TimeOfDay h = TextToTimeOfDay(U8("8:05"));

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/base/time/parsing_failure.h"

namespace orv::base {

// The parsed date is not a calendar date (day 0, 31 Apr, 29 Feb 2009).
class NoSuchDate : public DebuggableException {};
// Hour above 23, minute or second above 59.
class NoSuchTimeOfDay : public DebuggableException {};
// The day name does not match the date.
class WrongDayOfWeek : public DebuggableException {};
// A zone is required and the text has none (a military letter counts as none).
class NoTimeZone : public DebuggableException {};
// A fixed-position text of the wrong length, or one that is not a valid date and time.
class InvalidTime : public DebuggableException {};

// A full date and time that must carry a zone.
TimeObject TextToTime(const UStringRef<UTF8>& text);
// A full date and time: with a zone in the text, the moment converted to zone; without,
// the date and time of day as written, in zone. A moment that is before year 0 in zone
// (1 Jan 0000 00:00 +1400 into GMT) throws NoSuchDate.
TimeObject TextToTime(const UStringRef<UTF8>& text, const TimeZone& zone);
// A date alone.
DateRecord TextToDate(const UStringRef<UTF8>& text);
// A time of day alone.
TimeOfDay TextToTimeOfDay(const UStringRef<UTF8>& text);
// A time of day that must carry a zone.
ZonedTimeOfDay TextToZonedTimeOfDay(const UStringRef<UTF8>& text);
// A time of day: with a zone in the text, converted to zone; without, in zone.
ZonedTimeOfDay TextToZonedTimeOfDay(const UStringRef<UTF8>& text, const TimeZone& zone);

// YYYYMMDD, YYYYMMDDhh, YYYYMMDDhhmm or YYYYMMDDhhmmss (8, 10, 12 or 14 bytes) in zone;
// missing fields are 0. Another length, or a result that is not a valid date and time of
// day (month 13, day 99, hour 24), throws InvalidTime; a field that is not a numeral throws
// the numeral reader's exception (NotANumeral, NumeralTooLarge).
TimeObject Text_YYYYMMDDhhmm_ToTimeObject(const UStringRef<UTF8>& text, const TimeZone& zone);

}  // namespace orv::base
