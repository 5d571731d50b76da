// The relation files of a download folder: any bytes as the text of one.
//
// Checks:
// - a text is refused with an exception or read as a relation whose every name is a plain
//   file name (no "/", not "." or ".."), so no name read can leave its folder;
// - a relation read writes a text that reads back to the same names and indices, and that
//   second text is the first one again (the writer's form is a fixed point).
#include <cstddef>
#include <cstdint>
#include <string>

#include "actions/commands/download_file_info.h"
#include "actions/downloads/download_relations.h"
#include "fuzz/fuzz_support.h"

using namespace orv::downloads;
using namespace orv::commands;
using namespace orv::base;

namespace {

std::string Names(const RelatedFilenameInfo& r) {
  std::string out;
  for (const auto& n : r.Names()) {
    out.append(reinterpret_cast<const char*>(n.name.begin()), n.name.SizeInUnits());
    out += '#' + std::to_string(n.downloadIndex) + '\n';
  }
  return out;
}

std::string Text(const RelatedFilenameInfo& r) {
  AutoUString<UTF8> text = r.ToJSONText();
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  RelatedFilenameInfo read;
  try {
    read = RelatedFilenameInfo::FromJSONText(UStringRef<UTF8>(data, data + size));
  } catch (...) {
    return 0;
  }
  for (const auto& n : read.Names())
    fuzz::Check(IsPlainDownloadFileName(n.name), "a name that leaves its folder", input);
  fuzz::Check(read.Version() == RelatedFilenameInfo::ClassVersionNumber, "another version", input);
  std::string written;
  try {
    written = Text(read);
  } catch (...) {
    // Names that are not UTF-8 have no JSON form; the writer refuses them.
    return 0;
  }
  RelatedFilenameInfo again;
  try {
    again = RelatedFilenameInfo::FromJSONText(
        UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(written.data()),
                         reinterpret_cast<const uint8_t*>(written.data()) + written.size()));
  } catch (...) {
    fuzz::Check(false, "the written text is refused", input, written);
  }
  fuzz::Check(Names(again) == Names(read), "names changed on the way back", Names(read),
              Names(again));
  fuzz::Check(again.IsSynonym() == read.IsSynonym(), "synonym flag changed", input, written);
  fuzz::Check(Text(again) == written, "the written form is not a fixed point", written,
              Text(again));
  return 0;
}
