#include "testing/relay/test_relay_peer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <stdexcept>

std::string TestRelayProgram() {
  return std::string(ORV_SOURCE_ROOT) + "/testing/relay/test_relay.py";
}

TestRelay::TestRelay(const std::string& planJson, const std::string& tlsCertificate,
                     const std::string& tlsKey, const std::string& host,
                     const std::vector<std::string>& arguments)
    : host_(host), process_([&] {
        ::mkdir(folder_.File("records").c_str(), 0700);
        WriteFile(folder_.File("plan.json"), planJson);
        // The relay lives as long as this process, however long the test runs: a fixed
        // lifetime ends it under a slow test's later requests.
        std::vector<std::string> argv{"python3",
                                      TestRelayProgram(),
                                      folder_.File("records"),
                                      "--plan",
                                      folder_.File("plan.json"),
                                      "--host",
                                      host,
                                      "--parent",
                                      std::to_string(::getpid())};
        if (!tlsCertificate.empty())
          argv.insert(argv.end(), {"--tls", tlsCertificate, tlsKey});
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
      }()) {
  const std::string line = process_.WaitForLine("PORT ");
  const unsigned long port = std::stoul(line.substr(5));
  if (port == 0 || port > 65535)
    throw std::runtime_error("the relay gave no port: " + line);
  port_ = static_cast<std::uint16_t>(port);
}

std::string TestRelay::Url(const std::string& scheme, const std::string& path) const {
  const std::string host = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
  return scheme + "://" + host + ":" + std::to_string(port_) + path;
}

std::string TestRelay::RegistrationUrl(const std::string& scheme) const {
  return Url(scheme, "/cgi-bin/vkenterprise/clientregister.exe");
}

std::string TestRelay::File(int index, const char* suffix) const {
  std::string number = std::to_string(index);
  if (number.size() < 4)
    number.insert(0, 4 - number.size(), '0');
  return folder_.File("records/request-" + number + suffix);
}

bool TestRelay::HasRequest(int index) const {
  return ::access(File(index, ".json").c_str(), F_OK) == 0;
}

int TestRelay::Requests() const {
  int n = 0;
  while (HasRequest(n))
    ++n;
  return n;
}

std::string TestRelay::Head(int index, double seconds) const {
  Record(index, seconds);
  return ReadFile(File(index, ".head"));
}

std::string TestRelay::Body(int index, double seconds) const {
  Record(index, seconds);
  return ReadFile(File(index, ".body"));
}

std::string TestRelay::Record(int index, double seconds) const {
  if (!PollUntil([&] { return HasRequest(index); }, seconds))
    throw std::runtime_error("the relay recorded no request " + std::to_string(index));
  return ReadFile(File(index, ".json"));
}

void TestRelay::SetPlan(const std::string& planJson) {
  WriteFile(folder_.File("plan.json.new"), planJson);
  if (std::rename(folder_.File("plan.json.new").c_str(), folder_.File("plan.json").c_str()) != 0)
    throw std::runtime_error("the relay's plan was not replaced");
}

const std::string& TestRelayTlsFixtures() {
  static TempFolder folder;
  static const std::string path = [] {
    MakeTlsFixtures(folder.File("tls"));
    return folder.File("tls");
  }();
  return path;
}
