// The string digests end to end: the ten properties against Python's hashlib, and their
// vocabulary and failures through expression tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "trust/crypto/startup.h"
#include "testing/foundation/death_tests.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_expression_table.h"

namespace orv::types {

using namespace orv::evaluation;
using namespace orv::crypto;

namespace {

using expression_table::Row;

// Each property and the name hashlib knows its digest by.
struct Digest {
  const char* property;
  const char* hashlib;
};
const Digest kDigests[] = {
    {"md5", "md5"},         {"sha1", "sha1"},       {"sha2_224", "sha224"}, {"sha2_256", "sha256"},
    {"sha2_384", "sha384"}, {"sha2_512", "sha512"}, {"sha224", "sha224"},   {"sha256", "sha256"},
    {"sha384", "sha384"},   {"sha512", "sha512"},
};

// A string expression and the bytes of its value.
struct Input {
  const char* id;
  std::string expression;
  std::string bytes;
};

std::vector<Input> Inputs() {
  // Longer than one 2048-byte piece of the digest, made of literals of a length the
  // language accepts.
  std::string part(700, 'x');
  std::string joined = "(\"" + part + "\" & \"" + part + "\" & \"" + part + "\")";
  return {
      {"empty", "\"\"", ""},
      {"abc", "\"abc\"", "abc"},
      {"blanks", "\"a b  c\"", "a b  c"},
      {"utf8", "\"J\xc3\xbcrgen \xe2\x82\xac\"", "J\xc3\xbcrgen \xe2\x82\xac"},
      {"escaped", "\"a%00b%25\"", std::string("a\0b%", 4)},
      {"long", joined, part + part + part},
  };
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// hashlib's digest of every input under every name, one line each, inputs in order.
std::vector<std::string> HashlibDigests(const std::vector<Input>& inputs) {
  std::string command =
      "python3 -c 'import hashlib,sys\n"
      "for h in sys.argv[1:]:\n"
      "  for n in (\"md5\",\"sha1\",\"sha224\",\"sha256\",\"sha384\",\"sha512\"):\n"
      "    print(n, hashlib.new(n, bytes.fromhex(h)).hexdigest())'";
  for (const Input& input : inputs)
    command += " " + ShellQuote(Hex(input.bytes));
  std::string out = CheckedOutput(command);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(out.substr(at, end - at));
  return lines;
}

// One table over the ten properties: each property of each input answers hashlib's digest,
// the text in one piece, cut anywhere and byte by byte.
TEST(StringDigests, AreThoseOfHashlib) {
  ORV_REQUIRE_TOOL("python3");
  std::vector<Input> inputs = Inputs();
  std::vector<std::string> lines = HashlibDigests(inputs);
  ASSERT_EQ(lines.size(), inputs.size() * 6);
  const char* const names[] = {"md5", "sha1", "sha224", "sha256", "sha384", "sha512"};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (const Digest& digest : kDigests) {
      std::string expected;
      for (std::size_t n = 0; n < 6; ++n)
        if (std::string(names[n]) == digest.hashlib)
          expected = lines[i * 6 + n].substr(std::string(names[n]).size() + 1);
      std::string id = std::string(digest.property) + "-" + inputs[i].id;
      std::string expression = std::string(digest.property) + " of " + inputs[i].expression;
      std::string answer = "string: " + expected;
      Row row{id.c_str(), expression.c_str(), answer.c_str()};
      SCOPED_TRACE(id);
      expression_table::ExpectInOnePiece(row, &EvaluateWithCrypto);
      expression_table::ExpectOneByteAtATime(row, &EvaluateWithCrypto);
      if (inputs[i].expression.size() < 100)
        expression_table::ExpectCutAtEveryPosition(row, &EvaluateWithCrypto);
    }
  }
}

const Row kRows[] = {
    {"digest-1", "sha256 of \"abc\" = sha2_256 of \"abc\"", "boolean: True"},
    {"digest-2", "sha224 of \"abc\" = sha2_224 of \"abc\"", "boolean: True"},
    {"digest-3", "sha384 of \"abc\" = sha2_384 of \"abc\"", "boolean: True"},
    {"digest-4", "sha512 of \"abc\" = sha2_512 of \"abc\"", "boolean: True"},
    {"digest-5", "length of md5 of \"\"", "integer: 32"},
    {"digest-6", "length of sha1 of \"\"", "integer: 40"},
    {"digest-7", "length of sha2_224 of \"\"", "integer: 56"},
    {"digest-8", "length of sha256 of \"\"", "integer: 64"},
    {"digest-9", "length of sha384 of \"\"", "integer: 96"},
    {"digest-10", "length of sha2_512 of \"\"", "integer: 128"},
    {"digest-11", "md5 of \"ABC\" = (md5 of \"ABC\") as lowercase", "boolean: True"},
    {"digest-12", "md5 of \"ABC\" = md5 of \"abc\"", "boolean: False"},
    {"digest-13", "number of sha1s of (\"a\"; \"b\"; \"a\")", "integer: 3"},
    {"digest-14", "md5 of 5", "error: The operator \"md5\" is not defined."},
    {"digest-15", "sha1 of (\"a\" & \"bc\") = sha1 of \"abc\"", "boolean: True"},
};
ORV_EXPRESSION_TABLE_WITH(StringDigestExpressions, kRows, &EvaluateWithCrypto);

// Without a crypto area in the context nothing is digested.
const Row kWithoutCrypto[] = {
    {"none-1", "md5 of \"abc\"", "error: No inspector context."},
    {"none-2", "sha512 of \"\"", "error: No inspector context."},
};
ORV_EXPRESSION_TABLE(StringDigestsWithoutCrypto, kWithoutCrypto);

// Stands for an installed FIPS provider.
class InstalledProvider : public FipsProviderLoader {
 public:
  bool Load() override { return loaded = true; }
  void Unload() override { loaded = false; }
  bool IsLoaded() const override { return loaded; }
  bool loaded = false;
};

// The library starts once per process, so FIPS mode is tried in a fresh process: this
// test program run again for this test alone.
TEST(StringDigests, Md5IsUnavailableInFipsMode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ORV_EXPECT_EXIT(
      {
        InstalledProvider provider;
        SetFipsProviderLoader(&provider);
        InitializeOpenSSL(true);
        CryptoEvaluationContext context;
        std::string answer = expression_table::Evaluate("md5 of \"abc\"", {}, &context);
        bool ok = answer == "error: Hash algorithm not available in fips mode";
        if (!ok)
          std::fputs(answer.c_str(), stderr);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace orv::types
