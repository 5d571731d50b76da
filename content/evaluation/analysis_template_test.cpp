/*
 * Drives AnalysisTemplateReceiver over hand-built multipart text and checks the properties it
 * leaves in an AnalysisPropertyList. In Read, text passes from a LineMaker to a MessageMaker and
 * its part walker, which feeds the receiver; one test calls the receiver's steps directly, and the
 * last lets a pragle receiver read the message from its file. The expected ranges come from
 * searching the same strings that were parsed. The site and its file must exist before a receiver
 * is made, since each one is built on entry 1 of the index.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/errors/required_value_would_overflow.h"
#include "foundation/base/time/interval_text.h"
#include "content/evaluation/advice_list.h"
#include "testing/content/advice_list_test_fixture.h"
#include "content/evaluation/analysis_readers.h"

namespace orv::evaluation {

using namespace orv::mime;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

class AnalysisTemplateTest : public AdviceListFixture {
 protected:
  void SetUp() override {
    AdviceListFixture::SetUp();
    MakeSite("actions", SiteType(true, 0, U8(""), U8(""), false));
    FileOf(*site, "a.zqf", {Msg("A0"), Msg("A1")}, 10);
    list.actionSiteList = false;
  }
  // Walks an analysis template's body as the message of entry 1.
  void Read(const std::string& text, bool add = true) {
    // Each stage is built over the one it feeds, so the receiver comes first and the LineMaker,
    // where the text enters, last.
    AnalysisTemplateReceiver reader(list, index()[1], add);
    MessagePartMaker walker(reader);
    MessageMaker message(walker);
    LineMaker lines(message);
    StartReceiveAndEnd(lines, ConstData(text.data(), text.data() + text.size()));
  }
  // `fields` must end each header line with its own CRLF: the "\r\n" added after it is the blank
  // line that ends the header.
  static std::string Property(const std::string& fields, const std::string& body) {
    return "--b\r\nContent-Type: application/x-velkor-devuvazi-property\r\n" + fields + "\r\n" +
           body + "\r\n";
  }
  static std::string Template(const std::string& parts) {
    return "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n" + parts + "--b--\r\n";
  }

  // What the receivers record into; gtest makes a new fixture object for each test, so it starts
  // out empty every time.
  AnalysisPropertyList list;
};

TEST_F(AnalysisTemplateTest, RecordsEachPropertyPartWithItsIntervalAndRange) {
  const std::string first = Property(
      "X-Property-Id: 1\r\nX-Relevance-Evaluation-Period: 1 day\r\n"
      "X-Keep-Statistics: True\r\n",
      "names of processes");
  // "soon" is no interval: the part is still recorded, but HasInterval() is false.
  const std::string second =
      Property("X-Property-Id: 2\r\nX-Relevance-Evaluation-Period: soon\r\n", "true");
  // "3a" is not a whole number, so this part is dropped. The next one has a usable id but the
  // wrong content type and is dropped too, which leaves two properties of four parts.
  const std::string noId = Property("X-Property-Id: 3a\r\n", "false");
  const std::string other = "--b\r\nContent-Type: text/plain\r\nX-Property-Id: 4\r\n\r\nx\r\n";
  const std::string text = Template(first + second + noId + other);
  Read(text);

  ASSERT_EQ(list.Properties().size(), 2u);
  const AnalysisProperty& p1 = list.Properties()[0];
  const AnalysisProperty& p2 = list.Properties()[1];
  EXPECT_EQ(p1.propertyId, 1u);
  EXPECT_EQ(p1.analysisId, index()[1].ContentId());
  EXPECT_EQ(p1.evaluationInterval, TextToInterval(ConstData("1 day")));
  EXPECT_TRUE(p1.keepStatistics);
  EXPECT_EQ(p2.propertyId, 2u);
  EXPECT_FALSE(p2.HasInterval());
  EXPECT_FALSE(p2.keepStatistics);
  EXPECT_EQ(p1.analysisTime, index()[1].File().Date());

  // The range, from the start of the file, begins with the body's first byte.
  const std::uint32_t base = index()[1].RangeBegin();
  // Entry 1 lies behind A0 in the file. With a base of 0 the checks below could not tell an offset
  // in the file from one in the text.
  ASSERT_GT(base, 0u);
  const std::size_t body1 = text.find("names of processes");
  EXPECT_EQ(p1.bodyRange.Begin(), base + body1);
  EXPECT_GT(p1.bodyRange.End(), p1.bodyRange.Begin());
  // The end is bounded, not fixed: it may fall before or after the line break that precedes the
  // next delimiter.
  EXPECT_LE(p1.bodyRange.End(), base + text.find("--b", body1));
  EXPECT_EQ(p2.bodyRange.Begin(), base + text.find("true\r\n"));

  // Site table: the owning site's decoded locator.
  ASSERT_EQ(list.SiteTable().size(), 1u);
  // Both properties belong to one site, which the table holds once, so siteIndex has to be 0.
  EXPECT_EQ(StringOf(list.SiteTable()[p1.siteIndex]), StringOf(site->SiteLocatorDecoded()));
}

TEST_F(AnalysisTemplateTest, ARefreshOfAnUnknownSiteFailsAndOffsetsBeyond32BitsRaise) {
  const std::string text = Template(Property("X-Property-Id: 1\r\n", "true"));
  EXPECT_THROW(Read(text, false), NoSuchSite);

  // Called step by step, because a body that ends beyond 4 GiB cannot be passed as text.
  AnalysisTemplateReceiver reader(list, index()[1], true);
  reader.Start(0);
  StartReceiveAndEnd(reader.StartField(0, ConstData("content-type")),
                     ConstData("application/x-velkor-devuvazi-property"));
  StartReceiveAndEnd(reader.StartField(0, ConstData("x-property-id")), ConstData("1"));
  // 0xFFFFFFFF is the largest 32-bit value and is taken without raising; the end, one higher, is
  // where the exception is expected.
  reader.StartBody(0xFFFFFFFFull);
  EXPECT_THROW(reader.ReceiveEnd(0x100000000ull), RequiredValueWouldOverflow);
}

// An analysis message as it lies in a message file: its template part's body is a message
// of its own, whose property parts are recorded with ranges in the file.
TEST_F(AnalysisTemplateTest, ParseReadsTheTemplatePartOfTheMessageInItsFile) {
  const std::string inner =
      Template(Property("X-Property-Id: 7\r\nX-Relevance-Evaluation-Period: 2 days\r\n",
                        std::string(1500, ' ') + "exists file \"/etc/passwd\""));
  // The outer boundary differs from the inner "b", so the two levels cannot end each other. The
  // plain part carries a property id as well, yet must add nothing to the list.
  const std::string analysis =
      "Content-Type: multipart/related; boundary=\"outer\"\r\n\r\n"
      "--outer\r\nContent-Type: text/plain\r\nX-Property-Id: 9\r\n\r\nnot a template\r\n"
      "--outer\r\nContent-Type: application/x-velkor-analysis-template\r\n\r\n" +
      inner + "--outer--\r\n";
  const std::string before = Msg("before", std::string(3000, 'p') + "\r\n");
  // Drops the entries that SetUp made, so that the second message of the new file becomes entry 1,
  // with id 21.
  AdviceList::ReleaseAll();
  MessageFile* f = FileOf(*site, "t.zqf", {before, analysis, Msg("after")}, 20);
  ASSERT_NE(f, nullptr);
  AnalysisTemplateReceiver reader(list, index()[1], true);
  AnalysisTemplatePragleReceiver pragle(index()[1], reader);
  pragle.Parse();

  ASSERT_EQ(list.Properties().size(), 1u);
  const AnalysisProperty& p = list.Properties()[0];
  EXPECT_EQ(p.propertyId, 7u);
  EXPECT_EQ(p.analysisId, 21u);
  EXPECT_EQ(p.evaluationInterval, TextToInterval(ConstData("2 days")));
  // Ranges count from the start of the file, so the message in front belongs to the searched text.
  const std::string file = before + analysis;
  const std::size_t body = file.find(std::string(1500, ' ') + "exists");
  EXPECT_EQ(p.bodyRange.Begin(), body);
  // 7 is the length of `passwd"`, so the range must reach past the closing quote.
  EXPECT_GE(p.bodyRange.End(), file.find("passwd\"") + 7);
  EXPECT_LE(p.bodyRange.End(), file.find("--b--", body));
}

}  // namespace

}  // namespace orv::evaluation
