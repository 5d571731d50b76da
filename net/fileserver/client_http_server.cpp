#include "net/fileserver/client_http_server.h"

#include <algorithm>

#include "trust/crypto/certificate.h"
#include "net/fileserver/request_log.h"

using namespace orv::server;

namespace orv::fileserver {

using namespace orv::crypto;
using namespace orv::base;

ClientHttpServer::ClientHttpServer(PeerTrust trust, const HTTPServerConfiguration& configuration,
                                   HTTPPlugInRegistry& registry, EventMaster& stop,
                                   std::vector<ServerSocket>* sockets)
    : HTTPServer(configuration, registry, stop, sockets),
      trust_(std::move(trust)),
      configuration_(configuration) {}

bool ClientHttpServer::IsValidCertificate(const ConnectedSocket& connection) const {
  AutoX509 certificate(connection.GetClientCertificate());
  return trust_.IsValidPeer(certificate, connection.GetClientCertificateChain());
}

std::uint32_t ClientHttpServer::PlacesPerPeer() const {
  // A peer fetches a file or a few at a time; four places of twenty leave the other sixteen
  // to at least four other peers, whatever one peer (one certificate, on one host or on
  // many) does.
  return std::max<std::uint32_t>(1, configuration_.MaxConnections / kPlacesShares);
}

bool ClientHttpServer::AdmitPeer(ConnectedSocket& connection) {
  if (connection.certificateVerdict == 0)
    connection.certificateVerdict = IsValidCertificate(connection) ? 1 : 2;
  return connection.certificateVerdict == 1;
}

std::uint32_t ClientHttpServer::AllowRequest(HTTPRequestParameters& request, HTTPPlugIn*) {
  ConnectedSocket& connection = request.socket;
  if (!connection.IsTLS())
    return 0;
  return AdmitPeer(connection) ? 2 : 1;
}

void ClientHttpServer::LogRequest(const HTTPRequestParameters& request) {
  LogHTTPConnection(configuration_, request.method, request.target, request.clientAddress);
}

}  // namespace orv::fileserver
