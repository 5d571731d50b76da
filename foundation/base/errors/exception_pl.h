#pragma once

// The exception that carries a message, and the exception of stored data of the wrong form.
//
//   ExceptionPL   thrown by code that has something to say about a failure and no class of
//                 its own for it. Its UTF-8 message is uwhat(); what() gives the same text in
//                 the local 8-bit encoding. An empty message answers the class name (of the
//                 most derived class, as every DebuggableException does).
//   FormatError   stored data whose form is wrong; no data, its text is "FormatError".
//
// Contracts:
// - The constructors from a C string or a standard string take the bytes as local 8-bit
//   text and convert them to UTF-8 (foundation/base/text/local8bit.h); they do not catch: outside a
//   UTF-8 locale, bytes invalid in the local set make the constructor throw
//   UnixPlatform::MultiByteToWideConvertError. A null C string is the empty message.
// - what() never throws: if the conversion to local text fails it answers the class name.
//   Its pointer is valid until the next what() on the same object, an assignment to the
//   object, or its destruction.
// - what() writes a cache in the object, so it must not run on one object from two threads
//   at once. Exceptions reach other threads only as copies (caught_exception.h).
// - Copies copy the message, not the cache.
//
// Example:
//   throw ExceptionPL(U8("Unable to read the masthead"));
//   catch (const ExceptionPL& e) { Log(e.uwhat()); }

#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

class ExceptionPL : public DebuggableException {
 public:
  explicit ExceptionPL(const UStringRef<UTF8>& text);
  explicit ExceptionPL(const char* localText);
  explicit ExceptionPL(const std::string& localText);
  ExceptionPL(const ExceptionPL& other);
  ExceptionPL& operator=(const ExceptionPL& other);
  ~ExceptionPL() override;

  const char* what() const noexcept override;
  UStringRef<UTF8> uwhat() const noexcept override;

 protected:
  CopiedUString<UTF8> message;

 private:
  mutable std::string narrowText;  // what() last returned
};

class FormatError : public DebuggableException {};

}  // namespace orv::base
