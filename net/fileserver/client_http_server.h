#pragma once
// ClientHttpServer: the embedded HTTPS server as the agent runs it for its peer download
// cache. It serves a request only when it came over TLS and its connection's client
// certificate passes PeerTrust::IsValidPeer (net/fileserver/peer_admission.h); the verdict is
// taken once per connection and kept for its further requests. Every request taken up is
// written to the request log (net/fileserver/request_log.h) when a folder is configured.
//
// Admission results (the base server's): 0 plain connection, 1 refused (403), 2 served.
//
// Construct, run and destroy on one thread, as the base server.
//
// Example:
//   ClientHttpServer server(PeerTrust::FromMasthead(masthead), config, registry, stop);
//   server.SetSSLContext(context);
//   server.Run();

#include <memory>

#include "net/fileserver/peer_admission.h"
#include "net/server/http_server.h"

class ClientHttpServer : public HTTPServer {
 public:
  ClientHttpServer(PeerTrust trust, const HTTPServerConfiguration& configuration,
                   HTTPPlugInRegistry& registry, EventMaster& stop,
                   std::vector<ServerSocket>* sockets = nullptr);

  bool IsValidCertificate(const ConnectedSocket& connection) const;

 protected:
  std::uint32_t AllowRequest(HTTPRequestParameters& request, HTTPPlugIn* plugIn) override;
  void LogRequest(const HTTPRequestParameters& request) override;

 private:
  PeerTrust trust_;
  const HTTPServerConfiguration& configuration_;
};
