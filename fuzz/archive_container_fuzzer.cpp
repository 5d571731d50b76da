// Archives (exchange/reports/archive_container.h) unpacked into a scratch folder.
//
// Checks, for the input:
// - as an archive: unpacking it into a folder fails only with the reader's own kinds of
//   failure, and nothing ever appears beside the folder;
// - as content: a file entry of these bytes under a name made from them, written plain and
//   compressed, unpacks to the same bytes.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>

#include <dirent.h>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/files/file_location.h"
#include "fuzz/fuzz_support.h"
#include "exchange/reports/archive_container.h"

using namespace orv::reports;
using namespace orv::filelist;
using namespace orv::base;
using namespace orv::files;

namespace {

// Makes the scratch folder on the first call and returns the same path for the rest of the
// process. mkdtemp overwrites the X's inside the string it is given, so the pattern must be a
// writable local; it is stored only once the folder exists.
const std::string& Root() {
  static std::string root;
  if (root.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/archive_fuzz.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      std::abort();
    root = pattern;
  }
  return root;
}

// Returning 0 whatever remove reports keeps nftw walking, so one entry that cannot be deleted does
// not stop the rest.
int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  return 0;
}

// FTW_DEPTH visits a folder after its contents, so it is already empty when removed. FTW_PHYS does
// not follow symbolic links: a link is deleted, never the tree it points to.
void RemoveTree(const std::string& path) {
  ::nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..")
        names.insert(n);
    }
    ::closedir(d);
  }
  return names;
}

// Emptying the folder before each unpacking keeps files of an earlier input or pass from affecting
// the checks.
std::string FreshOut() {
  const std::string out = Root() + "/out";
  RemoveTree(out);
  ::mkdir(out.c_str(), 0700);
  return out;
}

FileLocation At(const std::string& path) {
  return FileLocation(
      UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(path.data()),
                       reinterpret_cast<const std::uint8_t*>(path.data()) + path.size()));
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string Slurp(const std::string& path) {
  std::string s;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char area[4096];
    for (std::size_t n; (n = std::fread(area, 1, sizeof area, f)) > 0;)
      s.append(area, n);
    std::fclose(f);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string out = FreshOut();
  try {
    ConstDataReader source(ConstData(data, size));
    ReadArchive(source, At(out), 1 << 20);
  } catch (const std::exception& e) {
    const std::string kind = fuzz::Kind(e);
    // The first kinds must match exactly, while any kind containing "File" or "Convert" passes.
    fuzz::Check(kind == "!FormatError" || kind == "!NoMoreData" ||
                    kind == "!UntrustedByteLimitExceeded" || kind == "!ZlibException" ||
                    kind == "!SubLocationEscapesBase" || kind == "!InvalidTextEncoding" ||
                    kind.find("File") != std::string::npos ||
                    kind.find("Convert") != std::string::npos,
                "archive: unexpected failure", kind);
  }
  // The set is sorted, so a stray "aaa" comes first and fails here, while a stray "zzz" sorts
  // after "out" and is caught by the size check below.
  fuzz::CheckEqual("out", *Listing(Root()).begin(), "archive: something beside the folder");
  fuzz::Check(Listing(Root()).size() == 1, "archive: something beside the folder");

  // A name of printable bytes from the input (at most 40), never empty.
  std::string name = "f";
  // Only lowercase letters are kept, so the name holds no slash or dot: the bytes "A/b.c" give
  // "fbc". The leading "f" counts towards the 40.
  for (std::size_t i = 0; i < size && name.size() < 40; ++i) {
    if (data[i] >= 'a' && data[i] <= 'z')
      name += char(data[i]);
  }
  for (int32_t format : {ArchiveWriter::Plain, ArchiveWriter::Compressed}) {
    std::string archive;
    StringReceiver collect(archive);
    ArchiveWriter writer(collect, format, ArchiveWriter::Max32Bit, ArchiveWriter::LocalNames);
    writer
        .StartFile(
            UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(name.data()),
                             reinterpret_cast<const std::uint8_t*>(name.data()) + name.size()),
            Instant(0), size)
        .Receive(ConstData(data, size));
    writer.End();
    // Both formats write the same name, so without a fresh folder the plain pass's file could
    // stand in for one the compressed pass failed to write.
    const std::string again = FreshOut();
    ConstDataReader source(ConstData(archive.data(), archive.size()));
    ReadArchive(source, At(again), 0);
    fuzz::CheckEqual(Slurp(again + "/" + name), fuzz::Bytes(data, size),
                     "archive: written content does not read back");
  }
  return 0;
}
