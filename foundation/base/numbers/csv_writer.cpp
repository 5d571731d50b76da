/*
 * Turns cells into UTF-8 pieces and passes them to the receiver as they arise. Separators are
 * written ahead of what they separate, with state_ telling whether one is due, so nothing has to
 * be taken back at the end. The cell methods call BeginCell first and only then write their
 * content.
 */
#include "foundation/base/numbers/csv_writer.h"

#include "foundation/base/numbers/floating_text.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/text_ops.h"

namespace orv::base {

namespace {

// A view, not a copy: the numeral it is made from must stay alive until Write returns, which is
// why callers keep it in a named local.
UStringRef<UTF8> AsText(ConstData bytes) {
  return UStringRef<UTF8>(bytes.Start(), bytes.Start() + bytes.Length());
}

}  // namespace

void CSVWriter::WriteByteOrderMark(UTextReceiver<UTF8>& target) {
  static const uint8_t kMark[3] = {0xEF, 0xBB, 0xBF};
  target.Receive(ConstArrayOf<uint8_t>(kMark, kMark + 3));
}

void CSVWriter::Write(const UStringRef<UTF8>& text) {
  target_->Receive(ConstArrayOf<uint8_t>(text));
}

void CSVWriter::BeginDocument(BOM bom) {
  state_ = 0;
  target_->Start(UTF8());
  if (bom == WithByteOrderMark)
    WriteByteOrderMark(*target_);
}

void CSVWriter::BeginRow() {
  if (state_ != 0)
    Write(U8("\r\n"));
  state_ = 1;
}

void CSVWriter::BeginCell() {
  if (state_ == 2)
    Write(U8(","));
  state_ = 2;
}

void CSVWriter::WriteString(const UStringRef<UTF8>& text) {
  BeginCell();
  WriteText(text);
}

void CSVWriter::WriteInteger(int64_t value) {
  BeginCell();
  // The longest value, -9223372036854775808, takes 20 characters and so fits the capacity of 21.
  USAsciiStringOfCapacity<21> digits = MakeAsciiSignedDecimalNumeral64(value, 1);
  Write(AsText(digits));
}

void CSVWriter::WriteFloat(long double value) {
  BeginCell();
  USAsciiStringOfCapacity<24> text = PrintableFloatingPoint(double(value));
  Write(AsText(text));
}

void CSVWriter::WriteFloat(long double value, long double precision) {
  BeginCell();
  USAsciiStringOfCapacity<24> text = PrintableFloatingPoint(double(value), double(precision));
  Write(AsText(text));
}

void CSVWriter::WriteMultilineString(const std::vector<CopiedUString<UTF8>>& lines) {
  BeginCell();
  AutoUString<UTF8> joined = Join(lines, U8("\r\n"));
  // Two or more lines always contain the joining CR LF, so quoting needs no scan, and an
  // overridden WriteText is bypassed.
  if (lines.size() > 1)
    WriteQuoted(joined);
  else
    WriteText(joined);
}

bool CSVWriter::RequiresQuotes(const UStringRef<UTF8>& text) {
  const size_t n = text.SizeInUnits();
  // Must come first, since p[0] and p[n - 1] need at least one byte.
  if (n == 0)
    return false;
  const uint8_t* p = text.begin();
  if (p[0] == ' ' || p[0] == '\t' || p[n - 1] == ' ' || p[n - 1] == '\t')
    return true;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == '"' || p[i] == '\r' || p[i] == '\n' || p[i] == ',')
      return true;
  }
  return false;
}

void CSVWriter::WriteText(const UStringRef<UTF8>& text) {
  if (RequiresQuotes(text))
    WriteQuoted(text);
  else
    Write(text);
}

void CSVWriter::WriteQuoted(const UStringRef<UTF8>& text) {
  Write(U8("\""));
  const uint8_t* p = text.begin();
  for (size_t i = 0, n = text.SizeInUnits(); i < n; ++i) {
    // Each input byte goes out in its own Receive, so a multi-byte character reaches the receiver
    // in parts.
    if (p[i] == '"')
      Write(U8("\"\""));
    else
      Write(UStringRef<UTF8>(p + i, p + i + 1));
  }
  Write(U8("\""));
}

void CSVWriter::EndDocument(LineEnding ending) {
  if (ending == EndWithLineBreak && state_ == 2)
    Write(U8("\r\n"));
  target_->ReceiveEnd();
}

}  // namespace orv::base
