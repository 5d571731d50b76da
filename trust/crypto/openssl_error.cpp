#include "trust/crypto/openssl_error.h"

#include <openssl/err.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/local8bit.h"

namespace orv::crypto {

using namespace orv::base;

OpenSSLError::OpenSSLError(const OpenSSLError& other)
    : DebuggableException(other),
      narrow_(other.narrow_ ? std::make_unique<std::string>(*other.narrow_) : nullptr),
      utf8_(MakeUString(other.utf8_.Ref())) {}

OpenSSLError& OpenSSLError::operator=(const OpenSSLError& other) {
  if (this != &other) {
    DebuggableException::operator=(other);
    narrow_ = other.narrow_ ? std::make_unique<std::string>(*other.narrow_) : nullptr;
    AutoUString<UTF8> copy = MakeUString(other.utf8_.Ref());
    utf8_ = copy;
  }
  return *this;
}

OpenSSLError::~OpenSSLError() = default;

const char* OpenSSLError::what() const noexcept {
  try {
    if (!narrow_)
      narrow_ = std::make_unique<std::string>();
    if (!narrow_->empty())
      return narrow_->c_str();
    unsigned long code = ERR_get_error();
    if (code == 0) {
      *narrow_ = DebuggableException::what();
      return narrow_->c_str();
    }
    std::string text = reasonErrorString(code);
    while ((code = ERR_get_error()) != 0) {
      text += "; ";
      text += reasonErrorString(code);
    }
    text += " (";
    text += DebuggableException::what();
    text += ")";
    *narrow_ = std::move(text);
    return narrow_->c_str();
  } catch (...) {
    return DebuggableException::what();
  }
}

UStringRef<UTF8> OpenSSLError::uwhat() const noexcept {
  const char* text = what();
  try {
    AutoUString<UTF8> converted = base::UnixPlatform::ToUTF8(
        EncodingCast<UStringRef<Local8Bit>>(ConstData(text, std::strlen(text))));
    utf8_ = converted;
  } catch (...) {
    try {
      AutoUString<UTF8> name = MakeUString(DebuggableException::uwhat());
      utf8_ = name;
    } catch (...) {
      return DebuggableException::uwhat();
    }
  }
  return utf8_.Ref();
}

std::string reasonErrorString(unsigned long code) {
  if (const char* reason = ERR_reason_error_string(code))
    return reason;
  char text[64];
  std::snprintf(text, sizeof text, "Error reason string is null, code = %lu.\n", code);
  return text;
}

AutoUString<UTF8> MakeDiagnosticMessage() {
  try {
    throw;
  } catch (const DebuggableException& e) {
    return MakeUString(e.uwhat());
  } catch (const std::exception& e) {
    const char* text = e.what();
    return MakeUString(EncodingCast<UStringRef<UTF8>>(ConstData(text, std::strlen(text))));
  } catch (...) {
    return MakeUString(U8("No diagnostic message available"));
  }
}

}  // namespace orv::crypto
