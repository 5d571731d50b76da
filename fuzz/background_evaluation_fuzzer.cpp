// Message files as they arrive from a site, evaluated in the background in time slices
// (content/evaluation/advice_pool.h): the pool merges the new file into the index and then
// evaluates each message's header fields and clauses (targeting, failure, expiry,
// relevance, periods, groups). The first input byte chooses the slice: 0 feeds one 1024-byte
// chunk per slice, any other value a whole second per slice. Checks:
// - no failure reaches the caller of a slice (a file that cannot be read leaves the index);
// - a pass ends within a bound of slices set by the file's size;
// - every entry of the file lies inside the file, in document order, after the pass;
// - a third pass over the same file changes no entry's relevance (the clauses are fixed
//   text; only expressions over the clock could, and these are left out by the corpus); the
//   second may, where a group takes over its members' applicability of the pass before.
// One site in a scratch storage root serves every input; each input is one message file,
// evaluated and taken out of the index and the site again.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_pool.h"
#include "content/evaluation/message_cache.h"
#include "content/evaluation/notation_cache.h"
#include "fuzz/content_fuzz_world.h"

using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::registry;
using namespace orv::base;

namespace {

// Slices until the pass begun by the first one ends; false when the bound was passed.
bool Pass(const TimeInterval& slice, std::size_t bound) {
  AdvicePool& pool = AdvicePool::The();
  pool.DoBackgroundAdviceEvaluation(slice);
  for (std::size_t n = 0; n < bound; ++n) {
    if (pool.InSiteLoop())
      return true;
    pool.DoBackgroundAdviceEvaluation(slice);
  }
  return pool.InSiteLoop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  fuzz::ContentWorld& w = fuzz::TheContentWorld("background_evaluation_fuzzer");
  const TimeInterval slice = data[0] == 0 ? TimeInterval::Zero() : TimeInterval::Second();
  MessageFile* file = w.WriteFile(data + 1, size - 1);
  AdviceList& index = AdviceList::TheAdviceList();
  // Two chunks' worth of slices per 1024 bytes (merge, then evaluation), and a few more for
  // the pass's start and end.
  const std::size_t bound = 4 * ((size + 1023) / 1024) + 16;
  fuzz::Check(Pass(slice, bound), "background evaluation: the pass did not end");

  std::vector<bool> relevant;
  const std::uint32_t first = index.StartFile(*file);
  const std::uint32_t count = index.FileCount(*file);
  std::uint32_t previousBegin = 0;
  for (std::uint32_t i = first; i < first + count; ++i) {
    fuzz::Check(&index[i].File() == file, "background evaluation: another file's entry in the run");
    fuzz::Check(index[i].RangeBegin() <= index[i].RangeEnd() && index[i].RangeEnd() <= size - 1,
                "background evaluation: an entry lies outside its file");
    fuzz::Check(index[i].RangeBegin() >= previousBegin,
                "background evaluation: entries out of document order");
    previousBegin = index[i].RangeBegin();
    relevant.push_back(index[i].Has(MessageFlag::relevant));
  }
  // A group header is read before its members, so its relevance (and with it its members')
  // may follow the members' applicability one pass later; from then on passes agree.
  for (int pass = 2; pass <= 3 && count != 0 && !file->SideLined(); ++pass) {
    file->ResetEvaluationPeriod();
    index.InvalidateFingerprints();
    fuzz::Check(Pass(slice, bound), "background evaluation: a later pass did not end");
    if (index.FileCount(*file) != count)
      break;
    const std::uint32_t again = index.StartFile(*file);
    for (std::uint32_t k = 0; k < count; ++k) {
      const bool now = index[again + k].Has(MessageFlag::relevant);
      if (pass == 3)
        fuzz::Check(now == relevant[k], "background evaluation: a third pass changed a relevance");
      relevant[k] = now;
    }
  }

  {
    IdleInterruptor quiet;
    index.Problematic(*file, false);
    NotationCache::TheNotationCache()->ReleaseAll();
    MessageCache::TheMessageCache()->ReleaseAll();
    w.site->DeleteMessageFile(file);
  }
  return 0;
}
