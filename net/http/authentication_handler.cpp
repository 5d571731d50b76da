#include "net/http/authentication_handler.h"

#include <string>
#include <string_view>

#include "foundation/base/bytes/encoders.h"
#include "net/http/internal/requests_challenges.h"
#include "net/http/internal/requests_text.h"

namespace orv::http {

using namespace orv::base;

using requests_internal::AsText;
using requests_internal::AsView;
using requests_internal::EqualsNoCase;

AutoUString<UTF8> Base64EncodeU(ConstData bytes) {
  return MakeUString(AsText(Base64Encode(bytes)));
}

AuthenticationHandler::AuthenticationHandler(const AuthenticationSettings& settings)
    : proxyUser(settings.proxyUser),
      proxyPassword(settings.proxyPassword),
      proxyDomain(settings.proxyDomain),
      serverUser(settings.serverUser),
      serverPassword(settings.serverPassword),
      proxyHost(settings.proxyHost),
      proxyPort(settings.proxyPort),
      encryptedProxyCredInUse(settings.encryptedProxyCredInUse),
      requireTls12(settings.requireTls12),
      addressOrdering(settings.addressOrdering) {}

void AuthenticationHandler::Set(const AuthenticationSettings& settings) {
  auto same = [](const CopiedUString<UTF8>& field, const UStringRef<UTF8>& value) {
    return AsView(field.Ref()) == AsView(value);
  };
  if (same(proxyUser, settings.proxyUser) && same(proxyPassword, settings.proxyPassword) &&
      same(proxyDomain, settings.proxyDomain) && same(serverUser, settings.serverUser) &&
      same(serverPassword, settings.serverPassword) && same(proxyHost, settings.proxyHost) &&
      proxyPort == settings.proxyPort &&
      encryptedProxyCredInUse == settings.encryptedProxyCredInUse &&
      requireTls12 == settings.requireTls12 && addressOrdering == settings.addressOrdering)
    return;
  cachedProxyAuthorization = UStringRef<UTF8>();
  proxyUser = settings.proxyUser;
  proxyPassword = settings.proxyPassword;
  proxyDomain = settings.proxyDomain;
  serverUser = settings.serverUser;
  serverPassword = settings.serverPassword;
  proxyHost = settings.proxyHost;
  proxyPort = settings.proxyPort;
  encryptedProxyCredInUse = settings.encryptedProxyCredInUse;
  requireTls12 = settings.requireTls12;
  addressOrdering = settings.addressOrdering;
}

bool AuthenticationHandler::GetAuthorization(const UStringRef<UTF8>& /*method*/,
                                             const UStringRef<UTF8>& challenge,
                                             const UStringRef<UTF8>& /*uri*/,
                                             CopiedUString<UTF8>& authorization,
                                             CopiedUString<UTF8>& realm, bool allowBasic,
                                             int status) {
  basicChallengeSeen = false;
  if (challenge.SizeInUnits() == 0)
    return false;
  for (const requests_internal::Challenge& c :
       requests_internal::ParseChallenges(AsView(challenge))) {
    if (!EqualsNoCase(c.scheme, "basic"))
      continue;
    basicChallengeSeen = true;
    if (!allowBasic || encryptedProxyCredInUse)
      return false;
    std::string_view realmValue;
    for (const auto& [name, value] : c.params) {
      if (EqualsNoCase(name, "realm")) {
        realmValue = value;
        break;
      }
    }
    const bool proxy = status == 407;
    const CopiedUString<UTF8>& user = proxy ? proxyUser : serverUser;
    const CopiedUString<UTF8>& password = proxy ? proxyPassword : serverPassword;
    if (user.SizeInUnits() == 0 || password.SizeInUnits() == 0)
      return false;
    authorization = EncodeBasicAuthorization(user.Ref(), password.Ref());
    realm = AsText(realmValue);
    return true;
  }
  return false;
}

AutoUString<UTF8> AuthenticationHandler::EncodeBasicAuthorization(
    const UStringRef<UTF8>& user, const UStringRef<UTF8>& password) const {
  std::string pair(AsView(user));
  pair += ':';
  pair.append(AsView(password));
  AutoUString<UTF8> text = MakeUString(U8("Basic "));
  text += Base64EncodeU(ConstData(pair.data(), pair.data() + pair.size())).Ref();
  return text;
}

namespace {

std::string_view Unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

bool SameHost(std::string_view a, std::string_view b) {
  return EqualsNoCase(Unbracketed(a), Unbracketed(b));
}

}  // namespace

bool ServerAuthorizationFollowsRedirect(const RequestOrigin& from, const RequestOrigin& to) {
  if (from.useTls && !to.useTls)
    return false;
  return SameHost(AsView(from.host), AsView(to.host)) && from.port == to.port;
}

bool ProxyAuthorizationFollowsRedirect(const UStringRef<UTF8>& proxyHostBefore,
                                       uint16_t proxyPortBefore,
                                       const UStringRef<UTF8>& proxyHostAfter,
                                       uint16_t proxyPortAfter) {
  if (proxyHostBefore.SizeInUnits() == 0 || proxyHostAfter.SizeInUnits() == 0)
    return false;
  return SameHost(AsView(proxyHostBefore), AsView(proxyHostAfter)) &&
         proxyPortBefore == proxyPortAfter;
}

}  // namespace orv::http
