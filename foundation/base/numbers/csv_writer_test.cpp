/*
 * Checks the CSV writer from three sides: the finished bytes, the sequence of calls the receiver
 * gets, and what another CSV reader makes of the output. Most tests collect the text in a
 * UStringBuilder and compare it after EndDocument; the recorder takes the builder's place where
 * the division into Receive calls matters.
 */
#include "foundation/base/numbers/csv_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

// Copies by length, so a zero byte in the text would not cut the result short.
std::string Bytes(const AutoUString<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

// Records the receiver calls, so that the one-Receive rules can be checked.
class Recorder : public UTextReceiver<UTF8> {
 public:
  void Start(const UTF8&) override { calls.push_back("start"); }
  void Receive(ConstArrayOf<uint8_t> units) override {
    calls.push_back(std::string(reinterpret_cast<const char*>(units.begin()), units.Length()));
  }
  void ReceiveEnd() override { calls.push_back("end"); }
  std::vector<std::string> calls;
};

// CSVWriter has a protected destructor and cannot be a local variable itself. This derived type
// adds nothing but a public destructor and the inherited constructor.
struct Writer : CSVWriter {
  using CSVWriter::CSVWriter;
};

TEST(CSVWriter, RowsAndLineEndings) {
  for (auto ending : {CSVWriter::EndWithLineBreak, CSVWriter::NoFinalLineBreak}) {
    UStringBuilder<UTF8> out;
    Writer csv(out);
    csv.BeginDocument(CSVWriter::WithoutByteOrderMark);
    csv.BeginRow();
    csv.WriteString(U8("a"));
    csv.WriteString(U8("b"));
    csv.BeginRow();
    csv.WriteString(U8("c"));
    csv.WriteString(U8("d"));
    csv.EndDocument(ending);
    EXPECT_EQ(Bytes(out.Finish()),
              ending == CSVWriter::EndWithLineBreak ? "a,b\r\nc,d\r\n" : "a,b\r\nc,d");
  }
}

TEST(CSVWriter, EmptyRowsAndCells) {
  UStringBuilder<UTF8> out;
  Writer csv(out);
  csv.BeginDocument(CSVWriter::WithoutByteOrderMark);
  csv.BeginRow();
  csv.WriteString(U8("x"));
  // The CR LF that ends row "x" is written here, and the next BeginRow writes another, which
  // together leave the empty line.
  csv.BeginRow();  // no cells: an empty line
  csv.BeginRow();
  // Two empty cells show only through their commas: nothing, ",", then ",-5" and ",0" give
  // ",,-5,0".
  csv.WriteString(U8(""));
  csv.WriteString(U8(""));
  csv.WriteInteger(-5);
  csv.WriteInteger(0);
  csv.BeginRow();
  // The BeginRow just before has already written the CR LF after "0", so a further break here
  // would add an empty line.
  csv.EndDocument(CSVWriter::EndWithLineBreak);  // after BeginRow: no final break
  EXPECT_EQ(Bytes(out.Finish()), "x\r\n\r\n,,-5,0\r\n");
}

// A space inside a text needs no quotes, while one at either end does.
TEST(CSVWriter, QuotingRule) {
  struct Case {
    const char* text;
    bool quoted;
  } cases[] = {
      {"", false},       {"plain", false}, {"a b", false},       {" lead", true},
      {"trail\t", true}, {"\tlead", true}, {"trail ", true},     {"a,b", true},
      {"a\nb", true},    {"a\rb", true},   {"say \"hi\"", true},
  };
  for (const Case& c : cases) {
    UStringRef<UTF8> text(reinterpret_cast<const uint8_t*>(c.text),
                          reinterpret_cast<const uint8_t*>(c.text) + strlen(c.text));
    EXPECT_EQ(CSVWriter::RequiresQuotes(text), c.quoted) << c.text;
  }
}

TEST(CSVWriter, ReceiverCalls) {
  Recorder out;
  Writer csv(out);
  csv.BeginDocument(CSVWriter::WithByteOrderMark);
  csv.BeginRow();
  csv.WriteString(U8("x\"y"));
  csv.WriteString(U8("plain"));
  csv.EndDocument(CSVWriter::NoFinalLineBreak);
  // The quoted cell arrives in five pieces, its inner quote doubled within one Receive, while the
  // plain cell arrives whole.
  EXPECT_EQ(out.calls, (std::vector<std::string>{"start", "\xEF\xBB\xBF", "\"", "x", "\"\"", "y",
                                                 "\"", ",", "plain", "end"}));
}

TEST(CSVWriter, MultilineCells) {
  UStringBuilder<UTF8> out;
  Writer csv(out);
  csv.BeginDocument(CSVWriter::WithoutByteOrderMark);
  csv.BeginRow();
  csv.WriteMultilineString({CopiedUString<UTF8>(U8("one")), CopiedUString<UTF8>(U8("two"))});
  csv.WriteMultilineString({CopiedUString<UTF8>(U8("single"))});
  // A single line goes through the ordinary check and is quoted here only for its comma.
  csv.WriteMultilineString({CopiedUString<UTF8>(U8("a,b"))});
  csv.EndDocument(CSVWriter::NoFinalLineBreak);
  EXPECT_EQ(Bytes(out.Finish()), "\"one\r\ntwo\",single,\"a,b\"");
}

// Python's csv module reads back exactly the cells that were written.
TEST(CSVWriter, PythonReadsTheCellsBack) {
  ORV_REQUIRE_TOOL("python3");
  std::vector<std::vector<std::string>> rows = {
      {"plain", " lead", "trail\t", "a,b", "line1\nline2", "cr\rhere", "q\"uote\"", ""},
      {"caf\xC3\xA9", "\"", ",", "  ", "mid dle"},
  };
  UStringBuilder<UTF8> out;
  Writer csv(out);
  csv.BeginDocument(CSVWriter::WithByteOrderMark);
  for (const auto& row : rows) {
    csv.BeginRow();
    for (const std::string& cell : row) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(cell.data());
      csv.WriteString(UStringRef<UTF8>(p, p + cell.size()));
    }
  }
  csv.BeginRow();
  // Written as a subtraction because 9223372036854775808 does not fit a long long, so the smallest
  // value cannot be a plain negated literal.
  csv.WriteInteger(-9223372036854775807LL - 1);
  csv.WriteFloat(2.5L);
  csv.WriteMultilineString({CopiedUString<UTF8>(U8("x")), CopiedUString<UTF8>(U8("y"))});
  csv.EndDocument(CSVWriter::EndWithLineBreak);

  TempFolder dir;
  WriteFile(dir.File("out.csv"), Bytes(out.Finish()));
  // newline='' keeps Python from translating CR and LF inside cells, and utf-8-sig removes the
  // byte order mark, which would otherwise stick to the first cell. The unicode_escape step prints
  // line breaks as visible escapes, so each row stays on one output line.
  std::string script =
      "import csv,sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
      "    for row in csv.reader(f):\n"
      "        print('|'.join(c.encode('unicode_escape').decode('ascii') for c in row))\n";
  WriteFile(dir.File("read.py"), script);
  std::string got = CheckedOutput("python3 " + ShellQuote(dir.File("read.py")) + " " +
                                  ShellQuote(dir.File("out.csv")));
  // The bar at the end of the first line stands before the empty last cell, which shows that the
  // cell was not lost.
  EXPECT_EQ(got,
            "plain| lead|trail\\t|a,b|line1\\nline2|cr\\rhere|q\"uote\"|\n"
            "caf\\xe9|\"|,|  |mid dle\n"
            "-9223372036854775808|2.5|x\\r\\ny\n");
}

}  // namespace

}  // namespace orv::base
