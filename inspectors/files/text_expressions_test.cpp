// The text of files end to end: lines, sections and keys, variables, content, bytes,
// digests, size and JSON through the real engine, over a temporary tree. Where the machine
// decides, the answer is what an outside tool says of the same file: wc, stat, the sha*sum
// and md5sum programs, or Python.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_expression_table.h"
#include "testing/relevance/expression_table.h"

namespace orv::file_inspectors {

using namespace orv::evaluation;

namespace {

using expression_table::kNone;

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty: an empty one matches at every position and the
// loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The files every row reads; made once for the suite.
class TextTree {
 public:
  TextTree() {
    // Four lines with three different endings: LF, CR LF and LF CR each count as one ending, and
    // the last line has none.
    WriteFile(dir_.File("lines"), "one\ntwo\r\nthree\n\rfour");
    WriteFile(dir_.File("empty"), "");
    WriteFile(dir_.File("marked"), "\xef\xbb\xbfok\nbad\xff\nafter\n");
    // The first "needle" takes offsets 2045 to 2050 and so lies across offset 2048; its line is
    // 2045 + 6 + 3000 = 5051 characters long. The second line holds the word near its start.
    WriteFile(dir_.File("long"),
              std::string(2045, 'q') + "needle" + std::string(3000, 'q') + "\nshort needle\n");
    // "[Main]" comes twice and the first one answers for "path". The text from ";" on is no part
    // of the value, "(B)" opens no section, so "Quoted" still belongs to "Main", and "[Bare]"
    // exists without keys.
    WriteFile(dir_.File("ini"),
              "[Main]\nPath = /usr/bin ; default\n(B)\nQuoted = \"q\"\n[Other]\nPath=x\n"
              "[Bare]\n[Main]\nPath=second\n");
    // A variable before the first section gets an empty section part, as in ".top=1". Blanks
    // around name and value and the CR are dropped, "a==b" keeps both signs, and a line without
    // "=" is left out.
    WriteFile(dir_.File("vars"), "top=1\n[S]\r\n  Key = Value  \r\na==b\nnothing\n");
    // The rows find "abc" with the line feed after it, but not "c", line feed, "d": a match may
    // end at a line feed and does not run across it.
    WriteFile(dir_.File("content"), "abc\ndef\nABC");
    // Valid byte positions are 0 to 9, so position 10 has no value.
    WriteFile(dir_.File("ten"), "0123456789");
    // Shows that a byte is read as unsigned: the answer is 255, not -1.
    WriteFile(dir_.File("ff"), "\xff");
    // The relative target is looked up from the folder of the link. The size asked through it is
    // 10, that of the file, and not 3, the length of the link's text.
    if (symlink("ten", dir_.File("to-ten").c_str()) != 0)
      throw std::runtime_error("no link");
    // A JSON null counts as no value, even with blanks around it.
    WriteFile(dir_.File("null.json"), " null ");
    // The keys stand out of order on purpose for the row: the answer lists "a" before "b", without
    // blanks, and writes 2.5 as 2.500.
    WriteFile(dir_.File("object.json"), "{\"b\": [1, 2.5], \"a\": \"x\"}");
    WriteFile(dir_.File("bad.json"), "{\"a\": }");
    // The brackets balance, so the depth of 600, above the limit of 512, is the only thing wrong
    // with the text.
    WriteFile(dir_.File("deep.json"), std::string(600, '[') + std::string(600, ']'));
    std::string noise;
    // A fixed seed gives the same bytes in every run, so a failing digest can be repeated.
    unsigned state = 12345;
    for (int i = 0; i < 70000; ++i) {
      // Unsigned arithmetic wraps at 32 bits by definition, so every platform computes the same
      // sequence.
      state = state * 1103515245 + 12345;
      // Takes bits 16 to 23, because the lowest bits of such a generator repeat after a few steps.
      // The first state is 3554416254, which gives the byte 220.
      noise += static_cast<char>(state >> 16);
    }
    WriteFile(dir_.File("noise"), noise);
  }
  const std::string& Path() const { return dir_.Path(); }

 private:
  TempFolder dir_;
};

// A row: {T} stands for the tree's path. When reference is given it is a shell command
// (with {T} filled in) whose output, less its last line feed, replaces {=} in the answer.
using Row = expression_table::ReferencedRow;

// An opening piece only: the row's own text follows as an adjacent literal and must close the
// single quote and name the file, as in PY "print(d[9])' {T}/ten". The file is read as bytes, so
// d[9] prints as a number.
#define PY "python3 -c 'import sys; d = open(sys.argv[1], \"rb\").read(); "

// Each id has to be unique, since it also keys the stored reference answers; a second row with the
// same id would be compared with the first one's output. Answers start with the type, plural ones
// join their values with " | ", and kNone stands for an expression without a value.
const Row kRows[] = {
    // Lines.
    {"lines-1", "lines of file \"{T}/lines\"", "plural file line: one | two | three | four",
     nullptr},
    {"lines-2", "number of lines of file \"{T}/ini\"", "integer: {=}",
     PY "print(len(d.splitlines()))' {T}/ini"},
    {"lines-3", "number of lines of file \"{T}/long\"", "integer: {=}", "wc -l < {T}/long"},
    {"lines-4", "line 3 of file \"{T}/lines\"", "file line: three", nullptr},
    {"lines-5", "line 0 of file \"{T}/lines\"", kNone, nullptr},
    {"lines-6", "line 5 of file \"{T}/lines\"", kNone, nullptr},
    {"lines-7", "line 1 of file \"{T}/empty\"", kNone, nullptr},
    {"lines-8", "number of lines of file \"{T}/empty\"", "integer: 0", nullptr},
    {"lines-9", "line number of line 3 of file \"{T}/lines\"", "integer: 3", nullptr},
    {"lines-10", "line number of previous line of line 3 of file \"{T}/lines\"", "integer: 2",
     nullptr},
    {"lines-11", "previous line of line 1 of file \"{T}/lines\"", kNone, nullptr},
    {"lines-12", "next line of line 3 of file \"{T}/lines\"", "file line: four", nullptr},
    {"lines-13", "next line of line 4 of file \"{T}/lines\"", kNone, nullptr},
    {"lines-14", "line numbers of lines containing \"needle\" of file \"{T}/long\"",
     "plural integer: 1 | 2", nullptr},
    {"lines-15", "lines starting with \"t\" of file \"{T}/lines\"", "plural file line: two | three",
     nullptr},
    {"lines-16", "lines starting with \"T\" of file \"{T}/lines\"", "plural file line:", nullptr},
    {"lines-17", "number of lines containing \"\" of file \"{T}/lines\"", "integer: 4", nullptr},
    {"lines-18", "line 1 of file \"{T}/marked\"", "file line: ok", nullptr},
    {"lines-19", "line 3 of file \"{T}/marked\"", "file line: after", nullptr},
    {"lines-20", "lines of file \"{T}/marked\"",
     "error: CharacterSetResult: UErrorCode=10 [U_INVALID_CHAR_FOUND] in "
     "FileLineLoop::TranscodeHelper [\"\\xFF\"]",
     nullptr},
    {"lines-21", "number of rawlines of file \"{T}/marked\"", "integer: 3", nullptr},
    {"lines-22", "locked line 2 of file \"{T}/lines\"", "file line: two", nullptr},
    {"lines-23", "number of locked lines containing \"o\" of file \"{T}/lines\"", "integer: 3",
     nullptr},
    {"lines-24", "length of line 1 of file \"{T}/long\"", "integer: {=}",
     "head -n 1 {T}/long | tr -d '\\n' | wc -c"},
    {"lines-25", "lines of file \"{T}/missing\"", kNone, nullptr},
    // Sections and keys.
    {"ini-1", "key \"path\" of section \"main\" of file \"{T}/ini\"", "string: /usr/bin", nullptr},
    {"ini-2", "key \"PATH\" of file \"{T}/ini\"", "string: /usr/bin", nullptr},
    {"ini-3", "key \"path\" of section \"other\" of file \"{T}/ini\"", "string: x", nullptr},
    {"ini-4", "key \"quoted\" of section \"main\" of file \"{T}/ini\"", "string: \"q\"", nullptr},
    {"ini-5", "exists section \"bare\" of file \"{T}/ini\"", "boolean: True", nullptr},
    {"ini-6", "key \"path\" of section \"bare\" of file \"{T}/ini\"", kNone, nullptr},
    {"ini-7", "exists section \"none\" of file \"{T}/ini\"", "boolean: False", nullptr},
    {"ini-8", "key \"path\" of locked section \"other\" of file \"{T}/ini\"", "string: x", nullptr},
    {"ini-10", "locked key \"path\" of file \"{T}/ini\"", "string: /usr/bin", nullptr},
    {"ini-9", "key \"x\" of file \"/proc/kmsg\"", kNone, nullptr},
    // Variables.
    {"vars-1", "variables of file \"{T}/vars\"", "plural string: .top=1 | [S].Key=Value | [S].a==b",
     nullptr},
    {"vars-2", "variables of file \"{T}/empty\"", "plural string:", nullptr},
    // Content and bytes.
    {"content-1", "content of file \"{T}/content\" contains \"abc%0a\"", "boolean: True", nullptr},
    {"content-2", "content of file \"{T}/content\" contains \"c%0ad\"", "boolean: False", nullptr},
    {"content-3", "(content of file \"{T}/content\" as lowercase) contains \"abc\"",
     "boolean: True", nullptr},
    {"content-4", "(content of file \"{T}/content\" as lowercase) contains \"ABC\"",
     "boolean: False", nullptr},
    {"content-5", "(content of file \"{T}/content\" as lowercase as uppercase) contains \"DEF\"",
     "boolean: True", nullptr},
    {"content-6", "locked content of file \"{T}/content\" contains \"ABC\"", "boolean: True",
     nullptr},
    {"content-7", "content of file \"{T}/empty\" contains \"a\"", "boolean: False", nullptr},
    {"content-8", "content of file \"{T}/long\" contains \"needle\"", "boolean: True", nullptr},
    {"content-9", "byte 0 of file \"{T}/ff\"", "integer: 255", nullptr},
    {"content-10", "byte 9 of file \"{T}/ten\"", "integer: {=}", PY "print(d[9])' {T}/ten"},
    {"content-11", "byte 10 of file \"{T}/ten\"", kNone, nullptr},
    {"content-13", "byte 0 of file \"{T}/empty\"", kNone, nullptr},
    // Digests.
    {"digest-1", "md5 of file \"{T}/noise\"", "string: {=}", "md5sum < {T}/noise | cut -c1-32"},
    {"digest-2", "sha1 of file \"{T}/noise\"", "string: {=}", "sha1sum < {T}/noise | cut -c1-40"},
    {"digest-3", "sha224 of file \"{T}/noise\"", "string: {=}",
     "sha224sum < {T}/noise | cut -c1-56"},
    {"digest-4", "sha2_256 of file \"{T}/noise\"", "string: {=}",
     "sha256sum < {T}/noise | cut -c1-64"},
    {"digest-5", "sha384 of file \"{T}/noise\"", "string: {=}",
     "sha384sum < {T}/noise | cut -c1-96"},
    {"digest-6", "sha2_512 of file \"{T}/noise\"", "string: {=}",
     "sha512sum < {T}/noise | cut -c1-128"},
    {"digest-7", "sha256 of file \"{T}/empty\"", "string: {=}",
     "sha256sum < /dev/null | cut -c1-64"},
    {"digest-8", "sha256 of file \"{T}/noise\" = sha2_256 of file \"{T}/noise\"", "boolean: True",
     nullptr},
    {"digest-9", "sha1 of file \"{T}/missing\"", kNone, nullptr},
    // Files of the kernel that do not tell their length (their size is 0, as stat says):
    // read to their end.
    {"proc-1", "line 1 of file \"/proc/sys/net/ipv4/ip_forward\"", "file line: {=}",
     "head -n 1 /proc/sys/net/ipv4/ip_forward"},
    {"proc-2", "line 1 of file \"/proc/version\"", "file line: {=}", "head -n 1 /proc/version"},
    {"proc-3", "sha1 of file \"/proc/version\"", "string: {=}",
     "sha1sum < /proc/version | cut -c1-40"},
    {"proc-4", "sha256 of file \"/proc/sys/kernel/ostype\"", "string: {=}",
     "sha256sum < /proc/sys/kernel/ostype | cut -c1-64"},
    {"proc-5", "byte 1 of file \"/proc/version\"", "integer: {=}", PY "print(d[1])' /proc/version"},
    {"proc-6", "byte 1 of file \"/proc/sys/net/ipv4/ip_forward\"", "integer: 10", nullptr},
    {"proc-7", "byte 100000 of file \"/proc/version\"", kNone, nullptr},
    {"proc-8", "number of lines of file \"/proc/cpuinfo\"", "integer: {=}",
     "wc -l < /proc/cpuinfo"},
    {"proc-9", "length of sha1 of file \"/proc/cpuinfo\"", "integer: 40", nullptr},
    {"proc-10", "content of file \"/proc/version\" contains \"Linux\"", "boolean: True", nullptr},
    {"proc-11", "size of file \"/proc/version\"", "integer: {=}", "stat -c %s /proc/version"},
    {"proc-12", "size of file \"/proc/sys/net/ipv4/ip_forward\"", "integer: 0", nullptr},
    // Its two bytes end the one piece read: the byte after them is none.
    {"proc-13", "byte 2 of file \"/proc/sys/net/ipv4/ip_forward\"", kNone, nullptr},
    // Size, JSON, the default web browser.
    {"size-1", "size of file \"{T}/noise\"", "integer: {=}", "stat -c %s {T}/noise"},
    {"size-2", "size of file \"{T}/empty\"", "integer: 0", nullptr},
    {"size-3", "size of file \"{T}/to-ten\"", "integer: 10", nullptr},
    {"json-1", "json of file \"{T}/object.json\" as string",
     "string: {\"a\":\"x\",\"b\":[1,2.500]}", nullptr},
    {"json-2", "json of file \"{T}/null.json\"", kNone, nullptr},
    {"json-3", "exists json of file \"{T}/bad.json\"", "error: InvalidJSON", nullptr},
    // The same bound as the JSON of a string: at most 512 arrays and objects open at once.
    {"json-4", "exists json of file \"{T}/deep.json\"", "error: JSONNestingTooDeep", nullptr},
    {"browser-1", "exists default web browser", "boolean: False", nullptr},
};

// Runs each row as a test of its own, over one tree shared by all rows. The rows only read the
// tree, so their order does not matter.
class TextExpressions : public ::testing::TestWithParam<Row> {
 protected:
  // Called by the test framework once before the first row, so the files are not written again for
  // each test.
  static void SetUpTestSuite() { tree_ = new TextTree(); }
  static void TearDownTestSuite() {
    delete tree_;
    // Cleared so that no dangling pointer is left if the suite is set up again in the same
    // process.
    tree_ = nullptr;
  }

  void SetUp() override {
    ORV_REQUIRE_TOOL("python3", "wc", "stat", "md5sum", "sha1sum", "sha224sum", "sha256sum",
                     "sha384sum", "sha512sum");
  }

  // Needs the tree, so it can run only inside a test and not while the table is being built; this
  // is why the rows carry {T} instead of a path.
  static std::string Fill(const std::string& text) {
    return ReplaceAll(text, "{T}", tree_->Path());
  }

  // Fills in the path first and the reference output last, so text printed by the outside tool is
  // inserted as it stands.
  static std::string Expected(const Row& row) {
    std::string answer = Fill(row.answer);
    if (row.reference == nullptr)
      return answer;
    // Static, so the command of a row runs once in the process, although both tests ask for its
    // answer and the second asks again for every cut.
    static std::map<std::string, std::string> known;
    auto found = known.find(row.id);
    if (found == known.end()) {
      std::string value = CheckedOutput(Fill(row.reference));
      // Some tools pad their numbers or end with a line feed: "  5\n" becomes "5".
      while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
        value.pop_back();
      while (!value.empty() && value.front() == ' ')
        value.erase(0, 1);
      found = known.emplace(row.id, value).first;
    }
    return ReplaceAll(answer, "{=}", found->second);
  }

  static TextTree* tree_;
};

TextTree* TextExpressions::tree_ = nullptr;

TEST_P(TextExpressions, InOnePiece) {
  const Row& row = GetParam();
  // The empty list means no cuts: the engine gets the expression whole.
  EXPECT_EQ(EvaluateWithCrypto(Fill(row.expression), {}), Expected(row));
}

// The answer must not depend on where the text is divided. A text of 45 characters is cut at 0,
// 10, 20, 30 and 40.
TEST_P(TextExpressions, CutInTwoAtEveryTenthPosition) {
  const Row& row = GetParam();
  std::string text = Fill(row.expression);
  // Cut 0 leaves the first piece empty, and a length divisible by ten also gives an empty last
  // piece. Positions count in the filled text, so the length of the temporary path shifts where
  // the cuts fall in the expression.
  for (std::size_t cut = 0; cut <= text.size(); cut += 10)
    EXPECT_EQ(EvaluateWithCrypto(text, {cut}), Expected(row)) << "cut at " << cut;
}

// The ids contain "-", which the framework does not allow in test names, so the names come from a
// function of the table support.
INSTANTIATE_TEST_SUITE_P(Rows, TextExpressions, ::testing::ValuesIn(kRows),
                         expression_table::ReferencedRowName);

// Without the crypto area of a context, no digest can be taken.
TEST(TextExpressionsWithoutCrypto, DigestsNeedTheCryptoArea) {
  // Has its own folder, because this test is outside the fixture and cannot use the shared tree.
  TempFolder dir;
  WriteFile(dir.File("f"), "x");
  // The file exists, so the error comes from the missing crypto area; with that area present, a
  // missing file gives no value instead, as row digest-9 shows.
  for (const char* property : {"md5", "sha1", "sha2_224", "sha256", "sha384", "sha512"})
    EXPECT_EQ(expression_table::Evaluate(
                  std::string(property) + " of file \"" + dir.File("f") + "\"", {}),
              "error: No inspector context.")
        << property;
}

}  // namespace

}  // namespace orv::file_inspectors
