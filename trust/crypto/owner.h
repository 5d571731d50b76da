#pragma once

// Owners of crypto-library objects, and the rules every wrapper of a library call follows.
//
// Every object the system creates, reads or receives as its own is held by an owner that
// frees it exactly once: one class per library type, named "Auto" and the type's name
// (AutoX509, AutoX509_NAME, AutoEVP_PKEY), each with a static dispose function named
// "Dispose" and the type's name (AutoX509::DisposeX509) that does nothing for null and
// otherwise calls the library's free function once. The owner classes are declared with the
// operations of their type (trust/crypto/certificate.h, trust/crypto/bio.h, ...); CryptoOwner below
// is the behaviour they share:
//   - an owner is empty (null) or holds one object; made from a raw pointer it takes the
//     object over;
//   - copying and assigning hand the object over: the source becomes empty; assignment
//     first takes the source's object, then disposes the one the target held;
//   - Get() and the conversion give the raw pointer for library calls; Release() gives the
//     object up without freeing it (a stream appended to a chain, a value an attribute
//     takes over);
//   - destruction disposes, also while an exception passes.
// Objects without an owner class of their own are held by Owned<T, Disposer>
// (foundation/base/numbers/owned.h) with the disposers at the end of this header.
//
// Wrappers of library calls:
//   - each call that can fail has its own exception class, derived from OpenSSLError
//     (trust/crypto/openssl_error.h) and named after the operation ("CreateX509Failed",
//     "SetX509Version_Failed"), the library function ("RSA_public_encrypt_failed") or the
//     condition ("MissingNotAfterValue"); size and kind checks that involve no library
//     failure derive from DebuggableException directly. The classes carry no data;
//   - the failure is raised after the library call and before the owner receives
//     anything, so a failed creation leaves no half-built owner;
//   - a wrapper neither clears the error queue before its call nor reads it when it
//     raises: the queue is read when the failure's text is first asked for;
//   - Create/New give a new owner, Duplicate an independent copy, PEMRead/Read parse and
//     raise when nothing was read, PEMTryRead give an empty owner instead, Set/Add/Push
//     raise when the library answers 0, predicates never throw, Check functions raise when
//     their predicate is false.
//
// Threads: owners are plain values without locks, used by one thread at a time.
//
// Example:
//   AutoX509 a = CreateX509();      // trust/crypto/certificate.h
//   AutoX509 b = a;                 // a is empty now, b owns the certificate
//   X509_get_version(b);            // the raw pointer
//   X509* kept = b.Release();       // b is empty; the caller frees kept

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <utility>

namespace orv::crypto {

// The shared behaviour of the owner classes. Derived is the owner class, which declares
// `static void Dispose(T*)` (forwarding to its named dispose function).
template <class T, class Derived>
class CryptoOwner {
 public:
  using Object = T;

  CryptoOwner() = default;
  explicit CryptoOwner(T* object) noexcept : object_(object) {}
  CryptoOwner(CryptoOwner& other) noexcept : object_(other.Release()) {}
  CryptoOwner(CryptoOwner&& other) noexcept : object_(other.Release()) {}
  CryptoOwner& operator=(CryptoOwner& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  CryptoOwner& operator=(CryptoOwner&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  ~CryptoOwner() { Derived::Dispose(object_); }

  T* Get() const noexcept { return object_; }
  operator T*() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  bool IsEmpty() const noexcept { return object_ == nullptr; }

  // Gives the object up without freeing it.
  T* Release() noexcept { return std::exchange(object_, nullptr); }
  // Takes object over and disposes the one held before (unless it is the same).
  void Reset(T* object = nullptr) noexcept {
    T* old = std::exchange(object_, object);
    if (old != object)
      Derived::Dispose(old);
  }
  void swap(CryptoOwner& other) noexcept { std::swap(object_, other.object_); }

 private:
  T* object_ = nullptr;
};

// Disposers for Owned<T, Disposer> of library objects that have no owner class.
struct DisposeSSL {
  static void Dispose(SSL* ssl) { SSL_free(ssl); }
};
struct DisposeSSL_CTX {
  static void Dispose(SSL_CTX* context) { SSL_CTX_free(context); }
};
struct DisposerFor_GENERAL_NAME {
  static void Dispose(GENERAL_NAME* name) { GENERAL_NAME_free(name); }
  // The stack and every name in it.
  static void Dispose(STACK_OF(GENERAL_NAME) * names) {
    sk_GENERAL_NAME_pop_free(names, GENERAL_NAME_free);
  }
};

}  // namespace orv::crypto
