#pragma once
// The embedded HTTP server's log: three levels, each taking one UTF-8 text. The process's
// logger is HTTPServerLogger::s_logger, installed by the owner at start-up (the agent's
// queues every text for the main thread); until then a logger that drops everything.
// Called from the serving thread; an implementation shared by several servers locks.

#include <string>

namespace orv::server {

class HTTPServerLogger {
 public:
  virtual ~HTTPServerLogger() = default;
  virtual void Critical(const std::string& text) = 0;
  virtual void Debug(const std::string& text) = 0;
  virtual void AuditSSL(const std::string& text) = 0;

  static HTTPServerLogger* s_logger;
};

// The logger of a process that installed none.
HTTPServerLogger& SilentHTTPServerLogger();

}  // namespace orv::server
