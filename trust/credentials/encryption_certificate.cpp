#include "trust/credentials/encryption_certificate.h"

#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "foundation/base/text/named_encoding.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/crl.h"
#include "foundation/files/text_file.h"
#include "foundation/charsets/encoding_startup.h"
#include "trust/masthead/header_set.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/masthead/masthead_reading.h"
#include "trust/masthead/part_locator.h"
#include "trust/masthead/signature_policy.h"
#include "trust/signatures/allowable_hash_algorithms.h"
#include "trust/mime/relevance_guard.h"
#include "trust/signatures/name_comparison.h"
#include "trust/signatures/private_extensions.h"
#include "trust/signatures/site_certificates.h"
#include "trust/signatures/verified_chain.h"

namespace orv::credentials {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

EncryptionCertificateRevocationPolicy::EncryptionCertificateRevocationPolicy(
    const SignatureSet& mastheadSignatures)
    : trusted_(NewX509_STORE()), owners_(CreateX509Stack()) {
  X509_STORE_set_verify_cb(trusted_, IgnoreTimeErrorsWhenVerifying);
  for (unsigned i = 0; i < mastheadSignatures.AuthorizedSignerCount(); ++i) {
    STACK_OF(X509)* chain = mastheadSignatures.AuthorizedSigner(i);
    X509* owner = OwnerCertificate(chain);
    for (X509* certificate : {RootCertificate(chain), RegistrarCertificate(chain), owner})
      if (certificate)
        AddToX509_STOREIfNecessary(trusted_, certificate);
    if (owner)
      PushX509(owners_, owner);
  }
}

bool EncryptionCertificateRevocationPolicy::IndirectRevocationIsAuthorized(
    X509*, X509_CRL* carrier) const {
  AutoX509Stack supporting = GetSupportingCertificates(carrier);
  if (supporting.IsEmpty() || X509Count(supporting) == 0)
    return false;
  X509* issuer = FindIssuingCertificate(carrier, supporting);
  if (!issuer)
    return false;
  AutoX509Stack chain = BuildVerifiedChain(trusted_, issuer, supporting, X509_PURPOSE_ANY);
  CheckRevocation(chain, X509RevocationStore::The());
  if (X509Count(chain) != 3)
    return false;
  const X509_NAME* subject = X509_get_subject_name(issuer);
  for (int i = 0; i < X509Count(owners_); ++i)
    if (ORV_x509_name_cmp(subject, X509_get_subject_name(X509At(owners_, i))) == 0)
      return true;
  return false;
}

void VerifyEncryptionCertificate(X509* certificate, const SignatureSet& mastheadSignatures,
                                 const X509RevocationStore& store) {
  EncryptionCertificateRevocationPolicy policy(mastheadSignatures);
  store.CheckIndirectRevocation(certificate, policy);
}

AutoX509 LoadEncryptionCertificateAndSignatures(const UStringRef<UTF8>& masthead,
                                                SignatureSet& signatures) {
  GuardReceiverBase guard;
  MastheadHeaderSetMaker maker(guard);
  MastheadHeaderSet headers;
  MastheadPartSet parts;
  MastheadPartLocator locator;
  MastheadSignaturePolicy policy;
  ReadMasthead(masthead, maker(headers, 2), locator(parts), signatures,
               policy(headers, MastheadTypeSet(7u)));
  const MastheadPartRange& range = parts.encryptionCertificate;
  if (range.start >= range.end || range.end > masthead.SizeInUnits())
    throw NoEncryptionCertificateFound();
  std::string body(reinterpret_cast<const char*>(masthead.begin()) + range.start,
                   range.end - range.start);
  AutoBIO in = NewBIO(ConstData(body.data(), body.size()));
  AutoX509 certificate = PEMReadX509(in);
  VerifyEncryptionCertificate(certificate, signatures, X509RevocationStore::The());
  return certificate;
}

AutoX509 LoadEncryptionCertificateAndSignatures(const FileLocation& masthead,
                                                SignatureSet& signatures) {
  AutoUString<UTF8> text = ReadFileIntoUString(masthead, GetLocalEncoding());
  return LoadEncryptionCertificateAndSignatures(text.Ref(), signatures);
}

AutoX509 LoadEncryptionCertificate(const UStringRef<UTF8>& masthead) {
  SignatureSet signatures;
  return LoadEncryptionCertificateAndSignatures(masthead, signatures);
}

namespace {

AutoX509 ReadEncryptionCertificate(const FileLocation& masthead) {
  AutoUString<UTF8> text = ReadFileIntoUString(masthead, GetUTF8Encoding());
  SignatureSet signatures;
  return LoadEncryptionCertificateAndSignatures(text.Ref(), signatures);
}

AutoX509 Shared(X509* certificate) {
  if (certificate != nullptr)
    X509_up_ref(certificate);
  return AutoX509(certificate);
}

timespec RealClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// File times come from a clock coarser than the writes that set them.
constexpr time_t kSettleSeconds = 2;

}  // namespace

AutoX509 LoadEncryptionCertificate(const FileLocation& masthead) {
  return EncryptionCertificateCache::The().Load(masthead);
}

// ---- EncryptionCertificateCache

// Everything the answer for a masthead file rests on.
struct EncryptionCertificateCache::Identity {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  std::uint64_t revocations = 0;
  bool sha1Root = false;
  bool testRoots = false;

  bool operator==(const Identity& o) const {
    return path == o.path && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec &&
           revocations == o.revocations && sha1Root == o.sha1Root && testRoots == o.testRoots;
  }

  static std::optional<Identity> Of(const FileLocation& file) {
    const CopiedUString<UTF8> path = file.PathRef();
    Identity id;
    id.path.assign(reinterpret_cast<const char*>(path.Ref().begin()), path.Ref().SizeInUnits());
    struct stat status {};
    if (::stat(id.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
      return std::nullopt;
    id.device = status.st_dev;
    id.inode = status.st_ino;
    id.size = status.st_size;
    id.modified = status.st_mtim;
    id.changed = status.st_ctim;
    id.revocations = X509RevocationStore::The().Generation();
    id.sha1Root = AllowableHashAlgorithms::The().IsSignatureAlgorithm(U8("sha1"));
    id.testRoots = TestCertificatesEnabled();
    return id;
  }
};

struct EncryptionCertificateCache::Entry {
  Identity identity;
  AutoX509 certificate;
  std::exception_ptr failure;
};

EncryptionCertificateCache& EncryptionCertificateCache::The() {
  static EncryptionCertificateCache cache;
  return cache;
}

EncryptionCertificateCache::EncryptionCertificateCache(Clock now)
    : now_(now ? std::move(now) : Clock(RealClock)) {}

EncryptionCertificateCache::~EncryptionCertificateCache() = default;

std::uint64_t EncryptionCertificateCache::Reads() const {
  base::CheckedHold held(lock_);
  return reads_;
}

AutoX509 EncryptionCertificateCache::Load(const FileLocation& masthead) {
  base::CheckedHold held(lock_);
  const std::optional<Identity> before = Identity::Of(masthead);
  if (before && kept_ && kept_->identity == *before) {
    if (kept_->failure)
      std::rethrow_exception(kept_->failure);
    return Shared(kept_->certificate.Get());
  }
  kept_.reset();
  ++reads_;
  AutoX509 certificate;
  std::exception_ptr failure;
  try {
    certificate = ReadEncryptionCertificate(masthead);
  } catch (...) {
    failure = std::current_exception();
  }
  // Kept only when the file held still while it was read and has not changed lately.
  const std::optional<Identity> after = Identity::Of(masthead);
  if (before && after && *before == *after &&
      after->changed.tv_sec + kSettleSeconds < now_().tv_sec) {
    kept_ = std::make_unique<Entry>();
    kept_->identity = *after;
    kept_->certificate = Shared(certificate.Get());
    kept_->failure = failure;
  }
  if (failure)
    std::rethrow_exception(failure);
  return certificate;
}

}  // namespace orv::credentials
