#pragma once

// How the inspectors of content items walk the message index: the operations the agent's
// evaluation context puts in its content-item area (inspectors/agent/pragle_context.h).
//
//   FRGetPragleProperties  the first complete leaf or group leader at or after data->index
//                          of the site (relevant ones only, offers only when asked)
//   FRGetPragleHeaderSize  the byte size of that item's header
//   FRGetPragleHeaderData  copies the header into data->headerBuffer, which holds
//                          data->headerSize bytes: false, nothing copied, when the header is
//                          larger than that (the item changed since its size was asked)
//   FRGetPragleHeader      one field of a header block by name (an empty name: the first
//                          field); true when one was found, rest then beginning at the field
//                          that follows it (empty after the last), so that calls with rest
//                          walk the header field by field
//
// Every operation answers false on a null record, a record marked unavailable and an index
// beyond the index's end. Main thread only.

#include "foundation/base/bytes/data.h"
#include "inspectors/agent/pragle_context.h"

namespace orv::evaluation {

bool FRGetPragleProperties(const files::SiteMap* site, agent_inspectors::InspectorPragleData* data,
                           bool relevantOnly, bool offersOnly);
bool FRGetPragleHeaderSize(agent_inspectors::InspectorPragleData* data);
bool FRGetPragleHeaderData(agent_inspectors::InspectorPragleData* data);
// name: empty asks for the first field, whose name is then set (a view into text).
bool FRGetPragleHeader(base::ConstData text, base::ConstData& name, base::ConstData& value,
                       base::ConstData& rest);
// The same with the name by value, as the content-item area calls it.
bool FRGetPragleHeaderField(base::ConstData text, base::ConstData name, base::ConstData& value,
                            base::ConstData& rest);

}  // namespace orv::evaluation
