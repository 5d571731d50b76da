#pragma once

// ChildWorker::Worker: the protocol engine of the co-process (the query tool in
// co-process mode). It performs the start handshake, applies settings, hands request
// chunks to the program's RequestHandler, sends the handler's response in chunks and
// ends on "<die/>" or after its idle time-out. The bytes are those of
// child_worker_message.h; the endpoint is a PipeInterface with side Child.
//
// Calling order: construct, set `handler` if the default constructor was used, init
// (with descriptors 0 and 1; the caller's objects come back holding -1), work, destroy.
// work() returns normally after "<die/>" (answered "<bye/>") or after an idle wait of
// idleTimeout ms without input (it then writes "<bye/>" unprompted), and without a word
// when the parent closes the channel, between requests or inside one: the requests end
// (at a header or inside a request's data), or a write finds the answers' end closed with
// the requests' end closed too (PipeInterface::close closes the write end first). Every
// other end is an exception (child_worker_errors.h) leaving init or work, a closed
// answers' end while the requests' end is open too (PipeClosed); the channel is then
// unusable. Reported failures send an "error" message first: ProtocolError for a bad or
// missing attribute, RequestHandlerThrew when the handler throws (std::bad_alloc passes
// through unreported), BadChildSettingName / BadChildSettingValue for a setting. A wrong
// message name, a malformed header and failures of the pipe send nothing. An error
// text too long for one header is cut so that the report still goes out.
//
// A response chunk of size 0 is complete with "responseReady" alone: the child does not
// wait for "sendResponseChunk" (see child_worker_message.h).
//
// Threads: single-threaded; the handler is called on the thread that calls work().
//
// Example:
//   EchoHandler handler;
//   ChildWorker::Worker worker(handler);
//   FileDescriptor in(0), out(1);
//   worker.init(in, out);
//   worker.work();

#include <cstdint>
#include <string>
#include <vector>

#include "relevance/engine/child_worker_errors.h"
#include "relevance/engine/child_worker_pipe.h"
#include "relevance/engine/child_worker_system.h"

namespace orv::relevance_engine {

namespace ChildWorker {

class RequestHandler {
 public:
  virtual ~RequestHandler();
  // One request chunk; last is true for the final chunk of a request.
  virtual void acceptRequestData(const unsigned char* data, unsigned long size, bool last) = 0;
  // Prepares the next response chunk; true when it is the final one.
  virtual bool fetchResponseData() = 0;
  // The chunk prepared last: at most 65536 bytes; only a final chunk may be empty.
  virtual const std::vector<unsigned char>& peekResponseData() const = 0;
  // Called once before the child answers "bye".
  virtual void prepareForShutdown() = 0;
};

class Worker {
 public:
  enum RequestState { Idle = 0, ReceivingRequest = 1, RequestComplete = 2, SendingResponse = 3 };

  Worker();
  explicit Worker(RequestHandler& requestHandler);
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void init(files::FileDescriptor& read, files::FileDescriptor& write);
  void work();

  RequestHandler* handler = nullptr;

 private:
  [[noreturn]] void report(const char* file, unsigned long long line, const char* type,
                           const std::string& text);
  void sendErrorResponse(const char* file, unsigned long long line, const char* type,
                         const std::string& text);
  template <class Call>
  void callHandler(Call call);

  void getChildConfigHeaderInfo(const MsgHeader& header);
  void handleRequestChunk(const MsgHeader& header);
  void handleResponseChunk(const MsgHeader& header);
  void receiveChildSetting(const MsgHeader& header);
  void gracefulExit();

  RequestState requestState = Idle;
  PipeInterface channel;
  std::uint64_t idleTimeout = 0;
  bool wasIdle = false;
  std::vector<unsigned char> chunk;
};

}  // namespace ChildWorker

}  // namespace orv::relevance_engine
