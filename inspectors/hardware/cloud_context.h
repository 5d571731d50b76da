#pragma once
// The agent's answer to the cloud inspectors: which public cloud runs the machine, asked of
// the providers' instance-metadata services over plain HTTP, and the instance document of
// the first that answers. ClientCloudContext is the agent's InspectorCloudContext
// (inspectors/agent/agent_state_areas.h); the agent installs it into its evaluation context.
//
// GetCloudInspectorData(candidate): a public cloud (0 AWS, 1 Azure, 2 Google) is asked
// first, then the other public clouds in the order 0, 1, 2; candidate 4 (no guess) asks all
// three in that order. The first that answers gives its provider and document; none gives 5
// ("Unrecognized") with "{}". Any other candidate is asked nothing and comes back with "{}".
// Every call clears the refresh flag, which the agent's main loop raises (RequestRefresh)
// after a change of network settings, so that the inspectors ask again. Nothing is cached
// here: each call asks anew.
//
// Requests: AWS first gets a metadata token (PUT "/latest/api/token" with a header asking a
// lifetime of 3 seconds; a 200 or 201 answer's whole body is the token, unless it holds a
// CR, LF or NUL, which would break out of its header line), then GETs
// "/latest/dynamic/instance-identity/document" presenting it; the setting
// "_ORVClient_CloudContext_IMDSConfig" chooses 0 token then token-less fallback, 1 token-less
// only, 2 token only. Azure GETs the URL of "_ORVClient_CloudContext_AzureIMDSVersion" with
// "Metadata:true"; Google GETs "/computeMetadata/v1/instance/?recursive=true" with
// "Metadata-Flavor: Google". No other request header line is added, and no proxy or
// credentials are ever used. The endpoints of AWS and Google are a setting of this object
// (the link-local address and the metadata host by default).
//
// Failures: a provider that cannot be reached, answers an error status or fails the transfer
// counts as not answering; none of that escapes. The owner's stop test ends a running
// transfer, which then failed. Each answer passes through the file "request.cloud" in the
// folder given (the agent's global data folder), deleted after reading.
//
// Threads: the evaluating thread, one call at a time (the response file has a fixed name);
// RequestRefresh may come from any thread.
//
// Example:
//   ClientCloudContext cloud(&StoragePath::GetGlobalLocation, CloudEndpoints(), &Stopping);
//   context.InstallCloud(&cloud);
//   CloudData d = cloud.GetCloudInspectorData(CloudProviderName::Unknown);

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "inspectors/agent/agent_state_areas.h"
#include "net/http/authentication_handler.h"
#include "net/http/header_handler.h"
#include "net/http/transport_status.h"

namespace orv::hardware {

struct CloudEndpoints {
  std::string aws = "http://169.254.169.254";
  std::string google = "http://metadata.google.internal";
  std::string azure;  // the whole URL in place of the setting's; empty: the setting's
};

// The header lines of one metadata request: provider 1 "Metadata:true", 2
// "Metadata-Flavor: Google", any other none.
class CloudHeaderHandler : public http::HeaderHandler {
 public:
  explicit CloudHeaderHandler(agent_inspectors::CloudProviderName provider);
  void ProcessRequestHeader(base::CopiedUString<base::UTF8>& request) override;

  agent_inspectors::CloudProviderName provider;
};

// AWS: the lifetime asked for a new token (0 asks none) and the token presented (empty
// presents none).
class AWSHeaderHandler : public CloudHeaderHandler {
 public:
  AWSHeaderHandler(std::uint16_t validity, const base::UStringRef<base::UTF8>& token);
  AWSHeaderHandler& operator=(const AWSHeaderHandler&) = default;
  void ProcessRequestHeader(base::CopiedUString<base::UTF8>& request) override;

  std::uint16_t validity;
  base::CopiedUString<base::UTF8> token;
};

class ClientCloudContext : public agent_inspectors::InspectorCloudContext {
 public:
  using StopTest = bool (*)();
  using DebugLog = void (*)(const base::UStringRef<base::UTF8>& line);

  using FolderSource = const files::FileLocation& (*)();

  ClientCloudContext(const files::FileLocation& globalFolder, const CloudEndpoints& endpoints,
                     StopTest stop = nullptr);
  // The folder asked at each request (the agent's storage paths are set after start-up).
  ClientCloudContext(FolderSource globalFolder, const CloudEndpoints& endpoints,
                     StopTest stop = nullptr);

  bool GetCloudDataRefresh() const override;
  agent_inspectors::CloudData GetCloudInspectorData(
      agent_inspectors::CloudProviderName candidate) const override;
  void RequestRefresh() { refresh_ = true; }
  // Where the protocol choices of AWS are told ("Using IMDSv2", ...): the agent's diagnostic
  // log; none by default.
  void SetDebugLog(DebugLog log) { debug_ = log; }

  bool GetMetadata(agent_inspectors::CloudProviderName provider,
                   base::CopiedUString<base::UTF8>& response) const;
  bool GetAWSMetadata(base::CopiedUString<base::UTF8>& response) const;
  bool GetAzureMetadata(base::CopiedUString<base::UTF8>& response) const;
  bool GetGoogleMetadata(base::CopiedUString<base::UTF8>& response) const;
  base::CopiedUString<base::UTF8> GetAWSToken() const;
  // The body of a GET of the URL, or "{}" unless the transfer succeeded.
  base::CopiedUString<base::UTF8> GetProviderResponse(const files::URL& url,
                                                      http::AuthenticationHandler& authentication,
                                                      http::HeaderHandler& headers,
                                                      http::TransportStatus& status) const;

 private:
  bool GetStop() const { return stop_ != nullptr && stop_(); }
  void Debug(const char* line) const;

  const CloudEndpoints& Endpoints() const;
  files::FileLocation Folder() const {
    return folderSource_ != nullptr ? folderSource_() : globalFolder_;
  }

  files::FileLocation globalFolder_;
  FolderSource folderSource_ = nullptr;
  CloudEndpoints endpoints_;
  StopTest stop_;
  DebugLog debug_ = nullptr;
  mutable std::atomic<bool> refresh_{false};
};

// Endpoints that every context uses in place of its own while set (null: their own again),
// so that a test of the running agent's context can point it at a loopback peer.
void SetCloudEndpointsOverride(const CloudEndpoints* endpoints);

bool IsSupportedProvider(agent_inspectors::CloudProviderName provider);
bool IsProviderUnknown(agent_inspectors::CloudProviderName provider);

}  // namespace orv::hardware
