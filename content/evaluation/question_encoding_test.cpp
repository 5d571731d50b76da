// The question front end between encodings: question files in the local encoding (UTF-8
// here), content text in windows-1252, answers back in the local encoding.

#include <gtest/gtest.h>

#include <string>

#include "content/evaluation/question_front_end.h"
#include "foundation/charsets/encoding_startup.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"
#include "testing/exchange/site_fixture.h"

namespace orv::evaluation {

using namespace orv::base;
using namespace orv::charsets;

namespace {

class Encodings : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeICU();
    InitializeEncoding("windows-1252", false);
  }
};
const ::testing::Environment* const encodings = ::testing::AddGlobalTestEnvironment(new Encodings);

class QuestionEncodingTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    if (GetLocalEncoding() != IANANamedTextEncoding("UTF-8"))
      GTEST_SKIP() << "needs a UTF-8 locale, found " << GetLocalEncoding().Name();
  }
  std::string Run(const std::string& questions, bool showErrors = true) {
    WriteFile(root.File("q.txt"), questions);
    EXPECT_TRUE(evaluateFile(LocationAt(root.File("q.txt")), LocationAt(root.File("a.txt")),
                             showErrors, false, true, false));
    return ReadFile(root.File("a.txt"));
  }
};

TEST_F(QuestionEncodingTest, NonAsciiAnswersComeBackInTheLocalEncoding) {
  // "caf\xc3\xa9" is UTF-8 in the question file and in the answer file.
  EXPECT_EQ(Run("q: \"caf\xc3\xa9\" & \"!\"\n"),
            "Q: \"caf\xc3\xa9\" & \"!\"\r\nA: caf\xc3\xa9!\r\n\r\n");
  EXPECT_EQ(Run("n\xc3\xa9: d\xc3\xa9j\xc3\xa0\n"), "n\xc3\xa9: d\xc3\xa9j\xc3\xa0\r\n");
}

TEST_F(QuestionEncodingTest, AnAnswerTheContentEncodingCannotHoldIsAnsweredInTheLocalEncoding) {
  // U+0100 and U+65E5 have no windows-1252 byte; the answers are converted from UTF-8 to
  // the local encoding, which holds them, in the middle of a listing as anywhere.
  EXPECT_EQ(Run("q: \"%c4%80\"\n"), "Q: \"%c4%80\"\r\nA: \xc4\x80\r\n\r\n");
  EXPECT_EQ(Run("q: (\"a\"; \"%e6%97%a5\"; \"b\")\n"),
            "Q: (\"a\"; \"%e6%97%a5\"; \"b\")\r\nA: a\r\nA: \xe6\x97\xa5\r\nA: b\r\n\r\n");
}

TEST_F(QuestionEncodingTest, AQuestionTheContentEncodingCannotHoldIsRefusedNotReplaced) {
  // U+65E5 has no windows-1252 byte; a stand-in "?" would make the comparison true. The line
  // stays as it was written, its reason after it, so that a window showing the answers
  // keeps the question to mend.
  const std::string kRefused =
      "E: Relevance expressions are restricted to ZQF character set. Invalid character: "
      "\\x65E5\r\n";
  EXPECT_EQ(Run("q: 1\nq: \"\xe6\x97\xa5\" = character 63\nq: 2\n"),
            "Q: 1\r\nA: 1\r\n\r\nq: \"\xe6\x97\xa5\" = character 63\r\n" + kRefused +
                "Q: 2\r\nA: 2\r\n\r\n");
  EXPECT_EQ(Run("q: \"\xe6\x97\xa5\"\n", false), "q: \"\xe6\x97\xa5\"\r\n");
}

TEST_F(QuestionEncodingTest, AQuestionFileThatIsNotUTF8IsReportedAndTheRestKept) {
  // Invalid UTF-8 in the second line: the reader stops there.
  std::string answer = Run("q: 1+1\nq: \xff\xfe\nq: 2+2\n");
  EXPECT_EQ(answer.rfind("Q: 1+1\r\nA: 2\r\n\r\nE: Transcoding error (input to UTF-8) - ", 0), 0u)
      << answer;
  EXPECT_EQ(Run("q: 1+1\nq: \xff\xfe\n", false), "Q: 1+1\r\nA: 2\r\n\r\n");
}

}  // namespace

}  // namespace orv::evaluation
