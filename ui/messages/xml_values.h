#pragma once

// The value encodings of the UI messages: how one value becomes the text of an XML element
// (or attribute) and back, and the generic member serialiser that every record's field list
// (ui/messages/ui_messages.h) is written with.
//
// A record kind has exactly one field list, a function template over the archive:
//
//   template <class Archive, UIRecordOf<ProgressID> Self>
//   void XMLSerialize(Archive& archive, Self& id) {
//     XMLSerialize(archive, "ID", id.id);
//     XMLSerialize(archive, "TryCount", id.tryCount);
//   }
//
// With an XMLWriter as archive (and a const record) it writes one child element per member,
// in list order; with a const XMLElement as archive it reads the members back from that
// element's children. So the writer and the reader of a kind always visit the same names.
//
// Text forms (writing / reading):
//   bool                 "true" or "false" / false only for exactly "0" or "false"
//   unsigned short, unsigned, unsigned long long
//                        decimal digits, no sign, no leading zeros, "0" for zero /
//                        digits only (NotANumeral for an empty text, a sign, a blank;
//                        NumeralTooLarge above the kind's limit)
//   long long            "-" before a negative value / an optional "-" or "+", then digits
//   UTF-8 text           one CDATA section when the text holds "<", "&" or ">" and no "]]>",
//                        else escaped character data; a byte that begins no well-formed
//                        UTF-8 character is written as U+FFFD / the element's text as parsed
//   std::string          local 8-bit text, converted to UTF-8 and written as UTF-8 text /
//                        the text converted to local 8-bit bytes (a UTF-8 locale copies
//                        them), as written: InvalidTextEncoding for ill-formed UTF-8 in
//                        every locale, a control XML cannot hold taken as U+FFFD
//   TimeObject           TimeToText ("Sun, 01 Jan 2012 00:00:00 +0000") / TextToTime
//   Instant              TimeToText of the moment at offset 0 / no reader
//   TimeInterval         xs:duration ("PT0S", "P1DT2H3M4.500000S") / the duration reader
//   FileName, FileLocation
//                        their UTF-8 text / a name or location made from the text
//   compound             an element whose children are the kind's field list
//   NullOr<T>            nothing when absent / present when at least one child of the name
//                        exists (the last one gives the value), absent otherwise
//   std::vector<T>       one element per item under the member's name / one new item per
//                        child of the name, appended after the items already held
// A plain member is read from every child of its name, in document order, so for a leaf
// the last one wins and for a compound each later child overwrites what it carries; with
// none the member keeps its value. Other children are ignored; names compare byte for byte.
//
// Failures: writing raises nothing of its own (the receiver's errors pass through). A
// reader raises the decoding error of the text (NotANumeral, NumeralTooLarge, the errors of
// TextToTime, XMLDurationError, FileTransfer's file errors; for local 8-bit text
// InvalidTextEncoding and UnixPlatform::WideToMultiByteConvertError) wrapped in nothing:
// members read before keep their new values, members after are not read, and the failing
// member keeps its old value. The caller decides what the incomplete record is worth.
//
// Threads: nothing here holds state; it runs on the thread that owns the writer or tree.
//
// Example:
//   XMLWriter writer(out, XMLWriter::TabIndented);
//   writer.BeginElement("Message");
//   XMLSerialize(writer, "ID", 7ull);                  // <ID>7</ID>
//   XMLSerialize(writer, "Title", CopiedUString<UTF8>(U8("a<b")));  // <Title><![CDATA[a<b]]>
//   writer.EndElement();
//   unsigned long long id = 0;
//   XMLSerialize(*tree, "ID", id);                     // 7

#include <concepts>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/numbers/null_or.h"
#include "foundation/base/text/shared_ustring.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/xml/xml_element.h"
#include "foundation/xml/xml_writer.h"

namespace orv::messages {

// The type of a field list's object: the record itself when reading, const when writing.
template <class Self, class Record>
concept UIRecordOf = std::same_as<std::remove_const_t<Self>, Record>;

// ---------------------------------------------------------------------------------------
// Booleans.

// "true" or "false".
base::UStringRef<base::UTF8> XMLSaveBool(bool value);
// False only for exactly "0" or "false", byte for byte.
bool XMLLoadBool(const base::UStringRef<base::UTF8>& text);

// ---------------------------------------------------------------------------------------
// Durations, dates and times in the xs: forms.

// A duration text that does not read; what() is one of the three fixed texts below.
class XMLDurationError : public base::ExceptionPL {
 public:
  using base::ExceptionPL::ExceptionPL;
};
inline constexpr char kXMLDurationBadText[] = "Could not convert XMLDuration to TimeInterval";
inline constexpr char kXMLDurationOverflow[] =
    "Could not convert XMLDuration to TimeInterval due to integer overflow.";
inline constexpr char kXMLDurationPrecision[] =
    "Could not convert XMLDuration to TimeInterval: cannot handle more than microsecond "
    "precision.";

class InvalidDateTimeString : public base::DebuggableException {};
class InvalidDateTimeNegativeYear : public base::DebuggableException {};

// "PT0S" for zero; "-" for a negative interval; days "D", then "T" and hours "H", minutes
// "M", seconds with a six-digit fraction when microseconds remain "S". The most negative
// interval has no magnitude; it is written as the greatest one with "-".
base::AutoUString<base::UTF8> TimeIntervalToXMLDuration(const base::TimeInterval& interval);
// [-]P[nD][T[nH][nM][n[.f]S]] with at least one component, counts up to 4294967295 and at
// most six fraction digits; anything else raises XMLDurationError at the first offending
// byte (or after the last one when the text stops too early).
base::TimeInterval XMLDurationToTimeInterval(const base::UStringRef<base::UTF8>& text);
// "2024-03-05"; years below 1000 zero-padded to four digits.
base::AutoUString<base::UTF8> DateRecordToXMLDate(const base::DateRecord& date);
// Year from bytes 1-4, month 6-7, day 9-10 (separators unchecked, no range check);
// NotANumeral for a non-digit there or a text shorter than ten bytes.
base::DateRecord XMLDateToDateRecord(const base::UStringRef<base::UTF8>& text);
// "07:05:09".
base::AutoUString<base::UTF8> TimeOfDayToXMLTime(const base::TimeOfDay& time);
// "2024-03-05T07:05:09+01:00" in the local zone now in effect.
base::AutoUString<base::UTF8> InstantToXMLDateTime(const base::Instant& instant);
// The date-time reader: fixed positions, an optional fraction (up to seven digits read,
// truncated to microseconds), then "Z", "+hh:mm", "-hh:mm" or local time.
base::Instant XMLDateTimeToInstant(const base::UStringRef<base::UTF8>& text);

// ---------------------------------------------------------------------------------------
// Writing the content of one value (the caller has begun and will end its element).

void XMLSave(xml::XMLWriter& writer, bool value);
// The UTF-8 text rule: plain or escaped through WriteString, or one CDATA section.
// (XMLSave(XMLWriter&, const UStringRef<UTF8>&) is declared in foundation/xml/xml_writer.h.)
void XMLSave(xml::XMLWriter& writer, const base::CopiedUString<base::UTF8>& text);
void XMLSave(xml::XMLWriter& writer, const base::AutoUString<base::UTF8>& text);
void XMLSave(xml::XMLWriter& writer, const base::SharedUString<base::UTF8>& text);
// Local 8-bit bytes.
void XMLSave(xml::XMLWriter& writer, const std::string& text);
void XMLSave(xml::XMLWriter& writer, const files::FileLocation& location);
void XMLSave(xml::XMLWriter& writer, const files::FileName& name);
void XMLSave(xml::XMLWriter& writer, const base::TimeObject& time);
void XMLSave(xml::XMLWriter& writer, const base::Instant& instant);
void XMLSave(xml::XMLWriter& writer, const base::TimeInterval& interval);
void XMLSave(xml::XMLWriter& writer, unsigned short value);
void XMLSave(xml::XMLWriter& writer, unsigned value);
void XMLSave(xml::XMLWriter& writer, unsigned long long value);
void XMLSave(xml::XMLWriter& writer, long long value);
void XMLSaveInteger(xml::XMLWriter& writer, unsigned long long value);
void XMLSaveInteger(xml::XMLWriter& writer, long long value);

// Reading one value from one element's text.
void XMLLoad(const xml::XMLElement& element, bool& value);
// (XMLLoad of a CopiedUString<UTF8> is declared in foundation/xml/xml_element.h.)
void XMLLoad(const xml::XMLElement& element, base::AutoUString<base::UTF8>& text);
void XMLLoad(const xml::XMLElement& element, base::SharedUString<base::UTF8>& text);
void XMLLoad(const xml::XMLElement& element, std::string& text);
void XMLLoad(const xml::XMLElement& element, files::FileLocation& location);
void XMLLoad(const xml::XMLElement& element, files::FileName& name);
void XMLLoad(const xml::XMLElement& element, base::TimeObject& time);
void XMLLoad(const xml::XMLElement& element, base::TimeInterval& interval);
void XMLLoad(const xml::XMLElement& element, unsigned short& value);
void XMLLoad(const xml::XMLElement& element, unsigned& value);
void XMLLoad(const xml::XMLElement& element, unsigned long long& value);
void XMLLoad(const xml::XMLElement& element, long long& value);

// ---------------------------------------------------------------------------------------
// Attributes (the writer's start tag must still be open).

void XMLSaveAttribute(xml::XMLWriter& writer, const base::UStringRef<base::UTF8>& name, bool value);
void XMLSaveAttribute(xml::XMLWriter& writer, const base::UStringRef<base::UTF8>& name,
                      const base::UStringRef<base::UTF8>& value);
// False when the attribute is absent.
void XMLLoadAttribute(const xml::XMLElement& element, const base::UStringRef<base::UTF8>& name,
                      bool& value);
// NoSuchAttribute when absent; the target is then unchanged.
void XMLLoadAttribute(const xml::XMLElement& element, const base::UStringRef<base::UTF8>& name,
                      base::CopiedUString<base::UTF8>& value);
void XMLLoadAttribute(const xml::XMLElement& element, const base::UStringRef<base::UTF8>& name,
                      base::AutoUString<base::UTF8>& value);
void XMLLoadAttribute(const xml::XMLElement& element, const base::UStringRef<base::UTF8>& name,
                      base::SharedUString<base::UTF8>& value);

class NoSuchAttribute : public base::DebuggableException {};

// ---------------------------------------------------------------------------------------
// Compound values: the content is the kind's field list.

template <class T>
requires requires(xml::XMLWriter& w, const T& v) {
  XMLSerialize(w, v);
}
void XMLSave(xml::XMLWriter& writer, const T& compound) {
  XMLSerialize(writer, compound);
}

template <class T>
requires requires(const xml::XMLElement& e, T& v) {
  XMLSerialize(e, v);
}
void XMLLoad(const xml::XMLElement& element, T& compound) {
  XMLSerialize(element, compound);
}

namespace xml_values_internal {
inline base::UStringRef<base::UTF8> Name(const char* name) {
  const auto* p = reinterpret_cast<const uint8_t*>(name);
  return base::UStringRef<base::UTF8>(p, p + std::char_traits<char>::length(name));
}
inline const base::UStringRef<base::UTF8>& Name(const base::UStringRef<base::UTF8>& name) {
  return name;
}
}  // namespace xml_values_internal

// ---------------------------------------------------------------------------------------
// Named members, writing.

template <class N, class T>
void XMLSave(xml::XMLWriter& writer, const N& name, const T& value) {
  writer.BeginElement(xml_values_internal::Name(name));
  XMLSave(writer, value);
  writer.EndElement();
}

template <class N, class T>
void XMLSaveContainer(xml::XMLWriter& writer, const N& name, const std::vector<T>& items) {
  for (const T& item : items)
    XMLSave(writer, name, item);
}

template <class N, class T>
void XMLSerialize(xml::XMLWriter& writer, const N& name, const T& value) {
  XMLSave(writer, name, value);
}

template <class N, class T>
void XMLSerialize(xml::XMLWriter& writer, const N& name, const base::NullOr<T>& value) {
  if (!value.IsNull())
    XMLSave(writer, name, *value);
}

template <class N, class T>
void XMLSerialize(xml::XMLWriter& writer, const N& name, const std::vector<T>& items) {
  XMLSaveContainer(writer, name, items);
}

// ---------------------------------------------------------------------------------------
// Named members, reading.

template <class N, class T>
void XMLLoad(const xml::XMLElement& owner, const N& name, T& value) {
  const base::UStringRef<base::UTF8> wanted = xml_values_internal::Name(name);
  for (const xml::XMLElement& child : owner.Children())
    if (child.Name() == wanted)
      XMLLoad(child, value);
}

template <class N, class T>
void XMLSerialize(const xml::XMLElement& owner, const N& name, T& value) {
  XMLLoad(owner, name, value);
}

template <class N, class T>
void XMLSerialize(const xml::XMLElement& owner, const N& name, base::NullOr<T>& value) {
  const base::UStringRef<base::UTF8> wanted = xml_values_internal::Name(name);
  bool found = false;
  for (const xml::XMLElement& child : owner.Children())
    if (child.Name() == wanted) {
      found = true;
      break;
    }
  if (!found) {
    value.Reset();
    return;
  }
  T loaded{};
  XMLLoad(owner, wanted, loaded);
  value = base::NullOr<T>(std::move(loaded));
}

template <class N, class T>
void XMLSerialize(const xml::XMLElement& owner, const N& name, std::vector<T>& items) {
  const base::UStringRef<base::UTF8> wanted = xml_values_internal::Name(name);
  std::size_t count = 0;
  for (const xml::XMLElement& child : owner.Children())
    if (child.Name() == wanted)
      ++count;
  items.reserve(items.size() + count);
  for (const xml::XMLElement& child : owner.Children())
    if (child.Name() == wanted) {
      T item{};
      XMLLoad(child, item);
      items.push_back(std::move(item));
    }
}

}  // namespace orv::messages
