#include "net/fileserver/server_credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/text/encoding_cast.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/file_bio.h"
#include "trust/crypto/small_asn1.h"
#include "trust/crypto/startup.h"
#include "trust/crypto/x509_extension.h"
#include "trust/crypto/x509_name.h"
#include "trust/signatures/key_text.h"

namespace orv::fileserver {

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr long kTenYears = 315360000;  // seconds: 3,650 days

// The file holds an unencrypted key: make it owner-only before the stream writes to it,
// whether it is new or was already there, and never write through a symbolic link.
void PrepareKeyFile(const FileLocation& file) {
  const std::string path(file.BinaryPathRef().begin(), file.BinaryPathRef().end());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    throw BIO_write_filenameFailed();
  const bool tightened = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  if (!tightened)
    throw BIO_write_filenameFailed();
}

}  // namespace

EncryptionCredentials::EncryptionCredentials(X509* certificate, EVP_PKEY* privateKey)
    : m_certificate(DuplicateX509(certificate)), m_privateKey(DuplicatePrivateKey(privateKey)) {}

EncryptionCredentials GenericEncryptionCredentials(ConstData commonName) {
  AutoEVP_PKEY key = CreatePrivateKey(4096);
  AutoX509 certificate = CreateX509();
  SetNotBefore(certificate, NewASN1UTCTimeNow());
  SetNotAfter(certificate, NewASN1UTCTime(kTenYears));
  SetPublicKey(certificate, key);
  AutoX509_NAME name = CreateX509_NAME();
  AddEntry(name, NID_commonName, EncodingCast<UStringRef<USAscii>>(commonName), 0);
  SetSubjectName(certificate, name);
  SetIssuerName(certificate, name);
  AutoASN1Integer serial = NewASN1Integer(RandomSerialNumber());
  SetSerialNumber(certificate, serial);
  Sign(certificate, key, SHA256());
  return EncryptionCredentials(certificate, key);
}

void WriteEncryptionCredentials(const EncryptionCredentials& credentials,
                                const FileLocation& file) {
  CheckOpenSSLInitialized();
  PrepareKeyFile(file);
  AutoBIO out = NewFileWriteBIO(file);
  WritePrivateKey(out, credentials.m_privateKey, nullptr, UStringRef<UTF8>());
  PEMWriteX509(out, credentials.m_certificate);
}

EncryptionCredentials ReadEncryptionCredentials(const FileLocation& file) {
  CheckOpenSSLInitialized();
  AutoBIO in = NewFileReadBIO(file);
  AutoEVP_PKEY key = ReadPrivateKey(in, UStringRef<UTF8>());
  AutoX509 certificate = PEMReadX509(in);
  return EncryptionCredentials(certificate, key);
}

void DataSerialize(DataWriter& out, EncryptionCredentials& credentials) {
  DataSerialize(out, PEMWriteX509String(credentials.m_certificate));
  DataSerialize(out, WritePrivateKeyString(credentials.m_privateKey));
}

void DataSerialize(DataReader& in, EncryptionCredentials& credentials) {
  std::string certificate, key;
  DataSerialize(in, certificate);
  DataSerialize(in, key);
  credentials.m_certificate =
      PEMReadX509String(ConstData(certificate.data(), certificate.data() + certificate.size()));
  credentials.m_privateKey = ReadPrivateKeyString(ConstData(key.data(), key.data() + key.size()));
}

}  // namespace orv::fileserver
