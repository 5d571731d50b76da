#include "content/agent_state/context_flags.h"

#include <cstddef>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/agent/agent_state_areas.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"

using namespace orv::agent_inspectors;
using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::agent_state {

namespace {

constexpr std::size_t kLongestProgress = 512;

}  // namespace

boolean InAgentContext() {
  return boolean(true);
}

boolean InProxyAgentContext() {
  return boolean(false);
}

boolean InHexportContext() {
  return boolean(false);
}

inspector_string UploadProgress(const client&) {
  const InspectorStatusContext& area = CurrentContextArea<InspectorStatusContext>();
  AutoUString<UTF8> text;
  if (!area.GetUploadStatusString(text))
    throw NoSuchObject();
  const unsigned char* begin = text.begin();
  std::size_t length = text.SizeInUnits();
  if (length > kLongestProgress) {
    length = kLongestProgress;
    // A character cut in two would make the text invalid: the cut moves to its start.
    while (length > 0 && (begin[length] & 0xC0) == 0x80)
      --length;
  }
  return AsInspectorString(ConstData(begin, begin + length));
}

}  // namespace orv::agent_state
