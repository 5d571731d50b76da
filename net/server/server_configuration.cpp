/*
 * Overwrites a configuration with the stand-alone defaults, so it must run before the owner stores
 * its own values, which it would otherwise replace.
 */
#include "net/server/server_configuration.h"

namespace orv::server {

using namespace orv::base;

// The two in-memory PEM texts and ContentTypeFile are not touched: on a reused object they keep
// their earlier values.
void HTTPServerConfiguration::SetDefaults() {
  Enabled = true;
  Port = 52311;
  MaxConnections = 2048;
  HostName.clear();
  BindAddressList.clear();
  LogFilePath = cDefaultLogFilePath;
  // Above the 1024 floor, so it applies unchanged; half of kMaxHeadBytes, so several long lines
  // can meet that cap first.
  MaxRequestLineLength = 32768;
  ReadTimeOut = TimeInterval::Second() * 60;
  WriteTimeOut = TimeInterval::Second() * 300;
  HttpServerRootPath = cDefaultHttpServerRootPath;
  ThrottleKBPS = 0;
  UseCertificateFiles = false;
  RequireTLS12 = false;
  OpportunisticTLS = false;
  CipherList = cDefaultCiphers;
  SSLCertificateFilePath = cDefaultSSLCertificateFilePath;
  SSLPrivateKeyFilePath = cDefaultSSLPrivateKeyFilePath;
  SendBackChannel = false;
  DynamicThrottleMaxKBPS = 0;
  DynamicThrottleMinKBPS = 0;
  DynamicThrottlePercentage = 0.0;
  RequestLogFolder.reset();
  RequestLogDays = 0;
  UseKeepAlive = true;
  ServeFiles = true;
  MaxActiveFileDownloads = 0;
  AddSecurityHeaders = false;
  AskClientCertificate = true;
}

}  // namespace orv::server
