#include "net/server/http_response.h"

#include <algorithm>

namespace orv::server {

std::string ReasonPhrase(std::uint32_t status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Object Moved";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 414:
      return "Request-URI Too Long";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 507:
      return "InsufficientStorage";
    default:
      return std::string();
  }
}

HTTPResponse ErrorHTTPResponse(std::uint32_t status) {
  HTTPResponse r(status, "<!DOCTYPE html><html><head><title>Error</title></head><body><h1>" +
                             std::to_string(status) + " -- " + ReasonPhrase(status) +
                             "</h1></body></html>");
  r.Header("Content-Type", "text/html; charset=UTF-8");
  return r;
}

HTTPResponse RedirectToHttpsResponse(const std::string& target, const std::string& authority) {
  std::string path = target.empty() || target[0] != '/' ? "/" : target;
  // Only printable bytes go into the header line: no line breaks from the target.
  path.erase(std::remove_if(path.begin(), path.end(),
                            [](unsigned char c) { return c < 0x21 || c == 0x7f; }),
             path.end());
  HTTPResponse r = ErrorHTTPResponse(301);
  r.Header("Location", "https://" + authority + path);
  return r;
}

AsyncHTTPResponseReader::AsyncHTTPResponseReader(const HTTPResponse& response,
                                                 const std::string& serverHeaders) {
  text_ = "HTTP/1.1 " + std::to_string(response.status) + " " + ReasonPhrase(response.status) +
          "\r\n" + serverHeaders;
  response.headers.ForEach([&](const std::string& name, const std::string& value) {
    text_ += name + ": " + value + "\r\n";
  });
  if (!response.headers.Has("Content-Length"))
    text_ += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  text_ += "\r\n";
  text_ += response.body;
}

std::uint64_t AsyncHTTPResponseReader::Write(AsyncDataWriter& writer, std::uint64_t maximum) {
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(maximum, text_.size() - sent_));
  if (n == 0)
    return 0;
  const std::size_t taken =
      writer.Write(reinterpret_cast<const unsigned char*>(text_.data()) + sent_, n);
  sent_ += taken;
  return taken;
}

}  // namespace orv::server
