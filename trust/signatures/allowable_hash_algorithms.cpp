#include "trust/signatures/allowable_hash_algorithms.h"

#include <climits>

#include "foundation/base/text/text_ops.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

constexpr int kTableNIDs[] = {4, 64, 675, 672, 673, 674};

UStringRef<UTF8> Text(ConstData bytes) {
  return UStringRef<UTF8>(bytes.Start(), bytes.Start() + bytes.Length());
}

bool Contains(const HashAlgorithms& list, const UStringRef<UTF8>& name) {
  unsigned index = 0;
  return AllowableHashAlgorithms::IsInWhiteList(list, name, index);
}

}  // namespace

AllowableHashAlgorithms& AllowableHashAlgorithms::The() {
  static AllowableHashAlgorithms algorithms;
  return algorithms;
}

AllowableHashAlgorithms::AllowableHashAlgorithms() {
  PushDefaultAllowed(download_);
  PushDefaultAllowed(signature_);
}

void AllowableHashAlgorithms::SetAlgorithms(const HashAlgorithms& download,
                                            const HashAlgorithms& signature) {
  HashAlgorithms keptDownload;
  HashAlgorithms keptSignature;
  for (const auto& name : download) {
    if (IsValidHashAlgorithm(name))
      keptDownload.push_back(name);
  }
  for (const auto& name : signature) {
    if (IsValidHashAlgorithm(name))
      keptSignature.push_back(name);
  }
  AccessLocker held(lock_);
  download_ = keptDownload;
  signature_ = keptSignature;
}

HashAlgorithms AllowableHashAlgorithms::GetDownloadAlgorithms() const {
  AccessLocker held(lock_);
  return download_;
}

HashAlgorithms AllowableHashAlgorithms::GetSignatureAlgorithms() const {
  AccessLocker held(lock_);
  return signature_;
}

bool AllowableHashAlgorithms::IsDownloadAlgorithm(const UStringRef<UTF8>& name) const {
  return Contains(GetDownloadAlgorithms(), name);
}

bool AllowableHashAlgorithms::IsDownloadAlgorithm(const OpenSSLHashValue& value) const {
  return IsDownloadAlgorithm(value.GetAlgorithmName());
}

bool AllowableHashAlgorithms::IsSignatureAlgorithm(const UStringRef<UTF8>& name) const {
  return Contains(GetSignatureAlgorithms(), name);
}

bool AllowableHashAlgorithms::IsSignatureAlgorithm(const OpenSSLHashValue& value) const {
  return IsSignatureAlgorithm(value.GetAlgorithmName());
}

void AllowableHashAlgorithms::PushDefaultAllowed(HashAlgorithms& list) {
  list = HashAlgorithms();
  list.push_back(U8("sha256"));
  list.push_back(U8("sha1"));
}

bool AllowableHashAlgorithms::IsInWhiteList(const HashAlgorithms& list,
                                            const UStringRef<UTF8>& name, unsigned& index) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (EqualIgnoringCase(list[i], name)) {
      index = static_cast<unsigned>(i);
      return true;
    }
  }
  return false;
}

bool AllowableHashAlgorithms::IsValidHashAlgorithm(const UStringRef<UTF8>& name) {
  for (int nid : kTableNIDs) {
    if (EqualIgnoringCase(LookupHashAlgorithmName(nid), name))
      return true;
  }
  return false;
}

bool AllowableHashAlgorithms::UseThisHash(const HashAlgorithms& list,
                                          const UStringRef<UTF8>& specification,
                                          bool preferStronger, unsigned& bestIndex) {
  ConstData text(specification.begin(), specification.SizeInUnits());
  std::vector<ConstData> pieces = text.Split(ConstData(":"), true, true);
  if (pieces.empty() || pieces[0].IsEmpty())
    return false;
  UStringRef<UTF8> name = Text(pieces[0]);
  unsigned index = 0;
  if (!IsInWhiteList(list, name, index))
    return false;
  if (preferStronger ? !(index < bestIndex) : !(index >= bestIndex))
    return false;
  if (!IsValidHashAlgorithm(name))
    return false;
  bestIndex = index;
  return true;
}

const OpenSSLHashValue* AllowableHashAlgorithms::ChooseBestHash(
    const HashAlgorithms& list, const std::vector<OpenSSLHashValue>& offered) {
  for (const auto& entry : list) {
    if (!IsValidHashAlgorithm(entry))
      continue;
    for (const OpenSSLHashValue& digest : offered) {
      if (IsValidHashAlgorithmNID(digest.Algorithm()) &&
          EqualIgnoringCase(LookupHashAlgorithmName(digest.Algorithm()), entry))
        return &digest;
    }
  }
  return nullptr;
}

AutoUString<UTF8> AllowableHashAlgorithms::StrongestHashAlgorithmFromList(
    const HashAlgorithms& list) {
  for (const auto& entry : list) {
    if (IsValidHashAlgorithm(entry))
      return MakeUString(entry.Ref());
  }
  return MakeUString(U8("sha1"));
}

AutoUString<UTF8> AllowableHashAlgorithms::WeakestHashAlgorithmFromList(
    const HashAlgorithms& list) {
  for (std::size_t i = list.size(); i-- > 0;) {
    if (IsValidHashAlgorithm(list[i]))
      return MakeUString(list[i].Ref());
  }
  return MakeUString(U8("sha1"));
}

}  // namespace orv::signatures
