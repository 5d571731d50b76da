/*
 * Checks the report writer against whole texts written out in the tests. Most tests build a
 * report, end it, and read the file while the writer is still in scope, because its destruction
 * deletes the file. The fixtures build on one another: the first supplies an epoch location, a
 * second adds certificates and keys and opens the envelopes with external tools, a third adds a
 * property list for the results listings. The regular reports share one path in the data folder,
 * so one writer has to be gone before the next one starts its file.
 */
#include "exchange/reports/report_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/base/numbers/small_utils.h"
#include "foundation/base/text/text_receivers.h"
#include "content/evaluation/analysis_property_list.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "testing/foundation/test_support.h"
#include "testing/exchange/report_test_fixture.h"
#include "testing/trust/crypto_fixtures.h"

using namespace orv::evaluation;
using namespace orv::http;

namespace orv::reports {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

// 2026-12-28 02:00:00 GMT.
const Instant kDate =
    Instant(TimeObject(DateRecord{28, December, 2026}, TimeOfDay{2, 0, 0}, TimeZone()));

class ReportFileTest : public ReportTestFixture {
 protected:
  void SetUp() override {
    ReportTestFixture::SetUp();
    // This is only a location: a test that writes nothing there gets a header without the epoch
    // line. The writer keeps a reference to it, which holds because the fixture outlives the
    // reports local to a test.
    epoch = LocationAt(storage.File("ActionSiteEpoch.txt"));
  }

  // The header carries the name of the machine running the test, so expected texts are put
  // together at run time.
  static std::string Host() { return StringOf(ComputerName().Name()); }
  // Builds the path from the data folder instead of asking the writer, so reading through it also
  // checks where the report was put.
  std::string ReportPath() const {
    return StringOf(StoragePath::GetDataLocation().Child(U8("__report")).PathRef());
  }

  FileLocation epoch;
};

// The multi-part version goes in as raw text, trailing zeros included, because trimming them is
// the writer's work: "7,1,0" has to come out as "7,1".
ReportSiteHeading Heading(const std::string& name, uint32_t version, const std::string& many,
                          const std::string& url) {
  ReportSiteHeading h;
  h.name = CopiedUString<UTF8>(TextRef(name));
  h.version = version;
  h.manyVersion = CopiedUString<UTF8>(TextRef(many));
  h.url = CopiedUString<UTF8>(TextRef(url));
  return h;
}

// The last line gets its CR LF too, and an empty string gives an empty line: {"===", ""} becomes
// "===", CR LF, CR LF.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines)
    s += l + "\r\n";
  return s;
}

TEST_F(ReportFileTest, WritesEveryStateByteForByte) {
  const std::string host = Host();
  // A null epoch line leaves the whole line out, whereas "" keeps "ActionSiteEpoch: " with nothing
  // behind it. The two stand for a missing and an empty epoch file.
  auto header = [&](const std::string& version, const char* epochLine, uint32_t start,
                    uint32_t end) {
    std::vector<std::string> l{"ResultsMessageVersion: " + version, "ComputerID: 4711",
                               "ComputerName: " + host};
    if (epochLine != nullptr)
      l.push_back(std::string("ActionSiteEpoch: ") + epochLine);
    // The writer prints the date in the local time zone, so this text fits only where that zone
    // has offset zero on the date.
    l.push_back("Date: Mon, 28 Dec 2026 02:00:00 +0000");
    l.push_back("ReportSequenceRangeStart: " + std::to_string(start));
    l.push_back("ReportSequenceRangeEnd: " + std::to_string(end));
    l.push_back("ReportEncoding: UTF-8");
    l.push_back("");
    return CrLf(l);
  };
  // The closing "" is the empty line that separates the site's lines from the item lines after
  // them.
  const std::string action =
      CrLf({"===", "SiteName: actionsite", "SiteVersion: 7", "ManySiteVersion: 7,1",
            "SiteURL: http://relay.example:52311/cgi-bin/actionsite a", "SiteType: Pragle", ""});
  struct Case {
    const char* what;
    const char* epochBytes;  // null: no epoch file
    bool extended;
    uint32_t start, end;
    // Has to finish with ReportEnd or ReportClose: the loop reads the file right afterwards, and
    // text still waiting in the writer's buffer would be absent from it.
    std::function<void(ReportFile&)> build;
    std::string expected;
  } cases[] = {
      {"header only, closed without the boundary", nullptr, true, 3, 3,
       [](ReportFile& r) {
         // With ReportClose the file stops at the empty line that ends the header.
         r.AddFileHeader();
         r.ReportClose();
       },
       header("1.4", nullptr, 3, 3)},
      {"older format, epoch cut at CR", "12345\r\nxyz", false, 0, 9,
       [](ReportFile& r) {
         // Of "12345", CR LF, "xyz" only 12345 may reach the header. The false for the extended
         // format is what turns 1.4 into 1.3.
         r.AddFileHeader();
         r.ReportEnd();
       },
       header("1.3", "12345", 0, 9) + "===\r\n"},
      {"empty epoch file gives an empty epoch", "", true, 1, 1,
       [](ReportFile& r) {
         r.AddFileHeader();
         r.ReportEnd();
       },
       header("1.4", "", 1, 1) + "===\r\n"},
      {"changed and absolute lines under a site", "77\n", true, 2, 5,
       [](ReportFile& r) {
         // AddFileHeader is not called here: the first section has to bring the file header along
         // by itself, and exactly once.
         r.AddSiteHeader(
             Heading("actionsite", 7, "7,1,0", "http://relay.example:52311/cgi-bin/actionsite a"));
         r.AddPragleStateDiff(17, true);
         r.AddPragleStateDiff(18, false);
         r.AddPragleStateAbsolute(19, true);
         // The largest 64-bit unsigned value; an id narrowed or printed as signed on its way would
         // show up here.
         r.AddPragleStateAbsolute(18446744073709551615ull, false);
         r.ReportEnd();
       },
       header("1.4", "77", 2, 5) + action +
           "+17\r\n-18\r\n=19\r\n!18446744073709551615\r\n===\r\n"},
      {"all-zero multi-part version, results sections", nullptr, true, 0, 4,
       [](ReportFile& r) {
         // A plain version of 0 is still written as "SiteVersion: 0", but a multi-part version of
         // "0,0" drops its line altogether.
         ReportSiteHeading s = Heading("custom", 0, "0,0", "http://x/c");
         r.AddSiteHeader(s);
         r.AddQuestionResultsHeader(s, true);
         r.AddQuestionResultsHeader(s, false);
         // Analysis id 0 gives the same section as the call before it. With 901 the
         // "PragleContext: 901" line takes the place of the SiteSubType line.
         r.AddActivatedAnalysisResultsHeader(s, 0);
         r.AddActivatedAnalysisResultsHeader(s, 901);
         r.ReportEnd();
       },
       header("1.4", nullptr, 0, 4) + CrLf({"===",
                                            "SiteName: custom",
                                            "SiteVersion: 0",
                                            "SiteURL: http://x/c",
                                            "SiteType: Pragle",
                                            "",
                                            "===",
                                            "SiteName: custom",
                                            "SiteVersion: 0",
                                            "SiteURL: http://x/c",
                                            "SiteType: Questions",
                                            "SiteSubType: ActionResults",
                                            "",
                                            "===",
                                            "SiteName: custom",
                                            "SiteVersion: 0",
                                            "SiteURL: http://x/c",
                                            "SiteType: Questions",
                                            "SiteSubType: RetrievedProperties",
                                            "",
                                            "===",
                                            "SiteName: custom",
                                            "SiteVersion: 0",
                                            "SiteURL: http://x/c",
                                            "SiteType: Questions",
                                            "SiteSubType: RetrievedProperties",
                                            "",
                                            "===",
                                            "SiteName: custom",
                                            "SiteVersion: 0",
                                            "SiteURL: http://x/c",
                                            "SiteType: Questions",
                                            "PragleContext: 901",
                                            "",
                                            "==="})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the epoch file of the preceding case; the last case has none and would otherwise
    // print the 77 of the case before it.
    ForceNonexistence(epoch);
    if (c.epochBytes != nullptr)
      WriteFile(StringOf(epoch.PathRef()), c.epochBytes);
    // Declared ahead of the report, which borrows the receiver until it is destroyed.
    std::string copy;
    StringReceiver carbon(copy);
    // No certificate and no key, so no envelope stage is in the chain and the file can be compared
    // with the text directly.
    ReportFile report(epoch, c.start, c.end, kDate, c.extended, {.digestName = U8("sha256")},
                      carbon);
    EXPECT_FALSE(report.Created());
    EXPECT_FALSE(Exists(report.Location())) << "no file before the first line";
    c.build(report);
    EXPECT_TRUE(report.Created());
    // The report is still alive here. It is destroyed at the end of each pass, which frees the
    // path for the next case.
    EXPECT_EQ(ReadFile(ReportPath()), c.expected);
    EXPECT_EQ(copy, c.expected) << "the carbon copy is the plain text";
  }
  EXPECT_FALSE(Exists(LocationAt(ReportPath()))) << "the writer deletes its file";
}

TEST_F(ReportFileTest, QueryReportHasItsOwnFileAndHeader) {
  // The epoch file exists, yet the expected text has no ActionSiteEpoch line: the query header
  // leaves it out.
  WriteFile(StringOf(epoch.PathRef()), "99");
  // The extended format is off, but version 1.4 is expected: a query report does not fall back to
  // 1.3.
  ReportFile query(true, epoch, kDate, false, {.digestName = U8("sha256")}, DataReceiver::Ignore());
  // Writes both the file header and the query section. The computer id is the 12 passed here, not
  // the 4711 of the regular header, and the query id 31 becomes the PragleContext.
  query.AddFastQuestionsHeader(31, 12);
  query.AddFastQuestionAnswer(31, "", ConstData("yes"));
  // The tag sits directly behind the id, so 31 and "e" give "31e: "; the empty tag above gives
  // "31: ".
  query.AddFastQuestionAnswer(31, "e", ConstData("no such inspector"));
  query.ReportEnd();
  EXPECT_EQ(StringOf(query.Location().Name().NameURef()), "__fasteval_report");
  EXPECT_EQ(ReadFile(StringOf(query.Location().PathRef())),
            CrLf({"ResultsMessageVersion: 1.4", "ComputerID: 12", "ComputerName: " + Host(),
                  "Date: Mon, 28 Dec 2026 02:00:00 +0000", "ReportSequenceRangeStart: 0",
                  "ReportSequenceRangeEnd: 0", "ReportEncoding: UTF-8", "",
                  "===", "SiteName: Query", "SiteVersion: 1", "SiteType: Questions",
                  "PragleContext: 31", "", "31: yes", "31e: no such inspector", "==="}));
}

TEST_F(ReportFileTest, PreparedFilesAreCopiedUnchangedAndZeroFilledOnesRefused) {
  // 5000 bytes are more than nine fills of the writer's 512-byte buffer, so the copy crosses its
  // edges. The bare line feeds every 100 bytes would reveal a conversion to CR LF.
  std::string big(5000, 'x');
  for (std::size_t i = 0; i < big.size(); i += 100)
    big[i] = '\n';
  WriteFile(storage.File("store"), big);
  WriteFile(storage.File("zeros"), std::string(16, '\0'));
  WriteFile(storage.File("empty"), "");
  ReportFile report(epoch, 1, 1, kDate, true, {.digestName = U8("sha256")}, DataReceiver::Ignore());
  // The refusal comes before the file header is written, so the same writer can still be used for
  // the files below.
  EXPECT_THROW(report.AddFile(LocationAt(storage.File("zeros"))), BadReportComponent);
  EXPECT_FALSE(report.Created()) << "nothing written for a refused component";
  // An empty file has no first byte to refuse, so it is accepted and adds nothing of its own.
  report.AddFile(LocationAt(storage.File("empty")));
  report.AddFile(LocationAt(storage.File("store")));
  report.ReportClose();
  std::string text = ReadFile(ReportPath());
  // Guards the subtraction below: with a shorter text the unsigned difference would wrap and
  // substr would throw.
  ASSERT_GE(text.size(), big.size());
  // The component has to be the very end of the text, which works because ReportClose adds no
  // "===" line.
  EXPECT_EQ(text.substr(text.size() - big.size()), big);
}

// The envelope as the openssl command line opens it.
class ReportEnvelopeTest : public ReportFileTest {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl", "python3");
    ReportFileTest::SetUp();
    StartCryptoForTests();
    // Two separate identities: the client signs and the server receives. Opening an encrypted
    // report takes the server key, so encrypting to the wrong certificate would fail the test.
    MakeIdentity(dir, "client", "/CN=Client 4711", clientKey, clientCert);
    MakeIdentity(dir, "server", "/CN=Report Encryption", serverKey, serverCert);
  }

  // Builds the same report for each choice of envelope and returns the file's bytes, read before
  // the writer goes and takes the file with it. The copy receives what the carbon-copy receiver
  // got.
  std::string Build(bool sign, bool encrypt, std::string& copy) {
    // These own the certificates and the key, while the writer holds plain pointers. Being
    // declared before the report, they are released after it.
    AutoX509 client = ReadCertificateFile(clientCert);
    AutoEVP_PKEY key = ReadKeyFile(clientKey);
    AutoX509 server = ReadCertificateFile(serverCert);
    StringReceiver carbon(copy);
    ReportFile report(epoch, 0, 2, kDate, true,
                      {.encryptionCertificate = encrypt ? server.Get() : nullptr,
                       .signingCertificate = sign ? client.Get() : nullptr,
                       .signingKey = sign ? key.Get() : nullptr,
                       .digestName = U8("sha256")},
                      carbon);
    report.AddSiteHeader(Heading("actionsite", 3, "", "http://r/a"));
    // Multiples of 3 get "-" and the others "+", so 17 gives "+17". The 300 lines make 1692 bytes,
    // more than three buffer fills, so the stages are fed in several pieces.
    for (uint64_t id = 1; id <= 300; ++id)
      report.AddPragleStateDiff(id, id % 3 != 0);
    report.ReportEnd();
    std::string bytes = ReadFile(ReportPath());
    EXPECT_EQ(report.Encrypted(), encrypt);
    return bytes;
  }

  // Undoes the outer stages in reverse order: marker, encryption, compression. What comes back is
  // the plain text, or the S/MIME message when the report was signed as well.
  std::string Decrypt(const std::string& bytes) {
    // The length is given because the marker contains a NUL, at which a string made from the bare
    // literal would stop. Behind these 8 bytes the enveloped data begins.
    EXPECT_EQ(bytes.substr(0, 8), std::string("##SE001\0", 8));
    std::string der = dir.Write("enveloped.der", bytes.substr(8));
    std::string compressed =
        CheckedOutput("openssl cms -decrypt -inform DER -in " + ShellQuote(der) + " -recip " +
                      ShellQuote(serverCert) + " -inkey " + ShellQuote(serverKey) + " -binary");
    // Seven characters, the NUL and four zero bytes make 12, the same 12 that the Python line
    // skips to reach the zlib data.
    EXPECT_EQ(compressed.substr(0, 12), std::string("##SC001\0\0\0\0\0", 12));
    std::string z = dir.Write("compressed", compressed);
    return CheckedOutput(
        "python3 -c 'import sys,zlib; d=open(sys.argv[1],\"rb\").read(); "
        "sys.stdout.buffer.write(zlib.decompress(d[12:]))' " +
        ShellQuote(z));
  }

  // Returns the signed content. The -noverify option leaves out the check of the signer's
  // certificate chain but not that of the signature, so the signer is compared with the client
  // certificate separately.
  std::string Verify(const std::string& smime) {
    std::string file = dir.Write("signed.txt", smime);
    EXPECT_NE(smime.find("multipart/signed"), std::string::npos);
    EXPECT_NE(smime.find("micalg=sha256"), std::string::npos);
    std::string signer = dir.File("signer.pem");
    std::string content = CheckedOutput("openssl smime -verify -noverify -in " + ShellQuote(file) +
                                        " -signer " + ShellQuote(signer) + " 2>/dev/null");
    EXPECT_EQ(ReadFile(signer), ReadFile(clientCert)) << "signed by the client certificate";
    return content;
  }

  OpensslFolder dir;
  std::string clientKey, clientCert, serverKey, serverCert;
};

TEST_F(ReportEnvelopeTest, OpensInAllFourForms) {
  std::string plainCopy;
  // The reference for the other forms. They can be compared with it byte for byte because date,
  // range and items are the same in each build.
  const std::string plain = Build(false, false, plainCopy);
  EXPECT_EQ(plainCopy, plain);
  // Stops the test if the reference is empty or not readable text, since the comparisons below
  // would then prove little.
  ASSERT_EQ(plain.substr(0, 24), "ResultsMessageVersion: 1");

  std::string copy;
  std::string signedOnly = Build(true, false, copy);
  EXPECT_EQ(copy, plain);
  EXPECT_EQ(Verify(signedOnly), plain);

  // Emptied so that the comparison sees only what the next build sends to the carbon copy.
  copy.clear();
  std::string encryptedOnly = Build(false, true, copy);
  EXPECT_EQ(copy, plain);
  EXPECT_EQ(Decrypt(encryptedOnly), plain);

  copy.clear();
  std::string all = Build(true, true, copy);
  EXPECT_EQ(copy, plain);
  // Signing comes first in the chain, so the signature lies inside the encryption and is reached
  // only after decrypting.
  std::string inner = Decrypt(all);
  EXPECT_EQ(Verify(inner), plain);
}

TEST_F(ReportEnvelopeTest, ATamperedSignedReportFailsVerification) {
  std::string copy;
  std::string signedReport = Build(true, false, copy);
  // Signing alone leaves the text readable in the message, so the line can be found. The CR LF
  // keeps the search from stopping at "+170".
  std::size_t at = signedReport.find("+17\r\n");
  ASSERT_NE(at, std::string::npos);
  // Turns "became relevant" into "became not relevant" without changing the length, so only the
  // signature check can notice it.
  signedReport[at] = '-';
  std::string file = dir.Write("tampered.txt", signedReport);
  EXPECT_NE(
      RunCommand("openssl smime -verify -noverify -in " + ShellQuote(file) + " >/dev/null 2>&1"),
      0);
}

// Results listings against the property list.
class ResultsListingTest : public ReportFileTest {
 protected:
  void SetUp() override {
    ReportFileTest::SetUp();
    // Ids 101 to 105 take positions 0 to 4 in the list, which a test below relies on when it
    // addresses properties by position.
    for (uint64_t id : {101u, 102u, 103u, 104u, 105u})
      list.AddAnalysisProperty(id, URL(U8("http://r/actionsite")), 70, id - 100, false, true);
  }
  std::string Path(const std::string& name) { return storage.File(name); }
  AnalysisPropertyList list;
};

TEST_F(ResultsListingTest, ChangedLinesWithinTheRangeAreCopied) {
  list.SetReportSequence(101, 5);  // in range
  list.SetReportSequence(102, 2);  // before it
  list.SetReportSequence(103, 9);  // beyond the end: lowered
  // One line of 103 that carries something looking like the start of a line for 104 far behind its
  // beginning.
  std::string longLine = "103: " + std::string(3200, 'a') + "104: not an id\r\n";
  WriteFile(Path("results"), "101: one\r\n101: two\r\n102: old\r\n" + longLine + "104: x\r\n");
  // Puts 104 before the range 4 to 6. If the text inside the long line were taken for an id, the
  // rest of that line would be dropped and the comparison would fail.
  list.SetReportSequence(104, 1);
  ReportFile report(epoch, 4, 6, kDate, true, {.digestName = U8("sha256")}, DataReceiver::Ignore());
  report.AddQuestionResultsDifferences(LocationAt(Path("results")), list);
  report.ReportClose();
  std::string text = ReadFile(ReportPath());
  // The first empty line ends the file header, so the body starts 4 bytes after the place where
  // the two CR LF pairs begin.
  std::string body = text.substr(text.find("\r\n\r\n") + 4);
  // The continuation of the long line belongs to 103 although it holds "104: ".
  EXPECT_EQ(body, "101: one\r\n101: two\r\n" + longLine);
  // The lowering is written back to the list: 9 becomes 6, the range end, while the 5 of 101 was
  // inside and stays.
  EXPECT_EQ(list.GetReportSequence(103), 6u);
  EXPECT_EQ(list.GetReportSequence(101), 5u);
}

// Of two properties with one id the first decides, and only it is lowered to the range; an
// unchanged statistical property that saw no timed value gets one "u" line.
TEST_F(ResultsListingTest, TheFirstPropertyOfAnIdDecides) {
  // A second property with id 101, appended at position 5 behind the five of the fixture.
  list.AddAnalysisProperty(101, URL(U8("http://r/actionsite")), 71, 9, false, true);
  list.AddAnalysisProperty(106, URL(U8("http://r/actionsite")), 70, 6, true, true);
  list.AddAnalysisProperty(107, URL(U8("http://r/actionsite")), 70, 7, true, true);
  // This sets 107 apart from 106. Both lie outside the range, but having seen a timed value, 107
  // gets no line at all.
  list.SetSawTimedValue(107);
  // Set by position because an id could not tell the two properties numbered 101 apart.
  list.Properties()[0].reportSequence = 5;  // the first 101: in range
  list.Properties()[5].reportSequence = 9;  // the second 101: beyond the end if it decided
  list.SetReportSequence(102, 8);           // beyond the end: lowered
  WriteFile(Path("results"), "101: one\r\n102: two\r\n106: s\r\n106: t\r\n107: x\r\n");
  ReportFile report(epoch, 4, 6, kDate, true, {.digestName = U8("sha256")}, DataReceiver::Ignore());
  report.AddQuestionResultsDifferences(LocationAt(Path("results")), list);
  report.ReportClose();
  std::string text = ReadFile(ReportPath());
  // 101 is copied on the 5 of its first property, and 102 after being lowered from 8 to 6. The two
  // lines of 106 shrink to a single "106u: " with an empty value.
  EXPECT_EQ(text.substr(text.find("\r\n\r\n") + 4), "101: one\r\n102: two\r\n106u: \r\n");
  EXPECT_EQ(list.Properties()[0].reportSequence, 5u);
  // Still 9: the second 101 was neither consulted nor lowered.
  EXPECT_EQ(list.Properties()[5].reportSequence, 9u);
  EXPECT_EQ(list.GetReportSequence(102), 6u);
}

TEST_F(ResultsListingTest, ChangedPropertiesAreMarked) {
  struct Case {
    const char* what;
    std::string fresh, old;
    // The ids expected to get the new sequence. An id that vanished from the new listing is not
    // among them, but one that lost only some of its lines is.
    std::vector<uint64_t> marked;
  } cases[] = {
      {"identical listings", "101: a\r\n102: b\r\n", "101: a\r\n102: b\r\n", {}},
      {"one changed value", "101: a\r\n102: c\r\n", "101: a\r\n102: b\r\n", {102}},
      {"new only in the new listing", "101: a\r\n103: n\r\n", "101: a\r\n", {103}},
      {"gone from the new listing", "101: a\r\n", "101: a\r\n102: b\r\n", {}},
      {"a block grew", "101: a\r\n101: b\r\n", "101: a\r\n", {101}},
      {"a block shrank", "101: a\r\n102: x\r\n", "101: a\r\n101: b\r\n102: x\r\n", {101}},
      {"old listing empty", "104: a\r\n105: b\r\n", "", {104, 105}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sets the sequences back to 1, since a mark left by an earlier case would be counted again
    // below.
    for (uint64_t id : {101u, 102u, 103u, 104u, 105u})
      list.SetReportSequence(id, 1);
    WriteFile(Path("new"), c.fresh);
    WriteFile(Path("old"), c.old);
    // The report only lends its range end, 8, as the mark; no line is added to it here.
    ReportFile report(epoch, 7, 8, kDate, true, {.digestName = U8("sha256")},
                      DataReceiver::Ignore());
    report.UpdatePropertyReportSequenceNumbers(list, LocationAt(Path("new")),
                                               LocationAt(Path("old")));
    std::vector<uint64_t> marked;
    for (uint64_t id : {101u, 102u, 103u, 104u, 105u})
      if (list.GetReportSequence(id) == 8)
        marked.push_back(id);
    EXPECT_EQ(marked, c.marked);
  }
}

TEST_F(ResultsListingTest, RevisedQuestionsLoseTheirResults) {
  WriteFile(Path("newdefs"), "1: exists file \"a\"\r\n2: names of files\r\n3: x\r\n");
  WriteFile(Path("olddefs"), "1: exists file \"a\"\r\n2: names of folders\r\n3: x\r\n");
  // Only question 2 was reworded, so both of its lines have to go, while 1 and 3 keep theirs.
  WriteFile(Path("results"), "1: True\r\n2: f1\r\n2: f2\r\n3: y\r\n");
  ReportFile::PurgeRevisedQuestionResults(LocationAt(Path("newdefs")), LocationAt(Path("olddefs")),
                                          LocationAt(Path("results")), LocationAt(Path("scratch")));
  EXPECT_EQ(ReadFile(Path("results")), "1: True\r\n3: y\r\n");

  WriteFile(Path("olddefs"), ReadFile(Path("newdefs")));
  WriteFile(Path("results"), "1: True\r\n");
  // The scratch name is a fresh one: a file left under the first name would spoil the check that
  // none was written.
  ReportFile::PurgeRevisedQuestionResults(LocationAt(Path("newdefs")), LocationAt(Path("olddefs")),
                                          LocationAt(Path("results")),
                                          LocationAt(Path("scratch2")));
  EXPECT_FALSE(Exists(LocationAt(Path("scratch2")))) << "identical definitions: not rewritten";

  // Damage is a format error: a definition beginning with NUL, a result line without an id.
  WriteFile(Path("olddefs"), std::string("\0: x\r\n", 6));
  EXPECT_ANY_THROW(ReportFile::PurgeRevisedQuestionResults(
      LocationAt(Path("newdefs")), LocationAt(Path("olddefs")), LocationAt(Path("results")),
      LocationAt(Path("scratch3"))));
  // Question 2 differs from its new definition, so the results have to be gone through and the
  // line without an id is met.
  WriteFile(Path("olddefs"), "2: names of folders\r\n");
  WriteFile(Path("results"), "2: f1\r\nno id here\r\n");
  EXPECT_ANY_THROW(ReportFile::PurgeRevisedQuestionResults(
      LocationAt(Path("newdefs")), LocationAt(Path("olddefs")), LocationAt(Path("results")),
      LocationAt(Path("scratch4"))));
  // The line of question 2 was due for removal, but a purge that fails part way must leave the
  // listing whole.
  EXPECT_EQ(ReadFile(Path("results")), "2: f1\r\nno id here\r\n") << "left as it was";
}

}  // namespace

namespace {

// A report that finds nothing to send makes no file; one left behind by a process that was
// killed while it wrote goes all the same when the next report ends.
TEST_F(ReportFileTest, AReportWithNothingInItLeavesNoFile) {
  std::string copy;
  StringReceiver carbon(copy);
  // The first pass starts without a file, the second with a leftover under the report's name.
  for (bool stale : {false, true}) {
    if (stale)
      WriteFile(ReportPath(), "half a report");
    {
      ReportFile report(epoch, 0, 2, kDate, true, {.digestName = U8("sha256")}, carbon);
      // Holds in the second pass too: Created tells whether this writer made the file, not whether
      // one exists.
      EXPECT_FALSE(report.Created()) << stale;
    }
    // The writer's destructor has run by now. It deletes by path even though the writer never
    // created a file, which is what clears the leftover.
    EXPECT_FALSE(Exists(LocationAt(ReportPath()))) << stale;
  }
  EXPECT_EQ(copy, "");
}

TEST_F(ReportFileTest, ThePlainReportOfAnUnsubscribedSiteIsCreatedAtOnce) {
  {
    // A null site will do because this constructor does not use it. It takes no envelope and no
    // carbon copy either.
    ReportFile report(nullptr, epoch, 4, 5, kDate);
    EXPECT_TRUE(report.Created());
    // Checked before the first Add, the point at which the other constructors have not yet made a
    // file.
    EXPECT_TRUE(Exists(report.Location()));
    report.AddFileHeader();
    report.ReportEnd();
    std::string text = ReadFile(ReportPath());
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the text.
    EXPECT_EQ(text.rfind("ResultsMessageVersion: 1.4\r\n", 0), 0u);
    EXPECT_NE(text.find("ReportSequenceRangeStart: 4\r\nReportSequenceRangeEnd: 5\r\n"),
              std::string::npos);
  }
  EXPECT_FALSE(Exists(LocationAt(ReportPath())));
}

}  // namespace

}  // namespace orv::reports
