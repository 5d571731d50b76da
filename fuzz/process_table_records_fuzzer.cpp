// What the process table reads besides executable links: a process's "stat" record (is it
// a kernel thread?) and a datagram of the kernel's process-events connector. The first byte
// picks which; whatever the rest holds, the reading ends cleanly and tells no more
// executions than the datagram has room for notices.

#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "inspectors/system/exec_watch.h"
#include "inspectors/system/process_table.h"

using namespace orv::system;

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const uint8_t* rest = data + 1;
  const size_t length = size - 1;
  if (data[0] % 2 == 0) {
    StatRecordIsKernelThread(std::string_view(reinterpret_cast<const char*>(rest), length));
    return 0;
  }
  std::vector<uint32_t> executed;
  NoticeBatch batch = ReadNotices(rest, length, 1, executed);
  const size_t smallest = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_event));
  Check(batch.notices <= length / smallest, "no more notices than the datagram holds");
  Check(executed.size() <= batch.notices, "every execution is a notice");
  Check(!batch.answered || batch.notices > 0, "an answer is a notice");
  return 0;
}
