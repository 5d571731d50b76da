#include "foundation/base/errors/current_exception_text.h"

#include <cstring>
#include <exception>

#include "foundation/base/errors/debuggable_exception.h"

namespace orv::base {

namespace {

UStringRef<UTF8> Bytes(const char* text) {
  const auto* begin = reinterpret_cast<const UTF8::Unit*>(text);
  return UStringRef<UTF8>(begin, begin + std::strlen(text), UTF8());
}

}  // namespace

UStringRef<UTF8> CurrentExceptionText() noexcept {
  if (!std::current_exception())
    return U8("no exception");
  // Rethrowing hands the same object to the inner handler, so its text lives as long as the
  // caller's handler.
  try {
    throw;
  } catch (const DebuggableException& e) {
    return e.uwhat();
  } catch (const std::exception& e) {
    return Bytes(e.what());
  } catch (...) {
    return U8("unknown exception");
  }
}

}  // namespace orv::base
