#include "content/evaluation/analysis_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "testing/foundation/test_support.h"

namespace orv::evaluation {

using namespace orv::mime;
using namespace orv::base;

namespace {

const char kRef[] = "Content-Type: application/x-velkor-devuvazi-property-reference\r\n";

// A digest of parts, each given by its header lines.
std::string Digest(const std::vector<std::string>& parts) {
  std::string m = "Content-Type: multipart/digest; boundary=\"b\"\r\n\r\n";
  for (const std::string& p : parts)
    m += "--b\r\n" + p + "\r\nignored body\r\n";
  return m + "--b--\r\n";
}

std::string Part(const std::string& fields) {
  return std::string(kRef) + fields;
}

// What the list holds after reading text: "result/analysis/property[s] " per entry.
std::string ReadWith(AnalysisPropertyList& list, AnalysisReceiver& reader, const std::string& text,
                     Cut cut) {
  MessagePartMaker walker(reader);
  MessageMaker message(walker);
  LineMaker lines(message);
  PushCut(lines, ConstData(text.data(), text.data() + text.size()), cut, 3);
  std::string s;
  for (const AnalysisProperty& p : list.Properties())
    s += std::to_string(p.resultId) + "/" + std::to_string(p.analysisId) + "/" +
         std::to_string(p.propertyId) + (p.keepStatistics ? "s" : "") + " ";
  return s;
}

// The same whatever the cut; the result of the whole text.
std::string Read(const std::string& text) {
  std::string whole;
  for (Cut cut : allCuts) {
    AnalysisPropertyList list;
    AnalysisReceiver reader(list);
    std::string got = ReadWith(list, reader, text, cut);
    if (cut == Cut::whole)
      whole = got;
    else
      EXPECT_EQ(got, whole) << "cut " << int(cut);
  }
  return whole;
}

const std::string kSite = "Site-Context: http://sites.example/a\r\n";

struct ReferenceCase {
  const char* what;
  std::string part;
  std::string added;
};

TEST(AnalysisReceiver, AddsEachQualifyingReference) {
  auto fields = [](const std::string& ctx, const std::string& result, const std::string& prop,
                   const std::string& extra = "") {
    return "Pragle-Context: " + ctx + "\r\nX-Result-Id: " + result + "\r\nX-Property-Id: " + prop +
           "\r\n" + extra;
  };
  const ReferenceCase cases[] = {
      {"plain", Part(kSite + fields("70", "7001", "1")), "7001/70/1 "},
      {"blanks inside numbers", Part(kSite + fields("7 0", "70\t01", " 1")), "7001/70/1 "},
      {"letter in a number", Part(kSite + fields("70", "70x1", "1")), ""},
      {"number past 64 bits", Part(kSite + fields("18446744073709551616", "5", "1")), ""},
      {"largest number", Part(kSite + fields("18446744073709551615", "5", "1")),
       "5/18446744073709551615/1 "},
      {"result id zero", Part(kSite + fields("70", "0", "1")), ""},
      {"no site context", Part(fields("70", "7001", "1")), ""},
      {"no property id", Part(kSite + "Pragle-Context: 70\r\nX-Result-Id: 7001\r\n"), ""},
      {"other type", "Content-Type: text/plain\r\n" + kSite + fields("70", "7001", "1"), ""},
      {"statistics TRUE", Part(kSite + fields("70", "7001", "1", "X-Keep-Statistics: TRUE\r\n")),
       "7001/70/1s "},
      {"statistics yes", Part(kSite + fields("70", "7001", "1", "X-Keep-Statistics: yes\r\n")),
       "7001/70/1 "},
      {"statistics 1", Part(kSite + fields("70", "7001", "1", "X-Keep-Statistics: 1\r\n")),
       "7001/70/1 "},
  };
  for (const ReferenceCase& c : cases)
    EXPECT_EQ(Read(Digest({c.part})), c.added) << c.what;
}

TEST(AnalysisReceiver, EveryPartStartsEmptyAndTheLastSiteContextIsKept) {
  const std::string first = Part(kSite +
                                 "Pragle-Context: 70\r\nX-Result-Id: 1\r\n"
                                 "X-Property-Id: 1\r\nX-Keep-Statistics: true\r\n");
  // Nothing of the first part carries over: no site context, no statistics.
  const std::string second = Part("Pragle-Context: 71\r\nX-Result-Id: 2\r\nX-Property-Id: 1\r\n");
  const std::string third = Part(
      "Site-Context: http://sites.example/b\r\nPragle-Context: 72\r\n"
      "X-Result-Id: 3\r\nX-Property-Id: 4\r\n");
  AnalysisPropertyList list;
  AnalysisReceiver reader(list);
  EXPECT_EQ(ReadWith(list, reader, Digest({first, second, third}), Cut::whole), "1/70/1s 3/72/4 ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.GetSiteContext().Start()),
                        reader.GetSiteContext().Length()),
            "http://sites.example/b");
  EXPECT_EQ(reader.GetPragleID(), 72u);
  // Read again: the result ids it holds are not added twice.
  EXPECT_EQ(ReadWith(list, reader, Digest({first, third}), Cut::whole), "1/70/1s 3/72/4 ");
}

TEST(AnalysisReceiver, OverlongSiteContextIsCutToItsRoom) {
  const std::string url = "http://sites.example/" + std::string(1100, 'a');
  AnalysisPropertyList list;
  AnalysisReceiver reader(list);
  ReadWith(list, reader,
           Digest({Part("Site-Context: " + url +
                        "\r\nPragle-Context: 1\r\nX-Result-Id: 2\r\nX-Property-Id: 3\r\n")}),
           Cut::whole);
  EXPECT_EQ(reader.GetSiteContext().Length(), AnalysisReceiver::siteContextRoom);
  EXPECT_EQ(list.Properties().size(), 1u);
}

}  // namespace

}  // namespace orv::evaluation
