// Whole text files against files made by iconv, and the byte-order-mark table.
#include "foundation/files/text_file.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/charsets/encoding_validation.h"
#include "foundation/files/file_errors.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;
using namespace orv::files;
using namespace orv::charsets;

namespace {

FileLocation Loc(const std::string& path) {
  return FileLocation(
      UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(path.data()),
                       reinterpret_cast<const uint8_t*>(path.data()) + path.size()));
}

std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

// The view points into the string, which must outlive it.
UStringRef<UTF8> Ref(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// The UTF-8 text converted by iconv into `encoding`.
std::string Iconv(const TempFolder& dir, const std::string& utf8, const std::string& encoding) {
  // Both file names are fixed, so each call overwrites the files of the one before; the result is
  // returned as bytes and does not depend on them afterwards.
  WriteFile(dir.File("source.txt"), utf8);
  std::string out = dir.File("converted.bin");
  int rc = RunCommand("iconv -f UTF-8 -t " + encoding + " " + ShellQuote(dir.File("source.txt")) +
                      " > " + ShellQuote(out));
  // This throws because a fatal gtest assertion cannot be used in a function that returns a value.
  if (rc != 0)
    throw std::runtime_error("iconv failed for " + encoding);
  return ReadFile(out);
}

// The mark's length is kept apart because the UTF-32 marks contain zero bytes, at which a C string
// would end.
struct EncodedCase {
  const char* encoding;
  const char* bom;  // the mark's bytes, as written before the text
  size_t bomLength;
  bool latin;  // the text must fit ISO-8859-1
};

const EncodedCase kEncodedCases[] = {
    {"UTF-8", "\xEF\xBB\xBF", 3, false},        {"UTF-16LE", "\xFF\xFE", 2, false},
    {"UTF-16BE", "\xFE\xFF", 2, false},         {"UTF-32LE", "\xFF\xFE\x00\x00", 4, false},
    {"UTF-32BE", "\x00\x00\xFE\xFF", 4, false}, {"ISO-8859-1", "", 0, true},
};

// The characters take one, two, three and four bytes in UTF-8, and the last needs a surrogate pair
// in UTF-16. The mixed line ends show that reading leaves them alone. The euro sign is what keeps
// this text out of ISO-8859-1.
const std::string kWide = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\r\nline two\n";
const std::string kLatin = "caf\xc3\xa9 na\xc3\xafve\r\n";

TEST(ReadFileIntoUString, ReadsIconvFilesWithAndWithoutMark) {
  ORV_REQUIRE_TOOL("iconv");
  TempFolder dir;
  for (const EncodedCase& c : kEncodedCases) {
    SCOPED_TRACE(c.encoding);
    const std::string& text = c.latin ? kLatin : kWide;
    std::string bytes = Iconv(dir, text, c.encoding);
    WriteFile(dir.File("plain"), bytes);
    // Without a mark, the caller's encoding decides alone.
    EXPECT_EQ(Str(ReadFileIntoUString(Loc(dir.File("plain")), IANANamedTextEncoding(c.encoding))),
              text);
    if (c.bomLength == 0)
      continue;
    // The mark wins over whatever encoding the caller asked for.
    WriteFile(dir.File("marked"), std::string(c.bom, c.bomLength) + bytes);
    // ISO-8859-1 gives every byte a character, so ignoring the mark would return wrong text
    // without any error, and only the comparison would show it.
    EXPECT_EQ(
        Str(ReadFileIntoUString(Loc(dir.File("marked")), IANANamedTextEncoding("ISO-8859-1"))),
        text);
    EXPECT_EQ(Str(ReadFileIntoUString(Loc(dir.File("marked")), IANANamedTextEncoding("UTF-8"))),
              text);
  }
}

// Each case gives the bytes, the encoding the answer must carry and the number of bytes skipped.
// The requested encoding, windows-1252, is no mark's encoding, so seeing it in the answer proves
// that no mark matched.
TEST(BomEater, MarksInTableOrder) {
  struct Case {
    std::string bytes;
    const char* encoding;
    size_t skipped;
  } cases[] = {
      {"\xEF\xBB\xBFx", "UTF-8", 3},
      {std::string("\xFF\xFE\x00\x00", 4), "UTF-32LE", 4},
      {std::string("\x00\x00\xFE\xFF", 4), "UTF-32BE", 4},
      {"\xFF\xFE", "UTF-16LE", 2},
      {std::string("\xFF\xFE\x41\x00", 4), "UTF-16LE", 2},
      {std::string("\xFF\xFE\x00", 3), "UTF-16LE", 2},  // too short for the UTF-32 mark
      {"\xFE\xFFx", "UTF-16BE", 2},
      {"\xEF\xBB", "windows-1252", 0},  // a mark cut short is no mark
      {std::string("\x00\x00\xFE", 3), "windows-1252", 0},
      {"", "windows-1252", 0},
      {"plain", "windows-1252", 0},
  };
  for (const Case& c : cases) {
    // The trace shows only the size, since the bytes may not be printable.
    SCOPED_TRACE(c.bytes.size());
    ConstData data(c.bytes.data(), c.bytes.size());
    UStringRef<IANANamedTextEncoding> rest = BomEater(data, IANANamedTextEncoding("windows-1252"));
    EXPECT_EQ(rest.Encoding().Name(), c.encoding);
    EXPECT_EQ(rest.SizeInUnits(), c.bytes.size() - c.skipped);
    // For empty input the encoding and the size of zero are the whole answer, so the start pointer
    // is compared only when there are bytes.
    if (!c.bytes.empty()) {
      EXPECT_EQ(rest.begin(), data.begin() + c.skipped);
    }
  }
}

// File b depends on the table order: if FF FE were tried first, the two zero bytes left over would
// be read as one UTF-16 character, and the size would be 1 instead of 0.
TEST(ReadFileIntoUString, MarkOnlyFilesAreEmpty) {
  TempFolder dir;
  WriteFile(dir.File("a"), "\xFF\xFE");
  WriteFile(dir.File("b"), std::string("\xFF\xFE\x00\x00", 4));
  WriteFile(dir.File("c"), "");
  for (const char* name : {"a", "b", "c"})
    EXPECT_EQ(
        ReadFileIntoUString(Loc(dir.File(name)), IANANamedTextEncoding("UTF-8")).SizeInUnits(), 0u)
        << name;
}

// One text takes two routes, through the caller's encoding and through the mark. The marked file
// is requested as UTF-8, so only the mark can make the results equal.
TEST(ReadFileIntoUString, BigEndianWithoutMarkEqualsMarkedReadAsUtf8) {
  ORV_REQUIRE_TOOL("iconv");
  TempFolder dir;
  std::string bytes = Iconv(dir, kWide, "UTF-16BE");
  WriteFile(dir.File("plain"), bytes);
  WriteFile(dir.File("marked"), "\xFE\xFF" + bytes);
  EXPECT_EQ(Str(ReadFileIntoUString(Loc(dir.File("plain")), IANANamedTextEncoding("UTF-16BE"))),
            Str(ReadFileIntoUString(Loc(dir.File("marked")), IANANamedTextEncoding("UTF-8"))));
}

// The literal is split because "\xFFb" would be read as one longer hex escape. The file holds two
// kinds of fault: FF, which never occurs in UTF-8, and C3, a lead byte cut off by the end of the
// file.
TEST(ReadFileIntoUString, InvalidBytesAreSubstitutedNotReported) {
  TempFolder dir;
  WriteFile(dir.File("bad8"),
            "a\xFF"
            "b\xC3");
  AutoUString<UTF8> text =
      ReadFileIntoUString(Loc(dir.File("bad8")), IANANamedTextEncoding("UTF-8"));
  std::string s = Str(text);
  EXPECT_EQ(s.front(), 'a');
  // Conversion has to go on after the bad byte, so the b behind it must still be there.
  EXPECT_NE(s.find('b'), std::string::npos);
  EXPECT_EQ(s.find('\xFF'), std::string::npos);
  EXPECT_TRUE(ValidateEncoding(text.Ref()).IsSuccess()) << s;
  // A lone surrogate in UTF-16 is ill-formed too.
  WriteFile(dir.File("bad16"), std::string("a\0\x00\xD8"
                                           "b\0",
                                           6));
  // The six bytes are the units 0061, D800 and 0062. The middle one is a high surrogate with no
  // partner, and the letters on both sides must survive.
  s = Str(ReadFileIntoUString(Loc(dir.File("bad16")), IANANamedTextEncoding("UTF-16LE")));
  EXPECT_EQ(s.front(), 'a');
  EXPECT_EQ(s.back(), 'b');
}

// The file must not be empty here: empty text returns before the encoding name is looked up, and
// nothing would be thrown.
TEST(ReadFileIntoUString, UnknownEncodingAndMissingFileFail) {
  TempFolder dir;
  WriteFile(dir.File("x"), "abc");
  EXPECT_THROW(ReadFileIntoUString(Loc(dir.File("x")), IANANamedTextEncoding("no-such-set")),
               ICUResult);
  EXPECT_THROW(ReadFileIntoUString(Loc(dir.File("missing")), IANANamedTextEncoding("UTF-8")),
               FileNotFoundError);
  EXPECT_THROW(ReadFileIntoRawString(Loc(dir.File("missing"))), FileNotFoundError);
}

// At 200000 bytes the file needs at least four chunks of the 65568-byte buffer. With full chunks
// the third ends at 196704, between the two bytes of an accented letter, so converting chunk by
// chunk would spoil that letter.
TEST(WholeFileReaders, ReadFilesOfSeveralChunks) {
  TempFolder dir;
  std::string big;
  for (int i = 0; big.size() < 200000; ++i)
    big += "line " + std::to_string(i) + " \xc3\xa9\n";
  // The cut must not split a two-byte letter, or the UTF-8 comparison would fail. 15079 whole
  // lines make 199996 bytes, so the cut leaves "line" at the end, whose last letter then becomes
  // the newline.
  big.resize(200000);
  big.back() = '\n';
  WriteFile(dir.File("big"), big);
  FileLocation loc = Loc(dir.File("big"));
  EXPECT_EQ(ReadFileIntoRawString(loc), big);
  EXPECT_EQ(Str(ReadFileIntoUString(loc, IANANamedTextEncoding("UTF-8"))), big);
  AutoUString<UTF8> latin = ReadFileIntoUString(loc, IANANamedTextEncoding("ISO-8859-1"));
  EXPECT_GT(latin.SizeInUnits(), big.size());  // every byte above 7F became two
}

// After the mark come 6F 00 6B 00, which is "ok" in UTF-16LE, although UTF-8 was requested. ASCII
// letters keep the expected value independent of the machine's local encoding.
TEST(ReadFileIntoString, GivesTheTextInTheLocalEncoding) {
  TempFolder dir;
  WriteFile(dir.File("s"), std::string("\xFF\xFEo\0k\0", 6));
  EXPECT_EQ(ReadFileIntoString(Loc(dir.File("s")), IANANamedTextEncoding("UTF-8")), "ok");
}

TEST(ReadFileIntoRawString, KeepsTheMark) {
  TempFolder dir;
  std::string bytes("\xFF\xFE\x41\x00", 4);
  WriteFile(dir.File("m"), bytes);
  EXPECT_EQ(ReadFileIntoRawString(Loc(dir.File("m"))), bytes);
}

// The old file is longer than any new text, so leftover bytes would show. The later writes reuse
// the same file.
TEST(WriteToFile, WritesExactBytesAndEmptiesLongerFiles) {
  TempFolder dir;
  FileLocation loc = Loc(dir.File("w"));
  WriteFile(dir.File("w"), std::string(1000, 'x'));
  std::string text = "caf\xc3\xa9\n";
  WriteUStringToFile(Ref(text), loc);
  EXPECT_EQ(ReadFile(dir.File("w")), text);  // no mark, nothing left of the old content
  EXPECT_EQ(Str(ReadFileIntoUString(loc, IANANamedTextEncoding("UTF-8"))), text);

  // The explicit length keeps the zero byte; the writer must go by size and not stop there.
  WriteStringToFile(std::string("a\0b", 3), loc);
  EXPECT_EQ(ReadFile(dir.File("w")), std::string("a\0b", 3));

  const uint8_t wide[] = {0x41, 0x00, 0x42, 0x00};
  WriteNStringToFile(
      UStringRef<IANANamedTextEncoding>(wide, wide + 4, IANANamedTextEncoding("UTF-16LE")), loc);
  EXPECT_EQ(ReadFile(dir.File("w")), std::string("A\0B\0", 4));

  // E9 alone is not valid UTF-8, so finding it unchanged shows that nothing was converted. This
  // file did not exist before, which also covers creation.
  const uint8_t local[] = {'l', 0xE9};
  WriteLStringToFile(UStringRef<Local8Bit>(local, local + 2), Loc(dir.File("new")));
  EXPECT_EQ(ReadFile(dir.File("new")), "l\xE9");
}

// The path is opened without emptying the file, so two bytes replace "01" and the other eight
// stay.
TEST(WriteToFile, PathFormWritesAtStartAndCloses) {
  TempFolder dir;
  WriteFile(dir.File("p"), "0123456789");
  FileWritingPath path(Loc(dir.File("p")), OpenExistingFile);
  WriteStringToFile("ab", path);
  EXPECT_FALSE(path.IsOpen());
  EXPECT_EQ(ReadFile(dir.File("p")), "ab23456789");
}

TEST(WriteToFile, RefusesAFinalSymbolicLink) {
  ORV_REQUIRE_TOOL("ln");
  TempFolder dir;
  WriteFile(dir.File("target"), "keep");
  // The link's relative target is found from the link's own folder, so it reaches the file made
  // above.
  ASSERT_EQ(RunCommand("ln -s target " + ShellQuote(dir.File("link"))), 0);
  EXPECT_THROW(WriteStringToFile("x", Loc(dir.File("link"))), FileIOError);
  EXPECT_EQ(ReadFile(dir.File("target")), "keep");
}

// The compiler's byte-order macro picks the expected names, independently of the probe the code
// makes at run time.
TEST(IANAEncodingName, NamesFollowTheHostOrder) {
  EXPECT_EQ(IANAEncodingName<UTF8>().Name(), "UTF-8");
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  EXPECT_EQ(IANAEncodingName<UTF16>().Name(), "UTF-16LE");
  EXPECT_EQ(IANAEncodingName<UTF32>().Name(), "UTF-32LE");
#else
  EXPECT_EQ(IANAEncodingName<UTF16>().Name(), "UTF-16BE");
  EXPECT_EQ(IANAEncodingName<UTF32>().Name(), "UTF-32BE");
#endif
}

}  // namespace

}  // namespace orv::files
