// A staged message file as the action-site check reads it, looking for the running action:
// the first 8 bytes are the content id looked for, the rest the file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "agent/service/action_site_checks.h"

using namespace orv::service;
using namespace orv::base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t id = 0;
  if (size >= sizeof id) {
    std::memcpy(&id, data, sizeof id);
    data += sizeof id;
    size -= sizeof id;
  }
  BytesHoldAction(ConstData(data, size), id);
  BytesHoldAction(ConstData(data, size), id % 1000);
  return 0;
}
