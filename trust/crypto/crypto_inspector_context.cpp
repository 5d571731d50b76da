/*
 * Digests files and byte ranges for evaluations, and hands certificates and random draws on to the
 * functions that do the work. Both hash methods choose the digest by type, then feed one shared
 * routine piece by piece and give the interrupter a chance after each piece. Certificate printing
 * goes through a process-wide function pointer, which must be set before the first certificate is
 * asked for.
 */
#include "trust/crypto/crypto_inspector_context.h"

#include <atomic>

#include "foundation/base/seams/seams.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/certificate_files.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/hash_receiver.h"
#include "trust/crypto/random.h"
#include "trust/crypto/startup.h"
#include "foundation/files/open_file.h"

namespace orv::crypto {

using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace {

// Sets how much is digested between two chances to interrupt, and the size of the stack buffer for
// file reads. 5000 bytes go through as 2048, 2048 and 904.
constexpr std::uint64_t kPiece = 2048;

std::atomic<InspectorCertificateDataMaker> g_maker{nullptr};

const EVP_MD* GetHashFunction(HashAlgorithm::Type type) {
  const EVPInitializer& table = EVPInitializer::The();
  switch (type) {
    case HashAlgorithm::MD5:
      return table.MD5();
    case HashAlgorithm::SHA1:
      return table.SHA1();
    case HashAlgorithm::SHA224:
      return table.SHA224();
    case HashAlgorithm::SHA256:
      return table.SHA256();
    case HashAlgorithm::SHA384:
      return table.SHA384();
    case HashAlgorithm::SHA512:
      return table.SHA512();
  }
  // Reached when the value is none of the enumerators.
  throw InvalidHashAlgorithm();
}

// Runs the digest; a library in FIPS mode refuses MD5 when the digest stream is made, which
// the inspectors report in words of their own.
template <class Feed>
std::string Digest(HashAlgorithm::Type type, const EVP_MD* digest, Feed feed) {
  // The feed runs inside the try as well, but only a failure to make the digest stream is caught;
  // file errors and the interrupter's exceptions pass through.
  try {
    OpenSSLHashReceiver receiver;
    DataReceiver& sink = receiver(digest);
    sink.Start();
    feed(sink);
    sink.ReceiveEnd();
    return receiver.Value().AsHexString();
  } catch (const NewDigestBIOFailed&) {
    // Both conditions are needed: the same failure for another digest, or outside FIPS mode, is
    // rethrown as it was.
    if (type == HashAlgorithm::MD5 && CurrentFIPSMode())
      throw InvalidHashFipsAlgorithm();
    throw;
  }
}

}  // namespace

ConstData InvalidHashAlgorithm::Message() const {
  return ConstData("Invalid hash algorithm");
}

ConstData InvalidHashFipsAlgorithm::Message() const {
  return ConstData("Hash algorithm not available in fips mode");
}

void SetInspectorCertificateDataMaker(InspectorCertificateDataMaker maker) {
  g_maker.store(maker);
  seams::MarkInstalled(seams::Seam::InspectorCertificateDataMaker, maker != nullptr);
}

// An exception raised here leaves through the feed and the digest routine, so an interrupted hash
// gives no partial result.
void OpenSSLCryptoInspectorContext::Pause() const {
  if (interrupter_ != nullptr && !interrupter_->TooSoon())
    interrupter_->ThrowInterruptingEvent();
}

std::string OpenSSLCryptoInspectorContext::HashFile(const FileLocation& file,
                                                    HashAlgorithm::Type type) const {
  // Opened before the type is looked up, so when both are bad the file's error is the one
  // reported.
  FileReadingPath in(file, false);
  const EVP_MD* digest = GetHashFunction(type);
  return Digest(type, digest, [&](DataReceiver& sink) {
    unsigned char area[kPiece];
    for (FileReadingLoop loop(Data(area, sizeof area), in, 0); !loop.Done(); ++loop) {
      sink.Receive(loop.Chunk());
      Pause();
    }
  });
}

std::string OpenSSLCryptoInspectorContext::HashConstData(ConstData bytes,
                                                         HashAlgorithm::Type type) const {
  const EVP_MD* digest = GetHashFunction(type);
  return Digest(type, digest, [&](DataReceiver& sink) {
    const unsigned char* p = bytes.Start();
    // Empty input skips the loop, giving the digest of no bytes without a pause.
    for (std::uint64_t left = bytes.Length(); left > 0;) {
      std::uint64_t n = left < kPiece ? left : kPiece;
      sink.Receive(ConstData(p, n));
      p += n;
      left -= n;
      Pause();
    }
  });
}

InspectorCertificateData OpenSSLCryptoInspectorContext::CertificateData(
    const FileLocation& file) const {
  // Read once, so the null check and the call below use the same pointer even if the maker is
  // changed in between.
  InspectorCertificateDataMaker maker = g_maker.load();
  if (maker == nullptr) {
    seams::UninstalledCall(seams::Seam::InspectorCertificateDataMaker);
    throw NoInspectorCertificateDataMaker();
  }
  // Read only once a maker is known, so a missing maker is reported even for an unreadable file.
  // The certificate is released on return, so the maker's record must not point into it.
  AutoX509 certificate = ReadX509File(file);
  return maker(certificate);
}

std::uint64_t OpenSSLCryptoInspectorContext::InspectorSecureRandom64() const {
  return SecureRandom64();
}

std::uint64_t OpenSSLCryptoInspectorContext::InspectorSecureRandom64(std::uint64_t limit) const {
  return SecureRandom64(limit);
}

}  // namespace orv::crypto
