#include "exchange/gather/internal/message_file_index.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "trust/registry/message_file.h"
#include "trust/registry/site.h"

namespace orv::gather {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

// The bytes that FileLocation::Compare compares: equal bytes are equal locations.
std::string_view Key(const FileLocation& location) {
  const UStringRef<Binary8Bit> path = location.BinaryPathRef();
  return std::string_view(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
}

std::size_t Hash(const FileLocation& location) {
  return std::hash<std::string_view>()(Key(location));
}

template <class Entry>
void Sort(std::vector<Entry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
}

// The entries of that hash, in the order they were added.
template <class Entry>
auto Candidates(const std::vector<Entry>& entries, std::size_t hash) {
  return std::equal_range(entries.begin(), entries.end(), Entry{hash, nullptr},
                          [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
}

}  // namespace

MessageFileIndex::MessageFileIndex(const Site& site) {
  for (MessageFileLoop loop(&site); loop; ++loop) {
    files_.push_back({Hash(loop->Location()), loop.Get()});
    notationFiles_.push_back({Hash(loop->GetNotationFileLocation()), loop.Get()});
    notationFiles_.push_back({Hash(loop->GetTempNotationFileLocation()), loop.Get()});
  }
  Sort(files_);
  Sort(notationFiles_);
}

MessageFile* MessageFileIndex::Find(const FileLocation& location) const {
  const std::string_view key = Key(location);
  const auto [first, last] = Candidates(files_, std::hash<std::string_view>()(key));
  for (auto at = first; at != last; ++at) {
    if (Key(at->file->Location()) == key)
      return at->file;
  }
  return nullptr;
}

bool MessageFileIndex::IsNotationFile(const FileLocation& location) const {
  const std::string_view key = Key(location);
  const auto [first, last] = Candidates(notationFiles_, std::hash<std::string_view>()(key));
  for (auto at = first; at != last; ++at) {
    if (Key(at->file->GetNotationFileLocation()) == key ||
        Key(at->file->GetTempNotationFileLocation()) == key)
      return true;
  }
  return false;
}

}  // namespace orv::gather
