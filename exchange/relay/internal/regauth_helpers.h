#pragma once

// Small helpers of client authentication at registration and of the client-certificate
// exchanges with the relay: text conversions, the status reading of their answers, and the
// guard that lends credentials to one request.

#include <cstdint>
#include <string>

#include "foundation/base/text/ustring.h"
#include "net/http/authentication_handler.h"

namespace orv::relay {

namespace regauth {

template <size_t N>
base::UStringRef<base::UTF8> Literal(const char (&text)[N]) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  return base::UStringRef<base::UTF8>(p, p + N - 1);
}

inline base::UStringRef<base::UTF8> Utf8Of(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return base::UStringRef<base::UTF8>(p, p + s.size());
}

inline std::string StdString(const base::UStringRef<base::UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

// Only digits, and their value 1 ("1", "01"); anything else reads as 0.
inline bool ReadsAsOne(const base::UStringRef<base::UTF8>& value) {
  if (value.SizeInUnits() == 0)
    return false;
  uint64_t number = 0;
  for (const uint8_t* p = value.begin(); p < value.end(); ++p) {
    if (*p < '0' || *p > '9')
      return false;
    number = number * 10 + (*p - '0');
    if (number > 1)
      return false;
  }
  return number == 1;
}

// Puts the given credentials in force in the handler and the previous ones back however the
// request ends.
class CredentialsSetter {
 public:
  CredentialsSetter(http::AuthenticationHandler& handler,
                    const credentials::ClientAuthenticationCredentials& lent)
      : handler_(handler), saved_(handler.credentials) {
    handler_.credentials = lent;
  }
  ~CredentialsSetter() { handler_.credentials = saved_; }
  CredentialsSetter(const CredentialsSetter&) = delete;
  CredentialsSetter& operator=(const CredentialsSetter&) = delete;

 private:
  http::AuthenticationHandler& handler_;
  credentials::ClientAuthenticationCredentials saved_;
};

}  // namespace regauth

}  // namespace orv::relay
