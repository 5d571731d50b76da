#include "foundation/base/errors/exception_pl.h"

#include <cstring>

#include "foundation/base/text/local8bit.h"

namespace orv::base {

namespace {

UStringRef<Local8Bit> LocalView(const char* text, size_t length) {
  const auto* p = reinterpret_cast<const Local8Bit::Unit*>(text);
  return UStringRef<Local8Bit>(p, p + length);
}

}  // namespace

ExceptionPL::ExceptionPL(const UStringRef<UTF8>& text) : message(text) {}

ExceptionPL::ExceptionPL(const char* localText) {
  if (localText != nullptr)
    message = UnixPlatform::ToUTF8(LocalView(localText, std::strlen(localText)));
}

ExceptionPL::ExceptionPL(const std::string& localText)
    : message(UnixPlatform::ToUTF8(LocalView(localText.data(), localText.size()))) {}

ExceptionPL::ExceptionPL(const ExceptionPL& other)
    : DebuggableException(other), message(other.message) {}

ExceptionPL& ExceptionPL::operator=(const ExceptionPL& other) {
  if (this != &other)
    message = other.message;
  return *this;
}

ExceptionPL::~ExceptionPL() = default;

const char* ExceptionPL::what() const noexcept {
  try {
    AutoUString<Local8Bit> local = UnixPlatform::ToLocal8Bit(uwhat());
    narrowText.assign(reinterpret_cast<const char*>(local.begin()), local.SizeInUnits());
    return narrowText.c_str();
  } catch (...) {
    return DebuggableException::what();
  }
}

UStringRef<UTF8> ExceptionPL::uwhat() const noexcept {
  if (message.SizeInUnits() != 0)
    return message.Ref();
  return DebuggableException::uwhat();
}

}  // namespace orv::base
