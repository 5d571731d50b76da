#include "trust/signatures/key_text.h"

#include <openssl/evp.h>

#include <algorithm>
#include <exception>

#include "foundation/base/bytes/stream.h"
#include "foundation/base_services/temporary_files.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/base/text/text_receivers.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/startup.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

// What the writer puts into a stream over a string collector.
template <class Write>
std::string CollectWritten(Write write) {
  std::string text;
  StringReceiver collect(text);
  collect.Start();
  {
    AutoBIO stream = NewWritingBIO(collect);
    write(stream.Get());
  }
  collect.ReceiveEnd();
  return text;
}

std::string ReadWholeFile(const FileLocation& location) {
  FileReadingPath path(location, false);
  FileReader reader(path, 0);
  return ReadReader(reader);
}

AutoEVP_PKEY ReadKeyBytes(const std::string& pem, ConstData passPhrase) {
  AutoBIO in = NewBIO(ConstData(pem.data(), pem.size()));
  return ReadPrivateKey(in, passPhrase);
}

// Key text holds secrets: wiped before its memory is given back.
class WipedString {
 public:
  std::string text;
  ~WipedString() {
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
      p[i] = 0;
  }
};

}  // namespace

std::string WritePrivateKeyString(EVP_PKEY* key) {
  CheckOpenSSLInitialized();
  return CollectWritten(
      [key](BIO* stream) { crypto::WritePrivateKey(stream, key, nullptr, UStringRef<UTF8>()); });
}

AutoEVP_PKEY ReadPrivateKeyString(ConstData pem) {
  CheckOpenSSLInitialized();
  AutoBIO in = NewBIO(pem);
  return ReadPrivateKey(in, ConstData());
}

AutoEVP_PKEY ReadEVP_PKEY(const FileLocation& keyFile, const UStringRef<UTF8>& passPhrase) {
  CheckOpenSSLInitialized();
  std::exception_ptr first;
  try {
    WipedString pem;
    pem.text = ReadWholeFile(keyFile);
    return ReadKeyBytes(pem.text, ConstData(passPhrase.begin(), passPhrase.SizeInUnits()));
  } catch (...) {
    first = std::current_exception();
  }
  // A pass phrase the local encoding cannot hold has no second form to try.
  AutoUString<Local8Bit> local;
  try {
    local = base::UnixPlatform::ToLocal8Bit(passPhrase);
  } catch (...) {
    std::rethrow_exception(first);
  }
  WipedString pem;
  pem.text = ReadWholeFile(keyFile);
  return ReadKeyBytes(pem.text, ConstData(local.begin(), local.SizeInUnits()));
}

void WritePrivateKey(EVP_PKEY* key, const FileLocation& keyFile,
                     const UStringRef<UTF8>& passPhrase) {
  CheckOpenSSLInitialized();
  WipedString pem;
  pem.text = CollectWritten(
      [&](BIO* stream) { crypto::WritePrivateKey(stream, key, EVP_aes_256_cbc(), passPhrase); });
  if (!Exists(keyFile))
    CreateFile(keyFile, FileCreatingInfo(0600));
  FileWritingPath out(keyFile, OpenNewFileOrAsNewFile);
  FileWriter writer(out, 0);
  writer << ConstData(pem.text.data(), pem.text.size());
  out.Close();
}

namespace OpenSSLUtility {

bool IsValidPrivateKeyPassword(const FileLocation& keyFile, const UStringRef<UTF8>& passPhrase) {
  return !ReadEVP_PKEY(keyFile, passPhrase).IsEmpty();
}

bool TryIsValidPrivateKeyPassword(const FileLocation& keyFile, const UStringRef<UTF8>& passPhrase) {
  try {
    return IsValidPrivateKeyPassword(keyFile, passPhrase);
  } catch (...) {
    return false;
  }
}

void ChangePrivateKeyPassword(const FileLocation& keyFile, const UStringRef<UTF8>& oldPassPhrase,
                              const UStringRef<UTF8>& newPassPhrase) {
  AutoEVP_PKEY key = ReadEVP_PKEY(keyFile, oldPassPhrase);
  TemporaryFileLocation rewritten(keyFile.Parent());
  WritePrivateKey(key, rewritten, newPassPhrase);
  ForceCopyFile(rewritten, keyFile);
}

}  // namespace OpenSSLUtility

std::string PEMWritePublicKeyString(EVP_PKEY* key) {
  CheckOpenSSLInitialized();
  return CollectWritten([key](BIO* stream) { PEMWritePublicKey(stream, key); });
}

AutoEVP_PKEY PEMReadPublicKeyString(ConstData pem) {
  CheckOpenSSLInitialized();
  AutoBIO in = NewBIO(pem);
  return PEMReadPublicKey(in);
}

std::string PEMWriteX509String(X509* certificate) {
  CheckOpenSSLInitialized();
  return CollectWritten([certificate](BIO* stream) { PEMWriteX509(stream, certificate); });
}

std::string PEMWriteX509WithTextString(X509* certificate) {
  CheckOpenSSLInitialized();
  return CollectWritten([certificate](BIO* stream) { PEMWriteX509WithText(stream, certificate); });
}

AutoX509 PEMReadX509String(ConstData pem) {
  CheckOpenSSLInitialized();
  AutoBIO in = NewBIO(pem);
  return PEMReadX509(in);
}

AutoX509Stack PEMReadMultipleX509FromString(ConstData pem) {
  CheckOpenSSLInitialized();
  AutoBIO in = NewBIO(pem);
  return PEMReadOneOrMoreX509(in);
}

void PEMWriteX509Stack(BIO* stream, const STACK_OF(X509) * stack, PEMX509Writer writer,
                       X509StackRange range) {
  int count = X509Count(stack);
  int first = std::max(range.first, 0);
  int last = range.second < 0 ? count : std::min(range.second, count);
  for (int i = first; i < last; ++i) {
    writer(stream, X509At(stack, i));
    stream << ConstData("\n");
  }
}

std::string PEMWriteX509StackString(const STACK_OF(X509) * stack, X509StackRange range) {
  CheckOpenSSLInitialized();
  return CollectWritten(
      [&](BIO* stream) { PEMWriteX509Stack(stream, stack, PEMWriteX509, range); });
}

std::string PEMWriteX509WithTextString(const STACK_OF(X509) * stack, X509StackRange range) {
  CheckOpenSSLInitialized();
  return CollectWritten(
      [&](BIO* stream) { PEMWriteX509Stack(stream, stack, PEMWriteX509WithText, range); });
}

}  // namespace orv::signatures
