#pragma once
// Loopback peers of the HTTP clients' tests: the scripted HTTP peer
// (testing/net/scripted_http_peer.py, which documents its script), `openssl s_server`, and
// the TLS fixtures of testing/net/make_tls_fixtures.sh.
//
//   ORV_REQUIRE_TOOL("python3");
//   ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
//       {"status": 200, "headers": [["Content-Length", "2"]], "body": "ok"}]}]})");
//   ... fetch peer.Url("/a") ...
//   EXPECT_EQ(peer.Head(0, 0), "GET /a HTTP/1.0\r\n...");
//
// Every wait is a bounded poll; a peer that does not come up, or a record that does not
// come, throws std::runtime_error (a failed test). Peers are ended with their objects.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

// A child process whose standard output is read line by line; ended (SIGTERM, then
// SIGKILL after a bounded wait) and reaped by the destructor.
class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& argv, const std::string& folder = "");
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // The first line of standard output not read yet that begins with prefix, waiting at
  // most seconds; throws when it does not come or the process ends first.
  std::string WaitForLine(const std::string& prefix, double seconds = 30);
  pid_t Pid() const { return pid_; }
  // Ends the process now (as the destructor does).
  void Stop();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

// The scripted HTTP peer, with its record folder in a temporary folder of its own; with a
// certificate and key it speaks TLS.
class ScriptedHttpPeer {
 public:
  explicit ScriptedHttpPeer(const std::string& scriptJson, const std::string& host = "127.0.0.1",
                            const std::string& tlsCertificate = "", const std::string& tlsKey = "");

  std::uint16_t Port() const { return port_; }
  // "http://HOST:PORT" and the path (an IPv6 host in brackets).
  std::string Url(const std::string& path) const;
  // The exact head and body of the request read as exchange e of connection c, waiting
  // at most seconds for it; throws when it does not come.
  std::string Head(int conn, int exchange, double seconds = 30) const;
  std::string Body(int conn, int exchange, double seconds = 30) const;
  // Whether that request has been read (now, no wait).
  bool HasRequest(int conn, int exchange) const;
  // Whether "C EVENT" was recorded, waiting at most seconds for it.
  bool WaitForEvent(int conn, const std::string& event, double seconds = 30) const;
  // The recorded event lines so far.
  std::vector<std::string> Events() const;
  // The number of connections accepted so far.
  int Accepted() const;
  // Ends the peer now.
  void Stop() { process_.Stop(); }

 private:
  TempFolder folder_;
  std::string host_;
  PeerProcess process_;
  std::uint16_t port_ = 0;
};

// `openssl s_server` on 127.0.0.1, a free port, serving the files of a folder (-WWW: a
// request "GET /NAME" is answered "HTTP/1.0 200 ok" and the file, then closed), with the
// certificate and key given and any further options (for example "-tls1_2", "-Verify",
// "1", "-servername", ...). With the option "-www" it answers every GET, whatever its
// target, with its status page instead.
class TlsServerPeer {
 public:
  TlsServerPeer(const std::string& servedFolder, const std::string& certificate,
                const std::string& key, const std::vector<std::string>& options = {});
  std::uint16_t Port() const { return port_; }
  // Reads on: whether s_server has written a line containing text, waiting at most seconds.
  bool WaitForOutput(const std::string& text, double seconds = 30);

 private:
  PeerProcess process_;
  std::uint16_t port_ = 0;
};

// Makes the TLS fixtures (see make_tls_fixtures.sh) into folder, anew.
void MakeTlsFixtures(const std::string& folder);

// The path of a file of the source tree's testing/net folder.
std::string NetTestingFile(const std::string& name);

// Waits until condition() is true, polling every few milliseconds, at most seconds;
// returns its last answer.
template <class Condition>
bool PollUntil(Condition condition, double seconds = 30);

// Waits at most seconds for the child to end, its wait status in status; a child still
// running then is killed and reaped, and the answer is false.
bool WaitForChild(pid_t child, int& status, double seconds);

// ---------------------------------------------------------------------------------------
bool PollUntilImpl(bool (*call)(void*), void* context, double seconds);

template <class Condition>
bool PollUntil(Condition condition, double seconds) {
  return PollUntilImpl([](void* c) { return static_cast<bool>((*static_cast<Condition*>(c))()); },
                       &condition, seconds);
}
