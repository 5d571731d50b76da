#include "content/evaluation/index_site_services.h"

#include <string>

#include "content/evaluation/advice_list.h"
#include "content/evaluation/merge_receivers.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/notation_holder.h"
#include "trust/registry/message_file.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;

void IndexSiteServices::FlushDirty(const Site& site) {
  AdviceList::TheAdviceList().FlushDirty(site);
}

void IndexSiteServices::Problematic(MessageFile& file, bool reevaluate) {
  AdviceList::TheAdviceList().Problematic(file, reevaluate);
}

void IndexSiteServices::ReleaseCachedNotations(MessageFile& file) {
  NotationCache::TheNotationCache()->ReleaseAll(file);
}

void IndexSiteServices::DiscardCachedNotations(MessageFile& file) {
  // Without a cache nothing of the file is cached; none is made for a file that goes.
  if (NotationCache* cache = NotationCache::ExistingNotationCache())
    cache->Discard(file);
  // A file that goes may have left the index with its entries still in place.
  if (AdviceList* index = AdviceList::ExistingAdviceList())
    index->FileGoing(file);
}

void IndexSiteServices::RestoreAdvice(MessageFile& file, uint32_t sequence, uint32_t rangeBegin,
                                      uint32_t rangeEnd, uint32_t parentDistance, uint32_t flags,
                                      const InspectionFingerprint& fingerprint, uint64_t contentId,
                                      bool actionPending, bool offerPending) {
  AdviceList& index = AdviceList::TheAdviceList();
  if (sequence != index.FileCount(file)) {
    std::string line = "RestoreAdvice: notation " + std::to_string(sequence) +
                       " does not continue its file's " + std::to_string(index.FileCount(file)) +
                       " entries";
    const auto* p = reinterpret_cast<const uint8_t*>(line.data());
    ClientLog(UStringRef<UTF8>(p, p + line.size()));
    return;
  }
  // The index's own restore marks the entry complete and offers a relevant action to the
  // engine; without it a restored action is never taken again.
  index.RestoreAdvice(file, sequence, rangeBegin, rangeEnd, parentDistance, flags, fingerprint,
                      contentId, actionPending, offerPending);
}

void IndexSiteServices::ReadAdviceFile(MessageFile& file, bool keepPreviousNotations) {
  AdviceList& index = AdviceList::TheAdviceList();
  // Entries of an earlier read leave first; their cached notations are written with them.
  index.Problematic(file, false);
  NotationHolder holder;
  if (keepPreviousNotations)
    holder.Add(file);
  file.SetFileMissing(false);
  bool read = false;
  try {
    MergeAdvisoryReceiver merge(holder, index, file);
    read = index.ReadAdviceFile(merge);
  } catch (const MessageFileError&) {
    // Logged by the read.
  }
  // A failed or stopped read leaves the holder uncommitted, so the old notations are put
  // back; what was read of the file goes again, and the file is merged later.
  if (!read)
    index.Problematic(file, false);
}

}  // namespace orv::evaluation
