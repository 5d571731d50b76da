#include "exchange/gather/held_files.h"

#include <algorithm>

#include "foundation/base/text/text_ops.h"
#include "net/http/authentication_handler.h"
#include "exchange/gather/gather.h"
#include "trust/signatures/allowable_hash_algorithms.h"

namespace orv::gather {

using namespace orv::base;
using namespace orv::crypto;
using namespace orv::files;
using namespace orv::filelist;
using namespace orv::signatures;

HeldFile::HeldFile(const STDFileItem& item, const HashAlgorithms& allowed)
    : modified_(item.modified) {
  if (item.Name().Unix().IsBinary())
    bytesName_ = std::make_unique<FileName>(item.Name());
  else
    text_ = item.Name().NameURef();
  if (!item.encryptedData.empty()) {
    // Opened only if it is compared, with the key the comparison has then.
    sealed_ = std::make_unique<STDFileItem>(item);
    return;
  }
  size_ = ExpectedLocalSize(item);
  if (const OpenSSLHashValue* best =
          AllowableHashAlgorithms::ChooseBestHash(allowed, ExpectedLocalHashes(item)))
    digest_ = *best;
}

UStringRef<UTF8> HeldFile::NameText() const {
  return bytesName_ != nullptr ? bytesName_->NameURef() : text_.Ref();
}

bool HeldFile::Named(const FileName& name) const {
  if (bytesName_ != nullptr)
    return bytesName_->Compare(name) == 0;
  // FileName::Compare compares the bytes when either name is raw bytes and the texts
  // otherwise: the same bytes either way for a name of text.
  const UStringRef<Binary8Bit> other = name.NameBinaryRef();
  return text_.SizeInUnits() == other.SizeInUnits() &&
         std::equal(text_.begin(), text_.end(), other.begin());
}

HeldFile::Local HeldFile::Open(http::AuthenticationHandler& authentication,
                               const HashAlgorithms& allowed) const {
  if (sealed_ == nullptr)
    return Local{size_, digest_ ? &*digest_ : nullptr, modified_};
  if (!authentication.credentials.privateKey.IsEmpty())
    sealed_->Decrypt(authentication.credentials.privateKey.Get());
  return Local{ExpectedLocalSize(*sealed_),
               AllowableHashAlgorithms::ChooseBestHash(allowed, ExpectedLocalHashes(*sealed_)),
               sealed_->modified};
}

HeldFiles::HeldFiles(const STDFileList& list, const HashAlgorithms& allowed) : present_(true) {
  entries_.reserve(list.Count());
  for (const STDFileItem& item : list.Items())
    entries_.emplace_back(item, allowed);
}

HeldFiles HeldFiles::Same(const STDFileList& list) {
  HeldFiles held;
  held.same_ = &list;
  held.present_ = true;
  return held;
}

bool HeldFiles::Names(const FileName& name) const {
  if (same_ != nullptr)
    return same_->LookupByName(name) != nullptr;
  return Find(name) != nullptr;
}

// The list's own lookup (STDFileList::LookupByName) over the copies, in the list's order.
const HeldFile* HeldFiles::Find(const FileName& name) const {
  const UStringRef<UTF8> wanted = name.NameURef();
  auto less = [](const HeldFile& held, const UStringRef<UTF8>& text) {
    return CompareIgnoreCase(held.NameText(), text) < 0;
  };
  auto at = std::lower_bound(entries_.begin(), entries_.end(), wanted, less);
  const HeldFile* caseless = nullptr;
  for (; at != entries_.end() && CompareIgnoreCase(at->NameText(), wanted) == 0; ++at) {
    if (at->Named(name))
      return &*at;
    if (caseless == nullptr)
      caseless = &*at;
  }
  return caseless;
}

}  // namespace orv::gather
