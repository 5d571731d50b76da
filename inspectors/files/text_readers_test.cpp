// The readers of file text on their own, over files a temporary folder holds: whole lines
// and their byte ranges, sections and keys, variables, the search of "contains" and single
// bytes. The counts of lines are checked against Python's splitlines over the same bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/file_location.h"
#include "inspectors/files/file_content.h"
#include "inspectors/files/file_line.h"
#include "inspectors/files/file_section.h"
#include "inspectors/files/file_variables.h"
#include "relevance/engine/as_inspector_string.h"
#include "foundation/charsets/character_set.h"
#include "testing/foundation/test_support.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

inspector_string S(const std::string& s) {
  return AsInspectorString(TextRef(s));
}

std::string Str(const inspector_string& s) {
  // Copies by the Begin/End range, so bytes that are not valid UTF-8 survive for comparison. A
  // file_line can be passed too, as it converts to inspector_string.
  return std::string(s.Begin(), s.End());
}

struct LineView {
  std::string text;
  // Offsets form a half-open range that takes in the line break, so one line's end is the next
  // line's start: "a\nb" gives 0-2 and 2-3.
  uint64_t start;
  uint64_t end;
  bool operator==(const LineView&) const = default;
};

// Reads until Next throws NoSuchObject, which is the normal end of the lines. Any other exception,
// such as CharacterSetResult from a strict read, passes to the caller.
std::vector<LineView> AllLines(const std::string& path, bool tolerant = false) {
  line_iterator it;
  it.Start(LocationAt(path), false, tolerant);
  std::vector<LineView> out;
  try {
    for (;;) {
      file_line line = it.Next();
      // LineIndex counts from 0, so it must equal the number of lines already collected.
      EXPECT_EQ(line.LineIndex(), static_cast<int64_t>(out.size()));
      out.push_back({Str(line), line.ByteStart(), line.ByteEnd()});
    }
  } catch (const NoSuchObject&) {
  }
  return out;
}

struct LinesCase {
  const char* id;
  std::string bytes;
  std::vector<LineView> lines;
};

class Lines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(Lines, WholeLinesWithTheirByteRanges) {
  TempFolder dir;
  WriteFile(dir.File("f"), GetParam().bytes);
  EXPECT_EQ(AllLines(dir.File("f")), GetParam().lines);
}

const std::string k3000(3000, 'x');

// A break at the end of the file adds no empty last line, and an empty file has no lines. In
// "a\r\rb" the second CR closes an empty line at 2-3, while LF CR counts as a single break.
// Offsets start after the byte order mark, so "z\n" behind one is still 0-2.
INSTANTIATE_TEST_SUITE_P(
    Table, Lines,
    ::testing::Values(
        LinesCase{"empty", "", {}}, LinesCase{"no_final_break", "a\nb", {{"a", 0, 2}, {"b", 2, 3}}},
        LinesCase{"crlf", "a\r\nb\r\n", {{"a", 0, 3}, {"b", 3, 6}}},
        LinesCase{"lfcr_is_one", "a\n\rb", {{"a", 0, 3}, {"b", 3, 4}}},
        LinesCase{"crcr_is_two", "a\r\rb", {{"a", 0, 2}, {"", 2, 3}, {"b", 3, 4}}},
        LinesCase{"bom_not_counted", "\xef\xbb\xbfz\ny\n", {{"z", 0, 2}, {"y", 2, 4}}},
        LinesCase{"long_line_whole", k3000 + "\nend", {{k3000, 0, 3001}, {"end", 3001, 3004}}}),
    [](const auto& info) { return std::string(info.param.id); });

TEST(Lines, CountAgreesWithPython) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  std::string bytes;
  // Lengths run from 0 to 699 * 7 = 4893, with CR LF after every third line. Only the first line
  // is empty, so no LF is ever followed by CR, a pair that Python would count as two breaks and
  // this reader as one.
  for (int i = 0; i < 700; ++i)
    bytes += std::string(static_cast<size_t>(i * 7 % 5000), 'a' + i % 26) + (i % 3 ? "\n" : "\r\n");
  // An unterminated last line counts on both sides, which makes 701 lines.
  bytes += "tail";
  WriteFile(dir.File("f"), bytes);
  std::string count = CheckedOutput(
      "python3 -c 'import sys; print(len(open(sys.argv[1], \"rb\")"
      ".read().splitlines()))' " +
      ShellQuote(dir.File("f")));
  // The newline is the one Python's print adds.
  EXPECT_EQ(std::to_string(AllLines(dir.File("f")).size()) + "\n", count);
}

TEST(Lines, NumberedPreviousAndNext) {
  TempFolder dir;
  WriteFile(dir.File("f"), "one\r\n" + k3000 + "\nthree\n");
  FileLocation at = LocationAt(dir.File("f"));
  // Line numbers count from 1, unlike LineIndex. Zero and a number past the last line fail in the
  // same way.
  EXPECT_THROW(NumberedLine(0, at, false, false), NoSuchObject);
  EXPECT_THROW(NumberedLine(4, at, false, false), NoSuchObject);
  file_line third = NumberedLine(3, at, false, false);
  EXPECT_EQ(Str(third), "three");
  EXPECT_EQ(LineNumber(third).Value(), 3);
  // "one" with CR LF takes 5 bytes, and the 3000 characters with LF take 3001, so the third line
  // starts at 5006.
  EXPECT_EQ(third.ByteStart(), 5u + 3001u);
  file_line second = PreviousLine(third, false);
  EXPECT_EQ(Str(second), k3000);
  EXPECT_EQ(LineNumber(second).Value(), 2);
  EXPECT_EQ(Str(PreviousLine(second, false)), "one");
  // Stepping back from the first line ends in NoSuchObject, as does stepping on from the last.
  EXPECT_THROW(PreviousLine(PreviousLine(second, false), false), NoSuchObject);
  EXPECT_EQ(Str(NextLine(second, false)), "three");
  EXPECT_THROW(NextLine(third, false), NoSuchObject);
}

TEST(Lines, StrictRaisesTolerantKeepsTheBytes) {
  TempFolder dir;
  WriteFile(dir.File("f"), "\xef\xbb\xbfok\nbad\xff\n");
  FileLocation at = LocationAt(dir.File("f"));
  EXPECT_EQ(Str(NumberedLine(1, at, false, false)), "ok");
  EXPECT_THROW(NumberedLine(2, at, false, false), CharacterSetResult);
  EXPECT_EQ(Str(NumberedLine(2, at, false, true)), "bad\xff");
  // The iterator is as strict as NumberedLine, and AllLines lets this exception through because it
  // is not the end of the lines.
  EXPECT_THROW(AllLines(dir.File("f")), CharacterSetResult);
}

TEST(Lines, FiltersTextsAcrossTheBufferAndKeepNumbers) {
  TempFolder dir;
  // "needle" straddles byte 2048 of the long line.
  std::string longLine = std::string(2045, 'q') + "needle" + std::string(100, 'q');
  WriteFile(dir.File("f"), "Apple\napple\n" + longLine + "\n");
  line_iterator it;
  it.Start(LocationAt(dir.File("f")), false, false);
  file_line found = it.NextContaining(S("needle"));
  // Lines passed over still count, so the first match has index 2 and not 0.
  EXPECT_EQ(found.LineIndex(), 2);
  EXPECT_THROW(it.NextContaining(S("needle")), NoSuchObject);
  // The failed search has used up the iterator; Start takes it back to the first line.
  it.Start(LocationAt(dir.File("f")), false, false);
  // The comparison minds letter case: "Apple" at index 0 is passed over.
  EXPECT_EQ(it.NextStartingWith(S("a")).LineIndex(), 1);
}

// A sparse file beyond 4 GiB: lines and sections read at offsets past 2^32. (The lines
// that lead there are made directly: scanning the 5 GiB hole is a matter for benchmarks.)
TEST(Lines, OffsetsPastFourGiB) {
  TempFolder dir;
  const uint64_t hole = uint64_t(5) << 30;
  std::string path = dir.File("big");
  WriteFile(path, "a\n");
  // Opened without O_TRUNC, so the "a\n" already written stays in front of the hole.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string tail = "\nk = v\nlast";
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(2 + hole)),
            static_cast<ssize_t>(tail.size()));
  ::close(fd);
  FileLocation at = LocationAt(path);
  // The hole begins at byte 2 and the tail's leading LF sits at 2 + hole, so "k = v" starts one
  // byte later.
  const uint64_t after = 2 + hole + 1;
  SharingPtr<OpenTextFile> open(new OpenTextFile(at, false));
  // Stands for the second line, index 1, running from byte 2 to just past the LF that ends the
  // hole. Its text is left empty because NextLine goes on from the line's end offset.
  file_line holeLine(AutoUString<UTF8>(), 1, 2, after, open);
  file_line kv = NextLine(holeLine, false);
  EXPECT_EQ(Str(kv), "k = v");
  EXPECT_EQ(kv.ByteStart(), after);
  EXPECT_EQ(kv.ByteEnd(), after + 6);
  EXPECT_EQ(LineNumber(kv).Value(), 3);
  file_line last = NextLine(kv, false);
  EXPECT_EQ(Str(last), "last");
  EXPECT_THROW(NextLine(last, false), NoSuchObject);
  // "k = v\n" is 6 bytes and "last" 4, so the section ends, like the file, at after + 10.
  file_section section(at, after, after + 10, open->encoding);
  EXPECT_EQ(Str(KeyOfSection(S("k"), section)), "v");
  EXPECT_EQ(ByteAt(at, after + 6, after + 10), 'l');
}

TEST(Sections, HeadersBodiesAndKeys) {
  TempFolder dir;
  WriteFile(dir.File("ini"),
            "[Main]\n Path = /usr/bin ; default\n(B)\nQuoted: \"q\"\nEmpty=  \n  [Other]\n"
            "Path=x\n<Angle> rest\nkeyname=1\nkey value\n[Main]\npath=second\n[Last]\n[Tail]");
  FileLocation at = LocationAt(dir.File("ini"));
  // Names match without regard to case, and the first [Main] wins: the later one with path=second
  // is not merged in.
  file_section main = SectionOfFile(S("main"), at);
  // The value is trimmed and cut at the semicolon, while the quotes of the next key are kept.
  EXPECT_EQ(Str(KeyOfSection(S("path"), main)), "/usr/bin");
  EXPECT_EQ(Str(KeyOfSection(S("quoted"), main)), "\"q\"");  // (B) does not end [Main]
  // A key with nothing after its delimiter has an empty value, which differs from a missing key.
  EXPECT_EQ(Str(KeyOfSection(S("empty"), main)), "");
  EXPECT_EQ(Str(KeyOfFile(S("PATH"), at)), "/usr/bin");
  EXPECT_EQ(Str(KeyOfSection(S("path"), SectionOfFile(S("other"), at))), "x");
  EXPECT_THROW(KeyOfSection(S("keyname"), main), NoSuchObject);  // [Other] ended it
  // [Other] runs on past <Angle> to the next [Main]. It holds "keyname=1" and "key value", but the
  // first is a longer key and the second has no delimiter.
  EXPECT_THROW(KeyOfSection(S("key"), SectionOfFile(S("other"), at)), NoSuchObject);
  EXPECT_EQ(Str(KeyOfSection(S("keyname"), SectionOfFile(S("angle"), at))), "1");
  // [Last] is followed at once by [Tail], so its body is empty, and keys of other sections must
  // not leak in.
  EXPECT_THROW(KeyOfSection(S("path"), SectionOfFile(S("last"), at)), NoSuchObject);
  EXPECT_THROW(KeyOfSection(S("x"), SectionOfFile(S("tail"), at)), NoSuchObject);
  EXPECT_THROW(SectionOfFile(S("missing"), at), NoSuchObject);
  EXPECT_THROW(SectionOfFile(S("main"), LocationAt(std::string("/proc/kmsg"))), NoSuchObject);
  EXPECT_THROW(KeyOfFile(S("x"), LocationAt(std::string("/proc/kmsg"))), NoSuchObject);
}

TEST(Sections, LineTests) {
  unsigned char open = 0;
  unsigned char close = 0;
  // The opening and closing characters found are handed back, since only a header with the same
  // pair ends the section. Leading blanks, letter case and text after the closing bracket do not
  // matter.
  EXPECT_TRUE(FindSectionStart(U8("main"), U8("  {MAIN}x\r\n"), open, close));
  EXPECT_EQ(open, '{');
  EXPECT_EQ(close, '}');
  // Blanks inside the brackets belong to the name.
  EXPECT_FALSE(FindSectionStart(U8("main"), U8("[ Main ]"), open, close));
  EXPECT_FALSE(FindSectionStart(U8("main"), U8("[main"), open, close));
  EXPECT_FALSE(FindSectionStart(U8("main"), U8("[main)"), open, close));
  EXPECT_TRUE(FindSectionStart(U8(""), U8("[]"), open, close));
  EXPECT_TRUE(FindSectionEnd(U8(" \t[B]"), '[', ']'));
  EXPECT_FALSE(FindSectionEnd(U8("(B)"), '[', ']'));
  EXPECT_FALSE(FindSectionEnd(U8("[B"), '[', ']'));
  EXPECT_FALSE(GetValueForKey(U8("key"), U8("key value")).has_value());
  EXPECT_FALSE(GetValueForKey(U8("key"), U8("keyname=1")).has_value());
  EXPECT_EQ(StringOf(*GetValueForKey(U8("key"), U8(" KEY :  v ; c"))), "v");
  // An empty key matches a line whose delimiter has only blanks before it.
  EXPECT_EQ(StringOf(*GetValueForKey(U8(""), U8("  = first"))), "first");
}

std::vector<std::string> AllVariables(const std::string& path, uint64_t size) {
  variable_iterator it;
  std::vector<std::string> out;
  try {
    // First is inside the try because a file without variables already throws there.
    out.push_back(Str(it.First(LocationAt(path), size)));
    for (;;)
      out.push_back(Str(it.Next()));
  } catch (const NoSuchObject&) {
  }
  // Once ended, or never successfully started, the iterator must keep throwing.
  EXPECT_THROW(it.Next(), NoSuchObject);
  return out;
}

TEST(Variables, TheShapesOfLines) {
  TempFolder dir;
  std::string longValue(2998, 'v');
  WriteFile(dir.File("v"),
            "top = 1\n[Main]\r\n Key = Value \r\n=skipped\nno equals\n[broken\na==b\n [x]=y\n"
            ";c=d\nk=" +
                longValue + "=tail\n\n[S] trailing\n\r =no name\nlast=\t");
  // Lines without "=" or without a name give nothing, and "[broken" leaves the section as it was.
  // The first "=" splits the line, so "a==b" is a with value "=b", and " [x]=y" is a variable, not
  // a header. A semicolon starts no comment here. The size passed is 1 though the file is far
  // longer, so it does not limit the reading.
  EXPECT_EQ(
      AllVariables(dir.File("v"), 1),
      (std::vector<std::string>{".top=1", "[Main].Key=Value", "[Main].a==b", "[Main].[x]=y",
                                "[Main].;c=d", "[Main].k=" + longValue + "=tail", "[S].last="}));
  WriteFile(dir.File("empty"), "");
  EXPECT_TRUE(AllVariables(dir.File("empty"), 0).empty());
  EXPECT_TRUE(AllVariables(dir.File("missing"), 1).empty());
  // A new start begins again with an empty section.
  variable_iterator it;
  EXPECT_EQ(Str(it.First(LocationAt(dir.File("v")), 1)), ".top=1");
  EXPECT_EQ(Str(it.Next()), "[Main].Key=Value");
  EXPECT_EQ(Str(it.First(LocationAt(dir.File("v")), 1)), ".top=1");
}

TEST(Content, Contains) {
  TempFolder dir;
  // "NeedleX" begins 3 bytes before offset 0x8000 of its line, so a search in pieces of that size
  // would have to join them.
  std::string longLine = std::string(0x8000 - 3, 'q') + "NeedleX" + "\n";
  WriteFile(dir.File("c"), "abc\ndef\nABC\n" + longLine + "tail");
  FileLocation at = LocationAt(dir.File("c"));
  // A needle may include its line's break but not reach into the next line, so "c\nd" is not
  // found. Only the content changes case: "Needle" can never match lower-cased text. The run of q
  // is 3 short of the 0x8000 needle.
  struct {
    LetterCase letterCase;
    std::string needle;
    bool found;
  } const rows[] = {
      {LetterCase::AsIs, "abc\n", true},     {LetterCase::AsIs, "c\nd", false},
      {LetterCase::AsIs, "NeedleX\n", true}, {LetterCase::Lower, "needlex", true},
      {LetterCase::Lower, "Needle", false},  {LetterCase::Upper, "NEEDLEX", true},
      {LetterCase::AsIs, "tail", true},      {LetterCase::AsIs, "tail\n", false},
      {LetterCase::AsIs, "", true},          {LetterCase::AsIs, std::string(0x8000, 'q'), false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(ContentContains(at, row.letterCase, false, S(row.needle)), row.found) << row.needle;
  // A needle of 0x8000 bytes is accepted and one byte more is refused.
  EXPECT_THROW(ContentContains(at, LetterCase::AsIs, false, S(std::string(0x8001, 'q'))),
               NoSuchObject);
  // An empty needle is found even in a missing file, whereas any other needle needs the file and
  // fails.
  EXPECT_TRUE(ContentContains(LocationAt(dir.File("missing")), LetterCase::AsIs, false, S("")));
  EXPECT_ANY_THROW(
      ContentContains(LocationAt(dir.File("missing")), LetterCase::AsIs, false, S("a")));
}

TEST(Content, Bytes) {
  TempFolder dir;
  WriteFile(dir.File("b"), "\xff\x01z");
  FileLocation at = LocationAt(dir.File("b"));
  // Bytes are unsigned: 0xff gives 255, not -1.
  EXPECT_EQ(ByteAt(at, 0, 3), 255);
  EXPECT_EQ(ByteAt(at, 2, 3), 'z');
  // Valid offsets lie below the size, so offset 3 of 3 bytes is refused.
  EXPECT_THROW(ByteAt(at, 3, 3), NoSuchObject);
  EXPECT_THROW(ByteAt(at, 4, 10), NoSuchObject);  // shrank since its size was read
}

}  // namespace

}  // namespace orv::file_inspectors
