/*
 * Turns single values into the text of XML elements or attributes and back, and converts
 * durations, dates and times to and from their XML text forms. Strings, file names and paths go
 * through one text routine that repairs bad UTF-8 and chooses between CDATA and plain writing,
 * while numbers, booleans and times are formatted first and written directly. Readers take the
 * element's text, convert it and assign the target last, so a conversion that throws leaves the
 * old value in place. Durations are read by a small byte-driven state machine, date-times by fixed
 * byte positions. No state is kept between calls.
 */
#include "ui/messages/xml_values.h"

#include <algorithm>
#include <cstdio>

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/text/transcode.h"
#include "foundation/base/time/time_text.h"

namespace orv::messages {

using namespace orv::base;
using namespace orv::files;
using namespace orv::xml;

namespace {

ConstData Bytes(const UStringRef<UTF8>& text) {
  return EncodingCast<ConstData>(text);
}

// The result points into the string's own buffer, so the string must outlive it. Callers that pass
// a temporary use the view within the same full expression.
UStringRef<UTF8> View(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  return UStringRef<UTF8>(p, p + bytes.size());
}

template <std::size_t N>
UStringRef<UTF8> View(const USAsciiStringOfCapacity<N>& text) {
  return EncodingCast<UStringRef<UTF8>>(ConstData(text));
}

// Testing single bytes is enough in UTF-8: every byte of a multi-byte character is 0x80 or above,
// so none can equal one of these ASCII marks.
bool HasMarkup(const UStringRef<UTF8>& text) {
  for (uint8_t b : text)
    if (b == '<' || b == '&' || b == '>')
      return true;
  return false;
}

// A "]]>" inside the text would close a CDATA section early, so SaveText sends such text through
// WriteString instead.
bool HoldsCDataEnd(const UStringRef<UTF8>& text) {
  const std::size_t n = text.SizeInUnits();
  const uint8_t* p = text.begin();
  // Written as i + 2 < n because n - 2 would wrap to a huge unsigned number for texts shorter than
  // two bytes.
  for (std::size_t i = 0; i + 2 < n; ++i)
    if (p[i] == ']' && p[i + 1] == ']' && p[i + 2] == '>')
      return true;
  return false;
}

// Reads at 64 bits and compares before the callers narrow the result. With a limit of 65535, the
// text "65536" throws here instead of being cast to 0.
unsigned long long ReadUnsigned(const XMLElement& element, unsigned long long limit) {
  const unsigned long long value = ReadAsciiDecimalNumeral64(Bytes(element.GetValue()));
  if (value > limit)
    throw NumeralTooLarge();
  return value;
}

AutoUString<UTF8> Text(const std::string& bytes) {
  return MakeUString(View(bytes));
}

}  // namespace

// ---------------------------------------------------------------------------------------

UStringRef<UTF8> XMLSaveBool(bool value) {
  return value ? U8("true") : U8("false");
}

// Since just the two false spellings are tested, an empty text, "FALSE" and " 0" all read as true.
bool XMLLoadBool(const UStringRef<UTF8>& text) {
  return !(text == U8("0") || text == U8("false"));
}

// ---------------------------------------------------------------------------------------
// Writing.

void XMLSave(XMLWriter& writer, bool value) {
  writer.WriteString(XMLSaveBool(value));
}

namespace {
// Repair comes first, so that the choice of form is made on the text that is really written. "a<b"
// becomes a CDATA section; "a<b]]>" and "ab" go through WriteString.
void SaveText(XMLWriter& writer, const UStringRef<UTF8>& given) {
  // Messages are read by programs that refuse ill-formed UTF-8; nothing stores them.
  AutoUString<UTF8> replaced;
  const bool wellFormed = IsWellFormedUTF8(given);
  if (!wellFormed)
    replaced = ReplaceIllFormedUTF8(given);
  // This may refer to the buffer of replaced, which is why that string is declared at function
  // scope and not inside the branch. Well-formed input is used in place.
  const UStringRef<UTF8> text = wellFormed ? given : replaced.Ref();
  if (HasMarkup(text) && !HoldsCDataEnd(text))
    writer.WriteCData(text);
  else
    writer.WriteString(text);
}
}  // namespace

void XMLSave(XMLWriter& writer, const CopiedUString<UTF8>& text) {
  SaveText(writer, text.Ref());
}
void XMLSave(XMLWriter& writer, const AutoUString<UTF8>& text) {
  SaveText(writer, text.Ref());
}
void XMLSave(XMLWriter& writer, const SharedUString<UTF8>& text) {
  SaveText(writer, text.Ref());
}

// The bytes are in the local 8-bit encoding and must become UTF-8 before SaveText, which judges
// and writes UTF-8.
void XMLSave(XMLWriter& writer, const std::string& text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const AutoUString<UTF8> utf8 =
      base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(p, p + text.size()));
  SaveText(writer, utf8.Ref());
}

// The path is held in a named local because SaveText works on a reference that must stay valid for
// the whole call.
void XMLSave(XMLWriter& writer, const FileLocation& location) {
  const CopiedUString<UTF8> path = location.PathRef();
  SaveText(writer, path.Ref());
}

void XMLSave(XMLWriter& writer, const FileName& name) {
  SaveText(writer, name.NameURef());
}

void XMLSave(XMLWriter& writer, const TimeObject& time) {
  writer.WriteString(View(TimeToText(time)));
}

// Uses a default TimeZone, not TimeZone::Local(), so the text does not vary with the machine's
// zone. InstantToXMLDateTime below does use the local one.
void XMLSave(XMLWriter& writer, const Instant& instant) {
  writer.WriteString(View(TimeToText(instant, TimeZone())));
}

void XMLSave(XMLWriter& writer, const TimeInterval& interval) {
  const AutoUString<UTF8> text = TimeIntervalToXMLDuration(interval);
  writer.WriteString(text.Ref());
}

void XMLSaveInteger(XMLWriter& writer, unsigned long long value) {
  writer.WriteString(View(MakeAsciiDecimalNumeral64(value, 1)));
}

void XMLSaveInteger(XMLWriter& writer, long long value) {
  writer.WriteString(View(MakeAsciiSignedDecimalNumeral64(value, 1)));
}

void XMLSave(XMLWriter& writer, unsigned short value) {
  // The cast picks the overload: an unsigned short converts equally well to unsigned long long and
  // long long, so the bare call would be ambiguous.
  XMLSaveInteger(writer, static_cast<unsigned long long>(value));
}
void XMLSave(XMLWriter& writer, unsigned value) {
  XMLSaveInteger(writer, static_cast<unsigned long long>(value));
}
void XMLSave(XMLWriter& writer, unsigned long long value) {
  XMLSaveInteger(writer, value);
}
void XMLSave(XMLWriter& writer, long long value) {
  XMLSaveInteger(writer, value);
}

// ---------------------------------------------------------------------------------------
// Reading.

void XMLLoad(const XMLElement& element, bool& value) {
  value = XMLLoadBool(element.GetValue());
}

void XMLLoad(const XMLElement& element, AutoUString<UTF8>& text) {
  text = MakeUString(element.GetValue());
}

void XMLLoad(const XMLElement& element, SharedUString<UTF8>& text) {
  text = SharedUString<UTF8>(element.GetValue());
}

namespace {
// The ASCII controls that XML text cannot hold; the writer sends each one as U+FFFD.
bool IsRefusedControl(uint8_t b) {
  return (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D) || b == 0x7F;
}
}  // namespace

void XMLLoad(const XMLElement& element, std::string& text) {
  // Local text must read the same once written. Ill-formed UTF-8, which the writer would
  // send as U+FFFD, is refused in every locale (a UTF-8 locale would otherwise copy it
  // unchecked). A control that XML cannot hold is taken as the writer sends it, U+FFFD, so
  // a locale without that character refuses it now rather than on the next reading.
  const UStringRef<UTF8> value = element.GetValue();
  // Checked before anything is replaced or converted, so a refusal leaves the target untouched.
  if (!IsWellFormedUTF8(value))
    throw InvalidTextEncoding();
  // Stays empty unless a control has to be replaced. When one does, at least one byte is appended
  // per input byte, so an empty string below reliably means "use the value as it is". For example
  // the three bytes 'a', 0x01, 'b' become the five bytes 'a', EF, BF, BD, 'b'.
  std::string carried;
  if (std::any_of(value.begin(), value.end(), IsRefusedControl))
    for (uint8_t b : value)
      carried += IsRefusedControl(b) ? std::string("\xEF\xBF\xBD") : std::string(1, char(b));
  const AutoUString<Local8Bit> local =
      base::UnixPlatform::ToLocal8Bit(carried.empty() ? value : View(carried));
  // The length is passed explicitly, so the copy does not depend on a terminating zero.
  text.assign(reinterpret_cast<const char*>(local.begin()), local.SizeInUnits());
}

void XMLLoad(const XMLElement& element, FileLocation& location) {
  location = FileLocation(element.GetValue());
}

void XMLLoad(const XMLElement& element, FileName& name) {
  name = FileName(element.GetValue());
}

void XMLLoad(const XMLElement& element, TimeObject& time) {
  time = TextToTime(element.GetValue());
}

void XMLLoad(const XMLElement& element, TimeInterval& interval) {
  interval = XMLDurationToTimeInterval(element.GetValue());
}

// The limit handed to ReadUnsigned is the largest value of the target type, which is what keeps
// the cast from losing bits.
void XMLLoad(const XMLElement& element, unsigned short& value) {
  value = static_cast<unsigned short>(ReadUnsigned(element, 65535));
}

void XMLLoad(const XMLElement& element, unsigned& value) {
  value = static_cast<unsigned>(ReadUnsigned(element, 4294967295ull));
}

// No limit is needed here: the target is as wide as the numeral reader's result.
void XMLLoad(const XMLElement& element, unsigned long long& value) {
  value = ReadAsciiDecimalNumeral64(Bytes(element.GetValue()));
}

void XMLLoad(const XMLElement& element, long long& value) {
  value = ReadAsciiSignedDecimalNumeral64(Bytes(element.GetValue()));
}

// ---------------------------------------------------------------------------------------
// Attributes.

void XMLSaveAttribute(XMLWriter& writer, const UStringRef<UTF8>& name, bool value) {
  writer.AddAttribute(name, XMLSaveBool(value));
}

void XMLSaveAttribute(XMLWriter& writer, const UStringRef<UTF8>& name,
                      const UStringRef<UTF8>& value) {
  writer.AddAttribute(name, value);
}

namespace {
// Returns null when the name is absent. Otherwise the pointer leads into the element's own
// attribute table and is good only while that entry exists, so callers copy from it at once.
const SharedUString<UTF8>* FindAttribute(const XMLElement& element, const UStringRef<UTF8>& name) {
  const auto found = element.Attributes().find(SharedUString<UTF8>(name));
  return found == element.Attributes().end() ? nullptr : &found->second;
}
}  // namespace

void XMLLoadAttribute(const XMLElement& element, const UStringRef<UTF8>& name, bool& value) {
  const SharedUString<UTF8>* found = FindAttribute(element, name);
  // The null test must come first, as it guards the dereference. Absent gives false, but an
  // attribute present with empty text gives true.
  value = found != nullptr && XMLLoadBool(found->Ref());
}

void XMLLoadAttribute(const XMLElement& element, const UStringRef<UTF8>& name,
                      CopiedUString<UTF8>& value) {
  const SharedUString<UTF8>* found = FindAttribute(element, name);
  if (found == nullptr)
    throw NoSuchAttribute();
  value = CopiedUString<UTF8>(found->Ref());
}

void XMLLoadAttribute(const XMLElement& element, const UStringRef<UTF8>& name,
                      AutoUString<UTF8>& value) {
  const SharedUString<UTF8>* found = FindAttribute(element, name);
  if (found == nullptr)
    throw NoSuchAttribute();
  value = MakeUString(found->Ref());
}

void XMLLoadAttribute(const XMLElement& element, const UStringRef<UTF8>& name,
                      SharedUString<UTF8>& value) {
  const SharedUString<UTF8>* found = FindAttribute(element, name);
  if (found == nullptr)
    throw NoSuchAttribute();
  // Assigns the stored string object itself, where the two overloads above build a new string from
  // its bytes.
  value = *found;
}

// ---------------------------------------------------------------------------------------
// Durations.

AutoUString<UTF8> TimeIntervalToXMLDuration(const TimeInterval& interval) {
  // The sign is split off first, then the magnitude in microseconds is divided by each unit from
  // the largest down, the remainder passing to the next. 93784500000 gives 1 day, 2 hours, 3
  // minutes, 4 seconds and 500000 microseconds: "P1DT2H3M4.500000S".
  int64_t v = interval.Microseconds();
  // Zero needs its own text, because the steps below would leave a bare "P", which the parser
  // refuses for having no component.
  if (v == 0)
    return MakeUString(U8("PT0S"));
  std::string out;
  uint64_t magnitude;
  if (v < 0) {
    out += '-';
    // Negating INT64_MIN would overflow, so INT64_MAX stands in for its magnitude; read back, the
    // text gives INT64_MIN + 1.
    magnitude = v == INT64_MIN ? static_cast<uint64_t>(INT64_MAX) : static_cast<uint64_t>(-v);
  } else {
    magnitude = static_cast<uint64_t>(v);
  }
  out += 'P';
  constexpr uint64_t kDay = 86400000000ull, kHour = 3600000000ull, kMinute = 60000000ull,
                     kSecond = 1000000ull;
  if (magnitude >= kDay) {
    out += std::to_string(magnitude / kDay);
    out += 'D';
    magnitude %= kDay;
  }
  // Whole days end here, before the 'T', since a 'T' with nothing after it does not read back.
  // 172800000000 gives "P2D".
  if (magnitude == 0)
    return Text(out);
  out += 'T';
  if (magnitude >= kHour) {
    out += std::to_string(magnitude / kHour);
    out += 'H';
    magnitude %= kHour;
  }
  if (magnitude >= kMinute) {
    out += std::to_string(magnitude / kMinute);
    out += 'M';
    magnitude %= kMinute;
  }
  if (magnitude != 0) {
    // Written even when it is 0, because the parser wants a digit before the point: 500000
    // microseconds give "PT0.500000S".
    out += std::to_string(magnitude / kSecond);
    if (magnitude % kSecond != 0) {
      // Room for the point, six digits and the terminating zero. The zero padding matters: 50000
      // microseconds must be ".050000".
      char fraction[8];
      std::snprintf(fraction, sizeof fraction, ".%06llu",
                    static_cast<unsigned long long>(magnitude % kSecond));
      out += fraction;
    }
    out += 'S';
  }
  return Text(out);
}

namespace {

// The duration reader, one byte at a time; see the header for the language.
class XMLDurationParser {
 public:
  // Takes the text's bytes in order. Digits build up in number_ until a designator letter claims
  // them; each designator is checked against expected_ and then sets what may follow.
  void Byte(uint8_t c);
  // To be called after the last byte; it rejects a text that stopped too early and adds up the
  // components.
  TimeInterval Finish();

 private:
  // One bit per designator, so that expected_ can hold a set of them. 'M' means minutes only: it
  // is not expected before 'T', so "P1M" fails.
  enum Expect : uint32_t {
    kMinus = 1,
    kP = 2,
    kD = 4,
    kT = 8,
    kH = 16,
    kM = 32,
    kPoint = 64,
    kS = 128,
  };
  [[noreturn]] static void Fail(const char* text) { throw XMLDurationError(text); }
  // Refuses a designator with no number before it, as in "PTH".
  void NeedDigits() {
    if (!pending_)
      Fail(kXMLDurationBadText);
  }
  // Run after each number is used, so that the next one starts from zero and its digits are
  // counted afresh.
  void Clear() {
    pending_ = false;
    number_ = 0;
    digits_ = 0;
  }

  uint32_t expected_ = kMinus | kP;
  // Digits have no bit in expected_; this flag alone says whether one may come next.
  bool digitsMayCome_ = false;
  // Tells a number of 0 from no number at all, which number_ by itself cannot.
  bool pending_ = false;
  uint32_t number_ = 0;
  // Counts leading zeros too, which the fraction needs: "05" and "5" have the same number_ but
  // different scales.
  uint32_t digits_ = 0;
  // Keeps the whole seconds while number_ is reused for the digits after the point.
  uint32_t integerSeconds_ = 0;
  bool inFraction_ = false;
  // Set by each finished component and cleared by 'T', so "P" and "P1DT" are both refused at the
  // end.
  bool componentDone_ = false;
  bool negative_ = false;
  uint64_t days_ = 0, hours_ = 0, minutes_ = 0, seconds_ = 0, micros_ = 0;
};

void XMLDurationParser::Byte(uint8_t c) {
  const bool digit = c >= '0' && c <= '9';
  // Stays 0 for an unknown byte, which then fails the mask test below whatever is expected.
  uint32_t flag = 0;
  switch (c) {
    case '-':
      flag = kMinus;
      break;
    case 'P':
      flag = kP;
      break;
    case 'D':
      flag = kD;
      break;
    case 'T':
      flag = kT;
      break;
    case 'H':
      flag = kH;
      break;
    case 'M':
      flag = kM;
      break;
    case '.':
      flag = kPoint;
      break;
    case 'S':
      flag = kS;
      break;
    default:
      break;
  }
  if (digit) {
    if (!digitsMayCome_)
      Fail(kXMLDurationBadText);
    // Computed in 64 bits so that the excess can be seen before narrowing: 429496729 followed by
    // '6' makes 4294967296 and throws.
    const uint64_t next = uint64_t{number_} * 10 + (c - '0');
    if (next > 4294967295ull)
      Fail(kXMLDurationOverflow);
    number_ = static_cast<uint32_t>(next);
    pending_ = true;
    ++digits_;
    return;
  }
  if ((expected_ & flag) == 0)
    Fail(kXMLDurationBadText);
  switch (c) {
    case '-':
      negative_ = true;
      expected_ &= ~uint32_t{kMinus};
      break;
    case 'P':
      digitsMayCome_ = true;
      Clear();
      // Replaces the whole set, so a second 'P' or a minus after it is refused.
      expected_ = kD | kT;
      break;
    case 'D':
      NeedDigits();
      days_ = number_;
      componentDone_ = true;
      digitsMayCome_ = false;
      Clear();
      expected_ = kT;
      break;
    case 'T':
      // Digits waiting here have no unit, as in "P5T".
      if (pending_)
        Fail(kXMLDurationBadText);
      componentDone_ = false;
      digitsMayCome_ = true;
      Clear();
      expected_ = kH | kM | kPoint | kS;
      break;
    case 'H':
      NeedDigits();
      hours_ = number_;
      componentDone_ = true;
      digitsMayCome_ = true;
      Clear();
      // Dropping bits enforces the order of units: hours cannot repeat, and after minutes they
      // cannot come at all, so "PT3M2H" fails.
      expected_ &= ~uint32_t{kH};
      break;
    case 'M':
      NeedDigits();
      minutes_ = number_;
      componentDone_ = true;
      digitsMayCome_ = true;
      Clear();
      expected_ &= ~uint32_t{kH | kM};
      break;
    case '.':
      NeedDigits();
      integerSeconds_ = number_;
      inFraction_ = true;
      digitsMayCome_ = true;
      Clear();
      // Leaves only 'S', as the point splits seconds and no other unit.
      expected_ &= ~uint32_t{kH | kM | kPoint};
      break;
    case 'S':
      NeedDigits();
      if (!inFraction_) {
        seconds_ = number_;
      } else {
        seconds_ = integerSeconds_;
        // Extra digits are refused, not rounded, even when they are zeros: "PT0.1000000S" throws.
        if (digits_ > 6)
          Fail(kXMLDurationPrecision);
        // Scales the fraction to microseconds by the digits it lacks. "4.5" has one digit, so 5 is
        // multiplied by 100000; "4.05" has two, so 5 is multiplied by 10000.
        uint64_t scale = 1;
        for (uint32_t i = digits_; i < 6; ++i)
          scale *= 10;
        micros_ = uint64_t{number_} * scale;
      }
      componentDone_ = true;
      inFraction_ = false;
      digitsMayCome_ = false;
      Clear();
      expected_ = 0;
      break;
    default:
      break;
  }
}

TimeInterval XMLDurationParser::Finish() {
  // Each test catches a different early stop: "PT1H5" leaves digits pending, "PT1H2." is still in
  // a fraction, and an empty text has no component.
  if (pending_ || inFraction_ || !componentDone_)
    Fail(kXMLDurationBadText);
  // Unsigned arithmetic wraps instead of overflowing; counts fit 32 bits each.
  const uint64_t total = days_ * 86400000000ull + hours_ * 3600000000ull + minutes_ * 60000000ull +
                         seconds_ * 1000000ull + micros_;
  const int64_t signedTotal = static_cast<int64_t>(total);
  // The sign is applied by unsigned subtraction, which is defined for every total: 1000000 becomes
  // the bit pattern of -1000000.
  return TimeInterval(negative_ ? static_cast<int64_t>(0ull - total) : signedTotal);
}

}  // namespace

TimeInterval XMLDurationToTimeInterval(const UStringRef<UTF8>& text) {
  XMLDurationParser parser;
  for (uint8_t c : text)
    parser.Byte(c);
  return parser.Finish();
}

// ---------------------------------------------------------------------------------------
// Dates and times.

namespace {

// The remainder keeps the output to two digits, so it fits the buffer with its terminating zero.
std::string TwoDigits(unsigned value) {
  char out[4];
  std::snprintf(out, sizeof out, "%02u", value % 100);
  return out;
}

std::string XMLDate(const DateRecord& date) {
  char year[16];
  std::snprintf(year, sizeof year, "%04u", date.year);
  return std::string(year) + "-" + TwoDigits(static_cast<unsigned>(date.month)) + "-" +
         TwoDigits(date.day);
}

std::string XMLTime(const TimeOfDay& time) {
  return TwoDigits(time.hour) + ":" + TwoDigits(time.minute) + ":" + TwoDigits(time.second);
}

// Bytes [from, to) of the text (positions from 0) as a decimal numeral; NotANumeral when
// the text is too short.
unsigned ReadField(const UStringRef<UTF8>& text, std::size_t from, std::size_t to) {
  if (text.SizeInUnits() < to)
    throw NotANumeral();
  return ReadAsciiDecimalNumeral(ConstData(text.begin() + from, text.begin() + to));
}

}  // namespace

AutoUString<UTF8> DateRecordToXMLDate(const DateRecord& date) {
  return Text(XMLDate(date));
}

// Bytes after the tenth are not looked at, so the date part of a longer date-time text reads as
// well.
DateRecord XMLDateToDateRecord(const UStringRef<UTF8>& text) {
  const unsigned year = ReadField(text, 0, 4);
  const unsigned month = ReadField(text, 5, 7);
  const unsigned day = ReadField(text, 8, 10);
  DateRecord date;
  date.year = year;
  date.month = Month(month);
  date.day = static_cast<uint8_t>(day);
  return date;
}

AutoUString<UTF8> TimeOfDayToXMLTime(const TimeOfDay& time) {
  return Text(XMLTime(time));
}

AutoUString<UTF8> InstantToXMLDateTime(const Instant& instant) {
  const TimeObject local(instant, TimeZone::Local());
  const int32_t offset = local.zone.offsetSeconds;
  // The magnitude is taken first, since dividing a negative offset would put minus signs into the
  // digits. Widening to 64 bits lets even the lowest 32-bit value be negated.
  const unsigned magnitude = static_cast<unsigned>(offset < 0 ? -int64_t{offset} : offset);
  std::string out = XMLDate(local.date) + "T" + XMLTime(local.time);
  out += offset < 0 ? '-' : '+';
  // For an offset of -12600 seconds the magnitude gives 3 hours and 210 % 60 = 30 minutes, so the
  // text ends in "-03:30".
  out += TwoDigits(magnitude / 3600) + ":" + TwoDigits(magnitude / 60 % 60);
  return Text(out);
}

Instant XMLDateTimeToInstant(const UStringRef<UTF8>& text) {
  // Comes before the length test, so that a short text with a leading minus still gets the more
  // specific error.
  if (text.SizeInUnits() > 0 && text.begin()[0] == '-')
    throw InvalidDateTimeNegativeYear();
  // Nineteen bytes cover "2024-03-05T07:05:09". After this test the fields below cannot fail for
  // length, and the pointer to the rest stays within the text.
  if (text.SizeInUnits() < 19)
    throw InvalidDateTimeString();
  const unsigned day = ReadField(text, 8, 10);
  const unsigned month = ReadField(text, 5, 7);
  const unsigned year = ReadField(text, 0, 4);
  const unsigned hour = ReadField(text, 11, 13);
  const unsigned minute = ReadField(text, 14, 16);
  const unsigned second = ReadField(text, 17, 19);
  if (month < 1 || month > 12)
    throw InvalidDateTimeString();
  DateRecord date;
  date.year = year;
  date.month = Month(month);
  date.day = static_cast<uint8_t>(day);
  DateRecord epoch{1, January, 1970};
  // Day numbers are unsigned; the difference is taken in signed 64 bits.
  const int64_t days = int64_t{date.AbsoluteDay()} - int64_t{epoch.AbsoluteDay()};
  // Days before 1970 are negative while the time of day still counts forward: 1969-12-31T23:59:59
  // is -86400000000 + 86399000000 = -1000000.
  int64_t micros = days * 86400000000ll + int64_t{hour} * 3600000000ll +
                   int64_t{minute} * 60000000ll + int64_t{second} * 1000000ll;
  const uint8_t* rest = text.begin() + 19;
  const uint8_t* end = text.begin() + text.SizeInUnits();
  if (rest != end && *rest == '.') {
    ++rest;
    const uint8_t* fractionEnd = rest;
    while (fractionEnd != end && *fractionEnd != '-' && *fractionEnd != '+' && *fractionEnd != 'Z')
      ++fractionEnd;
    // A point with no digits after it adds nothing and is not an error.
    if (fractionEnd != rest) {
      const std::size_t used = std::min<std::size_t>(7, fractionEnd - rest);
      const unsigned long long digits = ReadAsciiDecimalNumeral64(ConstData(rest, rest + used));
      unsigned long long scale = 1;
      for (std::size_t i = 0; i < used; ++i)
        scale *= 10;
      // Multiplying before dividing keeps the precision, and the division truncates: ".5" gives
      // 500000, ".1234567" gives 123456. Seven digits times a million is far below the 64-bit
      // limit.
      micros += static_cast<int64_t>(digits * 1000000ull / scale);
    }
    // Moves past the whole fraction, including digits beyond the seventh, so that the zone test
    // starts at the zone mark.
    rest = fractionEnd;
  }
  const UStringRef<UTF8> zone(rest, end);
  if (zone.Contains(U8("Z")) || zone.Contains(U8("+00:00")) || zone.Contains(U8("-00:00")))
    return Instant(micros);
  // The length of exactly six keeps the reads at rest + 1 to rest + 6 inside the text.
  if ((zone.Contains(U8("+")) || zone.Contains(U8("-"))) && zone.SizeInUnits() == 6) {
    const unsigned zoneHours = ReadAsciiDecimalNumeral(ConstData(rest + 1, rest + 3));
    const unsigned zoneMinutes = ReadAsciiDecimalNumeral(ConstData(rest + 4, rest + 6));
    int64_t offset = (int64_t{zoneHours} * 3600 + int64_t{zoneMinutes} * 60) * 1000000;
    if (*rest == '-')
      offset = -offset;
    // The offset is how far the written clock is ahead of UTC, so it is subtracted: 07:05:09+01:00
    // is 06:05:09 UTC.
    return Instant(micros - offset);
  }
  // Reached when no zone follows or its form is not one handled above; the fields are then taken
  // as local clock time.
  return Instant(micros - TimeZone::Local().offset.Microseconds());
}

}  // namespace orv::messages
