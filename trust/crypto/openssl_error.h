#pragma once

// OpenSSLError: the base of every exception that reports a failed crypto-library call.
//
// Each wrapper of a library call that can fail raises a class of its own derived from
// OpenSSLError (see trust/crypto/owner.h for the pattern); the derived classes add nothing but
// their name. The text is built late, from the calling thread's error queue, the first time
// anybody asks for it:
//   - no error waiting:   the class name ("PEMReadX509Failed");
//   - errors waiting:     their reason texts joined by "; ", then " (", the class name, ")".
// Building the text empties the queue. Errors that a failure left in the queue without
// anybody asking for its text show up in the text of the next failure on that thread.
//
// MakeDiagnosticMessage(), called inside a handler, gives the text of whatever exception is
// being handled; catch-all handlers use it to log what they absorb.
//
// Threads: the error queue belongs to each thread; ask for the text on the thread that made
// the failing call (where the exception is caught). An exception object is not shared
// between threads while its text is built; copies carry a text built before the copy.
//
// Example:
//   class PEMReadX509Failed : public OpenSSLError {};
//   try { ... throw PEMReadX509Failed(); }
//   catch (const DebuggableException& e) {
//     Log(e.uwhat());   // "no start line (PEMReadX509Failed)"
//   }

#include <memory>
#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::crypto {

class OpenSSLError : public base::DebuggableException {
 public:
  OpenSSLError() = default;
  OpenSSLError(const OpenSSLError& other);
  OpenSSLError& operator=(const OpenSSLError& other);
  ~OpenSSLError() override;

  // The text, built from the queue on the first call and kept. Never throws.
  const char* what() const noexcept override;
  // The same as UTF-8 (converted from local 8-bit on every call; the class name when it
  // cannot be converted). Valid until the next uwhat() on this object.
  base::UStringRef<base::UTF8> uwhat() const noexcept override;

 private:
  mutable std::unique_ptr<std::string> narrow_;
  mutable base::AutoUString<base::UTF8> utf8_;
};

// The library's reason text of one error code; when the library has none,
// "Error reason string is null, code = {code}.\n" with the code in decimal.
std::string reasonErrorString(unsigned long code);

// The text of the exception being handled: uwhat() of a DebuggableException, what() of a
// standard exception, else "No diagnostic message available". Call it inside a handler only.
base::AutoUString<base::UTF8> MakeDiagnosticMessage();

}  // namespace orv::crypto
