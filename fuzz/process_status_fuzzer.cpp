// The status record of a process from the texts of its "stat", "status" and "cmdline"
// files, given as one input cut at its first two 0xff bytes. Whatever the texts hold, the
// parse fails cleanly or gives a record whose texts are terminated within their fields.

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "inspectors/system/process_status.h"
#include "inspectors/system/process_strings.h"

using namespace orv::system;

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t first = input.find('\xff');
  std::size_t second = first == std::string::npos ? first : input.find('\xff', first + 1);
  std::string stat = input.substr(0, first);
  std::string status =
      first == std::string::npos ? "" : input.substr(first + 1, second - first - 1);
  std::string cmdline = second == std::string::npos ? "" : input.substr(second + 1);
  psinfo record;
  if (ParsePsinfo(stat, status, cmdline, record)) {
    Check(memchr(record.pr_fname, 0, sizeof record.pr_fname) != nullptr,
          "the short name is terminated in its field");
    Check(record.pr_argc >= 0, "the argument count is not negative");
    SpaceDelimitedCmdLineParser parser;
    parser.init(std::string(record.pr_psargs, sizeof record.pr_psargs));
    std::size_t words = 0;
    while (parser.next())
      Check(++words <= sizeof record.pr_psargs, "the line gives fewer words than bytes");
  }
  return 0;
}
