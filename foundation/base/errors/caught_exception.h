#pragma once

// Copies of caught exceptions: keep the exception a handler caught, hand it to another
// thread or keep it for later, and throw it again there as the same class with its data.
//
//   CaughtException            an owned copy of a caught exception (held in an
//                              AutoPtr<CaughtException>, foundation/base/numbers/auto_ptr.h):
//                              ThrowACopy() throws a new copy; what()/uwhat() give the texts
//   CaughtExceptionOfType<T>   the copy of a T; also made directly from a T value, to record
//                              an error without throwing it first
//   CopyCurrentException()     inside a catch block: a copy of the exception being handled
//   ConsumeAndThrowACopy(p)    throws a copy of *p and deletes it; nothing when p is empty
//
// A handler that catches everything cannot name what it caught, so each class that must
// survive copying registers a copier (CopyCurrentException<T>): at static initialisation
// through an ExceptionCopierRegistration<T> static, or by calling RegisterExceptionCopier<T>()
// just before throwing. CopyCurrentException() tries the copiers from the most recently
// registered back to the first, so:
// - register a class after the classes it derives from; then an exception is copied as its
//   most derived registered class and keeps all its data;
// - an exception of an unregistered class is copied as its nearest registered base (keeping
//   only the base's data, thrown as the base);
// - any other std::exception becomes a CopiedStdException carrying its what() text (the
//   copier of std::exception is registered ahead of every other);
// - anything else (a thrown integer) becomes an ExceptionCannotBeCopied.
// The system's own classes are registered before main (foundation/base/errors/exception_copiers.h).
//
// Threads: any thread may register or copy. One recursive lock guards the copier list and
// is held while the copiers run, so copies are made one at a time; a copier that registers
// on the same thread re-enters the lock. A CaughtException is not locked: one thread at a
// time owns it. Throwing a copy leaves the CaughtException usable (it can be thrown again),
// except through ConsumeAndThrowACopy.
//
// Example:
//   AutoPtr<CaughtException> kept;
//   try { Work(); } catch (...) { kept = CopyCurrentException(); }
//   ... on another thread, later:
//   ConsumeAndThrowACopy(kept);    // throws, e.g., HttpRestartableServerBusy again

#include <cstddef>
#include <exception>
#include <type_traits>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/numbers/auto_ptr.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

class CaughtException {
 public:
  virtual ~CaughtException();
  [[noreturn]] virtual void ThrowACopy() const = 0;
  virtual const char* what() const noexcept = 0;
  virtual UStringRef<UTF8> uwhat() const noexcept = 0;

 protected:
  CaughtException() = default;
  CaughtException(const CaughtException&) = default;
  CaughtException& operator=(const CaughtException&) = default;
};

// A std::exception copied by its text alone: the message is the caught what() text, read
// as local 8-bit text.
class CopiedStdException : public ExceptionPL {
 public:
  explicit CopiedStdException(const char* localText) : ExceptionPL(localText) {}
};

// What CopyCurrentException() answers for an exception no copier recognises.
class ExceptionCannotBeCopied : public DebuggableException {};

template <class T>
class CaughtExceptionOfType : public CaughtException {
 public:
  explicit CaughtExceptionOfType(const T& caught) : value(caught) {}

  // Throws exactly a T, whatever the class of the exception that was caught.
  [[noreturn]] void ThrowACopy() const override { throw T(value); }
  const char* what() const noexcept override { return value.what(); }
  UStringRef<UTF8> uwhat() const noexcept override {
    if constexpr (requires { value.uwhat(); }) {
      return value.uwhat();
    } else {
      const char* text = value.what();
      return EncodingCast<UStringRef<UTF8>>(text);
    }
  }

  T value;
};

// Only the text of a plain std::exception survives.
template <>
class CaughtExceptionOfType<std::exception> : public CaughtException {
 public:
  explicit CaughtExceptionOfType(const std::exception& caught) : value(caught.what()) {}
  explicit CaughtExceptionOfType(const CopiedStdException& copy) : value(copy) {}

  [[noreturn]] void ThrowACopy() const override { throw CopiedStdException(value); }
  const char* what() const noexcept override { return value.what(); }
  UStringRef<UTF8> uwhat() const noexcept override { return value.uwhat(); }

  CopiedStdException value;
};

// The copier of T: called only while an exception is being handled. Rethrows it; a T (or
// a class derived from T) is copied as a T; anything else leaves this function unchanged.
template <class T>
AutoPtr<CaughtException> CopyCurrentException() {
  try {
    throw;
  } catch (const T& caught) {
    return AutoPtr<CaughtException>(new CaughtExceptionOfType<T>(caught));
  }
}

using ExceptionCopier = AutoPtr<CaughtException> (*)();

// Appends the copier unless the list already holds it (compared by address).
void RegisterExceptionCopierFunction(ExceptionCopier copier);

// Registers the copier of std::exception (first, once) and then the copier of T; the body
// runs once per T and process.
template <class T>
void RegisterExceptionCopier() {
  static const bool registered = [] {
    RegisterExceptionCopierFunction(&CopyCurrentException<std::exception>);
    RegisterExceptionCopierFunction(&CopyCurrentException<T>);
    return true;
  }();
  static_cast<void>(registered);
}

// A static of this type registers T during static initialisation.
template <class T>
class ExceptionCopierRegistration {
 public:
  ExceptionCopierRegistration() { RegisterExceptionCopier<T>(); }
};

// Only inside a catch block: never empty.
AutoPtr<CaughtException> CopyCurrentException();

// Empty: returns. Otherwise throws a copy of the kept exception, which is deleted as the
// new exception leaves the call.
void ConsumeAndThrowACopy(AutoPtr<CaughtException> caught);

// The number of copiers registered (for tests of the registration rules).
std::size_t RegisteredExceptionCopierCount();

}  // namespace orv::base
