// Line reading: endings, marks, pieces of long lines, every buffer size over files made by
// iconv, and the cutting of incomplete characters.
#include "foundation/files/line_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/charsets/encoding_validation.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;
using namespace orv::charsets;

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;  // text, ending

// The path's bytes are taken as UTF-8 just as they stand; nothing here checks or converts them.
FileLocation Loc(const std::string& path) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path.data());
  return FileLocation(UStringRef<UTF8>(p, p + path.size()));
}

// Copies the raw bytes of a view without converting them. The length comes from the view, so the
// zero bytes inside UTF-16 and UTF-32 text survive. The count is right because a unit of the
// encodings used here is one byte.
template <class E>
std::string Str(const UStringRef<E>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

// Every step of the loop: the piece and its ending, in the file's encoding.
Lines Steps(const std::string& file, const char* encoding, size_t bufferSize,
            unsigned long long offset = 0) {
  // The path and the area are declared ahead of the loop, so they are destroyed after it; the loop
  // goes on using both while it steps.
  FileReadingPath path(Loc(file), false);
  std::vector<unsigned char> area(bufferSize);
  Lines out;
  for (FileLineLoop loop(Data(area.data(), area.size()), path, offset,
                         IANANamedTextEncoding(encoding), false);
       !loop.Finished(); ++loop) {
    // Both parts are copied into strings here, since the views behind them lose their meaning at
    // the next step.
    out.emplace_back(Str(loop.CurrentLine()), Str(loop.CurrentEnding()));
    EXPECT_EQ(Str(loop.TextWithEnding()), out.back().first + out.back().second);
    // A loop that stopped advancing would otherwise hang the test run. The longest file read here
    // is about 5000 bytes, so a correct loop stays far below this limit.
    if (out.size() > 100000)
      throw std::runtime_error("the loop does not end");
  }
  return out;
}

// The lines as UTF-8, pieces joined until an ending (or the end of the file) comes.
Lines JoinedUtf8(const std::string& file, const char* encoding, size_t bufferSize) {
  FileReadingPath path(Loc(file), false);
  std::vector<unsigned char> area(bufferSize);
  Lines out;
  std::string text;
  for (FileLineLoop loop(Data(area.data(), area.size()), path, 0, IANANamedTextEncoding(encoding),
                         false);
       !loop.Finished(); ++loop) {
    text += Str(loop.TextWithoutEnding<UTF8>().Ref());  // strict: a split character throws
    // An empty ending means the line goes on in the next piece, so the text is kept and added to.
    // An empty line still gets its entry, as its ending is not empty.
    if (loop.CurrentEnding().SizeInUnits() != 0) {
      std::string e = Str(loop.TranscodeHelper(GetUTF8Encoding(), loop.CurrentEnding()).Ref());
      out.emplace_back(text, e);
      text.clear();
    }
  }
  // After a file that closes with an ending the text is already cleared, so no extra empty line is
  // added.
  if (!text.empty())
    out.emplace_back(text, "");
  return out;
}

// The reference cut of UTF-8 text: CR LF and LF CR are single endings.
Lines Reference(const std::string& t) {
  Lines out;
  std::string line;
  for (size_t i = 0; i < t.size(); ++i) {
    // Looking at single bytes is enough: in UTF-8 the values of CR and LF never occur inside a
    // longer character.
    char c = t[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    std::string ending(1, c);
    // Two breaks pair up only if they differ, and the second is then skipped by the increment. For
    // "x\r\r\n" the first CR sees another CR and stands alone, giving "x" with CR; the second CR
    // takes the LF, giving an empty line with CR LF.
    if (i + 1 < t.size() && (t[i + 1] == '\r' || t[i + 1] == '\n') && t[i + 1] != c)
      ending += t[++i];
    out.emplace_back(line, ending);
    line.clear();
  }
  if (!line.empty())
    out.emplace_back(line, "");
  return out;
}

// Each call overwrites source.txt, while the result has the encoding in its name. Encodings that
// name their byte order, such as UTF-16LE, come out without a mark, so the loop's pieces can be
// compared with the whole file.
std::string Iconv(const TempFolder& dir, const std::string& utf8, const std::string& encoding) {
  WriteFile(dir.File("source.txt"), utf8);
  std::string out = dir.File("converted-" + encoding);
  if (RunCommand("iconv -f UTF-8 -t " + encoding + " " + ShellQuote(dir.File("source.txt")) +
                 " > " + ShellQuote(out)) != 0)
    throw std::runtime_error("iconv failed for " + encoding);
  return out;
}

TEST(FileLineLoop, EndingsOfEveryKind) {
  TempFolder dir;
  // Breaks pair from left to right: CR LF after a, LF CR after b, then two CRs that cannot pair
  // and so enclose an empty line.
  WriteFile(dir.File("t"), "a\r\nb\n\rc\r\rd\n");
  EXPECT_EQ(Steps(dir.File("t"), "UTF-8", 2048),
            (Lines{{"a", "\r\n"}, {"b", "\n\r"}, {"c", "\r"}, {"", "\r"}, {"d", "\n"}}));
  WriteFile(dir.File("last"), "x\n\nlast");
  EXPECT_EQ(Steps(dir.File("last"), "UTF-8", 2048), (Lines{{"x", "\n"}, {"", "\n"}, {"last", ""}}));
  WriteFile(dir.File("empty"), "");
  EXPECT_TRUE(Steps(dir.File("empty"), "UTF-8", 2048).empty());
  WriteFile(dir.File("breaks"), "\n\n");
  EXPECT_EQ(Steps(dir.File("breaks"), "UTF-8", 2048), (Lines{{"", "\n"}, {"", "\n"}}));
}

TEST(FileLineLoop, EveryBufferSizeGivesTheSameLines) {
  ORV_REQUIRE_TOOL("iconv");
  TempFolder dir;
  const std::string text =
      "first caf\xc3\xa9\r\n\xe2\x82\xac\xe2\x82\xac\n\r\xf0\x9f\x98\x80 x\r\r\n"
      "a longer line with \xc3\xa9 and \xe2\x82\xac in it\n\nend \xf0\x9f\x98\x80";
  const Lines expected = Reference(text);
  for (const char* encoding : {"UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"}) {
    std::string file = Iconv(dir, text, encoding);
    size_t unit = std::string(encoding).find("32") != std::string::npos   ? 4
                  : std::string(encoding).find("16") != std::string::npos ? 2
                                                                          : 1;
    // From the smallest buffer that holds any character up to one larger than the file.
    size_t smallest = unit == 1 ? 4 : unit == 2 ? 4 : 8;
    // Four bytes hold the longest UTF-8 character or a surrogate pair; UTF-32 starts at two
    // characters. No character has more UTF-16 or UTF-32 units than UTF-8 bytes, so the upper
    // bound exceeds the converted file by at least 8 bytes, and the last sizes need no cutting at
    // all.
    for (size_t size = smallest; size <= text.size() * unit + 8; ++size) {
      SCOPED_TRACE(std::string(encoding) + " buffer " + std::to_string(size));
      EXPECT_EQ(JoinedUtf8(file, encoding, size), expected);
      // Nothing is lost or repeated between pieces.
      std::string all;
      for (const auto& [line, ending] : Steps(file, encoding, size))
        all += line + ending;
      EXPECT_EQ(all, ReadFile(file));
    }
  }
}

TEST(FileLineLoop, MarkReplacesTheEncodingAndIsSkipped) {
  TempFolder dir;
  // The literal is split after the mark because c, a and f are hex digits and would be read as
  // part of the \xBF escape.
  WriteFile(dir.File("u8"),
            "\xEF\xBB\xBF"
            "caf\xc3\xa9\nx");
  // Had the caller's ISO-8859-1 been kept, C3 A9 would have come out as two characters instead of
  // one.
  EXPECT_EQ(JoinedUtf8(dir.File("u8"), "ISO-8859-1", 2048),
            (Lines{{"caf\xc3\xa9", "\n"}, {"x", ""}}));
  // The length is explicit because the text has zero bytes. Two bytes of mark and four characters
  // of two bytes make 10; offset 6 after the mark is byte 8 of the file, where b starts.
  WriteFile(dir.File("u16"), std::string("\xFF\xFE"
                                         "a\0\r\0\n\0b\0",
                                         10));
  EXPECT_EQ(JoinedUtf8(dir.File("u16"), "UTF-8", 2048), (Lines{{"a", "\r\n"}, {"b", ""}}));
  // Offsets count from the end of the mark.
  EXPECT_EQ(Steps(dir.File("u16"), "UTF-8", 2048, 6), (Lines{{std::string("b\0", 2), ""}}));
}

TEST(FileLineLoop, GenericUtf16NameFindsItsBreaks) {
  // The converter writes a mark before CR and LF in "UTF-16"; the breaks are found without it.
  TempFolder dir;
  // Big-endian text with no mark, so the encoding stays the generic name the caller gave.
  WriteFile(dir.File("t"), std::string("\0a\0\r\0\n\0b", 8));
  EXPECT_EQ(JoinedUtf8(dir.File("t"), "UTF-16", 2048), (Lines{{"a", "\r\n"}, {"b", ""}}));
}

TEST(FileLineLoop, Utf16EndingsOnlyAtCharacterSteps) {
  TempFolder dir;
  // U+0D0A is one character whose bytes look like CR and LF at an odd offset.
  WriteFile(dir.File("t"), std::string("x\0\x0A\x0D\x0A\0y\0", 8));
  // In little-endian order the units are 78 00, 0A 0D, 0A 00 and 79 00. Only the third is LF, so
  // the first line keeps four bytes.
  EXPECT_EQ(Steps(dir.File("t"), "UTF-16LE", 2048),
            (Lines{{std::string("x\0\x0A\x0D", 4), std::string("\x0A\0", 2)},
                   {std::string("y\0", 2), ""}}));
}

TEST(FileLineLoop, LongLineComesInPiecesOnCharacterBoundaries) {
  TempFolder dir;
  std::string line;
  while (line.size() < 5000)
    line += "a\xc3\xa9";  // three bytes, so 2048-byte cuts fall inside characters
  // The loop stops at 5001 bytes; cutting to 4998 removes one whole group of three, so no
  // character is split, and "bb" brings the line to 5000.
  line.resize(5000 - 5000 % 3);
  line += "bb";
  ASSERT_EQ(line.size(), 5000u);
  WriteFile(dir.File("long"), line + "\nnext\n");
  // As 2048 % 3 is 2, the first 2048 bytes end on a lone C3, and the first piece must stop before
  // it. Two buffers hold 4096 bytes, so 5000 need a third piece.
  Lines steps = Steps(dir.File("long"), "UTF-8", 2048);
  ASSERT_EQ(steps.size(), 4u);
  std::string joined;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(steps[i].second, i < 2 ? "" : "\n");
    // Each piece is validated alone, because the joined text would be equal even if a cut fell
    // inside a character.
    EXPECT_TRUE(
        ValidateEncoding(UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(steps[i].first.data()),
                                          reinterpret_cast<const uint8_t*>(steps[i].first.data()) +
                                              steps[i].first.size()))
            .IsSuccess());
    joined += steps[i].first;
  }
  EXPECT_EQ(joined, line);
  EXPECT_EQ(steps[3], (Lines::value_type{"next", "\n"}));
}

// In Shift_JIS a trail byte may also lead a character, so a piece's end cannot be judged
// from its last bytes alone: "a" and then U+4E9C (88 9F) many times puts the cuts after a
// lead byte, where 9F 88 still reads as a character.
TEST(FileLineLoop, LongShiftJisLineIsCutBetweenItsCharacters) {
  TempFolder dir;
  std::string sjis = "a";
  std::string utf8 = "a";
  for (int i = 0; i < 1500; ++i) {
    sjis += "\x88\x9f";
    utf8 += "\xe4\xba\x9c";
  }
  WriteFile(dir.File("sjis"), sjis + "\n");
  // The leading "a" puts lead bytes at odd offsets, so the first 64 or 2048 bytes end on one. The
  // first 7 bytes end on a whole character, but the next 7 start at a lead byte and end on
  // another.
  for (size_t bufferSize : {7u, 64u, 2048u})
    EXPECT_EQ(JoinedUtf8(dir.File("sjis"), "Shift_JIS", bufferSize), (Lines{{utf8, "\n"}}))
        << bufferSize;
}

TEST(FileLineLoop, StrictConversionRaisesTolerantDoesNot) {
  TempFolder dir;
  WriteFile(dir.File("bad"), "ok\nb\xFFz\n");
  // The third unit is D800, a high surrogate followed by LF instead of a low surrogate: complete
  // in bytes, yet invalid as text.
  WriteFile(dir.File("bad16"), std::string("a\0\n\0\x00\xD8\n\0", 8));
  for (const auto& [file, encoding] : std::vector<std::pair<std::string, const char*>>{
           {dir.File("bad"), "UTF-8"}, {dir.File("bad16"), "UTF-16LE"}}) {
    SCOPED_TRACE(encoding);
    FileReadingPath path(Loc(file), false);
    unsigned char area[64];
    FileLineLoop strict(Data(area, sizeof area), path, 0, IANANamedTextEncoding(encoding), false);
    EXPECT_NO_THROW(strict.TextWithoutEnding<UTF8>());
    // Stepping onto the bad line must not raise, as this stands outside the try; the error belongs
    // to the conversion.
    ++strict;
    try {
      strict.TextWithoutEnding<UTF8>();
      ADD_FAILURE() << "no exception";
    } catch (const CharacterSetResult& r) {
      EXPECT_EQ(r.Context(), "FileLineLoop::TranscodeHelper");
    }
    // The strict loop is still alive and its views point into the first area, so the second loop
    // gets its own.
    unsigned char area2[64];
    FileLineLoop tolerant(Data(area2, sizeof area2), path, 0, IANANamedTextEncoding(encoding),
                          true);
    ++tolerant;
    EXPECT_NO_THROW(tolerant.TextWithoutEnding<UTF8>());
    EXPECT_TRUE(tolerant.Tolerant());
  }
}

TEST(FileLineLoop, TwoStepStartAndUnknownEncoding) {
  TempFolder dir;
  WriteFile(dir.File("t"), "one\ntwo");
  FileReadingPath path(Loc(dir.File("t")), false);
  unsigned char area[16];
  FileLineLoop loop(Data(area, sizeof area), IANANamedTextEncoding("UTF-8"));
  // Offset 4 skips "one" and its LF, so "two" is the first line.
  loop.Start(path, 4);
  ASSERT_FALSE(loop.Finished());
  EXPECT_EQ(Str(loop.CurrentLine()), "two");
  ++loop;
  EXPECT_TRUE(loop.Finished());
  ++loop;  // stays finished
  EXPECT_TRUE(loop.Finished());

  // Construction with an unknown name has to succeed; it is outside the expectation that Start
  // raises.
  FileLineLoop unknown(Data(area, sizeof area), IANANamedTextEncoding("no-such-set"));
  EXPECT_THROW(unknown.Start(path, 0), ICUResult);
}

TEST(FileLineLoop, CharacterThatNeverFitsRaises) {
  TempFolder dir;
  // Ten continuation bytes with no lead byte and no break overfill the 4-byte buffer, so a piece
  // must be cut where no character is complete. The constructor raises because it already takes
  // the first line.
  WriteFile(dir.File("t"), std::string(10, '\x80'));
  FileReadingPath path(Loc(dir.File("t")), false);
  unsigned char area[4];
  EXPECT_THROW(
      FileLineLoop(Data(area, sizeof area), path, 0, IANANamedTextEncoding("UTF-8"), false),
      ExpectedFileEncodingMismatch);
}

TEST(TrimEndCharIfIncomplete, CutsOnlyAnIncompleteLastCharacter) {
  // The kept field is the number of bytes left after the cut. For "a\xe2\x82" the three-byte
  // character lacks its last byte, so only 1 remains.
  struct Case {
    const char* encoding;
    std::string text;
    size_t kept;
  } cases[] = {
      {"UTF-8", "", 0},
      {"UTF-8", "abc", 3},
      {"UTF-8", "ab\xc3", 2},
      {"UTF-8", "ab\xc3\xa9", 4},
      {"UTF-8", "a\xe2\x82", 1},
      {"UTF-8", "a\xf0\x9f\x98", 1},
      {"UTF-8", "a\xf0\x9f\x98\x80", 5},
      {"UTF-8", "\xc3\xa9\xa9", 2},  // a stray continuation byte after a whole character
      {"ISO-8859-1", "ab\xc3", 3},
      {"UTF-16LE", std::string("a\0b", 3), 2},
      {"UTF-16LE", std::string("a\0\x3D\xD8", 4), 2},  // a high surrogate without its pair
      {"UTF-16LE", std::string("a\0\x3D\xD8\x00\xDE", 6), 6},
      {"UTF-16BE", std::string("\0a\xD8\x3D", 4), 2},
      {"UTF-32LE", std::string("a\0\0\0b\0", 6), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + " " + std::to_string(c.text.size()));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(c.text.data());
    UStringRef<IANANamedTextEncoding> in(p, p + c.text.size(), IANANamedTextEncoding(c.encoding));
    UStringRef<IANANamedTextEncoding> out = TrimEndCharIfIncomplete(in);
    // The result must be a view of the same bytes with only its end moved.
    EXPECT_EQ(out.begin(), in.begin());
    EXPECT_EQ(out.SizeInUnits(), c.kept);
  }
  // Unlike empty text, which comes back unchanged, bytes without one complete character raise:
  // here continuation bytes alone, and below half of a UTF-16 unit.
  const uint8_t tail[] = {0x80, 0x80, 0xBF};
  EXPECT_THROW(TrimEndCharIfIncomplete(UStringRef<IANANamedTextEncoding>(
                   tail, tail + 3, IANANamedTextEncoding("UTF-8"))),
               ExpectedFileEncodingMismatch);
  EXPECT_THROW(TrimEndCharIfIncomplete(UStringRef<IANANamedTextEncoding>(
                   tail, tail + 1, IANANamedTextEncoding("UTF-16LE"))),
               ExpectedFileEncodingMismatch);
}

}  // namespace

}  // namespace orv::files
