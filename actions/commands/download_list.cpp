#include "actions/commands/download_list.h"

namespace orv::commands {

using namespace orv::base;

DownloadList::DownloadList(const DownloadList& other) {
  CopyFrom(other);
}

DownloadList& DownloadList::operator=(const DownloadList& other) {
  if (this != &other) {
    Reset();
    CopyFrom(other);
  }
  return *this;
}

void DownloadList::CopyFrom(const DownloadList& other) {
  for (uint32_t i = 0; i < other.GetCount(); ++i)
    records_.Allocate(other.records_[i]);
  complete_ = other.complete_;
  ordinalCounter_ = other.ordinalCounter_;
}

void DownloadList::Reset() {
  complete_ = false;
  ordinalCounter_ = 0;
  records_.ReleaseAll();
}

void DownloadList::AddOrdinal(const UStringRef<UTF8>& urlPath, const UStringRef<UTF8>& sizeText,
                              const UStringRef<UTF8>& hashText, const UStringRef<UTF8>& name,
                              bool required, bool alreadyPresent) {
  records_.Allocate(urlPath, sizeText, hashText, name, required, true, ordinalCounter_ + 1,
                    alreadyPresent);
  ++ordinalCounter_;
}

void DownloadList::AddHashItem(const UStringRef<UTF8>& urlPath, const UStringRef<UTF8>& sizeText,
                               const UStringRef<UTF8>& hashText, const UStringRef<UTF8>& name,
                               bool required, bool alreadyPresent) {
  records_.Allocate(urlPath, sizeText, hashText, name, required, false, 0u, alreadyPresent);
}

bool DownloadList::SingleDownloadLessThan(uint64_t limit) const {
  const DownloadFileInfo* single = nullptr;
  for (uint32_t i = 0; i < GetCount(); ++i) {
    if (!records_[i].Required())
      continue;
    if (single != nullptr)
      return false;
    single = &records_[i];
  }
  uint64_t size = 0;
  return single != nullptr && single->GetNumericFileSize(size) && size < limit;
}

bool DownloadList::HasDynamicDownload() const {
  for (uint32_t i = 0; i < GetCount(); ++i)
    if (!records_[i].ByOrdinal())
      return true;
  return false;
}

bool DownloadList::WasOridinalInTrueBlock(uint32_t ordinal) const {
  for (uint32_t i = 0; i < GetCount(); ++i)
    if (records_[i].ByOrdinal() && records_[i].Ordinal() == ordinal)
      return records_[i].Required();
  return false;
}

bool DownloadList::AnyRequired(uint32_t first) const {
  for (uint32_t i = first; i < GetCount(); ++i)
    if (records_[i].Required())
      return true;
  return false;
}

}  // namespace orv::commands
