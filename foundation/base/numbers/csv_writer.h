#pragma once

// CSVWriter: comma-separated values written as UTF-8 text into a UTextReceiver<UTF8>. Rows
// are separated by CR LF, cells by ",", and a text cell is quoted only when it must be
// (RequiresQuotes). Every piece goes to the receiver at once; the writer keeps no text.
// The SQLite row inspector renders one result row as a text value with it.
//
// A document is BeginDocument, then per row BeginRow and its cells, then EndDocument:
//   state 0  start of the document    BeginRow writes no CR LF
//   state 1  start of a row           the first cell writes no ","
//   state 2  inside a row             EndDocument(EndWithLineBreak) ends it with CR LF
//
// Quoting: a cell holding a double quote, CR, LF or "," anywhere, or beginning or ending
// with a space or a tab, is written between double quotes with each inner double quote
// doubled. Numbers are never quoted: integers in decimal with a leading "-" when negative,
// floating-point values as PrintableFloatingPoint writes them (so no text depends on the
// locale).
//
// Derived writers may override WriteText (how one cell's text is written) and
// WriteMultilineString. The writer is not deleted through this type (no virtual destructor).
// The target is borrowed and must outlive the writer; one thread at a time.
//
// Example:
//   UStringBuilder<UTF8> out;
//   CSVWriter csv(out);
//   csv.BeginDocument(CSVWriter::WithoutByteOrderMark);
//   csv.BeginRow(); csv.WriteString(U8("a,b")); csv.WriteInteger(-5);
//   csv.BeginRow(); csv.WriteFloat(1.5L);
//   csv.EndDocument(CSVWriter::NoFinalLineBreak);
//   out.Finish();   // "\"a,b\",-5\r\n1.5"

#include <cstdint>
#include <vector>

#include "foundation/base/text/text_receivers.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

class CSVWriter {
 public:
  enum BOM : int32_t { WithByteOrderMark = 0, WithoutByteOrderMark = 1 };
  enum LineEnding : int32_t { EndWithLineBreak = 0, NoFinalLineBreak = 1 };

  explicit CSVWriter(UTextReceiver<UTF8>& target) : target_(&target) {}
  CSVWriter(const CSVWriter&) = delete;
  CSVWriter& operator=(const CSVWriter&) = delete;

  // The target's Start(UTF8); with WithByteOrderMark the three bytes EF BB BF in one
  // Receive.
  void BeginDocument(BOM bom);
  void BeginRow();
  // "," unless this is the row's first cell.
  void BeginCell();
  void WriteString(const UStringRef<UTF8>& text);
  void WriteInteger(int64_t value);
  void WriteFloat(long double value);
  void WriteFloat(long double value, long double precision);
  // One cell: the lines joined with CR LF, quoted whenever there is more than one line.
  virtual void WriteMultilineString(const std::vector<CopiedUString<UTF8>>& lines);
  // One cell's text, quoted when RequiresQuotes says so; no BeginCell.
  virtual void WriteText(const UStringRef<UTF8>& text);
  static bool RequiresQuotes(const UStringRef<UTF8>& text);
  // CR LF when a row has cells and the ending asks for it; then the target's ReceiveEnd.
  void EndDocument(LineEnding ending);

  static void WriteByteOrderMark(UTextReceiver<UTF8>& target);

 protected:
  ~CSVWriter() = default;
  void Write(const UStringRef<UTF8>& text);
  void WriteQuoted(const UStringRef<UTF8>& text);
  UTextReceiver<UTF8>& Target() { return *target_; }

 private:
  UTextReceiver<UTF8>* target_;
  int32_t state_ = 0;
};

}  // namespace orv::base
