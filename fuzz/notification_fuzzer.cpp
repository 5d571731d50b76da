// Relay notifications (exchange/notify/notification_format.h) over any bytes.
//
// Checks, for the input as one datagram and as a stream cut into reads by its first byte:
// - a decoded command never carries more than the payload limit;
// - every message cut from the stream ends in the trailer and is no longer than a datagram;
// - the persistent connection's answer head yields a heartbeat period without fault.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <string>

#include "exchange/notify/notification_format.h"
#include "exchange/notify/persistent_connection.h"

using namespace orv::notify;
using namespace orv::control;
using namespace orv::base;

namespace {

void Check(const std::optional<ControlCommand>& c) {
  if (c && c->payloadSize > ControlCommand::kPayloadSize)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DuplicateWindow seen;
  Check(DecodeNotification(ConstData(data, size), "10.0.0.1", seen));
  (void)HeartbeatOf(std::string(reinterpret_cast<const char*>(data), size), 7);
  if (size == 0)
    return 0;
  const std::size_t step = 1 + data[0] % 64;
  StreamFramer framer;
  for (std::size_t at = 1; at < size; at += step) {
    const std::size_t n = size - at < step ? size - at : step;
    for (const auto& m : framer.Feed(ConstData(data + at, n))) {
      if (m.size() < 4 || m.size() > kNotificationMaxBytes ||
          std::memcmp(m.data() + m.size() - 4, "DONE", 4) != 0)
        __builtin_trap();
      Check(DecodeNotification(ConstData(m.data(), m.size()), "", seen));
    }
  }
  return 0;
}
