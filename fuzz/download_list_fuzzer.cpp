// The download-list pre-pass (actions/commands/mirror_download_action_parser.h): any bytes
// as an action script, walked as the syntax check and as the agent walks it (conditions
// true; a relevance prefetch item evaluates to its own text).
//
// Checks:
// - only errors of the ActionSyntaxError family leave the walk;
// - a finished walk leaves the list complete, an error leaves it incomplete;
// - ordinal records carry 1, 2, 3, ... in order and hash records 0;
// - every name a record was given is empty or a plain name of letters, digits, "_", "-" and
//   non-leading "." (so none can leave a download folder);
// - a finished syntax check answers whether the list has records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "actions/commands/mirror_download_action_parser.h"
#include "fuzz/fuzz_support.h"

using namespace orv::commands;
using namespace orv::script;
using namespace orv::base;

namespace {

class EchoRelevance : public MirrorDownloadActionParser {
 protected:
  void EvaluateRelevanceAsString(const UStringRef<UTF8>& expression,
                                 AutoUString<UTF8>& result) override {
    result = MakeUString(expression);
  }
  bool NeedToDownloadFiles(const DownloadList&, uint32_t) override { return false; }
};

void CheckList(const DownloadList& list, const std::string& input) {
  uint32_t ordinal = 0;
  for (uint32_t i = 0; i < list.GetCount(); ++i) {
    const DownloadFileInfo& f = list.GetDownloadFileInfo(i);
    if (f.ByOrdinal())
      fuzz::Check(f.Ordinal() == ++ordinal, "download list: ordinal out of order", input);
    else
      fuzz::Check(f.Ordinal() == 0, "download list: a hash record with an ordinal", input);
    UStringRef<UTF8> name = f.Name().Ref();
    if (name.SizeInUnits() != 0)
      fuzz::Check(IsPlainDownloadFileName(name) && *name.begin() != '.',
                  "download list: a name that is not plain", input);
  }
  fuzz::Check(ordinal == list.OrdinalCount(), "download list: ordinal counter", input);
}

void Walk(MirrorDownloadActionParser& parser, const std::string& input, bool syntaxCheck) {
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(input.data());
  DownloadList list;
  WinVersion minimum;
  bool hasDownloads = false;
  bool finished = false;
  bool result = false;
  try {
    result = parser.BuildMirrorDownloadList(
        UStringRef<UTF8>(begin, begin + input.size()), list, minimum, hasDownloads,
        {.actionId = 1,
         .syntaxCheck = syntaxCheck,
         .unknownCommands = UnknownCommandBehavior::IgnoreUnknownCommands(),
         .siteName = U8("site")});
    finished = true;
  } catch (const ActionSyntaxError&) {
  }
  CheckList(list, input);
  fuzz::Check(list.IsComplete() == finished, "download list: complete flag", input);
  if (finished && syntaxCheck)
    fuzz::Check(result == (list.GetCount() != 0), "download list: syntax-check answer", input);
  if (list.GetCount() != 0)
    fuzz::Check(hasDownloads, "download list: records without the has-downloads flag", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input = fuzz::Bytes(data, size);
  MirrorDownloadActionParser check;
  Walk(check, input, true);
  EchoRelevance agent;
  Walk(agent, input, false);
  return 0;
}
