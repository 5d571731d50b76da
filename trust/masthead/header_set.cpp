#include "trust/masthead/header_set.h"

#include "foundation/base/text/delimited_string_loop.h"
#include "foundation/base/text/encoding_cast.h"
#include "trust/crypto/certificate.h"
#include "trust/signatures/allowable_hash_algorithms.h"

namespace orv::masthead {

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;

namespace {

UStringRef<UTF8> Text(ConstData bytes) {
  return EncodingCast<UStringRef<UTF8>>(bytes);
}

// Parses the header's text into the list once; an empty list is the default one.
const HashAlgorithms& ParsedList(std::string& text, HashAlgorithms& list) {
  if (!text.empty()) {
    DelimitedStringLoop loop;
    loop.Start(Text(ConstData(text.data(), text.size())), ';');
    HashAlgorithms items;
    for (; loop.HasItems(); loop.Next())
      items.AppendUnchecked(loop.GetStringItem());
    list = items;
    text.clear();
  }
  if (list.empty())
    AllowableHashAlgorithms::PushDefaultAllowed(list);
  return list;
}

bool HoldsSHA1(const HashAlgorithms& list) {
  for (const CopiedUString<UTF8>& name : list) {
    if (EncodingCast<ConstData>(name.Ref()) == ConstData("sha1"))
      return true;
  }
  return false;
}

bool NameBegins(ConstData name, ConstData prefix, ConstData testPrefix) {
  return name.StartsWith(prefix) || (TestCertificatesEnabled() && name.StartsWith(testPrefix));
}

}  // namespace

std::uint32_t MastheadHeaderSet::GetOmitCount() const {
  if (pendingOmitSite.UsedLength() != 0) {
    omitSites.emplace_back(Text(pendingOmitSite.Used()));
    pendingOmitSite.Clear();
  }
  return static_cast<std::uint32_t>(omitSites.size());
}

UStringRef<UTF8> MastheadHeaderSet::GetOmit(std::uint32_t index) const {
  return omitSites.at(index).Ref();
}

const HashAlgorithms& MastheadHeaderSet::GetDownloadHashAlgorithmList() const {
  return ParsedList(downloadHashText, downloadHashAlgorithms);
}

const HashAlgorithms& MastheadHeaderSet::GetSignatureHashAlgorithmList() const {
  return ParsedList(signatureHashText, signatureHashAlgorithms);
}

bool MastheadHeaderSet::DisableSHA1Downloads() const {
  return !HoldsSHA1(GetDownloadHashAlgorithmList());
}

bool MastheadHeaderSet::DisableSHA1Signatures() const {
  return !HoldsSHA1(GetSignatureHashAlgorithmList());
}

MastheadHeaderFields MastheadHeaderSet::ChainCheckFields() const {
  return MastheadHeaderFields{organization.Used(), gatherURL.Used(), siteName.Used()};
}

MastheadType GetMastheadType(const PKCS7SignatureSet& signatures) {
  for (unsigned i = 0; i < signatures.AuthorizedSignerCount(); ++i) {
    STACK_OF(X509)* chain = signatures.AuthorizedSigner(i);
    if (chain == nullptr)
      continue;
    ConstData name = FirstCommonName(RegistrarCertificate(chain));
    if (NameBegins(name, EnterpriseSiteRegistrarName(), TestEnterpriseSiteRegistrarName()))
      return MastheadTypeEnterprise;
    if (NameBegins(name, ActionSiteRegistrarName(), TestRegistrarName()))
      return MastheadTypeAction;
  }
  return MastheadTypeNone;
}

}  // namespace orv::masthead
