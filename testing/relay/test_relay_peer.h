#pragma once
// The test relay (testing/relay/test_relay.py, whose README.md gives its rules and its
// plan) as a child process of a test, on a free loopback port, with its record folder in a
// temporary folder of its own.
//
//   ORV_REQUIRE_TOOL("python3", "openssl");
//   TestRelay relay(R"({"date": "Sun, 06 Nov 1994 08:49:37 GMT"})", cert, key);
//   ... register with relay.RegistrationUrl("https") ...
//   EXPECT_EQ(relay.Head(0).substr(0, 4), "GET ");
//
// Every wait is a bounded poll; a relay that does not come up, or a record that does not
// come, throws std::runtime_error (a failed test). The relay ends with its object, or
// within a second of this process; it has no lifetime of its own.

#include <cstdint>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"
#include "testing/net/loopback_peers.h"

class TestRelay {
 public:
  // planJson: the relay's plan (a JSON object); with a certificate and key the port serves
  // TLS as well as clear text. arguments: further options of the program ("--client-ca",
  // certificate, key).
  explicit TestRelay(const std::string& planJson = "{}", const std::string& tlsCertificate = "",
                     const std::string& tlsKey = "", const std::string& host = "127.0.0.1",
                     const std::vector<std::string>& arguments = {});

  std::uint16_t Port() const { return port_; }
  // "{scheme}://{host}:{port}" and the path (an IPv6 host in brackets).
  std::string Url(const std::string& scheme, const std::string& path) const;
  // The registration URL with the default registration path, without a query.
  std::string RegistrationUrl(const std::string& scheme) const;

  // Whether request index has been recorded (now, no wait); the number recorded so far.
  bool HasRequest(int index) const;
  int Requests() const;
  // The exact head of request index, and its whole record (JSON text), waiting at most
  // seconds for it; throw when it does not come.
  std::string Head(int index, double seconds = 30) const;
  std::string Record(int index, double seconds = 30) const;
  // The exact bytes of the body of request index, waiting as Head does.
  std::string Body(int index, double seconds = 30) const;

  // Replaces the plan (by a rename of the plan file; the relay reads it before its next
  // request) and restarts the fault counts.
  void SetPlan(const std::string& planJson);

  // The folder the relay records into (its "records" folder, given on its command line).
  std::string RecordFolder() const { return folder_.File("records"); }

  // The relay's process (to kill it at a chosen moment).
  pid_t Pid() const { return process_.Pid(); }
  void Stop() { process_.Stop(); }

 private:
  std::string File(int index, const char* suffix) const;

  TempFolder folder_;
  std::string host_;
  PeerProcess process_;
  std::uint16_t port_ = 0;
};

// The path of testing/relay/test_relay.py in the source tree.
std::string TestRelayProgram();

// The folder of the HTTP clients' TLS fixtures (MakeTlsFixtures: server.pem, server.key for
// "localhost", 127.0.0.1 and ::1), made once per process on first use.
const std::string& TestRelayTlsFixtures();
