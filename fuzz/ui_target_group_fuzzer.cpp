// The target group text of a UI record, as the server's actions and offers carry it: any
// bytes, asked for a local and a remote channel and split into entries.
#include <cstddef>
#include <cstdint>

#include "ui/agent/io_channel.h"
#include "ui/agent/ui_target_groups.h"

using namespace orv::agent_ui;
using namespace orv::base;

namespace {
struct NoHost : IOChannelHost {
  std::uint32_t GetPowerState() const override { return 0; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static UIMessageQueue inbound;
  static NoHost host;
  static IOChannel local(1, inbound, host, UStringRef<UTF8>(), false);
  UStringRef<UTF8> group(data, data + size);
  IsApplicableChannel(&local, true, group);
  IsApplicableChannel(&local, false, group);
  DetermineGroupType(group);
  return 0;
}
