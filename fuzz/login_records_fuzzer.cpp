// A login-record file as the system leaves it, with a console filter from the settings:
// the first bytes up to a NUL are the filter, the rest the records. Whatever the file
// holds, the snapshot, the console scan and the run level either fail cleanly or give
// texts of at most the fields' sizes.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "fuzz/fuzz_support.h"
#include "inspectors/system/login_records.h"

using namespace orv::system;
using namespace orv::base;

using fuzz::Check;

namespace {

const std::string& RecordFile() {
  static const std::string path = [] {
    const std::string folder = fuzz::ScratchFolder("login-records-fuzz", "utmp");
    SetLoginRecordFile(folder + "/utmp");
    SetXSocketFolder(folder + "/none");
    return folder + "/utmp";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = RecordFile();
  const void* nul = std::memchr(data, 0, size);
  size_t filterLength = nul == nullptr ? size : size_t(static_cast<const uint8_t*>(nul) - data);
  std::string filter(reinterpret_cast<const char*>(data), filterLength);
  size_t rest = nul == nullptr ? size : filterLength + 1;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr)
    return 0;
  std::fwrite(data + rest, 1, size - rest, f);
  std::fclose(f);

  UserEntries entries;
  entries.Load();
  for (std::int32_t i = 0; i < entries.Count(); ++i) {
    entries.GetPid(i);
    try {
      Check(entries.GetName(i).Ref().SizeInUnits() <= 4 * 32, "a name fits its field");
      entries.GetTty(i);
      entries.GetHost(i);
    } catch (const NoSuchObject&) {
      // A field that is no text of the local encoding.
    }
  }
  char user[33], line[33];
  int pid = 0;
  if (GetLocalUserOnConsole(user, sizeof user, line, sizeof line, pid,
                            nul == nullptr ? nullptr : filter.c_str())) {
    Check(std::strlen(user) <= 32 && std::strlen(line) <= 32, "console texts fit");
    Check(pid > 0, "a console process is a live process");
  }
  try {
    ReadRunLevel();
  } catch (const NoSuchObject&) {
  }
  return 0;
}
