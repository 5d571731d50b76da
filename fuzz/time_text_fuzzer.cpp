// Date, time and interval texts (foundation/base/time/time_text.h,
// foundation/base/time/interval_text.h).
//
// The input is the text, given to every reader. Checks:
// - a reader returns only valid values and fails only with the exceptions its header lists;
// - a value read is written (TimeToText and the other writers) and read back to the same
//   value: the same instant and zone for a time, the same date, time of day or zoned time;
// - a text with a zone denotes the same instant whichever zone it is converted into;
// - TextToInterval and TryTextToInterval agree, and an interval written reads back to
//   itself or one microsecond less (a little more apart where the double sum rounds).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/time/instant.h"
#include "foundation/base/time/interval_text.h"
#include "foundation/base/time/time_text.h"
#include "fuzz/fuzz_support.h"

using namespace orv::base;

namespace {

std::string Str(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

UStringRef<UTF8> Ref(ConstData d) {
  return UStringRef<UTF8>(d.Start(), d.Start() + d.Length());
}

// Runs read; true with its value, false after one of the failures the readers document.
template <class T, class F>
bool Read(const std::string& text, F&& read, T& out) {
  try {
    out = read();
    return true;
  } catch (const ParsingFailure&) {
  } catch (const NoSuchDate&) {
  } catch (const NoSuchTimeOfDay&) {
  } catch (const WrongDayOfWeek&) {
  } catch (const NoTimeZone&) {
  } catch (const InvalidTime&) {
  } catch (const NotANumeral&) {
  } catch (const NumeralTooLarge&) {
  } catch (const std::exception& e) {
    fuzz::Fail("time: a reader failed with an exception it does not document", text,
               fuzz::Outcome(e));
  }
  return false;
}

std::string Describe(const TimeObject& t) {
  return std::to_string(t.date.year) + "-" + std::to_string(int(t.date.month)) + "-" +
         std::to_string(int(t.date.day)) + " " + std::to_string(int(t.time.hour)) + ":" +
         std::to_string(int(t.time.minute)) + ":" + std::to_string(int(t.time.second)) + " zone " +
         std::to_string(t.zone.offsetSeconds);
}

// A zone of 100 hours or more ("-9974" reads as 100 h 14 min west) has no text of four
// digits: the writer's text is cut.
bool WritableZone(const TimeZone& zone) {
  return zone.offsetSeconds > -100 * 3600 && zone.offsetSeconds < 100 * 3600;
}

// A time written by TimeToText reads back to the same instant and zone.
void CheckTimeRoundTrip(const std::string& input, const TimeObject& t) {
  fuzz::Check(t.Valid(), "time: a reader returned an invalid time", input, Describe(t));
  if (t.date.year > 9999 || !WritableZone(t.zone))
    return;  // the writer cuts years of five digits and hours of three
  std::string written = Str(TimeToText(t));
  TimeObject back;
  if (!Read(
          written, [&] { return TextToTime(Ref(ConstData(written.data(), written.size()))); },
          back))
    fuzz::Fail("time: a written time does not read back", input, written);
  fuzz::Check(Instant(back) == Instant(t) && back.zone == t.zone,
              "time: a written time reads back as another moment", input,
              written + " -> " + Describe(back));
}

constexpr std::int32_t kZones[] = {0, 3600, -18000, 19800, 50400, -43200};

void CheckTimes(const std::string& input, const UStringRef<UTF8>& text, std::int32_t zone) {
  TimeObject zoned;
  bool hasZone = Read(
      input, [&] { return TextToTime(text); }, zoned);
  if (hasZone)
    CheckTimeRoundTrip(input, zoned);
  TimeObject inZone;
  if (Read(
          input, [&] { return TextToTime(text, TimeZone(zone)); }, inZone)) {
    CheckTimeRoundTrip(input, inZone);
    fuzz::Check(inZone.zone == TimeZone(zone), "time: a time is not given in the zone asked for",
                input, Describe(inZone));
    if (hasZone)
      fuzz::Check(Instant(inZone) == Instant(zoned),
                  "time: converting into a zone moves the moment", input,
                  Describe(zoned) + " / " + Describe(inZone));
  }

  DateRecord date;
  if (Read(
          input, [&] { return TextToDate(text); }, date)) {
    fuzz::Check(date.Valid(), "time: TextToDate returned an invalid date", input);
    std::string written = Str(DateToText(date));
    DateRecord back;
    fuzz::Check(
        Read(
            written, [&] { return TextToDate(Ref(ConstData(written.data(), written.size()))); },
            back) &&
            back == date,
        "time: a written date reads back otherwise", input, written);
  }

  TimeOfDay time;
  if (Read(
          input, [&] { return TextToTimeOfDay(text); }, time)) {
    fuzz::Check(time.Valid(), "time: TextToTimeOfDay returned an invalid time", input);
    std::string written = Str(TimeOfDayToText(time));
    TimeOfDay back;
    fuzz::Check(Read(
                    written,
                    [&] { return TextToTimeOfDay(Ref(ConstData(written.data(), written.size()))); },
                    back) &&
                    back == time,
                "time: a written time of day reads back otherwise", input, written);
  }

  for (bool withZone : {false, true}) {
    ZonedTimeOfDay z;
    bool ok = withZone ? Read(
                             input, [&] { return TextToZonedTimeOfDay(text, TimeZone(zone)); }, z)
                       : Read(
                             input, [&] { return TextToZonedTimeOfDay(text); }, z);
    if (!ok)
      continue;
    fuzz::Check(z.time.Valid(), "time: a zoned time of day is invalid", input);
    if (!WritableZone(z.zone))
      continue;
    std::string written = Str(ZonedTimeOfDayToText(z));
    ZonedTimeOfDay back;
    fuzz::Check(
        Read(
            written,
            [&] { return TextToZonedTimeOfDay(Ref(ConstData(written.data(), written.size()))); },
            back) &&
            back == z && back.zone == z.zone,
        "time: a written zoned time of day reads back otherwise", input, written);
  }

  TimeObject fixed;
  if (Read(
          input, [&] { return Text_YYYYMMDDhhmm_ToTimeObject(text, TimeZone(zone)); }, fixed))
    CheckTimeRoundTrip(input, fixed);
}

void CheckInterval(const std::string& input) {
  ConstData text(input.data(), input.size());
  NullOr<TimeInterval> tried = TryTextToInterval(text);
  TimeInterval read;
  bool ok = false;
  try {
    read = TextToInterval(text);
    ok = true;
  } catch (const ParsingFailure&) {
  } catch (const std::exception& e) {
    fuzz::Fail("time: TextToInterval failed with an exception it does not document", input,
               fuzz::Outcome(e));
  }
  fuzz::Check(ok == !tried.IsNull(), "time: TryTextToInterval and TextToInterval disagree", input);
  if (!ok)
    return;
  fuzz::Check(tried->Microseconds() == read.Microseconds(),
              "time: TryTextToInterval reads another interval", input);
  std::string written = Str(IntervalToText(read));
  TimeInterval back;
  try {
    back = TextToInterval(ConstData(written.data(), written.size()));
  } catch (const std::exception& e) {
    fuzz::Fail("time: a written interval does not read back", written, fuzz::Outcome(e));
  }
  // Within one microsecond, and within the double's 53 bits for large intervals.
  long double want = static_cast<long double>(read.Microseconds());
  long double got = static_cast<long double>(back.Microseconds());
  long double slack = 1.0L + std::abs(want) * 0x1p-50L;
  fuzz::Check(std::abs(want - got) <= slack, "time: a written interval reads back otherwise", input,
              written + " -> " + std::to_string(back.Microseconds()) + " (was " +
                  std::to_string(read.Microseconds()) + ")");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input = fuzz::Bytes(data, size);
  UStringRef<UTF8> text(data, data + size);
  std::int32_t zone = kZones[fuzz::Hash(data, size) % (sizeof kZones / sizeof kZones[0])];
  CheckTimes(input, text, zone);
  CheckInterval(input);
  return 0;
}
