#include "net/server/server_logger.h"

namespace orv::server {

namespace {
class Silent : public HTTPServerLogger {
 public:
  void Critical(const std::string&) override {}
  void Debug(const std::string&) override {}
  void AuditSSL(const std::string&) override {}
};
}  // namespace

HTTPServerLogger& SilentHTTPServerLogger() {
  static Silent silent;
  return silent;
}

HTTPServerLogger* HTTPServerLogger::s_logger = &SilentHTTPServerLogger();

}  // namespace orv::server
