#pragma once

// IndexSiteServices: the site registry's services (trust/registry/site_services.h) that
// belong to the message index, for the agent's services to derive from: a site load
// rebuilds the index entries of its files from their stored notations, a site save writes
// the index's changed notations first, and a file that goes away takes its entries and
// cached notations with it.
//
// A file whose stored notations cannot be used (they are bad, or the file changed while
// the agent was down) is read afresh (ReadAdviceFile): its entries come from its present
// text, each message taking over the stored notation of its content id when the previous
// notations are kept. A file that cannot be read is left out of the index, marked missing,
// so the background evaluation merges it again later; its old notations are put back.
//
// A restored row must continue its file's run (its sequence equal to the number of the
// file's entries so far); one that does not is left out with a client-log line, so that an
// entry's ordinal is always its notation's sequence.
//
// Main thread only.
//
// Example:
//   class AgentSiteServices : public IndexSiteServices { ... };
//   SiteServices::Install(&agentSiteServices);
//   Site::Load(name, actionSite, computerId);    // its messages are in the index again

#include <cstdint>

#include "trust/registry/site_services.h"

namespace orv::evaluation {

class IndexSiteServices : public registry::SiteServices {
 public:
  void FlushDirty(const registry::Site& site) override;
  void Problematic(registry::MessageFile& file, bool reevaluate) override;
  void ReleaseCachedNotations(registry::MessageFile& file) override;
  void DiscardCachedNotations(registry::MessageFile& file) override;
  void RestoreAdvice(registry::MessageFile& file, uint32_t sequence, uint32_t rangeBegin,
                     uint32_t rangeEnd, uint32_t parentDistance, uint32_t flags,
                     const relevance_engine::InspectionFingerprint& fingerprint, uint64_t contentId,
                     bool actionPending, bool offerPending) override;
  void ReadAdviceFile(registry::MessageFile& file, bool keepPreviousNotations) override;
};

}  // namespace orv::evaluation
