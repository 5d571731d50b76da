#include "net/http/authentication_handler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/base/text/encoding_cast.h"

namespace orv::http {

using namespace orv::base;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

UStringRef<UTF8> T(const std::string& s) {
  return EncodingCast<UStringRef<UTF8>>(ConstData(s.data(), s.data() + s.size()));
}

constexpr auto kIpv4First = ResolveHostAddressesOrderingMode::Ipv4ThenIpv6;

// RFC 7617 section 2: user "Aladdin", password "open sesame".
constexpr const char* kAladdin = "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==";

TEST(AuthenticationHandler, Base64OfTheStandardVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(S(Base64EncodeU(ConstData(in, in + std::char_traits<char>::length(in))).Ref()), out)
        << in;
  AuthenticationHandler handler;
  EXPECT_EQ(S(handler.EncodeBasicAuthorization(U8("Aladdin"), U8("open sesame")).Ref()), kAladdin);
  // A password may hold a colon; only the first one separates (RFC 7617).
  EXPECT_EQ(S(handler.EncodeBasicAuthorization(U8("u"), U8("p:q")).Ref()), "Basic dTpwOnE=");
}

struct ChallengeCase {
  const char* id;
  std::string challenge;
  int status;
  bool allowBasic;
  bool encrypted;
  bool answered;
  bool seen;
  const char* realm;  // when answered
};

TEST(AuthenticationHandler, AnswersOnlyABasicSchemeToken) {
  const ChallengeCase cases[] = {
      {"empty", "", 407, true, false, false, false, ""},
      {"proxy-rfc7617", "Basic realm=\"WallyWorld\"", 407, true, false, true, true,
       "\"WallyWorld\""},
      {"server-rfc7617", "Basic realm=\"WallyWorld\"", 401, true, false, true, true,
       "\"WallyWorld\""},
      {"rfc7617-charset-after", "Basic realm=\"foo\", charset=\"UTF-8\"", 407, true, false, true,
       true, "\"foo\""},
      {"charset-before-realm", "Basic charset=\"UTF-8\", realm=\"foo\"", 407, true, false, true,
       true, "\"foo\""},
      {"quoted-realm-with-comma", "Basic realm=\"Relays, north\"", 407, true, false, true, true,
       "\"Relays, north\""},
      {"quoted-realm-with-escape", "Basic realm=\"a\\\"b, c\"", 407, true, false, true, true,
       "\"a\\\"b, c\""},
      {"token-realm", "Basic realm=corp", 407, true, false, true, true, "corp"},
      {"no-parameters", "Basic", 407, true, false, true, true, ""},
      {"token68", "Basic abc==", 407, true, false, true, true, ""},
      {"ntlm-line-then-basic-line", "NTLM\nBasic realm=\"R\"", 407, true, false, true, true,
       "\"R\""},
      {"crlf-lines", "Negotiate\r\nDigest realm=\"d\", nonce=\"n\"\r\nBasic realm=\"R\"", 407, true,
       false, true, true, "\"R\""},
      {"negotiate-then-basic-one-line", "Negotiate, Basic realm=\"R\"", 407, true, false, true,
       true, "\"R\""},
      {"rfc7235-example",
       "Newauth realm=\"apps\", type=1, title=\"Login to \\\"apps\\\"\", Basic realm=\"simple\"",
       407, true, false, true, true, "\"simple\""},
      {"any-case", "bAsIc REALM=\"x\"", 407, true, false, true, true, "\"x\""},
      {"basic-as-a-realm-value", "Digest realm=\"basic\", nonce=\"1\"", 407, true, false, false,
       false, ""},
      {"basic-inside-a-scheme", "XBasic realm=\"a\"", 407, true, false, false, false, ""},
      {"basic-as-a-prefix", "Basicauth realm=\"a\"", 407, true, false, false, false, ""},
      {"basic-as-a-parameter-name", "Custom basic=1", 407, true, false, false, false, ""},
      {"not-allowed-407", "Basic realm=\"R\"", 407, false, false, false, true, ""},
      {"not-allowed-401", "Basic realm=\"R\"", 401, false, false, false, true, ""},
      {"encrypted-407", "Basic realm=\"R\"", 407, true, true, false, true, ""},
      {"encrypted-401", "Basic realm=\"R\"", 401, true, true, false, true, ""},
      {"garbage-before", "=,,\"unterminated, Basic realm=x", 407, true, false, false, false, ""},
      {"garbage-then-basic-line", "\x01\x02 ===\nBasic realm=x", 407, true, false, true, true, "x"},
  };
  for (const ChallengeCase& c : cases) {
    AuthenticationHandler handler({.proxyUser = U8("Aladdin"),
                                   .proxyPassword = U8("open sesame"),
                                   .proxyDomain = U8("CORP"),
                                   .serverUser = U8("Aladdin"),
                                   .serverPassword = U8("open sesame"),
                                   .proxyHost = U8("proxy.test"),
                                   .proxyPort = 3128,
                                   .encryptedProxyCredInUse = c.encrypted,
                                   .addressOrdering = kIpv4First});
    handler.basicChallengeSeen = !c.seen;  // every call starts afresh
    CopiedUString<UTF8> authorization(U8("before")), realm(U8("before"));
    const bool answered = handler.GetAuthorization(U8("GET"), T(c.challenge), U8("/"),
                                                   authorization, realm, c.allowBasic, c.status);
    EXPECT_EQ(answered, c.answered) << c.id;
    EXPECT_EQ(handler.basicChallengeSeen, c.seen) << c.id;
    EXPECT_EQ(S(authorization.Ref()), c.answered ? kAladdin : "before") << c.id;
    EXPECT_EQ(S(realm.Ref()), c.answered ? c.realm : "before") << c.id;
  }
}

TEST(AuthenticationHandler, StatusChoosesTheCredentials) {
  struct Case {
    const char* id;
    const char *proxyUser, *proxyPassword, *serverUser, *serverPassword;
    int status;
    const char* expected;  // nullptr: no answer
  };
  const Case cases[] = {
      {"proxy", "p", "pw", "", "", 407, "Basic cDpwdw=="},
      {"server", "p", "pw", "s", "sw", 401, "Basic czpzdw=="},
      {"other-status-uses-server", "p", "pw", "s", "sw", 403, "Basic czpzdw=="},
      {"usual-empty-server", "p", "pw", "", "", 401, nullptr},
      {"proxy-without-password", "p", "", "s", "sw", 407, nullptr},
      {"proxy-without-user", "", "pw", "s", "sw", 407, nullptr},
  };
  for (const Case& c : cases) {
    AuthenticationHandler handler({.proxyUser = T(c.proxyUser),
                                   .proxyPassword = T(c.proxyPassword),
                                   .serverUser = T(c.serverUser),
                                   .serverPassword = T(c.serverPassword),
                                   .proxyHost = U8("proxy.test"),
                                   .proxyPort = 8080,
                                   .addressOrdering = kIpv4First});
    CopiedUString<UTF8> authorization, realm;
    const bool answered = handler.GetAuthorization(U8("POST"), U8("Basic realm=\"r\""), U8("/"),
                                                   authorization, realm, true, c.status);
    EXPECT_EQ(answered, c.expected != nullptr) << c.id;
    EXPECT_TRUE(handler.basicChallengeSeen) << c.id;
    if (c.expected) {
      EXPECT_EQ(S(authorization.Ref()), c.expected) << c.id;
    }
  }
}

TEST(AuthenticationHandler, ConstructionAndDefaults) {
  AuthenticationHandler empty;
  EXPECT_TRUE(S(empty.proxyHost.Ref()).empty());
  EXPECT_EQ(empty.proxyPort, 0);
  EXPECT_FALSE(empty.encryptedProxyCredInUse || empty.basicChallengeSeen || empty.requireTls12);
  EXPECT_EQ(empty.addressOrdering, kIpv4First);
  EXPECT_EQ(empty.credentials.privateKey.Get(), nullptr);

  AuthenticationHandler h({.proxyUser = U8("pu"),
                           .proxyPassword = U8("pp"),
                           .proxyDomain = U8("pd"),
                           .serverUser = U8("su"),
                           .serverPassword = U8("sp"),
                           .proxyHost = U8("proxy.test"),
                           .proxyPort = 3128,
                           .encryptedProxyCredInUse = true,
                           .requireTls12 = true,
                           .addressOrdering = ResolveHostAddressesOrderingMode::OnlyIpv4});
  EXPECT_EQ(S(h.proxyUser.Ref()) + S(h.proxyPassword.Ref()) + S(h.proxyDomain.Ref()) +
                S(h.serverUser.Ref()) + S(h.serverPassword.Ref()) + S(h.proxyHost.Ref()),
            "pupppdsuspproxy.test");
  EXPECT_EQ(h.proxyPort, 3128);
  EXPECT_TRUE(h.encryptedProxyCredInUse);
  EXPECT_TRUE(h.requireTls12);
  EXPECT_EQ(h.addressOrdering, ResolveHostAddressesOrderingMode::OnlyIpv4);
  EXPECT_TRUE(S(h.cachedProxyAuthorization.Ref()).empty());
}

TEST(AuthenticationHandler, SetKeepsTheCachedProxyAuthorizationOnlyWhenNothingChanges) {
  struct Args {
    std::string pu = "pu", pp = "pp", pd = "pd", su = "su", sp = "sp", host = "proxy.test";
    uint16_t port = 3128;
    bool encrypted = false, tls12 = false;
    ResolveHostAddressesOrderingMode ordering = kIpv4First;
  };
  auto apply = [](AuthenticationHandler& h, const Args& a) {
    h.Set({.proxyUser = T(a.pu),
           .proxyPassword = T(a.pp),
           .proxyDomain = T(a.pd),
           .serverUser = T(a.su),
           .serverPassword = T(a.sp),
           .proxyHost = T(a.host),
           .proxyPort = a.port,
           .encryptedProxyCredInUse = a.encrypted,
           .requireTls12 = a.tls12,
           .addressOrdering = a.ordering});
  };
  const std::vector<std::pair<const char*, std::function<void(Args&)>>> changes = {
      {"unchanged", [](Args&) {}},
      {"proxyUser", [](Args& a) { a.pu = "other"; }},
      {"proxyPassword", [](Args& a) { a.pp = "other"; }},
      {"proxyDomain", [](Args& a) { a.pd = "other"; }},
      {"serverUser", [](Args& a) { a.su = "other"; }},
      {"serverPassword", [](Args& a) { a.sp = "other"; }},
      {"proxyHost", [](Args& a) { a.host = "PROXY.test"; }},
      {"proxyPort", [](Args& a) { a.port = 3129; }},
      {"encrypted", [](Args& a) { a.encrypted = true; }},
      {"tls12", [](Args& a) { a.tls12 = true; }},
      {"ordering", [](Args& a) { a.ordering = ResolveHostAddressesOrderingMode::Ipv6ThenIpv4; }},
  };
  for (const auto& [id, change] : changes) {
    Args args;
    AuthenticationHandler h;
    apply(h, args);
    h.cachedProxyAuthorization = U8("Basic cHU6cHA=");
    h.basicChallengeSeen = true;
    change(args);
    apply(h, args);
    const bool unchanged = std::string(id) == "unchanged";
    EXPECT_EQ(S(h.cachedProxyAuthorization.Ref()), unchanged ? "Basic cHU6cHA=" : "") << id;
    EXPECT_TRUE(h.basicChallengeSeen) << id;
    EXPECT_EQ(S(h.proxyUser.Ref()), args.pu) << id;
    EXPECT_EQ(S(h.serverPassword.Ref()), args.sp) << id;
    EXPECT_EQ(S(h.proxyHost.Ref()), args.host) << id;
    EXPECT_EQ(h.proxyPort, args.port) << id;
    EXPECT_EQ(h.addressOrdering, args.ordering) << id;
  }
}

TEST(AuthenticationHandler, ServerAuthorizationStaysWithItsOrigin) {
  struct Case {
    const char* id;
    RequestOrigin from, to;
    bool follows;
  };
  const Case cases[] = {
      {"same-origin", {true, U8("relay.test"), 52311}, {true, U8("relay.test"), 52311}, true},
      {"host-case", {false, U8("Relay.Test"), 52311}, {false, U8("relay.test"), 52311}, true},
      {"upgrade-to-https", {false, U8("relay.test"), 52311}, {true, U8("relay.test"), 52311}, true},
      {"other-host", {true, U8("relay.test"), 52311}, {true, U8("elsewhere.test"), 52311}, false},
      {"sub-host",
       {true, U8("relay.test"), 52311},
       {true, U8("relay.test.elsewhere.test"), 52311},
       false},
      {"other-port", {true, U8("relay.test"), 52311}, {true, U8("relay.test"), 52312}, false},
      {"https-to-http", {true, U8("relay.test"), 52311}, {false, U8("relay.test"), 52311}, false},
      {"ipv6-brackets", {false, U8("[::1]"), 80}, {false, U8("::1"), 80}, true},
      {"ipv6-other", {false, U8("::1"), 80}, {false, U8("::2"), 80}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ServerAuthorizationFollowsRedirect(c.from, c.to), c.follows) << c.id;
}

TEST(AuthenticationHandler, ProxyAuthorizationStaysWithItsProxy) {
  EXPECT_TRUE(ProxyAuthorizationFollowsRedirect(U8("proxy.test"), 3128, U8("PROXY.test"), 3128));
  EXPECT_FALSE(ProxyAuthorizationFollowsRedirect(U8("proxy.test"), 3128, U8("proxy.test"), 8080));
  EXPECT_FALSE(ProxyAuthorizationFollowsRedirect(U8("proxy.test"), 3128, U8("other.test"), 3128));
  EXPECT_FALSE(ProxyAuthorizationFollowsRedirect(U8("proxy.test"), 3128, U8(""), 0));
}

}  // namespace

namespace {

// The example of the header (RFC 7617 section 2).
TEST(AuthenticationHandler, Examples) {
  AuthenticationHandler h({.proxyUser = U8("Aladdin"),
                           .proxyPassword = U8("open sesame"),
                           .proxyHost = U8("proxy.test"),
                           .proxyPort = 3128});
  CopiedUString<UTF8> authorization, realm;
  EXPECT_TRUE(h.GetAuthorization(U8("GET"), U8("Basic realm=\"WallyWorld\""), U8("/"),
                                 authorization, realm, true, 407));
  EXPECT_EQ(S(authorization.Ref()), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(S(realm.Ref()), "\"WallyWorld\"");
}

}  // namespace

}  // namespace orv::http
