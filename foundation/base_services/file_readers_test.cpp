#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base_services/file_line_reader.h"
#include "foundation/base_services/monitoring_file_reader.h"
#include "foundation/files/file_errors.h"
#include "foundation/charsets/encoding_startup.h"
#include "foundation/base/text/icu_result.h"
#include "testing/foundation/test_support.h"

namespace orv::base_services {

using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  FileLineReader reader{FileLocation(path.c_str())};
  for (; reader.Unfinished(); ++reader) {
    const UStringRef<UTF8>& line = reader.Line();
    out.emplace_back(reinterpret_cast<const char*>(line.begin()), line.SizeInUnits());
  }
  return out;
}

using V = std::vector<std::string>;

TEST(FileLineReader, LineEndingsAndLastLine) {
  TempFolder dir;
  struct Case {
    std::string bytes;
    V lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\rc\n\nd", {"a", "b", "c", "", "d"}},
      {"\r\r\n", {"", ""}},
      // LF CR is one ending, as CR LF is; LF LF and CR CR are two.
      {"\n\r", {""}},
      {"a\n\rb", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    WriteFile(dir.File("f"), c.bytes);
    EXPECT_EQ(Lines(dir.File("f")), c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST(FileLineReader, LongLinesAndBreaksAcrossReads) {
  TempFolder dir;
  std::string longLine(5000, 'x');
  // The CR LF pair falls on the 2,048-byte boundary of the reads.
  std::string before(2047, 'y');
  WriteFile(dir.File("f"), longLine + "\n" + before + "\r\nz");
  EXPECT_EQ(Lines(dir.File("f")), (V{longLine, before, "z"}));
}

TEST(FileLineReader, ByteOrderMarks) {
  InitializeICU();
  TempFolder dir;
  WriteFile(dir.File("u8"),
            "\xEF\xBB\xBF"
            "caf\xC3\xA9\r\nz");
  EXPECT_EQ(Lines(dir.File("u8")), (V{"caf\xC3\xA9", "z"}));
  // "é\nab" in UTF-16LE and UTF-16BE; a 0x0A byte inside a unit is no line break.
  WriteFile(dir.File("le"), std::string("\xFF\xFE\xE9\x00\x0A\x00\x0A\x01\x62\x00", 10));
  EXPECT_EQ(Lines(dir.File("le")), (V{"\xC3\xA9",
                                      "\xC4\x8A"
                                      "b"}));
  WriteFile(dir.File("be"), std::string("\xFE\xFF\x00\xE9\x00\x0D\x00\x0A\x00\x62", 10));
  EXPECT_EQ(Lines(dir.File("be")), (V{"\xC3\xA9", "b"}));
}

TEST(FileLineReader, LocalEncoding) {
  InitializeICU();
  InitializeEncoding("windows-1252", false);
  TempFolder dir;
  WriteFile(dir.File("f"), "plain\n");
  EXPECT_EQ(Lines(dir.File("f")), (V{"plain"}));
}

TEST(FileLineReader, InvalidTextIsAnError) {
  InitializeICU();
  TempFolder dir;
  // Marked as UTF-8, with a lone continuation byte on the second line.
  WriteFile(dir.File("f"), "\xEF\xBB\xBFok\nbad\x80\n");
  FileLineReader reader{FileLocation(dir.File("f").c_str())};
  ASSERT_TRUE(reader.Unfinished());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.Line().begin()),
                        reader.Line().SizeInUnits()),
            "ok");
  EXPECT_THROW(++reader, CharacterSetResult);
}

TEST(FileLineReader, InvalidLinesCanBeSkipped) {
  InitializeICU();
  TempFolder dir;
  // A bad line in the middle, one longer than a read (bad in its second piece) and one at
  // the end; the good lines around them are all read.
  const std::string longBad = std::string(3000, 'x') + "\x80" + std::string(100, 'y');
  WriteFile(dir.File("f"), "\xEF\xBB\xBFok\nbad\x80\nnext\n" + longBad + "\nlast\n\x80");
  V lines;
  for (FileLineReader reader{FileLocation(dir.File("f").c_str()),
                             FileLineReader::InvalidLines::Skip};
       reader.Unfinished(); ++reader)
    lines.emplace_back(reinterpret_cast<const char*>(reader.Line().begin()),
                       reader.Line().SizeInUnits());
  EXPECT_EQ(lines, (V{"ok", "next", "last"}));
}

// Each bad line is told of in its place, with the bytes that did not convert, and the
// lines after it read as usual.
TEST(FileLineReader, InvalidLinesCanBeReported) {
  InitializeICU();
  TempFolder dir;
  const std::string longBad = std::string(3000, 'x') + "\x80" + std::string(100, 'y');
  WriteFile(dir.File("f"), "\xEF\xBB\xBFok\nbad\x80\nnext\n" + longBad + "\nlast\n\x81");
  V lines;
  for (FileLineReader reader{FileLocation(dir.File("f").c_str()),
                             FileLineReader::InvalidLines::Report};
       reader.Unfinished(); ++reader) {
    const std::string text(reinterpret_cast<const char*>(reader.Line().begin()),
                           reader.Line().SizeInUnits());
    lines.push_back(reader.Invalid() ? "invalid " + reader.Invalid()->InvalidText() + text : text);
  }
  EXPECT_EQ(lines, (V{"ok", "invalid \\x80", "next", "invalid \\x80", "last", "invalid \\x81"}));
}

TEST(FileLineReader, MissingFile) {
  TempFolder dir;
  EXPECT_THROW(FileLineReader(FileLocation(dir.File("missing").c_str())), FileNotFoundError);
}

class CountingMonitor : public RepetitiveOperationMonitor {
 public:
  void CheckOperation() const override {
    if (++checks > limit)
      throw NoMoreData();
  }
  mutable int checks = 0;
  int limit = 1000000;
};

TEST(MonitoringFileReader, ChecksBeforeEveryRead) {
  TempFolder dir;
  std::string bytes(5000, 'm');
  WriteFile(dir.File("f"), bytes);
  FileReadingPath path(FileLocation(dir.File("f").c_str()), false);
  CountingMonitor monitor;
  MonitoringFileReader reader(path, 0, monitor);
  EXPECT_EQ(ReadReader(reader), bytes);
  EXPECT_EQ(monitor.checks, 3);  // 2,048 + 2,048 + 904
  EXPECT_TRUE(reader.Finished());

  reader.Reset();
  EXPECT_FALSE(reader.Finished());
  unsigned char four[4];
  reader >> Data(four, 4);
  EXPECT_EQ(monitor.checks, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(four), 4), "mmmm");
}

TEST(MonitoringFileReader, MonitorStopsTheRead) {
  TempFolder dir;
  WriteFile(dir.File("f"), std::string(5000, 'm'));
  FileReadingPath path(FileLocation(dir.File("f").c_str()), false);
  CountingMonitor monitor;
  monitor.limit = 1;
  MonitoringFileReader reader(path, 10, monitor);
  EXPECT_THROW(ReadReader(reader), NoMoreData);
  EXPECT_EQ(reader.Position(), 10u + 2048u);  // the first read passed, the second was stopped
}

}  // namespace

}  // namespace orv::base_services
