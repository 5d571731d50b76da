/*
 * Checks HeaderTextTranscoder against fixed results and against Python's email.header, which
 * serves as an independent decoder. Values travel to Python and back as lines of hex, so bytes
 * outside ASCII survive the pipe and the text files. The remaining tests cover character set
 * names, invalid bytes and what happens to the target on failure.
 */
#include "trust/mime/header_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/base/text/transcode.h"
#include "testing/foundation/test_support.h"

namespace orv::mime {

using namespace orv::base;

namespace {

std::string Decode(const std::string& value) {
  CopiedUString<UTF8> out;
  HeaderTextTranscoder header;
  StartReceiveAndEnd(header(out), ConstData(value.data(), value.size()));
  return std::string(reinterpret_cast<const char*>(out.Ref().begin()), out.SizeInUnits());
}

// Python's own reading of the same values: email.header joins the decoded pieces,
// plain text taken as ISO-8859-1. Each result is printed as hex on a line.
std::vector<std::string> PythonDecode(const std::vector<std::string>& values) {
  // The [:-1] drops the empty piece after the last newline. decode_header returns str for a value
  // without encoded words and bytes otherwise, hence the two branches; latin-1 maps each byte to
  // the character of the same number.
  std::string script =
      "import sys,email.header\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "  v=bytes.fromhex(line).decode('latin-1')\n"
      "  out=''\n"
      "  for text,cs in email.header.decode_header(v):\n"
      "    if isinstance(text,str): out+=text\n"
      "    else: out+=text.decode(cs or 'latin-1')\n"
      "  print(out.encode('utf-8').hex())\n";
  std::string input;
  for (const std::string& v : values) {
    // The loop variable is unsigned so that E9 prints as "e9" and not as a sign-extended negative
    // number.
    for (unsigned char c : v) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", c);
      input += hex;
    }
    input += "\n";
  }
  // Declared before the pipe is opened, so the folder outlives Python's use of its files.
  TempFolder dir;
  const std::string in = dir.File("in"), py = dir.File("d.py");
  FILE* f = std::fopen(in.c_str(), "w");
  std::fputs(input.c_str(), f);
  std::fclose(f);
  f = std::fopen(py.c_str(), "w");
  std::fputs(script.c_str(), f);
  std::fclose(f);
  FILE* p = popen(("python3 " + py + " < " + in).c_str(), "r");
  std::vector<std::string> results;
  char line[4096];
  // If Python cannot be run, the result is short or empty, which the caller's size check reports.
  while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) {
    std::string hex(line);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
      hex.pop_back();
    std::string bytes;
    // Takes two digits at a time: "c3a9" gives the bytes C3 and A9.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    results.push_back(bytes);
  }
  if (p != nullptr)
    pclose(p);
  return results;
}

TEST(HeaderTextTranscoder, Examples) {
  EXPECT_EQ(Decode("=?utf-8?q?caf=C3=A9?= au lait"), "caf\xc3\xa9 au lait");
}

TEST(HeaderTextTranscoder, AgreesWithPython) {
  // Among these, the space between two neighbouring encoded words is dropped, so
  // "=?ISO-8859-1?Q?a?= =?utf-8?q?=C3=A9?=" gives "a" directly followed by C3 A9.
  const std::vector<std::string> values = {
      "plain",
      "caf\xe9",  // plain text is ISO-8859-1
      "=?utf-8?B?w6l0w6k=?=",
      "=?UTF-8?Q?Site_=C3=A9t=C3=A9?=",
      "=?iso-8859-1?q?caf=E9?= and more",
      "=?ISO-8859-1?Q?a?= =?utf-8?q?=C3=A9?=",
      "=?us-ascii?q?plain_ascii?=",
      "before =?utf-8?b?4oKs?= after",
  };
  const std::vector<std::string> expected = PythonDecode(values);
  // Stops the test before expected[i] could be read past its end.
  ASSERT_EQ(expected.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(Decode(values[i]), expected[i]) << values[i];
  }
}

TEST(HeaderTextTranscoder, CharacterSetAliasesAndUnknownSets) {
  EXPECT_EQ(Decode("=?Latin1?q?=E9?="), "\xc3\xa9");
  EXPECT_EQ(Decode("=?ISO_8859-1?q?=E9?="), "\xc3\xa9");
  EXPECT_THROW(Decode("=?koi8-r?q?=E9?="), EncodingUnknownToSimpleIANATranscoder);
  // A name that merely resembles a known one is refused, not matched loosely.
  EXPECT_THROW(Decode("=?utf8x?q?a?="), EncodingUnknownToSimpleIANATranscoder);
  // E9 lies above 7F, the last US-ASCII value; in the next line C3 opens a two-byte UTF-8 sequence
  // that never gets its second byte.
  EXPECT_THROW(Decode("=?us-ascii?q?=E9?="), InvalidTextEncoding);
  EXPECT_THROW(Decode("=?utf-8?q?=C3?="), InvalidTextEncoding);
}

TEST(HeaderTextTranscoder, FailedValueLeavesTheTarget) {
  CopiedUString<UTF8> out = U8("kept");
  HeaderTextTranscoder header;
  EXPECT_THROW(StartReceiveAndEnd(header(out), ConstData("=?koi8-r?q?x?=")),
               EncodingUnknownToSimpleIANATranscoder);
  // Four units are the length of "kept": the exception came before the target was written.
  EXPECT_EQ(out.SizeInUnits(), 4u);
}

}  // namespace

}  // namespace orv::mime
