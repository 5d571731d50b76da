// A read that fails is never the end of the file. Every reader of files, from the question
// files and the whole-file readers to the lines, sections, content, variables and digests
// of the inspectors and the settings files, meets two faults: /proc/self/mem, whose every
// read fails with EIO, and a file of its own whose nth read fails once (each n in turn, up
// to the reads a whole reading makes). Each ends in the read's file error, never in the
// answer of an empty or shorter file. /proc/cpuinfo stands for the files of the kernel that
// are read as streams.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base_services/file_line_reader.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/read_file.h"
#include "foundation/files/text_file.h"
#include "foundation/settings/file_format.h"
#include "testing/foundation/file_system_faults.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_expression_table.h"

namespace orv::file_inspectors {

namespace {

using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

// The fixture: lines of text between two ini sections with a variable each, longer than
// every reader's buffer, so that each reader reads it in several pieces; what a reader wants is at
// its end.
std::string FixtureText() {
  std::string text = "[head]\nfirst=1\n";
  for (int i = 0; i < 4000; ++i)
    text += "line " + std::to_string(i) + " of the text\n";
  return text + "[tail]\nlast=needle\n";
}

// What a reader made of the file: its answer, or "file error <errno>" for a file error.
using Reader = std::function<std::string(const std::string& path)>;

std::string Expression(std::string format, const std::string& path) {
  format.replace(format.find("{F}"), 3, path);
  return EvaluateWithCrypto(format, {});
}

// Counts what a reader of the base layers gave, or names its file error.
template <class Read>
std::string Outcome(Read read) {
  try {
    return read();
  } catch (const FileIOError& e) {
    return "file error " + std::to_string(e.GetCode());
  }
}

struct Row {
  const char* id;
  Reader read;
  // The answer for the whole fixture.
  std::string whole;
};

const Row kRows[] = {
    {"question_file_lines",
     [](const std::string& path) {
       return Outcome([&] {
         int lines = 0;
         for (base_services::FileLineReader reader{FileLocation(path.c_str())}; reader.Unfinished();
              ++reader)
           ++lines;
         return std::to_string(lines);
       });
     },
     "4004"},
    {"whole_file_text",
     [](const std::string& path) {
       return Outcome([&] {
         return std::to_string(ReadFileIntoRawString(FileLocation(path.c_str())).size());
       });
     },
     std::to_string(FixtureText().size())},
    {"settings_file",
     [](const std::string& path) {
       errno = 0;
       _dictionary_* d = iniparser_load(path.c_str());
       if (d == nullptr)
         return "file error " + std::to_string(errno);
       const char* last = iniparser_getstr(d, "tail:last");
       std::string answer = last != nullptr ? last : "none";
       iniparser_freedict(d);
       return answer;
     },
     "needle"},
    {"md5", [](const std::string& p) { return Expression("md5 of file \"{F}\"", p); }, ""},
    {"sha1", [](const std::string& p) { return Expression("sha1 of file \"{F}\"", p); }, ""},
    {"sha256", [](const std::string& p) { return Expression("sha256 of file \"{F}\"", p); }, ""},
    {"number_of_lines",
     [](const std::string& p) { return Expression("number of lines of file \"{F}\"", p); },
     "integer: 4004"},
    {"last_line", [](const std::string& p) { return Expression("line 4004 of file \"{F}\"", p); },
     "file line: last=needle"},
    {"lines_containing",
     [](const std::string& p) {
       return Expression("number of lines containing \"needle\" of file \"{F}\"", p);
     },
     "integer: 1"},
    {"section_key",
     [](const std::string& p) {
       return Expression("key \"last\" of section \"tail\" of file \"{F}\"", p);
     },
     "string: needle"},
    {"content",
     [](const std::string& p) {
       return Expression("content of file \"{F}\" contains \"needle\"", p);
     },
     "boolean: True"},
    {"variables",
     [](const std::string& p) { return Expression("number of variables of file \"{F}\"", p); },
     "integer: 2"},
};

bool IsFileError(const std::string& outcome, int error) {
  // A base reader names the number; an answer names the file error and its number in the
  // message's "Error 0x<n>%" (a digest of the lines of /proc/self/mem, say).
  return outcome == "file error " + std::to_string(error) ||
         (outcome.find("FileIOError") != std::string::npos &&
          outcome.find("Error 0x" + std::to_string(error) + "%") != std::string::npos);
}

class FailedReads : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("md5sum", "sha1sum", "sha256sum");
    WriteFile(dir_.File("text"), FixtureText());
  }
  // The answer for the whole file: the row's own, or the digest tool's.
  std::string Whole(const Row& row) {
    if (!row.whole.empty())
      return row.whole;
    const std::string tool = std::string(row.id) + "sum";
    std::string digest = CheckedOutput(tool + " < " + ShellQuote(dir_.File("text")));
    return "string: " + digest.substr(0, digest.find(' '));
  }
  TempFolder dir_;
};

TEST_P(FailedReads, AFileWhoseEveryReadFailsIsItsFileError) {
  // The variables of a file whose size is 0 are none without a read.
  if (std::string(GetParam().id) == "variables")
    GTEST_SKIP() << "no read is made of a file of size 0";
  const std::string outcome = GetParam().read("/proc/self/mem");
  EXPECT_TRUE(IsFileError(outcome, EIO)) << outcome;
}

// The nth read of a file made to fail, for a file of its own and for one of the kernel's
// that does not tell its length (read as a stream); each chosen n in turn.
TEST_P(FailedReads, AFailureOfAnyOneReadIsTheFileError) {
  const Row& row = GetParam();
  for (const std::string& path : {dir_.File("text"), std::string("/proc/cpuinfo")}) {
    SCOPED_TRACE(path);
    const bool own = path == dir_.File("text");
    int reads = 0;
    {
      ReadFault counting(INT_MAX, EIO, path);
      const std::string whole = row.read(path);
      if (own) {
        ASSERT_EQ(whole, Whole(row));
      }
      reads = counting.Reads();
    }
    // The variables of a file of size 0 are none without a read.
    if (!own && reads == 0 && std::string(row.id) == "variables")
      continue;
    ASSERT_GT(reads, 1) << "the file is read in one piece";
    // The first reads, one in the middle and the last ones: a reader that reads line by
    // line makes thousands.
    const std::set<int> chosen = {1, 2, reads / 2, reads - 1, reads};
    for (int nth : chosen) {
      ReadFault fault(nth, ENXIO, path);
      const std::string outcome = row.read(path);
      EXPECT_TRUE(fault.Failed()) << "read " << nth << " of " << reads << " never came";
      EXPECT_TRUE(IsFileError(outcome, ENXIO))
          << "read " << nth << " of " << reads << ": " << outcome;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, FailedReads, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace

}  // namespace orv::file_inspectors
