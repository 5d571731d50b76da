/*
 * Pins the texts of the request and response documents byte for byte, then reads them and
 * hand-written variants back. All tests but the last stay in memory, going between record and
 * text; the last goes through real files, with a symbolic and a hard link in the way. Layouts are
 * compared with literal texts and not only with what the reader accepts, so a change made alike to
 * writer and reader still fails here.
 */
#include "agent/compliance/compliance_formats.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/foundation/test_support.h"

namespace orv::compliance {

using namespace orv::base;
using namespace orv::files;

namespace {

// Ends with its own CR LF, so each expected text goes on with the root's start tag. The last end
// tag carries no line break.
const char kDeclaration[] = "<?xml version=\"1.0\"?>\r\n";

TEST(ComplianceFormats, RequestsAreWrittenInTheirLayout) {
  EXPECT_EQ(RequestDocumentText(CreateComplianceRequestClose()),
            std::string(kDeclaration) +
                "<ORVClientComplianceRequest Version=\"1.0\">\r\n"
                "\t<RequestType>Close</RequestType>\r\n"
                "</ORVClientComplianceRequest>");
  // The ampersand in the URL must come out as a reference, or the document would not be
  // well-formed. Flags 6 (2 and 4 together) are written as one decimal number.
  EXPECT_EQ(
      RequestDocumentText(CreateComplianceRequestOpen(U8("http://a/s?x=1&y=2"), U8("doc.xml"), 6)),
      std::string(kDeclaration) +
          "<ORVClientComplianceRequest Version=\"1.0\">\r\n"
          "\t<RequestType>Open</RequestType>\r\n"
          "\t<RequestURL>http://a/s?x=1&amp;y=2</RequestURL>\r\n"
          "\t<RequestDOC>doc.xml</RequestDOC>\r\n"
          "\t<RequestFlags>6</RequestFlags>\r\n"
          "</ORVClientComplianceRequest>");
}

TEST(ComplianceFormats, ResponsesAreWrittenInTheirLayout) {
  // A type other than Progress leaves out the three progress elements, even though the record
  // holds default values for them.
  EXPECT_EQ(ResponseDocumentText(ClientComplianceResponse(ClientComplianceType::Open)),
            std::string(kDeclaration) +
                "<ORVClientComplianceResponse Version=\"1.0\" Encoding=\"UTF-8\">\r\n"
                "\t<ResponseType>Open</ResponseType>\r\n"
                "</ORVClientComplianceResponse>");
  // A new response is already of type Progress with state 2 and percent 0, so setting the error
  // alone gives a complete failure answer.
  ClientComplianceResponse failed;
  failed.progressError = -13;
  ClientComplianceResponse done;
  done.progressState = 1;
  done.progressPercent = 100;
  // The bytes C3 A9 are one UTF-8 character, U+00E9. The empty comment is there to show how an
  // empty text is written.
  done.Add(U8("D\xc3\xa9"), U8("true"), U8("boolean"), U8("0.001"), U8("d"), U8(""));
  EXPECT_EQ(ResponseDocumentText(failed),
            std::string(kDeclaration) +
                "<ORVClientComplianceResponse Version=\"1.0\" Encoding=\"UTF-8\">\r\n"
                "\t<ResponseType>Progress</ResponseType>\r\n"
                "\t<ResponseProgressState>2</ResponseProgressState>\r\n"
                "\t<ResponseProgressError>-13</ResponseProgressError>\r\n"
                "\t<ResponseProgressPercent>0</ResponseProgressPercent>\r\n"
                "</ORVClientComplianceResponse>");
  const std::string text = ResponseDocumentText(done);
  // The accented letter as one whole-character reference.
  EXPECT_NE(text.find("\t\t<Designator>D&#xe9;</Designator>\r\n"), std::string::npos) << text;
  // An empty text is written as a start and an end tag, not left out or shortened to a single tag.
  // The fields stand two tabs deep because the item itself is a child of the root.
  EXPECT_NE(text.find("\t\t<Comment></Comment>\r\n\t</ResponseItem>\r\n"), std::string::npos)
      << text;
  const ClientComplianceResponse back = ParseResponseDocument(text);
  // Stops the test on a wrong count, since back[0] below would otherwise read past the end of the
  // vector.
  ASSERT_EQ(back.GetComplianceCount(), 1u);
  EXPECT_EQ(StringOf(back[0].designator.Ref()), "D\xc3\xa9");
  EXPECT_EQ(StringOf(back[0].comment.Ref()), "");
  EXPECT_EQ(back.progressState, 1u);
  EXPECT_EQ(back.progressPercent, 100u);
  EXPECT_EQ(ParseResponseDocument(ResponseDocumentText(failed)).progressError, -13);
}

TEST(ComplianceFormats, RequestsAreReadByTheirRules) {
  struct Case {
    const char* body;  // inside the root
    bool ok;
    ClientComplianceType type;
    const char* url;
    std::uint32_t flags;
  };
  // Short names that keep the table rows readable.
  const auto O = ClientComplianceType::Open;
  const auto P = ClientComplianceType::Progress;
  const auto C = ClientComplianceType::Close;
  // A type text in another case or with a leading blank is not an error: the request reads as
  // Progress. URL and flags count for Open only, so the Close row expects an empty URL and flags 0
  // although both are given. The last row writes U+00E9 once in decimal and once in hexadecimal;
  // both give the same two bytes.
  const Case cases[] = {
      {"<RequestType>Open</RequestType><RequestURL>u</RequestURL><RequestFlags>3</RequestFlags>",
       true, O, "u", 3},
      {"<RequestType>open</RequestType><RequestURL>u</RequestURL>", true, P, "", 0},
      {"<RequestType> Open</RequestType><RequestURL>u</RequestURL>", true, P, "", 0},
      {"<RequestType>Open</RequestType><RequestURL>a</RequestURL><RequestURL>b</RequestURL>", true,
       O, "b", 0},
      {"<RequestType>Close</RequestType><RequestURL>u</RequestURL><RequestFlags>9</RequestFlags>",
       true, C, "", 0},
      {"<Other>x</Other>", true, P, "", 0},
      {"<RequestType>Open</RequestType><RequestURL>a&#233;&#xe9;</RequestURL>", true, O,
       "a\xc3\xa9\xc3\xa9", 0},
  };
  for (const Case& c : cases) {
    // The root has no Version attribute here, so these rows also show that reading does not depend
    // on it.
    const std::string text =
        std::string("<ORVClientComplianceRequest>") + c.body + "</ORVClientComplianceRequest>";
    // A fresh record for each row, so that no value from the row before can satisfy an
    // expectation.
    ClientComplianceRequest r;
    EXPECT_EQ(ParseRequestDocument(r, text), c.ok) << c.body;
    EXPECT_EQ(r.type, c.type) << c.body;
    EXPECT_EQ(StringOf(r.url.Ref()), c.url) << c.body;
    EXPECT_EQ(r.flags, c.flags) << c.body;
  }
  ClientComplianceRequest r;
  EXPECT_FALSE(ParseRequestDocument(r, "<ORVClientComplianceRequest><RequestType>Open"));
  EXPECT_FALSE(ParseRequestDocument(r, "<Other><RequestType>Open</RequestType></Other>"));
  EXPECT_FALSE(ParseRequestDocument(r, "no element"));
  // The elements are well formed and the type is Open, so the bad numeral is the only thing left
  // to raise the error.
  EXPECT_THROW(ParseRequestDocument(r,
                                    "<ORVClientComplianceRequest><RequestType>Open"
                                    "</RequestType><RequestFlags>x1</RequestFlags>"
                                    "</ORVClientComplianceRequest>"),
               ClientComplianceRequestFlagsError);
}

TEST(ComplianceFormats, LineBreaksAndReturnsInTextsReadBackUnchanged) {
  // Holds a lone LF, a CR LF pair and a lone CR. The reader turns a raw CR LF into LF, so "b\r\nc"
  // would come back as "b\nc" if its CR were not written as a reference. Writing the result again
  // must give the same document.
  const auto request = CreateComplianceRequestOpen(U8("a\nb\r\nc\rd"), U8("x"), 0);
  const std::string written = RequestDocumentText(request);
  ClientComplianceRequest back;
  ASSERT_TRUE(ParseRequestDocument(back, written));
  EXPECT_EQ(StringOf(back.url.Ref()), "a\nb\r\nc\rd");
  EXPECT_EQ(RequestDocumentText(back), written);
}

TEST(ComplianceFormats, EmptyElementTagsAreEmptyElements) {
  ClientComplianceRequest r;
  // The innermost open element at the empty tag is the root. If the tag closed it, the URL that
  // follows would be lost.
  ASSERT_TRUE(ParseRequestDocument(
      r,
      "<ORVClientComplianceRequest><RequestType>Open</RequestType><RequestDOC/>"
      "<RequestURL>u</RequestURL></ORVClientComplianceRequest>"));
  EXPECT_EQ(r.type, ClientComplianceType::Open);
  EXPECT_EQ(StringOf(r.url.Ref()), "u");
  EXPECT_EQ(StringOf(r.document.Ref()), "");
  // The same one level deeper: the empty Comment comes first, so closing the item there would lose
  // its Designator.
  const ClientComplianceResponse response = ParseResponseDocument(
      "<ORVClientComplianceResponse><ResponseItem><Comment/><Designator>D</Designator>"
      "</ResponseItem><ResponseType>Close</ResponseType></ORVClientComplianceResponse>");
  EXPECT_EQ(response.type, ClientComplianceType::Close);
  ASSERT_EQ(response.GetComplianceCount(), 1u);
  EXPECT_EQ(StringOf(response[0].designator.Ref()), "D");
}

TEST(ComplianceFormats, ResponseFailures) {
  // This document is complete and has the right root; only its ResponseType is missing. The next
  // one is left open, and the third has a valid type under a wrong root, so each case has one
  // cause.
  EXPECT_THROW(ParseResponseDocument("<ORVClientComplianceResponse><ResponseItem/>"
                                     "</ORVClientComplianceResponse>"),
               ClientComplianceResponseTypeFailure);
  EXPECT_THROW(ParseResponseDocument("<ORVClientComplianceResponse>"),
               ClientComplianceResponseReadFailure);
  EXPECT_THROW(ParseResponseDocument("<Other><ResponseType>Open</ResponseType></Other>"),
               ClientComplianceResponseBadDocumentType);
}

TEST(ComplianceFormats, FilesRoundTripAndLinksAreNotFollowed) {
  TempFolder folder;
  const FileLocation file = LocationAt(folder.File("request.xml"));
  WriteRequestFile(CreateComplianceRequestOpen(U8("http://a/s"), U8("d.xml"), 2), file);
  ClientComplianceRequest r;
  ASSERT_TRUE(ReadRequestFile(r, file));
  EXPECT_EQ(r.type, ClientComplianceType::Open);
  EXPECT_EQ(StringOf(r.document.Ref()), "d.xml");
  // A request planted as a link is not read, and a link planted at a response is not written
  // through.
  const std::string elsewhere = folder.File("elsewhere.xml");
  // The target holds a valid request, so a refusal to read it through the link can only come from
  // the link.
  WriteFile(elsewhere, RequestDocumentText(CreateComplianceRequestClose()));
  const FileLocation linked = LocationAt(folder.File("linked.xml"));
  ASSERT_EQ(::symlink(elsewhere.c_str(), folder.File("linked.xml").c_str()), 0);
  EXPECT_FALSE(ReadRequestFile(r, linked));
  WriteResponseFile(ClientComplianceResponse(), linked);  // replaces the link itself
  // The target must still hold its old text; had the write followed the link, the response would
  // stand here.
  EXPECT_EQ(ReadFile(elsewhere), RequestDocumentText(CreateComplianceRequestClose()));
  const std::string hard = folder.File("hard.xml");
  // A hard link is no link to the open call, but a second name of the same file. Writing in place
  // would change elsewhere.xml too, so the name has to be given a new file.
  ASSERT_EQ(::link(elsewhere.c_str(), hard.c_str()), 0);
  WriteResponseFile(ClientComplianceResponse(), LocationAt(hard));
  EXPECT_EQ(ReadFile(elsewhere), RequestDocumentText(CreateComplianceRequestClose()));
  // Shows that the response did arrive under the link's name, which the unchanged target alone
  // would not prove.
  EXPECT_EQ(ReadFile(folder.File("linked.xml")), ResponseDocumentText(ClientComplianceResponse()));
  // A missing file is an ordinary false, not an exception.
  EXPECT_FALSE(ReadRequestFile(r, LocationAt(folder.File("missing.xml"))));
}

}  // namespace

}  // namespace orv::compliance
