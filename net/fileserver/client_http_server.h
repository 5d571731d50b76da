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
// Admitted peers cannot keep other peers out either: one client certificate holds at most a
// fifth of the places (PlacesPerPeer: MaxConnections / kPlacesShares, at least 1; 4 of the
// default 20); a connection waiting for a place goes in turn by certificate, the one holding
// the fewest places first; an address holding a fifth has its further connections that talk
// go through their handshakes a fifth at a time, the certificate then deciding (so that
// agents behind one shared address are each served); and a head must be whole within the
// base server's head deadline (10 s) of its beginning, whatever ReadTimeOut says, and come
// at its minimum rate while it holds a place another waits for (net/server/http_server.h).
// None of these is a setting: the server fixes them.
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

  // One peer's share of the places: MaxConnections divided by this, at least one place.
  static constexpr std::uint32_t kPlacesShares = 5;

  bool IsValidCertificate(const server::ConnectedSocket& connection) const;
  std::uint32_t PlacesPerPeer() const override;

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
