#include "exchange/gather/internal/message_file_index.h"

#include "trust/registry/message_file.h"
#include "trust/registry/site.h"

namespace orv::gather {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

// The bytes that FileLocation::Compare compares: equal keys are equal locations.
std::string Key(const FileLocation& location) {
  const UStringRef<Binary8Bit> path = location.BinaryPathRef();
  return std::string(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
}

}  // namespace

MessageFileIndex::MessageFileIndex(const Site& site) {
  for (MessageFileLoop loop(&site); loop; ++loop) {
    files_.emplace(Key(loop->Location()), loop.Get());
    notationFiles_.insert(Key(loop->GetNotationFileLocation()));
    notationFiles_.insert(Key(loop->GetTempNotationFileLocation()));
  }
}

MessageFile* MessageFileIndex::Find(const FileLocation& location) const {
  const auto at = files_.find(Key(location));
  return at == files_.end() ? nullptr : at->second;
}

bool MessageFileIndex::IsNotationFile(const FileLocation& location) const {
  return notationFiles_.count(Key(location)) != 0;
}

}  // namespace orv::gather
