#pragma once

// The SolSCF error family: one class per service configuration library call that the
// wrapper (smf_wrapper.h) checks. An object is built right after its call failed, on the
// same thread and before any other library call, and reads the library's code
// (scf_error) and text (scf_strerror) then; its message is
//
//   "Error in SCF library call " <call> "()"            calls whose code is not read
//   "Error in SCF library call " <call> "(): " <text>    every other call
//
// and its code is 1000 (no error) when the code is not read. The list of classes, calls
// and flags is smf_error_list.inc.
//
// SolSCF::Error derives from InspectorDefinedError, so that an evaluation that meets one
// ends with its message. Building one opens the binding (SCF_API::the()), whose
// SCF_APIOpenError or SCF_APISymError then leaves the constructor instead.
//
// Raise through Raise(): PlatformError::check turns the library's out-of-memory code
// (1008) into std::bad_alloc, every other failure leaves as its class.
//
// Example:
//   if (scfCall<SCF_API::scf_handle_bind>()(h) != 0) SolSCF::Raise(SolSCF::HandleBindError());
//
// Threads: values; built on the thread of the failing call.

#include <string>

#include "foundation/base/bytes/data.h"
#include "inspectors/system/smf_api.h"
#include "relevance/types/inspector_defined_error.h"

namespace orv::system {

namespace SolSCF {

class Error : public types::InspectorDefinedError {
 public:
  ~Error() override = default;
  base::ConstData Message() const override {
    return base::ConstData(message_.data(), message_.data() + message_.size());
  }

 protected:
  std::string message_;
};

class PlatformError : public Error {
 public:
  PlatformError(SCF_API::SymIndex call, bool readLibraryError, const char* name);

  // std::bad_alloc when the code is the library's out-of-memory one; else nothing.
  static void check(const PlatformError& error);

  int errorCode() const { return code_; }
  SCF_API::SymIndex failingCall() const { return call_; }

 private:
  int code_;
  SCF_API::SymIndex call_;
};

#define ORV_SCF_ERROR(Class, call, read)                   \
  class Class : public PlatformError {                     \
   public:                                                 \
    Class() : PlatformError(SCF_API::call, read, #call) {} \
  };
#include "inspectors/system/smf_error_list.inc"
#undef ORV_SCF_ERROR

// check, then throw the error itself.
template <class E>
[[noreturn]] void Raise(const E& error) {
  PlatformError::check(error);
  throw error;
}

}  // namespace SolSCF

}  // namespace orv::system
