#pragma once
// The response heads that both HTTP paths' head benchmarks scan: 10,000 heads of the kinds
// relays and download servers send (registration answers with their x-orv lines, downloads
// with their lengths, chunked answers, redirects, challenges, proxy answers), made once from
// a fixed seed, so the two paths are measured over the same bytes.

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace bench {

inline std::string RandomWord(std::mt19937& random, std::size_t length) {
  std::string s;
  for (std::size_t i = 0; i < length; ++i)
    s += static_cast<char>('a' + random() % 26);
  return s;
}

inline const std::vector<std::string>& RecordedResponseHeads() {
  static const std::vector<std::string> heads = [] {
    std::mt19937 random(11);
    std::vector<std::string> out;
    out.reserve(10000);
    const char* statuses[] = {
        "200 OK",       "200 OK",           "200 OK",           "206 Partial Content",
        "302 Found",    "304 Not Modified", "401 Unauthorized", "407 Proxy Authentication Required",
        "404 Not Found"};
    constexpr std::size_t kStatuses = sizeof statuses / sizeof statuses[0];
    for (std::size_t i = 0; i < 10000; ++i) {
      const std::string status = statuses[random() % kStatuses];
      std::string h = (random() % 2 ? "HTTP/1.0 " : "HTTP/1.1 ") + status + "\r\n";
      h += "Date: Sun, 27 Dec 2026 21:" + std::to_string(10 + random() % 50) + ":00 GMT\r\n";
      h += "Server: Relay" + std::to_string(random() % 100) + ".Corp." + RandomWord(random, 6) +
           "\r\n";
      if (status[0] == '2')
        h += (random() % 4 ? "Content-Length: " + std::to_string(random() % 100000000)
                           : "Transfer-Encoding: chunked") +
             std::string("\r\n");
      if (status[0] == '3' && status[2] == '2')
        h += "Location: https://Relay." + RandomWord(random, 5) + ":52311/" +
             RandomWord(random, 12) + "/" + RandomWord(random, 20) + "\r\n";
      if (status[0] == '4' && status[2] == '1')
        h += "WWW-Authenticate: Negotiate\r\nWWW-Authenticate: Basic realm=\"" +
             RandomWord(random, 8) + "\"\r\n";
      if (status[2] == '7')
        h += "Proxy-Authenticate: Basic realm=\"proxy\"\r\nProxy-Connection: Keep-Alive\r\n";
      const std::size_t extra = random() % 12;
      for (std::size_t k = 0; k < extra; ++k)
        h += "x-orv-" + RandomWord(random, 4 + random() % 12) + ": " +
             RandomWord(random, random() % 60) + "\r\n";
      h += "\r\n";
      out.push_back(h);
    }
    return out;
  }();
  return heads;
}

inline std::size_t RecordedResponseHeadBytes() {
  std::size_t n = 0;
  for (const std::string& h : RecordedResponseHeads())
    n += h.size();
  return n;
}

}  // namespace bench
