// The cloud context against a loopback peer that plays every provider's metadata service:
// which requests go out, in which order and with which header lines, and what comes back.
#include "inspectors/hardware/cloud_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/settings/option_cache.h"
#include "foundation/settings/setting_value.h"
#include "testing/foundation/test_support.h"
#include "testing/net/loopback_peers.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::agent_inspectors;
using namespace orv::http;

namespace orv::hardware {

using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::base;
using namespace orv::settings;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(t.begin(), t.end());
}

UStringRef<UTF8> U(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

void SetClientSetting(const std::string& name, const std::string& value) {
  ASSERT_TRUE(SetSettingValueString(U(name), U(value)));
  SetOptionChanged(U(name));
}

// One connection answering status and body (which holds no backslash).
std::string Answer(int status, const std::string& body) {
  std::string quoted;
  for (char ch : body)
    quoted += ch == '"'    ? std::string("\\\"")
              : ch == '\r' ? std::string("\\r")
              : ch == '\n' ? std::string("\\n")
                           : std::string(1, ch);
  return "{\"exchanges\": [{\"status\": " + std::to_string(status) +
         ", \"headers\": [[\"Content-Length\", \"" + std::to_string(body.size()) +
         "\"]], \"body\": \"" + quoted + "\"}]}";
}

const std::string kMiss = Answer(404, "");

// The request line and the header lines a provider's service saw, without the lines every
// request has (Host, Connection): "PUT /latest/api/token | X-aws-...: 3".
std::string Seen(const std::string& head) {
  std::string out;
  std::size_t at = 0;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string::npos || end == at)
      break;
    std::string line = head.substr(at, end - at);
    at = end + 2;
    if (out.empty()) {
      line = line.substr(0, line.rfind(' '));  // without the protocol
    } else if (line.rfind("Host:", 0) == 0 || line.rfind("Connection:", 0) == 0 ||
               line.rfind("Accept", 0) == 0) {
      continue;
    }
    out += (out.empty() ? "" : " | ") + line;
  }
  return out;
}

struct Case {
  const char* id;
  CloudProviderName candidate;
  const char* mode;               // "_ORVClient_CloudContext_IMDSConfig"
  std::vector<std::string> peer;  // one scripted connection per request
  CloudProviderName provider;     // the answer
  const char* document;
  std::vector<std::string> seen;  // the requests the peer read, in order
};

constexpr auto kAws = CloudProviderName::AmazonWebServices;
constexpr auto kAzure = CloudProviderName::MicrosoftAzure;
constexpr auto kGoogle = CloudProviderName::GoogleCloudPlatform;
constexpr auto kUnknown = CloudProviderName::Unknown;
constexpr auto kNone = CloudProviderName::Unrecognized;

// The client sends the empty body of the PUT with its length.
const char kTokenPut[] =
    "PUT /latest/api/token | Content-Length: 0 | X-aws-ec2-metadata-token-ttl-seconds: 3";
const char kDocument[] = "GET /latest/dynamic/instance-identity/document";
const char kAzureGet[] = "GET /metadata/instance?api-version=2023-07-01 | Metadata:true";
const char kGoogleGet[] =
    "GET /computeMetadata/v1/instance/?recursive=true | Metadata-Flavor: Google";

const Case kCases[] = {
    {"no-guess-none-answers",
     kUnknown,
     "0",
     {kMiss, kMiss, kMiss, kMiss},
     kNone,
     "{}",
     {kTokenPut, kDocument, kAzureGet, kGoogleGet}},
    {"azure-answers-alone",
     kAzure,
     "0",
     {Answer(200, "{}"), Answer(200, "{}")},
     kAzure,
     "{}",
     {kAzureGet}},
    {"google-fails-then-aws",
     kGoogle,
     "0",
     {kMiss, Answer(200, "tok-1"), Answer(200, "{\"region\": 1}")},
     kAws,
     "{\"region\": 1}",
     {kGoogleGet, kTokenPut, std::string(kDocument) + " | X-aws-ec2-metadata-token: tok-1"}},
    {"vmware-asks-nothing",
     CloudProviderName::VMware,
     "0",
     {Answer(200, "{}")},
     CloudProviderName::VMware,
     "{}",
     {}},
    {"on-premises-asks-nothing",
     CloudProviderName::OnPremises,
     "0",
     {Answer(200, "{}")},
     CloudProviderName::OnPremises,
     "{}",
     {}},
    {"plain-only-asks-no-token",
     kAws,
     "1",
     {Answer(200, "{\"a\": 2}")},
     kAws,
     "{\"a\": 2}",
     {kDocument}},
    {"token-only-without-token",
     kAws,
     "2",
     {kMiss, kMiss, kMiss},
     kNone,
     "{}",
     {kTokenPut, kAzureGet, kGoogleGet}},
    {"token-only-document-fails",
     kAws,
     "2",
     {Answer(200, "t"), kMiss, kMiss, kMiss},
     kNone,
     "{}",
     {kTokenPut, std::string(kDocument) + " | X-aws-ec2-metadata-token: t", kAzureGet, kGoogleGet}},
    {"token-201-accepted",
     kAws,
     "0",
     {Answer(201, "t2"), Answer(200, "{}")},
     kAws,
     "{}",
     {kTokenPut, std::string(kDocument) + " | X-aws-ec2-metadata-token: t2"}},
    {"token-204-is-none",
     kAws,
     "0",
     {Answer(204, ""), Answer(200, "{}")},
     kAws,
     "{}",
     {kTokenPut, kDocument}},
    {"token-kept-unchanged",
     kAws,
     "0",
     {Answer(200, " t 3 "), Answer(200, "{}")},
     kAws,
     "{}",
     {kTokenPut, std::string(kDocument) + " | X-aws-ec2-metadata-token:  t 3 "}},
    // A token that would end its header line and start another is no token.
    {"token-with-line-break",
     kAws,
     "0",
     {Answer(200, "t\r\nX-Injected: 1"), Answer(200, "{}")},
     kAws,
     "{}",
     {kTokenPut, kDocument}},
    {"token-refused-falls-back",
     kAws,
     "0",
     {Answer(200, "t"), Answer(401, "no"), Answer(200, "{}")},
     kAws,
     "{}",
     {kTokenPut, std::string(kDocument) + " | X-aws-ec2-metadata-token: t", kDocument}},
};

class CloudContext : public ::testing::TestWithParam<Case> {};

TEST_P(CloudContext, AsksInOrderAndAnswers) {
  ORV_REQUIRE_TOOL("python3");
  const Case& c = GetParam();
  TemporarySettingsRoot settings;
  OptionCache::The().MarkForReload();
  std::string script = "{\"lifetime\": 60, \"connections\": [";
  for (std::size_t i = 0; i < c.peer.size(); ++i)
    script += (i ? ", " : "") + c.peer[i];
  script += "]}";
  ScriptedHttpPeer peer(script);
  SetClientSetting("_ORVClient_CloudContext_IMDSConfig", c.mode);
  SetClientSetting("_ORVClient_CloudContext_AzureIMDSVersion",
                   peer.Url("/metadata/instance?api-version=2023-07-01"));
  TempFolder global;
  CloudEndpoints endpoints;
  endpoints.aws = peer.Url("");
  endpoints.google = peer.Url("");
  ClientCloudContext cloud(LocationAt(global.Path()), endpoints);
  cloud.RequestRefresh();
  ASSERT_TRUE(cloud.GetCloudDataRefresh());

  CloudData data = cloud.GetCloudInspectorData(c.candidate);
  EXPECT_EQ(data.provider, c.provider);
  EXPECT_EQ(S(data.document.Ref()), c.document);
  EXPECT_FALSE(cloud.GetCloudDataRefresh());  // every call clears the flag
  std::vector<std::string> seen;
  for (int i = 0; i < peer.Accepted(); ++i)
    if (peer.HasRequest(i, 0))
      seen.push_back(Seen(peer.Head(i, 0)));
  EXPECT_EQ(seen, c.seen);
  // The answers went through the global folder and left nothing there.
  EXPECT_EQ(CommandOutput("ls -A " + ShellQuote(global.Path())), "");
  OptionCache::The().MarkForReload();
}

INSTANTIATE_TEST_SUITE_P(Table, CloudContext, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string id = info.param.id;
                           for (char& ch : id)
                             if (ch == '-')
                               ch = '_';
                           return id;
                         });

// A provider that cannot be reached at all counts as not answering.
TEST(CloudContextUnreachable, NothingListeningIsNoAnswer) {
  TemporarySettingsRoot settings;
  OptionCache::The().MarkForReload();
  // A port that was free a moment ago: bound, then released.
  std::string port = CommandOutput(
      "python3 -c 'import socket; s=socket.socket(); s.bind((\"127.0.0.1\", 0)); "
      "print(s.getsockname()[1], end=\"\")'");
  const std::string url = "http://127.0.0.1:" + port;
  SetClientSetting("_ORVClient_CloudContext_AzureIMDSVersion", url + "/metadata/instance");
  TempFolder global;
  CloudEndpoints endpoints;
  endpoints.aws = url;
  endpoints.google = url;
  ClientCloudContext cloud(LocationAt(global.Path()), endpoints);
  CloudData data = cloud.GetCloudInspectorData(CloudProviderName::Unknown);
  EXPECT_EQ(data.provider, CloudProviderName::Unrecognized);
  EXPECT_EQ(S(data.document.Ref()), "{}");
  OptionCache::The().MarkForReload();
}

TEST(CloudHeaders, OnlyTheProvidersOwnLines) {
  struct Row {
    CloudProviderName provider;
    const char* lines;
  };
  const Row kRows[] = {{kAws, ""},
                       {kAzure, "Metadata:true\r\n"},
                       {kGoogle, "Metadata-Flavor: Google\r\n"},
                       {CloudProviderName::VMware, ""}};
  for (const Row& r : kRows) {
    CloudHeaderHandler h(r.provider);
    CopiedUString<UTF8> request;
    h.ProcessRequestHeader(request);
    EXPECT_EQ(S(request.Ref()), r.lines);
  }
  AWSHeaderHandler both(3, U("abc"));
  CopiedUString<UTF8> request;
  both.ProcessRequestHeader(request);
  EXPECT_EQ(S(request.Ref()),
            "X-aws-ec2-metadata-token-ttl-seconds: 3\r\nX-aws-ec2-metadata-token: abc\r\n");
}

}  // namespace

}  // namespace orv::hardware
