// Saved analysis property list files as the agent finds them on disk (content/evaluation/
// analysis_property_list.h): the input is written to a scratch file and merged into a list
// rebuilt from content (keys 1 to 8, some with an analysis time the file may match), both
// as the action-site list and as a template list. Checks:
// - the merge raises nothing and logs at most the one merge error message;
// - it adds and drops no property and changes nothing but report times, analysis times and
//   sequences, each stored time a whole second within the 32-bit range;
// - the merged list saved and merged again into itself changes nothing and logs nothing.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "content/evaluation/analysis_property_list.h"
#include "foundation/files/file_location.h"
#include "fuzz/fuzz_support.h"
#include "testing/content/fake_analysis_property_services.h"

using namespace orv::evaluation;
using namespace orv::base;
using namespace orv::files;

namespace {

FileLocation Location(const std::string& path) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(path.data());
  return FileLocation(UStringRef<UTF8>(p, p + path.size()));
}

AnalysisPropertyList Rebuilt(bool actionSite) {
  AnalysisPropertyList list;
  list.actionSiteList = actionSite;
  const URL site(U8("http://sites.example/a"));
  for (std::uint64_t key = 1; key <= 8; ++key) {
    list.AddAnalysisProperty(actionSite ? key : 0, site, 100 + key, actionSite ? 1 : key, false,
                             true);
    // Keys 1 to 4 match a file that stored analysis time 200 s.
    list.Properties().back().analysisTime = Instant(std::int64_t(key <= 4 ? 200 : 300) * 1000000);
  }
  return list;
}

std::string State(const AnalysisPropertyList& list) {
  std::string out;
  for (const AnalysisProperty& p : list.Properties())
    out += std::to_string(p.resultId) + "/" + std::to_string(p.propertyId) + ":" +
           std::to_string(p.lastReportTime.Microseconds()) + "," +
           std::to_string(p.analysisTime.Microseconds()) + "," + std::to_string(p.reportSequence) +
           ";";
  return out;
}

bool StoredTime(Instant t) {
  return t.Microseconds() % 1000000 == 0 && t.Microseconds() >= 0 &&
         t.Microseconds() <= std::int64_t(UINT32_MAX) * 1000000;
}

void Check(const std::string& input, bool actionSite, const std::string& file,
           const std::string& resaved) {
  FakeAnalysisPropertyServices messages;
  SetAnalysisPropertyServices(&messages);
  AnalysisPropertyList list = Rebuilt(actionSite);
  const AnalysisPropertyList before = list;
  Instant first(-1);
  MergePropertyListFile(list, Location(file), first);
  fuzz::Check(messages.lines.size() <= 1, "property list: more than one message", input);
  if (!messages.lines.empty())
    fuzz::CheckEqual(messages.lines[0], "Saved property list merge error",
                     "property list: another message");
  fuzz::Check(list.Properties().size() == before.Properties().size(),
              "property list: the merge changed the number of properties", input);
  for (std::size_t i = 0; i < list.Properties().size(); ++i) {
    const AnalysisProperty& a = list.Properties()[i];
    const AnalysisProperty& b = before.Properties()[i];
    fuzz::Check(a.resultId == b.resultId && a.propertyId == b.propertyId &&
                    a.analysisId == b.analysisId && a.active == b.active && a.valid == b.valid,
                "property list: the merge changed what a property is", input);
    if (a.analysisTime != b.analysisTime)
      fuzz::Check(StoredTime(a.analysisTime) && StoredTime(a.lastReportTime),
                  "property list: a merged time is not a stored second", input);
  }

  // Saved and merged into itself: nothing changes.
  messages.lines.clear();
  SavePropertyListFile(list, first.Microseconds() < 0 ? Instant() : first, Location(resaved));
  const std::string merged = State(list);
  Instant again;
  MergePropertyListFile(list, Location(resaved), again);
  fuzz::Check(messages.lines.empty(), "property list: a saved list fails to merge", input);
  fuzz::CheckEqual(merged, State(list), "property list: a saved list merges otherwise");
  SetAnalysisPropertyServices(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& folder = fuzz::ScratchFolder("property-list-fuzz", "__PropertyList");
  const std::string file = folder + "/__PropertyList";
  const std::string resaved = folder + "/__PropertyList_again";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr)
    std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size)
    std::abort();
  std::fclose(f);
  const std::string input = fuzz::Bytes(data, size);
  for (bool actionSite : {true, false})
    Check(input, actionSite, file, resaved);
  std::remove(resaved.c_str());
  return 0;
}
