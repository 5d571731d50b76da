#pragma once
// Small helpers shared by the relay selection sources: std::string and UTF-8 views, and the
// interruptor that raises the agent's stop request out of name lookups.
#include <string>

#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/stop_request.h"
#include "exchange/relay/relay_selection_services.h"

namespace orv::relay {

namespace relay_selection_internal {

// A view of the string's bytes; valid while the string is.
inline base::UStringRef<base::UTF8> Ref(const std::string& s) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
  return base::UStringRef<base::UTF8>(b, b + s.size());
}

inline std::string Str(const base::UStringRef<base::UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

class SelectionStopInterruptor : public base::Interruptor {
 public:
  void ThrowOnStopRequest() const override {
    if (GetRelaySelectionServices().StopRequested())
      throw base::StopRequest();
  }
};

}  // namespace relay_selection_internal

}  // namespace orv::relay
