#include "net/server/server_logger.h"

namespace orv::server {

namespace {
// A process that installed no server log (a server's own tests among them) drops the
// lines.
class Silent : public HTTPServerLogger {
 public:
  void Critical(const std::string&) override {}  // no server log (above)
  void Debug(const std::string&) override {}     // no server log
  void AuditSSL(const std::string&) override {}  // no server log
};
}  // namespace

HTTPServerLogger& SilentHTTPServerLogger() {
  static Silent silent;
  return silent;
}

HTTPServerLogger* HTTPServerLogger::s_logger = &SilentHTTPServerLogger();

}  // namespace orv::server
