#include "foundation/settings/file_format.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <random>
#include <string>

#include "testing/foundation/test_support.h"

namespace orv::settings {

namespace {

// Loads text written to a file of the folder.
DictionaryPointer LoadText(const TempFolder& dir, const std::string& text) {
  std::string path = dir.File("loaded.config");
  WriteFile(path, text);
  return DictionaryPointer(iniparser_load(path.c_str()));
}

// What iniparser_dump_ini writes for the dictionary.
std::string Dumped(const _dictionary_* d, const TempFolder& dir) {
  std::string path = dir.File("dumped.config");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(iniparser_dump_ini(d, fd), 0);
  ::close(fd);
  return ReadFile(path);
}

std::string Get(const _dictionary_* d, const char* name) {
  const char* v = iniparser_getstr(d, name);
  return v ? v : "<none>";
}

std::string Encoded(const std::string& value) {
  char out[kValueBufferBytes];
  return EncodeToFileFormat(value.c_str(), out, sizeof out) ? out : "<unfit>";
}

std::string Decoded(const std::string& text) {
  char out[kValueBufferBytes];
  return DecodeFromFileFormat(text.c_str(), out, sizeof out) ? out : "<bad>";
}

}  // namespace

// A file written by hand, with the shapes the reader must take apart.
TEST(SettingsFileFormat, LoadsAHandWrittenFile) {
  TempFolder dir;
  std::string longValue(3990, 'v');
  std::string text =
      "; a comment line\r\n"
      "   # another\r\n"
      "orphan = before any section\r\n"
      "[Client]\r\n"
      "MixedCase = 1\r\n"
      "key = a;b\r\n"
      "hash = x # not a comment\r\n"
      "quoted = \"  spaced  \" ignored after\r\n"
      "unclosed = \"abc\r\n"
      "empty = \"\"\r\n"
      "nothing =\r\n"
      "spaces=tight\r\n"
      "escaped = caf%C3%A9%20%25\r\n"
      "badescape = 50%zz\r\n"
      "cutescape = 5%4\r\n"
      "long = " +
      longValue +
      "\r\n"
      "[a]b]\r\n"
      "x = in a]b\r\n"
      "[Trail] trailing words\r\n"
      "y = in Trail\r\n"
      "[Open\r\n"
      "z = in Open\r\n"
      "[ Spaced ]\r\n"
      "w = in spaced\r\n";
  DictionaryPointer d = LoadText(dir, text);
  ASSERT_TRUE(d);

  EXPECT_EQ(Get(d.get(), ":orphan"), "before any section");
  EXPECT_EQ(Get(d.get(), "client:mixedcase"), "1");
  EXPECT_EQ(Get(d.get(), "CLIENT:MIXEDCASE"), "1");
  EXPECT_EQ(Get(d.get(), "Client:key"), "a;b");
  EXPECT_EQ(Get(d.get(), "Client:hash"), "x # not a comment");
  EXPECT_EQ(Get(d.get(), "Client:quoted"), "  spaced");
  EXPECT_EQ(Get(d.get(), "Client:unclosed"), "abc");
  EXPECT_EQ(Get(d.get(), "Client:empty"), "");
  EXPECT_EQ(iniparser_find_entry(d.get(), "Client:nothing"), 0);
  EXPECT_EQ(Get(d.get(), "Client:spaces"), "tight");
  EXPECT_EQ(Get(d.get(), "Client:escaped"), "caf\xc3\xa9 %");
  EXPECT_EQ(iniparser_find_entry(d.get(), "Client:badescape"), 0);
  EXPECT_EQ(iniparser_find_entry(d.get(), "Client:cutescape"), 0);
  // The 4,000-byte line is longer than a line the writer writes: no setting, kept whole.
  EXPECT_EQ(iniparser_find_entry(d.get(), "Client:long"), 0);
  ASSERT_EQ(d->keptLines.size(), 1u);
  EXPECT_EQ(d->keptLines[0].first, "Client");
  EXPECT_EQ(d->keptLines[0].second, "long = " + longValue + "\r");
  EXPECT_EQ(Get(d.get(), "a]b:x"), "in a]b");
  EXPECT_EQ(Get(d.get(), "Trail:y"), "in Trail");
  EXPECT_EQ(Get(d.get(), "Open:z"), "in Open");
  EXPECT_EQ(Get(d.get(), " Spaced :w"), "in spaced");
  EXPECT_EQ(iniparser_getnsec(d.get()), 5);
  EXPECT_STREQ(iniparser_getsecname(d.get(), 0), "Client");
  EXPECT_STREQ(iniparser_getsecname(d.get(), 1), "a]b");
  EXPECT_STREQ(iniparser_getsecname(d.get(), 4), " Spaced ");
  EXPECT_EQ(iniparser_getsecname(d.get(), 5), nullptr);
}

TEST(SettingsFileFormat, CrLfAndLfFilesLoadTheSame) {
  TempFolder dir;
  std::string lf = "[S]\nA = 1\nB = \"\"\nC = \"q\"\nD =  padded  \n";
  std::string crlf;
  for (char c : lf)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  DictionaryPointer a = LoadText(dir, lf);
  DictionaryPointer b = LoadText(dir, crlf);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(Dumped(a.get(), dir), Dumped(b.get(), dir));
  EXPECT_EQ(Get(b.get(), "S:B"), "");
  EXPECT_EQ(Get(b.get(), "S:D"), "padded");
}

// A file as the writer writes it loads and is written back byte for byte.
TEST(SettingsFileFormat, WrittenFileIsWrittenBackByteForByte) {
  TempFolder dir;
  std::string file =
      "\n[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\_ORVClient_Comm_X]\n"
      "value                          = a%20b%25%22%C3%A9=;#[]\n"
      "effective date                 = Tue,%2015%20Dec%202026%2014:20:23%20+0000\n"
      "\n[Software\\Velkor\\RazovazevuDedoro\\GlobalOptions]\n"
      "BootTime                       = 1700000000\n"
      "AnEntryNameThatIsLongerThanThirtyBytes = \"\"\n"
      "\n";
  DictionaryPointer d = LoadText(dir, file);
  ASSERT_TRUE(d);
  EXPECT_EQ(Dumped(d.get(), dir), file);
  EXPECT_EQ(
      Get(d.get(), "Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\_ORVClient_Comm_X:value"),
      "a b%\"\xc3\xa9=;#[]");
}

TEST(SettingsFileFormat, WritingFollowsTheSectionRules) {
  TempFolder dir;
  DictionaryPointer d(dictionary_new(0));
  iniparser_setstr(d.get(), ":loose", "left out");
  iniparser_setstr(d.get(), "First", nullptr);
  iniparser_setstr(d.get(), "Empty", nullptr);
  iniparser_setstr(d.get(), "Empty:gone", "x");
  iniparser_setstr(d.get(), "Empty:gone", nullptr);
  iniparser_setstr(d.get(), "FIRST:a", "1");
  iniparser_setstr(d.get(), "first:A", "2");  // same entry, first spelling kept
  iniparser_setstr(d.get(), "first:b", "");
  EXPECT_EQ(Dumped(d.get(), dir),
            "\n[First]\n"
            "a                              = 2\n"
            "b                              = \"\"\n"
            "\n");
  DictionaryPointer reloaded = LoadText(dir, Dumped(d.get(), dir));
  EXPECT_EQ(iniparser_find_entry(reloaded.get(), "Empty"), 0);
}

TEST(SettingsFileFormat, SectionlessFilesAreWrittenPlain) {
  TempFolder dir;
  DictionaryPointer d = LoadText(dir, "a = 1\nb = two words\n");
  ASSERT_TRUE(d);
  EXPECT_EQ(Dumped(d.get(), dir), "a = 1\nb = two%20words\n");
  // Written back, the file reads as the same entries.
  DictionaryPointer again = LoadText(dir, Dumped(d.get(), dir));
  EXPECT_EQ(Get(again.get(), ":a"), "1");
  EXPECT_EQ(Dumped(again.get(), dir), "a = 1\nb = two%20words\n");
}

// A line kept before any section, then only sections that hold nothing: the written file
// reads as a file without sections, and is written back the same.
TEST(SettingsFileFormat, KeptLinesBeforeEmptySectionsAreAFixedPoint) {
  TempFolder dir;
  const std::string kept = "x=" + std::string(3100, 'v');  // longer than a written line
  for (const std::string& text : {kept + "\n[Empty]\n", "note\n" + kept + "\n[= \n"}) {
    SCOPED_TRACE(text.substr(0, 8));
    DictionaryPointer d = LoadText(dir, text);
    ASSERT_TRUE(d);
    const std::string written = Dumped(d.get(), dir);
    EXPECT_EQ(written, kept + "\n");
    DictionaryPointer again = LoadText(dir, written);
    ASSERT_TRUE(again);
    EXPECT_EQ(Dumped(again.get(), dir), written);
  }
}

TEST(SettingsFileFormat, ValueCodingRoundTripsEveryByte) {
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    std::string value;
    for (int n = 1 + int(random() % 40); n > 0; --n)
      value += char(1 + random() % 255);
    std::string coded = Encoded(value);
    ASSERT_NE(coded, "<unfit>");
    EXPECT_EQ(Decoded(coded), value);
    for (char c : coded)
      EXPECT_TRUE(c > 0x20 && c != '"' && (unsigned char)c < 0x80) << coded;
  }
  EXPECT_EQ(Encoded(""), "\"\"");
  EXPECT_EQ(Encoded("''"), "%27%27");
  EXPECT_EQ(Encoded("'''"), "'''");
  TempFolder dir;
  DictionaryPointer d(dictionary_new(0));
  dictionary_set(d.get(), "S", nullptr);
  dictionary_set(d.get(), "S:quotes", "''");
  EXPECT_EQ(Get(LoadText(dir, Dumped(d.get(), dir)).get(), "S:quotes"), "''");
  EXPECT_EQ(Decoded("%c3%A9"), "\xc3\xa9");
  EXPECT_EQ(Decoded("%"), "<bad>");
  EXPECT_EQ(Decoded("%4"), "<bad>");
  EXPECT_EQ(Decoded("a%00b"), "a");
}

TEST(SettingsFileFormat, ValueCodingBuffersAreBounded) {
  char out[8];
  EXPECT_EQ(EncodeToFileFormat("a", out, 3), 0);
  EXPECT_EQ(EncodeToFileFormat("abcd", out, 8), 1);  // 4 bytes, below 8 - 3
  EXPECT_EQ(EncodeToFileFormat("abcde", out, 8), 0);
  EXPECT_EQ(EncodeToFileFormat(" ", out, 8), 1);    // %20
  EXPECT_EQ(EncodeToFileFormat("a ", out, 8), 1);   // a%20: 4 bytes
  EXPECT_EQ(EncodeToFileFormat("ab ", out, 8), 0);  // ab%20 reaches 8 - 3
  EXPECT_EQ(DecodeFromFileFormat("abc", out, 4), 1);
  EXPECT_EQ(DecodeFromFileFormat("abcd", out, 4), 0);
  EXPECT_EQ(DecodeFromFileFormat("abc", out, 0), 0);
  EXPECT_EQ(DecodeFromFileFormat(nullptr, out, 4), 0);

  std::string fits(3069, 'x');
  EXPECT_NE(Encoded(fits), "<unfit>");
  EXPECT_EQ(Encoded(fits + "x"), "<unfit>");
}

// The value coding is Python's urllib.parse.quote with the printable bytes other than "%"
// and the double quote (and 0x7F) as the safe set, written with upper-case digits.
TEST(SettingsFileFormat, ValueCodingAgreesWithPythonQuote) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  std::mt19937 random(17);
  std::string inputs;
  std::vector<std::string> values;
  for (int b = 1; b < 256; ++b)
    values.push_back(std::string(1, char(b)) + "x");
  for (int round = 0; round < 200; ++round) {
    std::string value;
    for (int n = 1 + int(random() % 24); n > 0; --n)
      value += char(1 + random() % 255);
    values.push_back(value);
  }
  std::string hexLines;
  for (const std::string& v : values) {
    for (unsigned char c : v) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", c);
      hexLines += pair;
    }
    hexLines += "\n";
  }
  WriteFile(dir.File("values.hex"), hexLines);
  std::string script =
      "import sys, urllib.parse\n"
      "safe = ''.join(chr(b) for b in range(0x21, 0x80) if chr(b) not in '%\"')\n"
      "for line in open(sys.argv[1]):\n"
      "    print(urllib.parse.quote(bytes.fromhex(line.strip()), safe=safe))\n";
  WriteFile(dir.File("quote.py"), script);
  std::string out = CommandOutput("python3 " + ShellQuote(dir.File("quote.py")) + " " +
                                  ShellQuote(dir.File("values.hex")));
  std::size_t at = 0;
  for (const std::string& v : values) {
    std::size_t end = out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(Encoded(v), out.substr(at, end - at));
    at = end + 1;
  }
}

TEST(SettingsFileFormat, HashIsTheFoldedOneAtATimeHash) {
  EXPECT_EQ(dictionary_hash(""), 0u);
  EXPECT_EQ(dictionary_hash("a"), 3392050242u);
  EXPECT_EQ(dictionary_hash("Client:Value"), 818805441u);
  EXPECT_EQ(dictionary_hash("client:value"), 818805441u);
  EXPECT_EQ(dictionary_hash("caf\xe9"), 3452417295u);  // a byte above 0x7F adds negatively
}

TEST(SettingsFileFormat, DictionaryKeepsOrderAndFirstSpelling) {
  DictionaryPointer d(dictionary_new(2));
  EXPECT_EQ(d->capacity, 2);
  dictionary_set(d.get(), "S", nullptr);
  dictionary_set(d.get(), "S:One", "1");
  dictionary_set(d.get(), "s:ONE", "one");
  dictionary_set(d.get(), "S:Two", "2");
  EXPECT_EQ(d->entryCount, 3);
  EXPECT_EQ(d->capacity, 4);
  EXPECT_EQ(d->keyList[1], "S:One");
  EXPECT_EQ(Get(d.get(), "S:one"), "one");
  dictionary_set(d.get(), "S:One", nullptr);
  EXPECT_EQ(iniparser_getstr(d.get(), "S:One"), nullptr);
  EXPECT_EQ(iniparser_find_entry(d.get(), "s:one"), 1);
  EXPECT_EQ(d->entryCount, 3);
  EXPECT_EQ(DictionaryPointer(dictionary_new(-5))->capacity, 128);
}

// Every spelling of a name finds the one entry, at every length and position of the letters;
// bytes above 0x7F and the bytes around the letters never fold.
TEST(SettingsFileFormat, NamesMatchInEveryCase) {
  DictionaryPointer d(dictionary_new(0));
  std::string base = "Sec:AbcdefghijklmnopqrstuvwxyZ@[`{\xc3\x89-\x7f";
  for (std::size_t n = 5; n <= base.size(); ++n) {
    std::string name = base.substr(0, n);
    dictionary_set(d.get(), name.c_str(), name.c_str());
    std::string lower = name, upper = name;
    for (char& c : lower)
      c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    for (char& c : upper)
      c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    EXPECT_EQ(Get(d.get(), lower.c_str()), name) << n;
    EXPECT_EQ(Get(d.get(), upper.c_str()), name) << n;
    std::string other = name;
    other[n - 1] = char(other[n - 1] ^ 0x20);
    if (!std::isalpha(static_cast<unsigned char>(name[n - 1]))) {
      EXPECT_EQ(iniparser_find_entry(d.get(), other.c_str()), 0) << n;
    }
  }
  EXPECT_EQ(iniparser_find_entry(d.get(), "SEC:ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{\xe3\x89"), 0);
  EXPECT_EQ(Get(d.get(), "SEC:ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{\xc3\x89"),
            "Sec:AbcdefghijklmnopqrstuvwxyZ@[`{\xc3\x89");
}

TEST(SettingsFileFormat, SectionWalks) {
  TempFolder dir;
  DictionaryPointer d = LoadText(dir, "[A]\nx = 1\ny = 2\n[B]\n[C]\nz = 3\n");
  ASSERT_TRUE(d);
  EXPECT_EQ(iniparser_getnextsection(d.get(), -1), 0);
  EXPECT_EQ(iniparser_getnextsection(d.get(), 0), 3);
  EXPECT_EQ(iniparser_getnextsection(d.get(), 3), 4);
  EXPECT_EQ(iniparser_getnextsection(d.get(), 4), -1);
  EXPECT_EQ(iniparser_getnextsection(d.get(), -2), -1);
  const char* name = nullptr;
  EXPECT_EQ(iniparser_getsecname_fromhandle(d.get(), 3, &name), 1);
  EXPECT_STREQ(name, "B");
  EXPECT_EQ(iniparser_getsecname_fromhandle(d.get(), 6, &name), 0);
  const char* value = nullptr;
  EXPECT_EQ(iniparser_getnamedvalue(d.get(), 0, "Y", &value), 1);
  EXPECT_STREQ(value, "2");
  EXPECT_EQ(iniparser_getnamedvalue(d.get(), 3, "z", &value), 0);  // z is past section B
  EXPECT_EQ(iniparser_getnamedvalue(d.get(), 4, "z", &value), 1);
}

TEST(SettingsFileFormat, TypedReaders) {
  DictionaryPointer d(dictionary_new(0));
  dictionary_set(d.get(), "s:n", "  -42x");
  dictionary_set(d.get(), "s:f", "2.5");
  dictionary_set(d.get(), "s:yes", "Yes");
  dictionary_set(d.get(), "s:off", "false");
  dictionary_set(d.get(), "s:odd", "maybe");
  dictionary_setint(d.get(), "s:i", 7);
  dictionary_setdouble(d.get(), "s:d", 0.25);
  EXPECT_EQ(iniparser_getint(d.get(), "s:n", 0), -42);
  EXPECT_EQ(iniparser_getint(d.get(), "s:missing", 9), 9);
  EXPECT_DOUBLE_EQ(iniparser_getdouble(d.get(), "s:f", 0), 2.5);
  EXPECT_EQ(iniparser_getboolean(d.get(), "s:yes", -1), 1);
  EXPECT_EQ(iniparser_getboolean(d.get(), "s:off", -1), 0);
  EXPECT_EQ(iniparser_getboolean(d.get(), "s:odd", -1), -1);
  EXPECT_EQ(Get(d.get(), "s:i"), "7");
  EXPECT_EQ(Get(d.get(), "s:d"), "0.25");
  EXPECT_EQ(dictionary_getchar(d.get(), "s:yes", '?'), 'Y');
  EXPECT_EQ(iniparser_getstr(nullptr, "s:n"), nullptr);
  EXPECT_EQ(iniparser_getnsec(nullptr), -1);
  EXPECT_EQ(iniparser_dump_ini(nullptr, 1), -1);
  EXPECT_EQ(iniparser_dump_ini(d.get(), -1), -1);
}

TEST(SettingsFileFormat, DebugDumps) {
  DictionaryPointer d(dictionary_new(0));
  dictionary_set(d.get(), "a/b", nullptr);
  dictionary_set(d.get(), "a/b:c", "v");
  std::string longName = "s:" + std::string(kMaxLuaNameBytes - 1, 'n');
  dictionary_set(d.get(), longName.c_str(), "left out of the lua dump");
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  iniparser_dump(d.get(), out);
  iniparser_dump_lua(d.get(), out);
  std::fclose(out);
  std::string dumped(text, size);
  std::free(text);
  EXPECT_EQ(dumped.substr(0, dumped.find("ini={}")),
            "[a/b]=UNDEF\n[a/b:c]=[v]\n[" + longName + "]=[left out of the lua dump]\n");
  EXPECT_EQ(dumped.substr(dumped.find("ini={}")), "ini={}\nini.a.b={}\nini.a.b.c='v'\n");
}

// Names beyond the fixed areas are refused whole, never cut; a refused section line also
// keeps its settings out of the section before it.
TEST(SettingsFileFormat, OverlongNamesAreRefused) {
  TempFolder dir;
  std::string longSection(kMaxSectionNameBytes + 1, 's');
  std::string longName(kMaxEntryNameBytes, 'n');
  std::string text = "[Kept]\na = 1\n[" + longSection + "]\nb = 2\n[Next]\nc = 3\n" + "[Kept]\n" +
                     longName + " = 4\n[Next:colon]\nd = 5\n";
  DictionaryPointer d = LoadText(dir, text);
  ASSERT_TRUE(d);
  EXPECT_EQ(Get(d.get(), "Kept:a"), "1");
  EXPECT_EQ(iniparser_find_entry(d.get(), "Kept:b"), 0);
  EXPECT_EQ(iniparser_find_entry(d.get(), longSection.c_str()), 0);
  EXPECT_EQ(Get(d.get(), "Next:c"), "3");
  EXPECT_EQ(iniparser_find_entry(d.get(), "Next:colon"), 0);
  EXPECT_EQ(iniparser_find_entry(d.get(), "Next:colon:d"), 0);
  EXPECT_EQ(d->entryCount, 4);

  DictionaryPointer fresh(dictionary_new(0));
  EXPECT_THROW(dictionary_set(fresh.get(), longSection.c_str(), nullptr), SettingsNameTooLong);
  EXPECT_THROW(dictionary_set(fresh.get(), ("s:" + longName).c_str(), "v"), SettingsNameTooLong);
  std::string fitting(kMaxEntryNameBytes - 2, 'n');
  EXPECT_NO_THROW(dictionary_set(fresh.get(), ("s:" + fitting).c_str(), "v"));
  try {
    dictionary_set(fresh.get(), longSection.c_str(), nullptr);
  } catch (const SettingsNameTooLong& e) {
    EXPECT_STREQ(e.what(), "Settings section name too long: 1023 bytes, at most 1022 allowed");
  }
}

TEST(SettingsFileFormat, NamesThatWouldNotReadBackAreRefused) {
  DictionaryPointer d(dictionary_new(0));
  for (const char* name :
       {"s:", "s:a=b", "s:[x", "s:;x", "s:#x", "s: x", "s:x ", "s:a\nb", "a\rb"}) {
    EXPECT_THROW(dictionary_set(d.get(), name, "v"), SettingsNameRefused) << name;
  }
  EXPECT_EQ(d->entryCount, 0);
  EXPECT_NO_THROW(dictionary_set(d.get(), "s:effective date", "v"));
  EXPECT_NO_THROW(dictionary_set(d.get(), "[odd]section", nullptr));
}

TEST(SettingsFileFormat, LinesThatWouldNotReadBackWholeAreNotWritten) {
  TempFolder dir;
  std::string fits(kLineBufferBytes - 1 - kSettingNameFill - 3, 'v');
  EXPECT_TRUE(FitsSettingsFileLine("value", fits.c_str()));
  EXPECT_FALSE(FitsSettingsFileLine("value", (fits + "v").c_str()));
  EXPECT_FALSE(FitsSettingsFileLine("value", std::string(fits.size() / 3 + 1, ' ').c_str()));

  DictionaryPointer d(dictionary_new(0));
  dictionary_set(d.get(), "S", nullptr);
  dictionary_set(d.get(), "S:value", (fits + "v").c_str());
  dictionary_set(d.get(), "S:kept", fits.c_str());
  DictionaryPointer reloaded = LoadText(dir, Dumped(d.get(), dir));
  EXPECT_EQ(iniparser_find_entry(reloaded.get(), "S:value"), 0);
  EXPECT_EQ(Get(reloaded.get(), "S:kept"), fits);
}

TEST(SettingsFileFormat, MissingFilesAndFoldersLoadNothing) {
  TempFolder dir;
  EXPECT_EQ(iniparser_load(dir.File("absent").c_str()), nullptr);
  EXPECT_EQ(iniparser_load(dir.Path().c_str()), nullptr);
  DictionaryPointer empty = LoadText(dir, "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->entryCount, 0);
}

TEST(SettingsFileFormat, WhiteSpaceHelpers) {
  char text[] = "value \t\r\n";
  EXPECT_STREQ(strcrop(text), "value");
  EXPECT_STREQ(strskp(" \t\v\fx "), "x ");
  EXPECT_EQ(strskp(nullptr), nullptr);
}

// A byte-order mark before the first section line does not hide that section, and the next
// rewrite keeps the section's settings.
TEST(SettingsFileFormat, AByteOrderMarkIsSkipped) {
  TempFolder dir;
  for (const char* text : {"\xEF\xBB\xBF[Client]\nComputerId = 42\n[Other]\nx = 1\n",
                           "\xEF\xBB\xBF[Client]\r\nComputerId = 42\r\n[Other]\r\nx = 1\r\n"}) {
    DictionaryPointer d = LoadText(dir, text);
    ASSERT_TRUE(d);
    EXPECT_EQ(Get(d.get(), "Client:ComputerId"), "42");
    EXPECT_STREQ(iniparser_getsecname(d.get(), 0), "Client");
    DictionaryPointer reloaded = LoadText(dir, Dumped(d.get(), dir));
    EXPECT_EQ(Get(reloaded.get(), "Client:ComputerId"), "42");
    EXPECT_EQ(Get(reloaded.get(), "Other:x"), "1");
  }
  // Only at the start of the file: elsewhere the bytes are part of their line, and a file
  // written with such a line first keeps them.
  DictionaryPointer d = LoadText(dir, "[A]\n\xEF\xBB\xBFx = 1\n");
  EXPECT_EQ(Get(d.get(), "A:\xEF\xBB\xBFx"), "1");
  DictionaryPointer plain = LoadText(dir, "a = 1\n\xEF\xBB\xBFx = 2\n");
  dictionary_set(plain.get(), ":a", nullptr);
  DictionaryPointer reloaded = LoadText(dir, Dumped(plain.get(), dir));
  EXPECT_EQ(Get(reloaded.get(), ":\xEF\xBB\xBFx"), "2");
}

// Lines the writer could not write again are no settings, and every rewrite keeps them byte
// for byte in their place; the pieces of a long line never become settings.
TEST(SettingsFileFormat, LinesTooLongToWriteBackAreKeptAsTheyAre) {
  TempFolder dir;
  const std::size_t longest = kLineBufferBytes - 1;  // the longest line the writer writes
  // A value that fits 3,071 bytes unpadded but not with its name padded to 30 bytes.
  std::string tight = "n=" + std::string(longest - 2, 'v');
  // A line whose second piece, at 3,071 bytes, would look like a setting of its own.
  std::string pieces = "p = " + std::string(longest - 4, 'w') + "injected = 1";
  std::string comment = "; " + std::string(4000, 'c') + " fake = 1";
  struct Case {
    const char* what;
    std::string line;
    bool kept;
  } cases[] = {
      {"an unpadded line that fits the reader", tight, true},
      {"a line whose rest looks like a setting", pieces, true},
      {"a long line without \"=\"", std::string(5000, 'z'), true},
      {"a long line with a CR", "q = " + std::string(4000, 'q') + "\r", true},
      {"a long section line", "[" + std::string(4000, 's') + "]", true},
      {"a long comment", comment, false},
      {"the longest padded line",
       "f" + std::string(kSettingNameFill - 1, ' ') + " = " +
           std::string(longest - kSettingNameFill - 3, 'f'),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "[Client]\nComputerId = 42\n" + c.line + "\nafter = 1\n[Next]\nx = 2\n";
    DictionaryPointer d = LoadText(dir, text);
    ASSERT_TRUE(d);
    EXPECT_EQ(iniparser_find_entry(d.get(), "Client:injected"), 0);
    EXPECT_EQ(iniparser_find_entry(d.get(), "Client:fake"), 0);
    EXPECT_EQ(iniparser_find_entry(d.get(), "Client:n"), 0);
    EXPECT_EQ(iniparser_find_entry(d.get(), "Client:p"), 0);
    EXPECT_EQ(iniparser_find_entry(d.get(), "Client:q"), 0);
    EXPECT_EQ(d->keptLines.size(), c.kept ? 1u : 0u);
    // An unrelated change, then two rewrites.
    dictionary_set(d.get(), "Next:y", "3");
    std::string written = Dumped(d.get(), dir);
    if (c.kept) {
      EXPECT_NE(written.find(c.line + "\n"), std::string::npos);
    }
    DictionaryPointer reloaded = LoadText(dir, written);
    EXPECT_EQ(Dumped(reloaded.get(), dir), written);
    EXPECT_EQ(Get(reloaded.get(), "Client:ComputerId"), "42");
    EXPECT_EQ(Get(reloaded.get(), "Next:x"), "2");
    EXPECT_EQ(Get(reloaded.get(), "Next:y"), "3");
    if (c.line[0] != '[') {
      EXPECT_EQ(Get(reloaded.get(), "Client:after"), "1");
    }
    EXPECT_EQ(iniparser_find_entry(reloaded.get(), "Client:f"), c.line[0] == 'f' ? 1 : 0);
  }
  // Lines before any section and in a file without sections are kept too.
  for (std::string text :
       {tight + "\nplain = 1\n", "plain = 1\n" + tight + "\n", tight + "\n[S]\nx = 1\n"}) {
    DictionaryPointer d = LoadText(dir, text);
    ASSERT_EQ(d->keptLines.size(), 1u);
    std::string written = Dumped(d.get(), dir);
    EXPECT_NE(written.find(tight + "\n"), std::string::npos);
    EXPECT_EQ(Dumped(LoadText(dir, written).get(), dir), written);
  }
}

}  // namespace orv::settings
