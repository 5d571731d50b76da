/*
 * Opens a file, or wraps text in memory, as a BIO and passes it to the PEM readers and writers,
 * whose exceptions go through to the caller. The readers check that OpenSSL was initialized before
 * they open anything. Each BIO is held by a local owner, so it is released on return and on a
 * throw alike.
 */
#include "trust/crypto/certificate_files.h"

#include "trust/crypto/bio.h"
#include "trust/crypto/file_bio.h"
#include "trust/crypto/startup.h"

namespace orv::crypto {

using namespace orv::base;
using namespace orv::files;

AutoX509 ReadX509File(const FileLocation& location) {
  CheckOpenSSLInitialized();
  AutoBIO in = NewFileReadBIO(location);
  return PEMReadX509(in);
}

AutoX509Stack ReadMultipleX509FromFile(const FileLocation& location) {
  CheckOpenSSLInitialized();
  AutoBIO in = NewFileReadBIO(location);
  return PEMReadOneOrMoreX509(in);
}

namespace {

// The text is read in place through a read-only memory stream.
AutoX509 ReadX509Bytes(ConstData text) {
  CheckOpenSSLInitialized();
  AutoBIO in = NewBIO(text);
  return PEMReadX509(in);
}

}  // namespace

AutoX509 ReadX509String(const std::string& text) {
  return ReadX509Bytes(ConstData(text.data(), text.size()));
}

AutoX509 ReadX509UString(const UStringRef<UTF8>& text) {
  return ReadX509Bytes(ConstData(text.begin(), text.SizeInUnits()));
}

AutoX509Stack ReadX509FilesIntoStack(const FileLocationSet& locations) {
  AutoX509Stack stack = CreateX509Stack();
  for (const FileLocation& location : locations) {
    AutoX509 certificate = ReadX509File(location);
    PushX509(stack, certificate);
  }
  return stack;
}

bool IsValidX509File(const FileLocation& location) {
  try {
    // Even the initialization check runs inside the try, so false can also mean that OpenSSL was
    // not started.
    return !ReadX509File(location).IsEmpty();
  } catch (...) {
    return false;
  }
}

void PEMWriteX509File(X509* certificate, const FileLocation& location) {
  AutoBIO out = NewFileWriteBIO(location);
  PEMWriteX509(out, certificate);
}

void PEMWriteX509StackFile(const STACK_OF(X509) * stack, const FileLocation& location) {
  // Opened before the stack is looked at, which is why an empty stack still empties the file.
  AutoBIO out = NewFileWriteBIO(location);
  const int count = X509Count(stack);
  for (int i = 0; i < count; ++i) {
    PEMWriteX509(out, X509At(stack, i));
    (void)BIO_write(out, "\n", 1);
  }
}

}  // namespace orv::crypto
