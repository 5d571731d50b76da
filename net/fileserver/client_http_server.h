#pragma once
// ClientHttpServer: the embedded HTTPS server as the agent runs it for its peer download
// cache. It serves a request only when it came over TLS and its connection's client
// certificate passes PeerTrust::IsValidPeer (net/fileserver/peer_admission.h); the verdict is
// taken once per connection, as soon as its handshake has finished, and kept for its further
// requests. Only admitted connections count against MaxConnections: clients without an
// admitted certificate are answered 403 from the base server's pool of unproven connections
// and cannot keep a peer out. Every request taken up is written to the request log
// (net/fileserver/request_log.h) when a folder is configured.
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

namespace orv::fileserver {

class ClientHttpServer : public server::HTTPServer {
 public:
  ClientHttpServer(PeerTrust trust, const server::HTTPServerConfiguration& configuration,
                   server::HTTPPlugInRegistry& registry, base::EventMaster& stop,
                   std::vector<server::ServerSocket>* sockets = nullptr);

  bool IsValidCertificate(const server::ConnectedSocket& connection) const;

 protected:
  std::uint32_t AllowRequest(server::HTTPRequestParameters& request,
                             server::HTTPPlugIn* plugIn) override;
  bool AdmitPeer(server::ConnectedSocket& connection) override;
  void LogRequest(const server::HTTPRequestParameters& request) override;

 private:
  PeerTrust trust_;
  const server::HTTPServerConfiguration& configuration_;
};

}  // namespace orv::fileserver
