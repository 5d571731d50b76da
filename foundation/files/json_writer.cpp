/*
 * Turns begin and end calls, keys and scalar values into compact JSON sent to a borrowed receiver.
 * Commas hang on one flag, separator_, shared by the block, key and value calls, so those must
 * come in document order. Keys, whole strings and numbers are checked before their comma is
 * written, so a refusal leaves output and flag as they were. A streamed string is checked piece by
 * piece, after its opening quote has gone out.
 */
#include "foundation/files/json_writer.h"

#include <cmath>

#include "foundation/base/numbers/ascii.h"
#include "foundation/base/numbers/floating_text.h"
#include "foundation/base/numbers/numeral.h"

namespace orv::files {

using namespace orv::base;

namespace {

// Bit b of word b / 32: 0x00-0x1F, 0x22, 0x27, 0x2F, 0x5C, 0x7F (37 bytes).
constexpr uint32_t kUnsafe[8] = {
    0xFFFFFFFFu,
    (1u << (0x22 - 32)) | (1u << (0x27 - 32)) | (1u << (0x2F - 32)),
    1u << (0x5C - 64),
    1u << (0x7F - 96),
    0,
    0,
    0,
    0,
};

void Send(UTextReceiver<UTF8>& out, ConstData bytes) {
  out.Receive(ConstArrayOf<uint8_t>(bytes.Start(), bytes.Start() + bytes.Length()));
}

bool IsDigit(uint8_t b) {
  return b >= '0' && b <= '9';
}

// The grammar of RFC 8259 numbers: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJSONNumber(ConstData text) {
  const uint8_t* p = text.begin();
  const uint8_t* e = text.end();
  auto digits = [&] {
    const uint8_t* start = p;
    while (p != e && IsDigit(*p))
      ++p;
    return p != start;
  };
  if (p != e && *p == '-')
    ++p;
  if (p == e)
    return false;
  // A leading zero ends the integer part: in "01" p stays on the 1, which is neither a point nor
  // an exponent, and the last test fails.
  if (*p == '0')
    ++p;
  else if (!digits())
    return false;
  if (p != e && *p == '.') {
    ++p;
    if (!digits())
      return false;
  }
  if (p != e && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != e && (*p == '+' || *p == '-'))
      ++p;
    if (!digits())
      return false;
  }
  return p == e;
}

}  // namespace

bool UnsafeJSONCharacter(uint8_t b) {
  // The upper three bits pick the word and the lower five the bit: 0x2F gives word 1, bit 15. A
  // byte shifted right by 5 is at most 7, so the index stays inside the table.
  return (kUnsafe[b >> 5] >> (b & 31)) & 1u;
}

namespace {

// Escapes [p, end), writing runs of safe bytes in one piece each.
void Escape(const uint8_t* p, const uint8_t* end, UTextReceiver<UTF8>& out) {
  const uint8_t* run = p;
  for (; p != end; ++p) {
    uint8_t b = *p;
    if (!UnsafeJSONCharacter(b))
      continue;
    if (run != p)
      out.Receive(ConstArrayOf<uint8_t>(run, p));
    uint8_t escape[6] = {'\\', 0, 0, 0, 0, 0};
    uint8_t length = 2;
    switch (b) {
      case 0x08:
        escape[1] = 'b';
        break;
      case 0x09:
        escape[1] = 't';
        break;
      case 0x0A:
        escape[1] = 'n';
        break;
      case 0x0C:
        escape[1] = 'f';
        break;
      case 0x0D:
        escape[1] = 'r';
        break;
      case '"':
      case '\\':
        escape[1] = b;
        break;
      default:
        escape[1] = 'u';
        escape[2] = '0';
        escape[3] = '0';
        escape[4] = uint8_t(Ascii::HexDigit(b >> 4));
        escape[5] = uint8_t(Ascii::HexDigit(b & 15));
        length = 6;
        break;
    }
    out.Receive(ConstArrayOf<uint8_t>(escape, escape + length));
    run = p + 1;
  }
  if (run != end)
    out.Receive(ConstArrayOf<uint8_t>(run, end));
}

}  // namespace

// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing
// above U+10FFFF. After a lead byte, `lo_` and `hi_` bound the next byte.
bool UTF8Check::Feed(const uint8_t* p, const uint8_t* end) {
  for (; p != end; ++p) {
    uint8_t b = *p;
    // The state lives in the object, so a character may be cut between calls: E2 82 leaves need_
    // at 1, and AC at the start of the next piece completes it.
    if (need_ == 0) {
      if (b < 0x80)
        continue;
      lo_ = 0x80;
      hi_ = 0xBF;
      if (b >= 0xC2 && b <= 0xDF) {
        need_ = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        need_ = 2;
        // After E0, a byte below A0 would make an overlong form; after ED, one above 9F would make
        // a surrogate (ED A0 80 is U+D800).
        if (b == 0xE0)
          lo_ = 0xA0;
        else if (b == 0xED)
          hi_ = 0x9F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        need_ = 3;
        if (b == 0xF0)
          lo_ = 0x90;
        else if (b == 0xF4)
          hi_ = 0x8F;
      } else {
        return false;
      }
      continue;
    }
    if (b < lo_ || b > hi_)
      return false;
    // Only the byte right after the lead has a narrowed range; later ones take the full 80 to BF.
    --need_;
    lo_ = 0x80;
    hi_ = 0xBF;
  }
  return true;
}

namespace {
void RequireUTF8(const UStringRef<UTF8>& text) {
  UTF8Check check;
  if (!check.Feed(text.begin(), text.begin() + text.SizeInUnits()) || !check.Complete())
    throw JSONTextNotUTF8();
}
}  // namespace

void WriteJSONString(const UStringRef<UTF8>& text, UTextReceiver<UTF8>& out) {
  RequireUTF8(text);
  Escape(text.begin(), text.begin() + text.SizeInUnits(), out);
}

void JSONEscaper::Start(const UTF8& encoding) {
  check_ = UTF8Check();
  target_->Start(encoding);
}

void JSONEscaper::Receive(ConstArrayOf<uint8_t> units) {
  const uint8_t* p = units.begin();
  const uint8_t* end = p + units.Length();
  // A piece may end inside a character, because bytes from 0x80 up are sent unchanged and need no
  // joining. Pieces before a refused one have already reached the target.
  if (!check_.Feed(p, end))
    throw JSONTextNotUTF8();
  Escape(p, end, *target_);
}

void JSONEscaper::ReceiveEnd() {
  if (!check_.Complete())
    throw JSONTextNotUTF8();
  target_->ReceiveEnd();
}

namespace {
// Collects the escaped text of EscapeJSON.
AutoUString<UTF8> Escaped(const UStringRef<UTF8>& text) {
  AutoUString<UTF8> result;
  UStringReceiver<AutoUString<UTF8>> collect(result, text.SizeInUnits() + 16);
  JSONEscaper escaper;
  StartReceiveAndEnd<UTF8>(escaper(collect), text);
  return result;
}
}  // namespace

JSONEncodedString EscapeJSON(const UStringRef<UTF8>& text) {
  return JSONEncodedString(Escaped(text));
}

AutoUString<UTF8> EscapeJavascriptString(const UStringRef<UTF8>& text) {
  return Escaped(text);
}

JSONWriter::JSONWriter(UTextReceiver<UTF8>& out) : out_(out) {
  // Streamed strings go from escaper_ through appender_ to out_. The appender drops Start and
  // ReceiveEnd, so the end of one string does not end the document's stream.
  appender_(out_);
  escaper_(appender_);
}

JSONWriter::~JSONWriter() = default;

void JSONWriter::Write(ConstData bytes) {
  Send(out_, bytes);
}

// The text was checked by the caller, before anything was written.
void JSONWriter::WriteStringLiteral(const UStringRef<UTF8>& text) {
  Write(ConstData("\""));
  Escape(text.begin(), text.begin() + text.SizeInUnits(), out_);
  Write(ConstData("\""));
}

JSONWriter& JSONWriter::BeginDocument() {
  out_.Start(UTF8());
  return *this;
}

JSONWriter& JSONWriter::EndDocument() {
  out_.ReceiveEnd();
  return *this;
}

void JSONWriter::StartElement() {
  // In [1,2] the opening bracket cleared the flag, so 1 gets no comma and sets it, and 2 gets one.
  if (separator_)
    Write(ConstData(","));
  separator_ = true;
}

void JSONWriter::StartBlock(const UStringRef<UTF8>& opening) {
  if (separator_)
    Write(ConstData(","));
  Write(ConstData(opening.begin(), opening.SizeInUnits()));
  separator_ = false;
}

void JSONWriter::EndBlock(const UStringRef<UTF8>& closing) {
  // The closed block is itself an element of the level around it, so what follows needs a comma,
  // even after an empty block. That is why one flag serves nested blocks without a stack.
  separator_ = true;
  Write(ConstData(closing.begin(), closing.SizeInUnits()));
}

JSONWriter& JSONWriter::BeginObject() {
  StartBlock(U8("{"));
  return *this;
}

JSONWriter& JSONWriter::EndObject() {
  EndBlock(U8("}"));
  return *this;
}

JSONWriter& JSONWriter::BeginArray() {
  StartBlock(U8("["));
  return *this;
}

JSONWriter& JSONWriter::EndArray() {
  EndBlock(U8("]"));
  return *this;
}

JSONWriter& JSONWriter::AddKey(const UStringRef<UTF8>& key) {
  // Checked before StartElement, which would otherwise already have sent a comma and changed the
  // flag.
  RequireUTF8(key);
  StartElement();
  WriteStringLiteral(key);
  Write(ConstData(":"));
  separator_ = false;
  return *this;
}

JSONWriter& JSONWriter::WriteString(const UStringRef<UTF8>& text) {
  RequireUTF8(text);
  StartElement();
  WriteStringLiteral(text);
  return *this;
}

JSONWriter& JSONWriter::WriteRawString(const UStringRef<UTF8>& text) {
  StartElement();
  Write(ConstData(text.begin(), text.SizeInUnits()));
  return *this;
}

JSONWriter& JSONWriter::WriteInteger(int64_t value) {
  StartElement();
  Write(MakeAsciiSignedDecimalNumeral64(value, 1));
  return *this;
}

JSONWriter& JSONWriter::WriteUnsignedInteger(uint64_t value) {
  StartElement();
  Write(MakeAsciiDecimalNumeral64(value, 1));
  return *this;
}

JSONWriter& JSONWriter::WriteIntegerOrNull(const NullOr<unsigned>& value) {
  if (value.IsNull())
    return WriteNull();
  return WriteInteger(*value);
}

JSONWriter& JSONWriter::WriteFloatingPoint(long double value) {
  double narrowed = static_cast<double>(value);
  // Tested after narrowing: a long double may be finite yet beyond the double range.
  if (!std::isfinite(narrowed))
    throw InvalidJSONNumber();
  return WriteFloatingPoint(ConstData(PrintableFloatingPoint(narrowed)));
}

JSONWriter& JSONWriter::WriteFloatingPoint(long double value, long double resolution) {
  double narrowed = static_cast<double>(value);
  if (!std::isfinite(narrowed))
    throw InvalidJSONNumber();
  return WriteFloatingPoint(
      ConstData(PrintableFloatingPoint(narrowed, static_cast<double>(resolution))));
}

JSONWriter& JSONWriter::WriteFloatingPoint(ConstData text) {
  uint8_t fixed[64];
  // One byte of the buffer is kept for the 0 that may be inserted below, so at most 63 bytes are
  // accepted.
  if (text.Length() > sizeof fixed - 1)
    throw InvalidJSONNumber();
  uint64_t point = text.PositionOf(uint8_t('.'));
  uint64_t n = 0;
  if (point == ConstData::notFound) {
    for (uint8_t b : text)
      fixed[n++] = b;
  } else {
    for (uint64_t i = 0; i < point; ++i)
      fixed[n++] = text[i];
    // The test for point == 0 comes first, since ".5" has no byte before its point. In "-.5" that
    // byte is the minus sign, and the 0 goes between them: "-0.5".
    if (point == 0 || !IsDigit(text[point - 1]))
      fixed[n++] = '0';
    for (uint64_t i = point; i < text.Length(); ++i)
      fixed[n++] = text[i];
  }
  ConstData number(fixed, n);
  // The grammar is checked on the completed text and before StartElement, so a refused number
  // leaves no comma.
  if (!IsJSONNumber(number))
    throw InvalidJSONNumber();
  StartElement();
  Write(number);
  return *this;
}

JSONWriter& JSONWriter::WriteBool(bool value) {
  StartElement();
  Write(value ? ConstData("true") : ConstData("false"));
  return *this;
}

JSONWriter& JSONWriter::WriteNull() {
  StartElement();
  Write(ConstData("null"));
  return *this;
}

UTextReceiver<UTF8>& JSONWriter::StartString() {
  // Forgets a character that an earlier string left open. The returned receiver is the writer's
  // own member, so one string is streamed at a time and other writes wait until EndString.
  escaper_.Restart();
  StartElement();
  Write(ConstData("\""));
  return escaper_;
}

void JSONWriter::EndString() {
  if (!escaper_.Complete())
    throw JSONTextNotUTF8();
  Write(ConstData("\""));
}

AutoUString<UTF8> RecodeJSON(const UStringRef<UTF8>& text) {
  AutoUString<UTF8> result;
  UStringReceiver<AutoUString<UTF8>> collect(result, text.SizeInUnits() + 16);
  JSONWriter writer(collect);
  JSONReceiverWriter events(writer);
  JSONParser parser;
  // Events run from the parser through events and writer into result, a local, so an exception
  // drops the partial text with it.
  StartReceiveAndEnd<UTF8>(parser(events), text);
  return result;
}

}  // namespace orv::files
