// The server's content-type file, read over any bytes.
//
// Checks: the file never changes or removes a built-in entry; every line either adds an
// entry or is ignored, and at most one message is logged per line; the file is never
// rewritten. The file goes to a scratch folder made once per process.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/server/content_types.h"
#include "net/server/server_logger.h"

using namespace orv::server;

namespace {

class Count : public HTTPServerLogger {
 public:
  void Critical(const std::string&) override { ++messages; }
  void Debug(const std::string&) override { ++messages; }
  void AuditSSL(const std::string&) override { ++messages; }
  std::size_t messages = 0;
};

const std::string& ScratchFile() {
  static const std::string file =
      fuzz::ScratchFolder("content-types-fuzz", "types.txt") + "/types.txt";
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ReadContentType builtIn("");
  const std::string& path = ScratchFile();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f)
    std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);

  Count log;
  HTTPServerLogger* previous = HTTPServerLogger::s_logger;
  HTTPServerLogger::s_logger = &log;
  const ReadContentType table(path);
  HTTPServerLogger::s_logger = previous;

  for (const auto& [ext, type] : builtIn.Entries()) {
    const auto found = table.Entries().find(ext);
    if (found == table.Entries().end() || found->second != type)
      std::abort();
  }
  std::size_t endings = 0;
  for (char c : bytes)
    endings += (c == '\n' || c == '\r');
  if (log.messages > endings + 1)
    std::abort();
  if (table.Entries().size() - builtIn.Entries().size() > endings + 1)
    std::abort();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || static_cast<std::size_t>(st.st_size) != size)
    std::abort();
  return 0;
}
