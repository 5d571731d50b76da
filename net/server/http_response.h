#pragma once
// Responses of the embedded HTTP server and the streaming interfaces that move response
// bytes to a socket.
//
//   HTTPResponse             status, body (held whole) and headers: every answer that is
//                            not a file
//   ErrorHTTPResponse        a small HTML page naming the status
//   RedirectToHttpsResponse  301 to the same path over https at the server's own authority
//                            (never a Host the client sent)
//   AsyncDataReader          produces bytes: Write offers at most `maximum` to a writer
//   AsyncDataWriter          takes as many bytes as it can now
//   AsyncSocketWriter        a writer over a ConnectedSocket
//   AsyncHTTPResponseReader  serialises an HTTPResponse once and hands it out as the socket takes
//   it
//
// Serialisation: the status line, the server-header text unchanged, one line per header
// value in the header model's order, "Content-Length" unless present, the empty line, the
// body.
//
// Values and single-owner readers; one thread at a time.

#include <cstdint>
#include <string>

#include "net/server/http_headers.h"
#include "net/server/server_sockets.h"

namespace orv::server {

// "OK", "Partial Content", ... for the codes the server uses; empty for others.
std::string ReasonPhrase(std::uint32_t status);

struct HTTPResponse {
  HTTPResponse() = default;
  HTTPResponse(std::uint32_t s, std::string b) : status(s), body(std::move(b)) {}
  HTTPResponse& Header(std::string_view name, std::string_view value) {
    headers.Add(name, value);
    return *this;
  }

  std::uint32_t status = 0;
  std::string body;
  HTTPHeaders headers;
};

HTTPResponse ErrorHTTPResponse(std::uint32_t status);
// authority: the server's host (and port) as the owner configured it; the path and query
// of the request target follow it.
HTTPResponse RedirectToHttpsResponse(const std::string& target, const std::string& authority);

class AsyncDataWriter {
 public:
  virtual ~AsyncDataWriter() = default;
  // Takes bytes from the front of [data, data + size); returns how many.
  virtual std::size_t Write(const unsigned char* data, std::size_t size) = 0;
};

class AsyncDataReader {
 public:
  virtual ~AsyncDataReader() = default;
  virtual bool Finished() const = 0;
  virtual std::uint64_t Write(AsyncDataWriter& writer, std::uint64_t maximum) = 0;
};

class AsyncSocketWriter : public AsyncDataWriter {
 public:
  explicit AsyncSocketWriter(ConnectedSocket& socket) : socket_(socket) {}
  std::size_t Write(const unsigned char* data, std::size_t size) override {
    return socket_.Write(data, size);
  }

 private:
  ConnectedSocket& socket_;
};

class AsyncHTTPResponseReader : public AsyncDataReader {
 public:
  AsyncHTTPResponseReader(const HTTPResponse& response, const std::string& serverHeaders);
  bool Finished() const override { return sent_ == text_.size(); }
  std::uint64_t Write(AsyncDataWriter& writer, std::uint64_t maximum) override;
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  std::size_t sent_ = 0;
};

}  // namespace orv::server
