// Message files as they arrive from a site, read into the message index and every message
// then evaluated on demand (content/evaluation/relevant_message.h), its header fields and
// clauses read from the file by its range. Checks:
// - an opened message changes nothing in the index (flags, fingerprint, change count);
// - its only failure is the message-file error of a file that does not hold what the index
//   says (the engine's interruptions do not occur here);
// - the index's evaluation by content id answers an index of an item with that id or the
//   entry count, and leaves the index consistent (every entry inside its file).
// One site in a scratch storage root serves every input; each input is one message file,
// merged, evaluated and taken out of the index again.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "content/evaluation/advice_list.h"
#include "content/evaluation/merge_receivers.h"
#include "content/evaluation/message_cache.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/notation_holder.h"
#include "content/evaluation/relevant_message.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/files/file_location.h"
#include "foundation/files/site_type.h"
#include "foundation/files/storage_path.h"
#include "fuzz/content_fuzz_world.h"
#include "fuzz/fuzz_support.h"
#include "relevance/engine/inspector_expression.h"
#include "foundation/settings/system_root.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"

using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::registry;
using namespace orv::relevance_engine;

namespace {

struct EntryState {
  MessageFlags flags;
  InspectionFingerprint fingerprint;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ContentWorld& w = fuzz::TheContentWorld("relevant_message_fuzzer");
  AdviceList& index = AdviceList::TheAdviceList();
  MessageFile* file = w.WriteFile(data, size);
  bool merged = false;
  try {
    NotationHolder holder;
    holder.Add(*file);
    file->SetFileMissing(false);
    MergeAdvisoryReceiver merge(holder, index, *file);
    merged = index.ReadAdviceFile(merge);
  } catch (const MessageFileError&) {
  }

  if (merged) {
    const std::uint32_t count = index.Count();
    for (std::uint32_t i = 0; i < count; ++i) {
      const EntryState before{index[i].Flags(), index[i].Fingerprint()};
      const std::uint32_t changes = AdviceList::ContextGetChangeCount();
      try {
        RelevantMessage opened(i, index[i]);
        (void)opened.Relevant();
      } catch (const MessageFileError&) {
      }
      fuzz::Check(index.Count() == count, "relevant message: the index changed size");
      fuzz::Check(index[i].Flags() == before.flags, "relevant message: an entry's flags changed");
      fuzz::Check(index[i].Fingerprint() == before.fingerprint,
                  "relevant message: an entry's fingerprint changed");
      fuzz::Check(AdviceList::ContextGetChangeCount() == changes,
                  "relevant message: the change count moved");
    }
    for (std::uint32_t i = 0; i < index.Count() && i < 8; ++i) {
      const unsigned long long id = index[i].ContentId();
      const std::uint32_t before = index.Count();
      const std::uint32_t at = index.EvaluatePragleRelevance(w.site->SiteLocator(), id);
      fuzz::Check(at == before || (at < index.Count() && index[at].ContentId() == id),
                  "relevant message: the evaluated item has another id");
      for (std::uint32_t j = 0; j < index.Count(); ++j)
        fuzz::Check(index[j].RangeBegin() <= index[j].RangeEnd() && index[j].RangeEnd() <= size,
                    "relevant message: an entry lies outside its file");
    }
  }

  index.Problematic(*file, false);
  NotationCache::TheNotationCache()->ReleaseAll();
  MessageCache::TheMessageCache()->ReleaseAll();
  w.site->DeleteMessageFile(file);
  return 0;
}
