// The vocabulary of an IPS image's publishers (ips_authority_info in ips_image.h): the
// publishers of an image, all or one by name, and each publisher's settings. A publisher
// value is a copy of its record, so it outlives the image it came from; nothing here is
// fingerprinted, as the image is read afresh for every evaluation.
#include <cstddef>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/packages/internal/images_adapters.h"
#include "inspectors/packages/ips_image.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::packages {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace {

using S = inspector_string;
using Pub = ips_authority_info;
// A null function, passed as the dependency of the properties and the cast below; it goes with
// FingerprintingChoice::None on the type.
constexpr FingerprintFunction UnknownDependency = nullptr;

// Two positions: the plain walk and the search by name are separate properties, each with
// its own state, but one class serves both.
class ips_authority_info_iterator {
 public:
  // Resets the index, so a walk can be started again on the same object. On an image without
  // publishers the call to Next throws at once, which leaves "authority of ips image" without a
  // value.
  Pub First(const ips_image& image) {
    position_ = 0;
    return Next(image);
  }
  // Keeps only an index between calls and asks the image for its list each time, so the calls of
  // one walk must get the same image. NoSuchObject marks the end.
  Pub Next(const ips_image& image) {
    const std::vector<Pub>& publishers = image.Authorities();
    if (position_ >= publishers.size())
      throw NoSuchObject();
    return publishers[position_++];
  }
  // Names match byte for byte: no folding, no trimming, no alias.
  Pub FirstNamed(const S& name, const ips_image& image) {
    namedPosition_ = 0;
    return NextNamed(name, image);
  }
  // Goes on from where the last match stopped. With the names pubA, pubB and two others, a search
  // for "pubB" passes index 0, returns index 1 and leaves the index at 2; the next call tries 2
  // and 3, then throws.
  Pub NextNamed(const S& name, const ips_image& image) {
    const ConstData wanted = name.Bytes();
    for (;;) {
      const std::vector<Pub>& publishers = image.Authorities();
      if (namedPosition_ >= publishers.size())
        throw NoSuchObject();
      // The index moves before the names are compared. Otherwise a match would be returned again
      // by the following call and the walk would not end.
      const Pub& p = publishers[namedPosition_++];
      const std::string& n = p.NameOfAuthority();
      // The length takes part, so "pub" does not find "pubA", and an empty wanted name matches
      // only a publisher whose name is empty.
      if (ConstData(n.data(), n.size()) == wanted)
        return p;
    }
  }

 private:
  std::size_t position_ = 0;
  std::size_t namedPosition_ = 0;
};

// Gives the empty string for an empty name, where the "name" property has no value. The text may
// differ in bytes from the stored name, so it need not find the publisher again when used in a
// search by name.
S NameAsString(const Pub& p) {
  return IpsUtf8Text(p.NameOfAuthority());
}

// The getter is a template argument because the registration takes a plain function of the
// publisher; each flag gets its own. There is no path without a value, so "exists" is True even
// when the setting is absent.
template <bool (Pub::*G)() const>
boolean PubFlag(const Pub& p) {
  return boolean((p.*G)());
}

template <const ips_string_collection& (Pub::*G)() const>
using ListOf = ips_string_collection_iterator<Pub, G>;

// An empty text and an absent setting look alike to an expression: both have no value.
#define ORV_PUB_TEXT(object, singular, plural, getter) \
  Property<Pub, S> object(singular, plural, &IpsNonEmptyText<Pub, &Pub::getter>, UnknownDependency)
#define ORV_PUB_FLAG(object, singular, plural, getter) \
  Property<Pub, boolean> object(singular, plural, &PubFlag<&Pub::getter>, UnknownDependency)
// First and Next come from a class made for the one getter. An empty list gives a plural of no
// elements and a singular without a value.
#define ORV_PUB_LIST(object, singular, plural, getter)                             \
  IteratedPropertyOf<ListOf<&Pub::getter>, Pub, S> object(                         \
      singular, plural, &ListOf<&Pub::getter>::First, &ListOf<&Pub::getter>::Next, \
      UnknownDependency)

Type<Pub, FingerprintingChoice::None> duAuthorityInfoType;
IteratedPropertyOf<ips_authority_info_iterator, ips_image, Pub> duAuthorityInfo(
    "authority", "authorities", &ips_authority_info_iterator::First,
    &ips_authority_info_iterator::Next, UnknownDependency);
// Shares its phrases with the plain walk above and differs by the string operand.
IteratedPropertyByIndexOf<ips_authority_info_iterator, ips_image, Pub, S> duAuthorityInfoNamed(
    "authority", "authorities", &ips_authority_info_iterator::FirstNamed,
    &ips_authority_info_iterator::NextNamed, UnknownDependency);
Cast<Pub, S> duIpsAuthorityToString("string", &NameAsString, UnknownDependency);

// The plurals are the registered phrases, doubled endings included.
ORV_PUB_TEXT(duAuthorityName, "name", "names", NameOfAuthority);
ORV_PUB_LIST(duAuthorityOrigins, "origin", "origins", Origins);
ORV_PUB_LIST(duAuthorityCaCert, "approved ca cert", "approved ca certs", ApprovedCaCerts);
// Stays a text: "3600" comes back as a string, not as a number or a time interval.
ORV_PUB_TEXT(duAuthorityRefreshSeconds, "repo refresh seconds", "repo refresh secondses",
             RefreshSeconds);
ORV_PUB_TEXT(duAuthoritySslKey, "ssl key", "ssl keys", SslKey);
ORV_PUB_FLAG(duAuthoritySticky, "sticky", "stickies", Sticky);
ORV_PUB_FLAG(duAuthorityDisabled, "disabled", "disableds", Disabled);
ORV_PUB_LIST(duAuthorityIntermediateCerts, "intermediate certs", "intermediate certss",
             IntermediateCerts);
// A setting apart from the name: a publisher named pubB whose prefix line is empty has a name but
// no prefix.
ORV_PUB_TEXT(duAuthorityPrefix, "prefix", "prefixs", Prefix);
ORV_PUB_LIST(duAuthoritySignatureRequiredNames, "signature required names",
             "signature required nameses", SignatureRequiredNames);
ORV_PUB_TEXT(duAuthorityRegistrationUri, "repo registration uri", "repo registration uris",
             RegistrationUri);
ORV_PUB_FLAG(duAuthorityRegistered, "repo registered", "repo registereds", Registered);
ORV_PUB_LIST(duAuthorityMirrors, "mirrors", "mirrorses", Mirrors);
ORV_PUB_LIST(duAuthorityRevokedCaCerts, "revoked ca certs", "revoked ca certses", RevokedCaCerts);
ORV_PUB_LIST(duAuthorityRelatedUris, "repo related uris", "repo related urises", RelatedUris);
ORV_PUB_TEXT(duAuthorityDescription, "repo description", "repo descriptions", Description);
ORV_PUB_LIST(duAuthoritySigningCaCerts, "signing ca certs", "signing ca certses", SigningCaCerts);
ORV_PUB_LIST(duAuthorityLegalUris, "repo legal uris", "repo legal urises", LegalUris);
ORV_PUB_LIST(duAuthorityProxiedUrls, "proxied urls", "proxied urlses", ProxiedUrls);
// Handed out as written, with no check of its form; "1234-5678" is returned as it is.
ORV_PUB_TEXT(duAuthorityUuid, "uuid", "uuids", Uuid);
ORV_PUB_TEXT(duAuthoritySslCert, "ssl cert", "ssl certs", SslCert);
ORV_PUB_TEXT(duAuthorityRepoName, "repo name", "repo names", RepoName);
ORV_PUB_TEXT(duAuthoritySortPolicy, "repo sort policy", "repo sort policies", SortPolicy);
ORV_PUB_TEXT(duAuthorityAlias, "alias", "aliases", Alias);
ORV_PUB_TEXT(duAuthorityCollectionType, "repo collection type", "repo collection types",
             CollectionType);

#undef ORV_PUB_TEXT
#undef ORV_PUB_FLAG
#undef ORV_PUB_LIST

}  // namespace

}  // namespace orv::packages
