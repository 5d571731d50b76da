#include "inspectors/system/smf_errors.h"

#include <new>

namespace orv::system {

namespace SolSCF {

PlatformError::PlatformError(SCF_API::SymIndex call, bool readLibraryError, const char* name)
    : code_(SmfRepository::SCF_ERROR_NONE), call_(call) {
  SCF_API& api = SCF_API::the();
  if (readLibraryError)
    code_ =
        reinterpret_cast<ScfSymbolType<SCF_API::scf_error>::type>(api.getSym(SCF_API::scf_error))();
  message_ = "Error in SCF library call ";
  message_ += name;
  message_ += "()";
  if (readLibraryError) {
    message_ += ": ";
    const char* text = reinterpret_cast<ScfSymbolType<SCF_API::scf_strerror>::type>(
        api.getSym(SCF_API::scf_strerror))(static_cast<SmfRepository::scf_error_t>(code_));
    if (text != nullptr)
      message_ += text;
  }
}

void PlatformError::check(const PlatformError& error) {
  if (error.code_ == SmfRepository::SCF_ERROR_NO_MEMORY)
    throw std::bad_alloc();
}

}  // namespace SolSCF

}  // namespace orv::system
