#pragma once
// The settings of one embedded HTTP server, filled by its owner before the server is built
// and read-only while it runs: every part of the server holds a reference, never a copy.
//
// Construction leaves every text empty and every number zero; SetDefaults stores the
// stand-alone defaults. The owner (the file-server manager) then stores its own values.
//
// Two limits the server applies whatever the owner stores, so that a zero or tiny value
// cannot make the server refuse every request or drop every connection at once:
//   EffectiveReadTimeOut       at least kMinimumReadTimeOut
//   EffectiveRequestLineLimit  at least kMinimumRequestLineLength
//
// Example:
//   HTTPServerConfiguration c;
//   c.SetDefaults();
//   c.Port = 52311;
//   c.HttpServerRootPath = "/var/cache/peers";

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/base/time/instant.h"
#include "net/http/tls_cipher_list.h"

namespace orv::server {

struct HTTPServerConfiguration {
  static constexpr const char* cDefaultHttpServerRootPath = "/var/opt/ORVRelay/wwwrootorv";
  static constexpr const char* cDefaultLogFilePath = "/var/log/ORVRelay.log";
  static constexpr const char* cDefaultSSLCertificateFilePath = "/var/opt/ORVRelay/certfile.pem";
  static constexpr const char* cDefaultSSLPrivateKeyFilePath = "/var/opt/ORVRelay/private.key";
  static constexpr const char* cDefaultCiphers = http::TLSCipherList::cDefaultCiphersCString;

  static constexpr base::TimeInterval kMinimumReadTimeOut = base::TimeInterval(1000000);  // 1 s
  static constexpr std::uint32_t kMinimumRequestLineLength = 1024;
  // Caps of one request head: its header lines and its bytes (request line included).
  static constexpr std::uint32_t kMaxHeaderLines = 100;
  static constexpr std::uint32_t kMaxHeadBytes = 65536;

  void SetDefaults();

  base::TimeInterval EffectiveReadTimeOut() const {
    return ReadTimeOut < kMinimumReadTimeOut ? kMinimumReadTimeOut : ReadTimeOut;
  }
  std::uint32_t EffectiveRequestLineLimit() const {
    return MaxRequestLineLength < kMinimumRequestLineLength ? kMinimumRequestLineLength
                                                            : MaxRequestLineLength;
  }

  bool Enabled = false;
  std::uint32_t Port = 0;  // only the low 16 bits are used
  std::uint32_t MaxConnections = 0;
  std::string HostName;  // the authority of redirects to https (UTF-8)
  std::string BindAddressList;
  std::string LogFilePath;
  std::uint32_t MaxRequestLineLength = 0;
  base::TimeInterval ReadTimeOut;
  base::TimeInterval WriteTimeOut;
  std::string HttpServerRootPath;
  std::uint32_t ThrottleKBPS = 0;
  bool UseCertificateFiles = false;
  bool RequireTLS12 = false;
  bool OpportunisticTLS = false;
  std::string CipherList;
  std::string SSLCertificateFilePath;
  std::string SSLPrivateKeyFilePath;
  bool SendBackChannel = false;
  std::uint32_t DynamicThrottleMaxKBPS = 0;
  std::uint32_t DynamicThrottleMinKBPS = 0;
  double DynamicThrottlePercentage = 0.0;
  // In-memory certificate and key (PEM texts) used when the certificate file is missing.
  std::string CredentialsCertificatePem;
  std::string CredentialsPrivateKeyPem;
  std::optional<std::string> RequestLogFolder;
  std::uint32_t RequestLogDays = 0;
  bool UseKeepAlive = false;
  bool ServeFiles = false;
  std::uint64_t MaxActiveFileDownloads = 0;
  bool AddSecurityHeaders = false;
  std::string ContentTypeFile;
  bool AskClientCertificate = false;
};

}  // namespace orv::server
