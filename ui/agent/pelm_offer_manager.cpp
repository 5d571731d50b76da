#include "ui/agent/pelm_offer_manager.h"

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

#include "foundation/base/seams/seams.h"
#include "runtime/control/diagnostic_log.h"
#include "ui/agent/ui_data.h"
#include "ui/agent/ui_interface.h"

using namespace orv::control;
using namespace orv::base;

namespace orv::agent_ui {

namespace {

std::string Key(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

void Diagnostic(const UStringRef<UTF8>& line) {
  try {
    EMsg::DebugMessage(line);
  } catch (...) {
    // The diagnostic log is best effort.
  }
}

}  // namespace

PelmOfferSource::~PelmOfferSource() = default;

PelmOfferManager& PelmOfferManager::The() {
  static PelmOfferManager manager;
  return manager;
}

void PelmOfferManager::InstallSource(PelmOfferSource* source) {
  source_ = source;
  base::seams::MarkInstalled(base::seams::Seam::PelmOfferSource, source != nullptr);
}

void PelmOfferManager::SetPelmV3(bool on) {
  v3_ = on;
  correlating_ = false;
  offersChanged_ = on;
  if (!on) {
    items_.clear();
    correlations_.clear();
  }
}

void PelmOfferManager::SendErrorScript(std::uint64_t actionId) {
  WriteToIOMan(std::make_unique<UIActionScriptData>(
      actionId, U8(""), U8("Error collecting action script"), U8(""), true));
}

bool PelmOfferManager::ReadHeaders(Item item, bool scriptDue, const UStringRef<UTF8>& failure,
                                   PelmOfferHeaders& headers) {
  try {
    headers = source_->ReadHeaders(item->adviceIndex);
    return true;
  } catch (...) {
    // The application learns that the script it waits for is missing.
    if (scriptDue)
      SendErrorScript(item->actionId);
    Diagnostic(failure);
    return false;
  }
}

void PelmOfferManager::DoWork() {
  if (!Enabled() || !offersChanged_)
    return;
  PelmOfferSource& source = *source_;
  for (Item item = items_.begin(); item != items_.end(); ++item) {
    if (source.StopRequested())
      break;
    if (item->adviceIndex >= source.Count())
      continue;
    const bool newOffer = !item->offerSent;
    item->offerSent = true;
    if (!source.ActionContent(item->adviceIndex))
      continue;
    const bool bodyDue =
        !item->bodySent && (item->accepted || source.RunCount(item->adviceIndex) != 0);
    if (!newOffer && !bodyDue)
      continue;
    const bool groupLeader = source.IsGroupLeader(item->adviceIndex);
    PelmOfferHeaders headers;
    if (!ReadHeaders(item, bodyDue, U8("Error reading group headers for Pelm offer."), headers))
      continue;
    if (newOffer)
      SendOfferAvailable(item, groupLeader, headers);
    if (bodyDue) {
      item->bodySent = true;
      source.SendActionBody(item->adviceIndex, groupLeader, headers);
    }
    source.Balance();
  }
  offersChanged_ = false;
}

void PelmOfferManager::SendOfferAvailable(Item item, bool groupLeader,
                                          const PelmOfferHeaders& headers) {
  try {
    std::unique_ptr<UIOfferData> offer = source_->MakeOffer(item->adviceIndex, headers);
    if (headers.correlation.SizeInUnits() != 0) {
      correlations_.emplace(Key(headers.correlation.Ref()), item->actionId);
      item->correlationKey = headers.correlation;
    }
    offer->offerId = item->actionId;
    offer->targetGroup = headers.group;
    offer->correlationTag = headers.correlation;
    offer->group = groupLeader;
    offer->remote = headers.remote;
    offer->relevant = item->relevant;
    WriteToIOMan(std::move(offer));
  } catch (...) {
    Diagnostic(U8("Error sending OfferAvailable to Pelm."));
  }
}

void PelmOfferManager::SendActionBody(Item item) {
  if (!v3_ || item->bodySent)
    return;
  item->bodySent = true;
  PelmOfferSource& source = *source_;
  if (item->adviceIndex >= source.Count() || !source.ActionContent(item->adviceIndex))
    return;
  const bool groupLeader = source.IsGroupLeader(item->adviceIndex);
  PelmOfferHeaders headers;
  if (!ReadHeaders(item, true, U8("Error reading group headers for Pelm action body."), headers))
    return;
  source.SendActionBody(item->adviceIndex, groupLeader, headers);
}

void PelmOfferManager::AddPelmOffer(std::uint32_t index, bool relevanceChanged) {
  if (!Enabled())
    return;
  PelmOfferSource& source = *source_;
  source.MarkRegistered(index);
  const std::uint64_t id = source.ContentId(index);
  Item at = items_.begin();
  for (; at != items_.end(); ++at) {
    if (source.StopRequested()) {
      at = items_.end();
      break;
    }
    if (std::make_pair(at->actionId, at->adviceIndex) >= std::make_pair(id, index))
      break;
  }
  if (at != items_.end() && at->actionId == id && at->adviceIndex == index) {
    if (!relevanceChanged)
      return;
    const bool relevant = source.Relevant(index);
    if (at->relevant != relevant || (at->accepted && at->relevant)) {
      at->relevant = relevant;
      SendOfferRelevanceChanges(at);
      SetOffersChanged();
    }
    return;
  }
  PelmOfferItem item;
  item.adviceIndex = index;
  item.actionId = id;
  item.relevant = source.Relevant(index);
  item.accepted = source.OfferAcceptedInNotation(index);
  items_.insert(at, std::move(item));
  SetOffersChanged();
}

void PelmOfferManager::OfferAccepted(std::uint32_t index) {
  if (!Enabled())
    return;
  PelmOfferSource& source = *source_;
  const std::uint64_t id = source.ContentId(index);
  for (Item item = items_.begin(); item != items_.end(); ++item) {
    if (source.StopRequested() || item->actionId > id)
      return;
    if (item->actionId == id && item->adviceIndex == index) {
      item->accepted = true;
      SendActionBody(item);
      SetOffersChanged();
      return;
    }
  }
}

void PelmOfferManager::SendOfferRelevanceChange(Item item) {
  if (item->relevant)
    item->accepted = false;
  try {
    const PelmOfferHeaders headers = source_->ReadHeaders(item->adviceIndex);
    WriteToIOMan(std::make_unique<UIOfferRelevanceChangeData>(item->actionId, item->relevant,
                                                              headers.group.Ref(), headers.remote));
  } catch (...) {
    Diagnostic(U8("Error reading group headers for Pelm offer relevance change."));
  }
}

void PelmOfferManager::SendOfferRelevanceChanges(Item item) {
  PelmOfferSource& source = *source_;
  if (item->adviceIndex >= source.Count() || !source.ActionContent(item->adviceIndex))
    return;
  SendOfferRelevanceChange(item);
  if (correlating_)
    return;
  correlating_ = true;
  try {
    // A copy: the re-evaluations come back through AddPelmOffer, which may change the map.
    const std::string key = Key(item->correlationKey.Ref());
    const std::uint64_t self = item->actionId;
    std::vector<std::uint64_t> others;
    auto [from, to] = correlations_.equal_range(key);
    for (auto pair = from; pair != to; ++pair)
      if (pair->second != self)
        others.push_back(pair->second);
    for (std::uint64_t other : others)
      EvaluateCorrelatedOffer(other);
  } catch (...) {
    Diagnostic(U8("Error evaluating correlated offers."));
  }
  correlating_ = false;
}

void PelmOfferManager::EvaluateCorrelatedOffer(std::uint64_t actionId) {
  PelmOfferSource& source = *source_;
  // The indexes first: a re-evaluation may insert items into the list.
  std::vector<std::uint32_t> indexes;
  for (const PelmOfferItem& item : items_)
    if (item.actionId == actionId)
      indexes.push_back(item.adviceIndex);
  for (std::uint32_t index : indexes) {
    if (source.StopRequested())
      return;
    if (index >= source.Count() || !source.ActionContent(index))
      continue;
    try {
      source.EvaluateRelevance(index);
    } catch (...) {
      // The next correlated offer is still evaluated.
    }
    SetOffersChanged();
    source.Balance();
  }
}

void PelmOfferManager::RemoveFromCorrelationMap(std::uint64_t actionId) {
  for (auto pair = correlations_.begin(); pair != correlations_.end(); ++pair) {
    if (pair->second == actionId) {
      correlations_.erase(pair);
      return;
    }
  }
}

void PelmOfferManager::RemoveAdviceIndices(std::uint32_t first, std::uint32_t last) {
  // An empty or reversed range removes nothing and moves nothing.
  if (!v3_ || last <= first)
    return;
  for (Item item = items_.begin(); item != items_.end();) {
    if (item->adviceIndex < first) {
      ++item;
    } else if (item->adviceIndex >= last) {
      item->adviceIndex -= last - first;
      ++item;
    } else {
      // The same offer listed at another index (its file left and came back before the old
      // entries were swept out) stays offered.
      const std::uint64_t id = item->actionId;
      const Item gone = item;
      const bool elsewhere = std::any_of(items_.begin(), items_.end(), [&](const auto& other) {
        return other.actionId == id && &other != &*gone;
      });
      if (!elsewhere) {
        RemoveFromCorrelationMap(id);
        WriteToIOMan(std::make_unique<UIRemoveOfferData>(id, true));
      }
      item = items_.erase(item);
      SetOffersChanged();
    }
  }
}

}  // namespace orv::agent_ui
