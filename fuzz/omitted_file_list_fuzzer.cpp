// The omitted-file list (trust/registry/omitted_file_list.h): a list file as Load reads it.
//
// Checks, for the input as the file "__OmittedFileList" with the check value its bytes hold:
// - Load never raises;
// - what loads saves (a name added to mark the list changed), and the saved file loads back
//   to the same names with that one added: no name loads that cannot be written again.
// Files go to a scratch folder made once per process under TMPDIR (or /tmp) and removed at
// a normal exit.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "foundation/base/text/text_ops.h"
#include "foundation/files/file_location.h"
#include "fuzz/fuzz_support.h"
#include "trust/registry/omitted_file_list.h"

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

const FileLocation& Folder() {
  static const FileLocation folder(
      fuzz::ScratchFolder("omitted_file_list_fuzzer", cOMITTED_FILE_LIST_NAME).c_str());
  return folder;
}

std::string NamesText(const std::set<CopiedUString<UTF8>>& names) {
  std::string s;
  for (const auto& n : names)
    s += "[" + std::string(reinterpret_cast<const char*>(n.Ref().begin()), n.Ref().SizeInUnits()) +
         "] ";
  return s;
}

// The check value as the file holds it: 8 bytes after the title and version records, when
// the input is long enough; anything will do otherwise.
unsigned long long CheckValueOf(const std::string& input) {
  const std::size_t at =
      7 + sizeof(cOMITTED_FILE_LIST_TITLE) - 1 + 7 + sizeof(cOMITTED_FILE_LIST_VERSION) - 1;
  unsigned long long value = 0;
  for (std::size_t i = 0; i < 8 && at + i < input.size(); ++i)
    value |= static_cast<unsigned long long>(static_cast<unsigned char>(input[at + i])) << (8 * i);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input = fuzz::Bytes(data, size);
  const FileLocation file = Folder().Child(U8(cOMITTED_FILE_LIST_NAME));
  std::FILE* f = std::fopen(reinterpret_cast<const char*>(file.LibPath().begin()), "wb");
  if (f == nullptr)
    return 0;
  bool written = std::fwrite(input.data(), 1, input.size(), f) == input.size();
  written = std::fclose(f) == 0 && written;
  if (!written)
    return 0;

  const unsigned long long check = CheckValueOf(input);
  OmittedFileList list(Folder());
  list.Load(check);
  fuzz::Check(!list.Changed(), "omitted files: a loaded list is marked changed", input);
  std::set<CopiedUString<UTF8>> expected = list.Names();
  list.AddOmittedFile(FileName(U8("added.msg")));
  expected.insert(CopiedUString<UTF8>(U8("added.msg")));
  list.Save(check);
  fuzz::Check(!list.Changed(), "omitted files: a loaded list does not save", input,
              NamesText(list.Names()));
  OmittedFileList back(Folder());
  back.Load(check);
  fuzz::CheckEqual(NamesText(expected), NamesText(back.Names()),
                   "omitted files: a saved list loads other names");
  return 0;
}
