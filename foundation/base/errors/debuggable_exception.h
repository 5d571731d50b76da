#pragma once
// The root of the system's exceptions.
//
// Every failure is thrown by value and caught by reference; nearly every
// exception class derives from DebuggableException. An exception gives its
// text twice: narrow through what() (the standard interface, logs in the local
// encoding) and as UTF-8 through uwhat() (messages built from UTF-8 formats).
//
// Most classes carry no data, and then their text is their class name as
// written in the source, qualified by enclosing classes and with template
// arguments ("FormatError", "CmdLineArgReader::ReadError",
// "CaughtExceptionOfType<Http_err_SSL>"). Logs, failure classifications and
// exception copies compare these names, so a class that has no text of its
// own must not override what()/uwhat().
//
//   class FormatError : public DebuggableException {};
//   try { throw FormatError(); }
//   catch (const DebuggableException& e) { Log(e.uwhat()); }  // "FormatError"
//
// Both texts point into storage that lives as long as the program.

#include <exception>
#include <string>
#include <typeinfo>

#include "foundation/base/text/ustring.h"

namespace orv::base {

class DebuggableException : public std::exception {
 public:
  DebuggableException() = default;
  DebuggableException(const DebuggableException&) = default;
  DebuggableException& operator=(const DebuggableException&) = default;
  ~DebuggableException() override = default;

  const char* what() const noexcept override;
  virtual UStringRef<UTF8> uwhat() const noexcept;
};

// The source-level name of a class ("Outer::Inner", "Template<Arg>"), from
// its run-time type. The text is kept for the life of the program; the call is
// thread-safe. Never throws: if the name cannot be turned into source form, the
// raw run-time name is returned.
const std::string& ClassNameOf(const std::type_info& type) noexcept;

}  // namespace orv::base
