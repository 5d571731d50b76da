/*
 * Checks CRC24 against published check values, its own lookup table and the external gpg tool.
 * Random data comes from generators with fixed seeds, so every run feeds the same bytes. The
 * one-call helper gives the expected value for the test that feeds the same data in pieces, and
 * the gpg test compares both the decoded body and the checksum line with what was written to the
 * file.
 */
#include "foundation/base/bytes/crc24.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "foundation/base/bytes/encoders.h"
#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

ConstData Bytes(const std::string& s) {
  return ConstData(s.data(), s.size());
}

std::uint32_t Crc(ConstData d) {
  CRC24 crc;
  StartReceiveAndEnd(crc, d);
  return crc.Value();
}

TEST(CRC24, KnownValues) {
  EXPECT_EQ(Crc(ConstData("123456789")), 0x21CF02u);
  EXPECT_EQ(Crc(ConstData("abc")), 0xBA1C7Bu);
  EXPECT_EQ(Crc(ConstData()), 0xB704CEu);
  CRC24 fresh;
  EXPECT_EQ(fresh.Value(), 0xB704CEu);
}

TEST(CRC24, StartResetsAndTheCutDoesNotMatter) {
  std::string data(10000, '\0');
  std::mt19937 rng(3);
  for (char& c : data)
    c = static_cast<char>(rng());
  std::uint32_t whole = Crc(Bytes(data));
  CRC24 crc;
  // Leaves a used register behind, so the comparison below fails unless Start() really resets it.
  StartReceiveAndEnd(crc, ConstData("something else"));
  crc.Start();
  for (std::size_t i = 0; i < data.size();) {
    // A piece may be 0 bytes long, which also checks that an empty Receive leaves the register
    // alone.
    std::size_t n = std::min<std::size_t>(rng() % 100, data.size() - i);
    crc.Receive(ConstData(data.data() + i, n));
    i += n;
  }
  crc.ReceiveEnd();
  EXPECT_EQ(crc.Value(), whole);
}

TEST(CRC24, TableFollowsThePolynomial) {
  const std::uint32_t* table = CRC24::Table();
  EXPECT_EQ(table, CRC24::Table());
  EXPECT_EQ(table[0], 0u);
  // MakeTable shifts without masking, so bits above the low 24 stay in an entry: entry 1 is
  // 0x1864CFB, and only its low 24 bits equal the polynomial.
  EXPECT_EQ(table[1] & 0xFFFFFF, 0x864CFBu);
  EXPECT_EQ(CRC24::MakeTable()[200], table[200]);
}

// The "=XXXX" line of ASCII armour is the Base64 form of the 3 CRC bytes, high byte first.
TEST(CRC24, AgreesWithGpgArmour) {
  ORV_REQUIRE_TOOL("gpg");
  TempFolder folder;
  const std::string& dir = folder.Path();
  std::mt19937 rng(9);
  for (std::size_t n : {0u, 1u, 9u, 100u, 4097u, 70000u}) {
    SCOPED_TRACE(n);
    std::string data(n, '\0');
    for (char& c : data)
      c = static_cast<char>(rng());
    if (n == 9)
      data = "123456789";
    WriteFile(folder.File("data"), data);
    // GNUPGHOME points at the temporary folder, so the run doesn't depend on the user's own gpg
    // configuration.
    ASSERT_EQ(RunCommand("GNUPGHOME=" + ShellQuote(dir) + " gpg --batch --quiet --enarmor < " +
                         ShellQuote(folder.File("data")) + " > " +
                         ShellQuote(folder.File("armour")) + " 2>/dev/null"),
              0);
    std::istringstream in(ReadFile(folder.File("armour")));
    std::string line, checksum, body;
    bool inBody = false;
    while (std::getline(in, line)) {
      if (line.rfind("-----END", 0) == 0)
        break;
      // Base64 data can't begin with '=', so a five-character line that does is the checksum and
      // not a short last body line.
      if (inBody && line.size() == 5 && line[0] == '=') {
        checksum = line.substr(1);
      } else if (inBody) {
        body += line + "\n";
      } else if (line.empty()) {
        // The first empty line ends the armour headers; the lines before it are skipped.
        inBody = true;
      }
    }
    ASSERT_EQ(checksum.size(), 4u);
    std::vector<unsigned char> crcBytes = Base64Decode(Bytes(checksum));
    ASSERT_EQ(crcBytes.size(), 3u);
    std::uint32_t theirs = (std::uint32_t{crcBytes[0]} << 16) | (crcBytes[1] << 8) | crcBytes[2];
    std::vector<unsigned char> armoured = Base64Decode(Bytes(body));
    EXPECT_EQ(std::string(armoured.begin(), armoured.end()), data);
    EXPECT_EQ(Crc(Bytes(data)), theirs);
  }
}

}  // namespace

}  // namespace orv::base
