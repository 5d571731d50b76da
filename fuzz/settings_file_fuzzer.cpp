// Fuzzes the settings file reader with arbitrary file contents, and checks what every
// settings file relies on: loading never fails on content, and a file as the writer wrote it
// is a fixed point (loading and writing it again gives the same bytes, but for a file of
// empty sections, which becomes the empty file). The value coding is
// checked to decode what it encoded.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/settings/file_format.h"

using namespace orv::settings;

namespace {

// A file in memory holding the bytes; its path for iniparser_load.
struct MemoryFile {
  explicit MemoryFile(const std::string& bytes) {
    fd = ::memfd_create("settings", MFD_CLOEXEC);
    if (fd < 0)
      std::abort();
    for (std::size_t at = 0; at < bytes.size();) {
      ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (n <= 0)
        std::abort();
      at += std::size_t(n);
    }
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  ~MemoryFile() { ::close(fd); }

  int fd;
  std::string path;
};

// What iniparser_dump_ini writes for d.
std::string Dump(const _dictionary_* d) {
  MemoryFile out("");
  if (iniparser_dump_ini(d, out.fd) != 0)
    std::abort();
  std::string bytes;
  char chunk[4096];
  ::lseek(out.fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(out.fd, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, std::size_t(n));
  return bytes;
}

DictionaryPointer Load(const std::string& bytes) {
  MemoryFile file(bytes);
  DictionaryPointer d(iniparser_load(file.path.c_str()));
  if (!d)
    std::abort();
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);

  DictionaryPointer first = Load(input);
  std::string written = Dump(first.get());
  DictionaryPointer second = Load(written);
  std::string rewritten = Dump(second.get());
  // A file whose sections hold nothing is written as its final blank line, which reads as a
  // file without sections, written as nothing at all.
  if (rewritten != written && !(written == "\n" && rewritten.empty()))
    std::abort();
  // Lookups of every name the file holds find their own entries.
  for (int32_t i = 0; i < first->entryCount; ++i) {
    if (!iniparser_find_entry(first.get(), first->keyList[i].c_str()))
      std::abort();
  }

  std::string text(input.c_str());  // up to the first NUL, as a value is
  char coded[kValueBufferBytes];
  char decoded[kValueBufferBytes];
  if (EncodeToFileFormat(text.c_str(), coded, sizeof coded)) {
    if (!DecodeFromFileFormat(coded, decoded, sizeof decoded))
      std::abort();
    bool emptyForm = text.empty();
    if (!emptyForm && text != decoded)
      std::abort();
  }
  DecodeFromFileFormat(text.c_str(), decoded, sizeof decoded);
  return 0;
}
