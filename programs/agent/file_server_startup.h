#pragma once

namespace orv::server {
class HTTPServerLogger;
}  // namespace orv::server

namespace orv::orvclient {

// The agent's HTTPS file server for its peer download cache (net/fileserver): installed at
// start-up into the neighbour services' file-server hooks, which the service loop uses to
// pause it when what it depends on changes, to reconfigure and resume it while the agent is
// registered and the peer cache is enabled, and to destroy it at shutdown.
//
// The server's texts are queued by its logger (any thread) and written on the main thread
// whenever the loop touches the hooks: critical and TLS texts as client-log entries, debug
// texts as debug messages.
//
// FileServerLogger is that queue, for the composition root to install as the server's logger
// before the file-server services.
//
// Main thread only.

server::HTTPServerLogger& FileServerLogger();
void InstallFileServerServices();
// Writes the queued texts of the server (main thread).
void FlushFileServerLog();

}  // namespace orv::orvclient
