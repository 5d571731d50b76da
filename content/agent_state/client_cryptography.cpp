#include "content/agent_state/client_cryptography.h"

#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/fips_inspector_context.h"

namespace orv::agent_state {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

bool client_cryptography_of_world(InspectorResult<client_cryptography> result) {
  InspectorFipsData data;
  CurrentContextArea<InspectorFipsContext>().GetFipsData(data);
  if (!data.encryptReportKnown)
    return false;
  result.Set(
      data.encryptReport, data.desiredEncryptReport,
      std::string(data.encryptReportFailureMessage != nullptr ? data.encryptReportFailureMessage
                                                              : ""));
  return true;
}

boolean EncryptReport(const client_cryptography& c) {
  return boolean(c.Encrypted());
}

boolean DesiredEncryptReport(const client_cryptography& c) {
  return boolean(c.Desired());
}

inspector_string EncryptReportFailureMessage(const client_cryptography& c) {
  const std::string& message = c.FailureMessage();
  if (message.empty())
    throw NoSuchObject();
  const auto* begin = reinterpret_cast<const unsigned char*>(message.data());
  return AsInspectorString(UStringRef<UTF8>(begin, begin + message.size()));
}

}  // namespace orv::agent_state
