#pragma once

// The failure classes of the HTTP client and of the download engine, declared here so that
// the base library can register their copiers and classify download failures
// (foundation/base/errors/exception_copiers.h) before those subsystems exist. They belong to those
// subsystems, which throw them; they keep these names and bases, because logs, retry
// decisions and exception copies rely on the class names.
//
// Classes without data answer their class name from what() and uwhat(). Http_err_SSL
// carries the crypto library's error code and a UTF-8 text; Http_err_SOCKET_WSOCK one 64-bit
// field. Copies copy everything.
//
// Example:
//   throw HttpRestartableServerBusy();   // what(): "HttpRestartableServerBusy"

#include <cstdint>
#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

// ---- HTTP client and network addressing ----

class Http_err_AuthenticationFailed : public DebuggableException {};
class Http_err_PROTOCOL : public DebuggableException {};
class Http_err_BAD_SERVERNAME : public DebuggableException {};
class Http_err_SOCKET_START : public DebuggableException {};
class Http_err_SOCKET_CREATE : public DebuggableException {};
class Http_err_SOCKET_CONNECT : public DebuggableException {};
class Http_err_SOCKET_SEND : public DebuggableException {};
class Http_err_SOCKET_RECEIVE : public DebuggableException {};
class Http_err_SHORT_RESPONSE : public DebuggableException {};
class Http_err_PROXY_CONNECT : public DebuggableException {};
class Http_err_SOCKET_TIMEOUT : public DebuggableException {};
class Http_err_BAD_URL : public DebuggableException {};
class Http_err_MEMORY : public DebuggableException {};
class Http_err_URL_REDIRECTION : public DebuggableException {};

// A failure of the TLS layer: the crypto library's error code and the composed text
// ("{message}: {details}"). uwhat() is the text; what() the same bytes.
class Http_err_SSL : public DebuggableException {
 public:
  Http_err_SSL(std::int32_t code, const UStringRef<UTF8>& text)
      : error(code),
        text_(text),
        narrow_(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits()) {}

  const char* what() const noexcept override { return narrow_.c_str(); }
  UStringRef<UTF8> uwhat() const noexcept override { return text_.Ref(); }

  std::int32_t error;

 private:
  CopiedUString<UTF8> text_;
  std::string narrow_;
};

// A socket failure with the platform's error value.
class Http_err_SOCKET_WSOCK : public DebuggableException {
 public:
  explicit Http_err_SOCKET_WSOCK(std::uint64_t value) : error(value) {}
  std::uint64_t error;
};

// ---- Downloads ----

class HttpHandlerKilled : public DebuggableException {};
class HttpHandlerCANCEL : public DebuggableException {};
class HttpHandlerPAUSE : public DebuggableException {};
class HttpRestartableHashMismatch : public DebuggableException {};
class HttpRestartableBadContent : public DebuggableException {};
class HttpRestartableBadHttpStatus : public DebuggableException {};
class HttpRestartableServerBusy : public HttpRestartableBadHttpStatus {};
class HttpRestartableSizeMismatch : public DebuggableException {};
class HttpRestartableBadRangeSpecifier : public DebuggableException {};
class HttpRestartableDiskLimitExceeded : public DebuggableException {};
class HttpRestartableDiskFreeExceeded : public DebuggableException {};
class DownloadInactivityTimeout : public DebuggableException {};

}  // namespace orv::base
