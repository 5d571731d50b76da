#include "inspectors/hardware/cloud_context.h"

#include <cstring>
#include <string>

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/read_file.h"
#include "foundation/files/unique_names.h"
#include "net/http/request_entry_points.h"
#include "net/http/stop_test.h"
#include "net/http/url_transfer.h"
#include "foundation/settings/option_cache.h"

using namespace orv::agent_inspectors;
using namespace orv::http;

namespace orv::hardware {

using namespace orv::evaluation;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

UStringRef<UTF8> U(const char* text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text);
  return UStringRef<UTF8>(p, p + std::strlen(text));
}

UStringRef<UTF8> U(const std::string& text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

constexpr char kApplication[] = "Velkor";
constexpr char kEmpty[] = "{}";
constexpr char kResponseFile[] = "request.cloud";

// The transfers' stop test: the owner's, through a functor.
class StopFunctor : public GetStopFunctor {
 public:
  explicit StopFunctor(ClientCloudContext::StopTest stop) : stop_(stop) {}
  bool GetStop() override { return stop_ != nullptr && stop_(); }
  bool operator()() override { return GetStop(); }

 private:
  ClientCloudContext::StopTest stop_;
};

// The whole file as text; empty when it cannot be read.
std::string Slurp(const FileLocation& file) {
  std::string text;
  StringReceiver receiver(text);
  ReadFile(file, receiver, 0, nullptr);
  return text;
}

const CloudEndpoints* endpointsOverride = nullptr;

enum ImdsMode : std::uint32_t { kTokenThenPlain = 0, kPlainOnly = 1, kTokenOnly = 2 };

}  // namespace

void SetCloudEndpointsOverride(const CloudEndpoints* endpoints) {
  endpointsOverride = endpoints;
}

bool IsSupportedProvider(CloudProviderName provider) {
  return provider == CloudProviderName::AmazonWebServices ||
         provider == CloudProviderName::MicrosoftAzure ||
         provider == CloudProviderName::GoogleCloudPlatform;
}

bool IsProviderUnknown(CloudProviderName provider) {
  return provider == CloudProviderName::Unknown;
}

CloudHeaderHandler::CloudHeaderHandler(CloudProviderName p)
    : HeaderHandler(U(kApplication)), provider(p) {}

void CloudHeaderHandler::ProcessRequestHeader(CopiedUString<UTF8>& request) {
  // Only the provider's own line: the agent's usual request headers are not sent.
  if (provider == CloudProviderName::MicrosoftAzure)
    request += U("Metadata:true\r\n");
  else if (provider == CloudProviderName::GoogleCloudPlatform)
    request += U("Metadata-Flavor: Google\r\n");
}

AWSHeaderHandler::AWSHeaderHandler(std::uint16_t v, const UStringRef<UTF8>& t)
    : CloudHeaderHandler(CloudProviderName::AmazonWebServices), validity(v), token(t) {}

void AWSHeaderHandler::ProcessRequestHeader(CopiedUString<UTF8>& request) {
  CloudHeaderHandler::ProcessRequestHeader(request);
  if (validity != 0) {
    request += U("X-aws-ec2-metadata-token-ttl-seconds: ");
    const auto numeral = MakeAsciiDecimalNumeral64(validity, 1);
    const ConstData digits(numeral);
    request += UStringRef<UTF8>(digits.begin(), digits.end());
    request += U("\r\n");
  }
  if (token.Ref().SizeInUnits() != 0) {
    request += U("X-aws-ec2-metadata-token: ");
    request += token.Ref();
    request += U("\r\n");
  }
}

ClientCloudContext::ClientCloudContext(const FileLocation& globalFolder,
                                       const CloudEndpoints& endpoints, StopTest stop)
    : globalFolder_(globalFolder), endpoints_(endpoints), stop_(stop) {}

ClientCloudContext::ClientCloudContext(FolderSource globalFolder, const CloudEndpoints& endpoints,
                                       StopTest stop)
    : folderSource_(globalFolder), endpoints_(endpoints), stop_(stop) {}

const CloudEndpoints& ClientCloudContext::Endpoints() const {
  return endpointsOverride != nullptr ? *endpointsOverride : endpoints_;
}

void ClientCloudContext::Debug(const char* line) const {
  if (debug_ != nullptr)
    debug_(U(line));
}

bool ClientCloudContext::GetCloudDataRefresh() const {
  return refresh_;
}

CloudData ClientCloudContext::GetCloudInspectorData(CloudProviderName candidate) const {
  CloudData data;
  data.provider = candidate;
  data.document = MakeUString(U(kEmpty));
  if (IsSupportedProvider(candidate) || IsProviderUnknown(candidate)) {
    CopiedUString<UTF8> response(U(kEmpty));
    bool answered = GetMetadata(candidate, response);
    CloudProviderName provider = candidate;
    for (CloudProviderName next :
         {CloudProviderName::AmazonWebServices, CloudProviderName::MicrosoftAzure,
          CloudProviderName::GoogleCloudPlatform}) {
      if (answered)
        break;
      if (next == candidate)
        continue;
      provider = next;
      answered = GetMetadata(next, response);
    }
    if (answered) {
      data.provider = provider;
      data.document = MakeUString(response.Ref());
    } else {
      data.provider = CloudProviderName::Unrecognized;
    }
  }
  refresh_ = false;
  return data;
}

bool ClientCloudContext::GetMetadata(CloudProviderName provider,
                                     CopiedUString<UTF8>& response) const {
  switch (provider) {
    case CloudProviderName::AmazonWebServices:
      return GetAWSMetadata(response);
    case CloudProviderName::MicrosoftAzure:
      return GetAzureMetadata(response);
    case CloudProviderName::GoogleCloudPlatform:
      return GetGoogleMetadata(response);
    default:
      return false;
  }
}

bool ClientCloudContext::GetAzureMetadata(CopiedUString<UTF8>& response) const {
  CloudHeaderHandler headers(CloudProviderName::MicrosoftAzure);
  AuthenticationHandler authentication;
  TransportStatus status;
  const std::string& own = Endpoints().azure;
  URL url(own.empty()
              ? GetOptionValueString(StringOptionId::ORVClient_CloudContext_AzureIMDSVersion)
              : U(own));
  response = GetProviderResponse(url, authentication, headers, status);
  return status.GetSuccess();
}

bool ClientCloudContext::GetGoogleMetadata(CopiedUString<UTF8>& response) const {
  CloudHeaderHandler headers(CloudProviderName::GoogleCloudPlatform);
  AuthenticationHandler authentication;
  TransportStatus status;
  URL url(U(Endpoints().google + "/computeMetadata/v1/instance/?recursive=true"));
  response = GetProviderResponse(url, authentication, headers, status);
  return status.GetSuccess();
}

bool ClientCloudContext::GetAWSMetadata(CopiedUString<UTF8>& response) const {
  const std::uint32_t mode =
      GetOptionValueNumeric(NumericOptionId::ORVClient_CloudContext_IMDSConfig);
  const URL document(U(Endpoints().aws + "/latest/dynamic/instance-identity/document"));
  AuthenticationHandler authentication;
  AWSHeaderHandler headers(0, UStringRef<UTF8>());
  if (mode == kPlainOnly) {
    Debug("Using IMDSv1");
  } else {
    Debug("Using IMDSv2");
    CopiedUString<UTF8> token = GetAWSToken();
    if (token.Ref().SizeInUnits() == 0) {
      if (mode != kTokenThenPlain) {
        Debug("Unable to get IMDSv2 token; fallback to IMDSv1 is disabled.");
        return false;
      }
      Debug("Falling back to IMDSv1");
    } else {
      headers.token = token;
      TransportStatus status;
      response = GetProviderResponse(document, authentication, headers, status);
      if (status.GetSuccess())
        return true;
      if (mode != kTokenThenPlain) {
        Debug("Failed IMDSv2 request; fallback to IMDSv1 is disabled.");
        return false;
      }
      headers = AWSHeaderHandler(0, UStringRef<UTF8>());
      Debug("Falling back to IMDSv1");
    }
  }
  TransportStatus status;
  response = GetProviderResponse(document, authentication, headers, status);
  return status.GetSuccess();
}

CopiedUString<UTF8> ClientCloudContext::GetAWSToken() const {
  FileLocation answer;
  try {
    AWSHeaderHandler headers(3, UStringRef<UTF8>());
    AuthenticationHandler authentication;
    if (!MakeTemporaryFileLocation(answer, U("cloudtoken")))
      return CopiedUString<UTF8>();
    StopFunctor stop(stop_);
    int status = 0;
    PutHttpWithProgress(URL(U(Endpoints().aws + "/latest/api/token")), authentication,
                        FileLocation(), answer, headers, &status, TimeInterval::Second() * 60,
                        nullptr, stop);
    CopiedUString<UTF8> token;
    const std::string text = status == 200 || status == 201 ? Slurp(answer) : std::string();
    // The token goes into a header line as it came, so a line break (or NUL) in it would let
    // the answer write header lines of its own into the next request: such a token is none.
    if (text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos)
      token = CopiedUString<UTF8>(U(text));
    ForceNonexistence(answer);
    return token;
  } catch (...) {
    // No token, however the request failed; the temporary file goes all the same.
    try {
      if (!answer.IsEmpty())
        ForceNonexistence(answer);
    } catch (...) {
      // Best-effort removal on the failure path.
    }
    return CopiedUString<UTF8>();
  }
}

CopiedUString<UTF8> ClientCloudContext::GetProviderResponse(const URL& url,
                                                            AuthenticationHandler& authentication,
                                                            HeaderHandler& headers,
                                                            TransportStatus& status) const {
  std::string text;
  try {
    const FileLocation file(Folder(), U(kResponseFile));
    std::uint64_t bytes = 0;
    StopFunctor stop(stop_);
    status = Transport::GetURL(url, file, bytes, headers, authentication, nullptr, stop);
    text = Slurp(file);
    ForceNonexistence(file);
  } catch (...) {
    // A failed transfer or read leaves the status as it stood and the text read so far.
  }
  if (!status.GetSuccess())
    return CopiedUString<UTF8>(U(kEmpty));
  return CopiedUString<UTF8>(U(text));
}

}  // namespace orv::hardware
