#include "foundation/base/text/icu_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "foundation/base/text/transcode.h"
#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

std::string Hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out += char(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// Texts whose mappings change length, depend on context or need reordering.
const std::vector<std::string> kSamples = {
    "stra\xc3\x9f"
    "e",  // ß: upper case is "SS"
    "\xef\xac\x81"
    "nal",                                   // the ligature fi
    "\xce\x9f\xce\x94\xce\x9f\xce\xa3",      // ΟΔΟΣ: final sigma when lowered
    "\xc4\xb0stanbul",                       // İ: root locale, no Turkish rule
    "e\xcc\x81t\xc3\xa9",                    // e + acute, then é
    "a\xcc\xa3\xcc\x87 q\xcc\x87\xcc\xa3",   // marks in two orders
    "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8",  // conjoining jamo: one Hangul syllable
    "\xe2\x84\xab \xe2\x84\xa6",             // Angstrom and Ohm signs (singletons)
    "Plain ASCII, 123",
    "\xc7\x85 \xe1\xbe\xb3",  // Dž and ᾳ: title-case forms
};

// What python3 makes of each sample: upper, lower and NFC, hex-coded one per line.
std::vector<std::string> Python(const std::string& expression) {
  std::string input;
  for (const std::string& s : kSamples)
    input += Hex(s) + "\n";
  std::string script =
      "import sys, unicodedata\n"
      "for line in sys.stdin.read().split():\n"
      "    s = bytes.fromhex(line).decode('utf-8')\n"
      "    print((" +
      expression + ").encode('utf-8').hex())\n";
  std::string output =
      CheckedOutput("printf '%s' " + ShellQuote(input) + " | python3 -c " + ShellQuote(script));
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = output.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(Unhex(output.substr(start, nl - start)));
  return lines;
}

TEST(ICUText, CaseMappingAgreesWithPython) {
  ORV_REQUIRE_TOOL("python3");
  std::vector<std::string> upper = Python("s.upper()");
  std::vector<std::string> lower = Python("s.lower()");
  ASSERT_EQ(upper.size(), kSamples.size());
  ASSERT_EQ(lower.size(), kSamples.size());
  CaseMap map;
  for (size_t i = 0; i < kSamples.size(); ++i) {
    EXPECT_EQ(StringOf(ToUpper(TextRef(kSamples[i]))), upper[i]) << i;
    EXPECT_EQ(StringOf(ToLower(TextRef(kSamples[i]))), lower[i]) << i;
    EXPECT_EQ(StringOf(map.ToUpper(TextRef(kSamples[i]))), upper[i]) << i;
  }
  EXPECT_EQ(StringOf(ToUpper(U8("\xc3\x9f"))), "SS");
}

TEST(ICUText, NormalizationAgreesWithPython) {
  ORV_REQUIRE_TOOL("python3");
  std::vector<std::string> nfc = Python("unicodedata.normalize('NFC', s)");
  ASSERT_EQ(nfc.size(), kSamples.size());
  for (size_t i = 0; i < kSamples.size(); ++i) {
    EXPECT_EQ(StringOf(CanonicalNFC(TextRef(kSamples[i]))), nfc[i]) << i;
    EXPECT_EQ(CompareNFC(TextRef(kSamples[i]), TextRef(nfc[i])), 0) << i;
  }
}

TEST(ICUText, OverloadsAndEdges) {
  EXPECT_EQ(ToLower(U8("")).SizeInUnits(), 0u);
  AutoUString<UTF8> owned = MakeUString(U8("abc"));
  EXPECT_EQ(StringOf(ToUpper(owned)), "ABC");
  EXPECT_EQ(StringOf(owned), "abc");
  CopiedUString<UTF8> copied(U8("\xc3\x89T\xc3\x89"));
  CopiedUString<UTF8> lowered = ToLower(copied);
  EXPECT_EQ(StringOf(lowered), "\xc3\xa9t\xc3\xa9");

  // Only ASCII letters change: the first buffer, as large as the input, is the result's.
  std::string longText(100, 'Q');
  AutoUString<UTF8> low = ToLower(TextRef(longText));
  EXPECT_EQ(StringOf(low), std::string(100, 'q'));
  EXPECT_EQ(low.CapacityInUnits(), 100u);
  // A longer result gets a second buffer of exactly its length.
  std::string sharps;
  for (int i = 0; i < 40; ++i)
    sharps += "\xc3\x9f";
  AutoUString<UTF8> up = ToUpper(TextRef(sharps));
  EXPECT_EQ(StringOf(up), std::string(80, 'S'));
}

TEST(ICUText, ComparisonsAndCopies) {
  EXPECT_EQ(CompareNFC(U8("\xc3\xa9"), U8("e\xcc\x81")), 0);
  EXPECT_EQ(CompareIgnoreCaseNFC(U8("\xc3\x89"), U8("\xc3\xa9")), 0);
  EXPECT_NE(CompareNFC(U8("\xc3\x89"), U8("\xc3\xa9")), 0);
  EXPECT_LT(CompareNFC(U8("a"), U8("b")), 0);
  EXPECT_GT(CompareNFC(U8("b"), U8("a")), 0);
  AutoUString<UTF16> a = Transcode<UTF16>(U8("caf\xc3\xa9"));
  AutoUString<UTF16> same = CanonicalNFC(a.Ref());
  EXPECT_EQ(same.SizeInUnits(), 4u);
  EXPECT_NE(same.begin(), a.begin());
  EXPECT_EQ(CompareNFC(a.Ref(), same.Ref(), 0), 0);
  EXPECT_EQ(StringOf(CanonicalNFC(U8("e\xcc\x81"))), "\xc3\xa9");
  EXPECT_THROW(CanonicalNFC(U8("\xc0\xaf")), InvalidTextEncoding);
  EXPECT_THROW(CompareNFC(U8("\xff"), U8("a")), InvalidTextEncoding);
}

TEST(ICUText, LocalTextAndVersion) {
  if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
    GTEST_SKIP() << "no C.UTF-8 locale";
  const uint8_t bytes[] = {'e', 0xcc, 0x81};
  EXPECT_EQ(StringOf(Local8BitCanonicalNFC(UStringRef<Local8Bit>(bytes, bytes + 3))), "\xc3\xa9");
  std::string version = GetICUVersion();
  EXPECT_EQ(version.substr(0, version.find('.')), std::to_string(U_ICU_VERSION_MAJOR_NUM));
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace

}  // namespace orv::base
