#pragma once

// The content-item area of an evaluation context: how the inspectors of content items
// ("pragles") ask the context for the items of a site, one after another. The agent fills
// it from its message index; the query co-process from the content items recorded in the
// site database.
//
//   InspectorPragleData     the inspectors' cursor record over the content items of a site
//   InspectorPragleContext  the area: ten operations, each a plain function pointer; a
//                           null member means the operation is not available in this
//                           context (the inspector raises its own context error)
//
// Member order (the area's layout): properties of the next item, header size, header
// data, one header, files missing, whether content relevance is being evaluated, the
// change count, the properties of the current analysis, the relevance count.
//
// Threads: a record and the area are used by the evaluating thread.
//
// Example:
//   const InspectorPragleContext& area = CurrentContextArea<InspectorPragleContext>();
//   InspectorPragleData item;
//   while (area.properties && area.properties(site, &item, false, false)) {
//     Use(item.id);
//     ++item.index;                       // the search starts at the stored position
//   }

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::files {
class SiteMap;
}  // namespace orv::files

namespace orv::agent_inspectors {

// The context offers the area but not the operation an inspector needs.
class InspectorPragleContextError : public base::DebuggableException {};
// Asked while the relevance of a content item is evaluated, where it may not be.
class CannotEvaluateNow : public base::DebuggableException {};

struct InspectorPragleData {
  // Whether content relevance was being evaluated when the record was made.
  bool evaluatingRelevance = false;
  // The URL of the item's site (its locator); a view of text the filler keeps.
  base::UStringRef<base::UTF8> siteUrl;
  bool relevant = false;
  std::uint64_t id = 0;
  // Where a search starts; on success the position where the item was found.
  std::uint32_t index = 0;
  std::uint32_t headerSize = 0;
  unsigned char* headerBuffer = nullptr;
  bool headersUnavailable = false;
};

class InspectorPragleContext {
 public:
  virtual ~InspectorPragleContext();

  // The first item at or after data->index of the site that passes the two filters;
  // false when none is left.
  bool (*properties)(const files::SiteMap* site, InspectorPragleData* data, bool relevantOnly,
                     bool offersOnly) = nullptr;
  bool (*headerSize)(InspectorPragleData* data) = nullptr;
  bool (*headerData)(InspectorPragleData* data) = nullptr;
  bool (*header)(base::ConstData block, base::ConstData name, base::ConstData& value,
                 base::ConstData& rest) = nullptr;
  bool (*filesMissing)() = nullptr;
  bool (*evaluatingRelevance)() = nullptr;
  std::uint32_t (*changeCount)() = nullptr;
  bool (*analysisProperties)(InspectorPragleData* data) = nullptr;
  // Counts the changes of what the items show (relevance, completeness, kind); with the
  // change count it tells a kept answer about the items whether it still holds.
  std::uint32_t (*relevanceCount)() = nullptr;
  // As header, with an empty name matching the next header and receiving its name as
  // written in the block.
  bool (*anyHeader)(base::ConstData block, base::ConstData& name, base::ConstData& value,
                    base::ConstData& rest) = nullptr;
};

}  // namespace orv::agent_inspectors
