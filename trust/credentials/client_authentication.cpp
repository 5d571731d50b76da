/*
 * Keeps the agent's client key, certificate, CA certificate and trusted store in one process-wide
 * state, and the same credentials as files in a key storage folder. Stored files pass one chain of
 * checks (computer id, key match, chain to the masthead's signers) before they are installed in
 * memory. A certificate answer is first written to pending files and checked there, then swapped
 * in by Replacement, installed, and only then committed; a failure before the commit rolls the
 * files back. Callers get duplicates of the installed objects, except from TrustedCertificates,
 * which lends its pointer. Many entry points require the main thread, as the state has no lock.
 */
#include "trust/credentials/client_authentication.h"

#include <openssl/bio.h>
#include <openssl/obj_mac.h>
#include <openssl/x509v3.h>

#include <climits>
#include <string>
#include <vector>

#include "foundation/base_services/client_file_retry_log.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/threads/main_thread.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/certificate_files.h"
#include "foundation/base/bytes/message_receiver.h"
#include "trust/crypto/x509_name.h"
#include "trust/crypto/x509_stack.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/text_file.h"
#include "foundation/files/trusted_path.h"
#include "foundation/settings/platform_defaults.h"
#include "trust/masthead/header_set.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/masthead/masthead_reading.h"
#include "trust/masthead/signature_policy.h"
#include "trust/mime/relevance_guard.h"
#include "trust/signatures/builtin_certificates.h"
#include "trust/signatures/site_certificates.h"
#include "trust/signatures/verified_chain.h"
#include "foundation/base/seams/seams.h"

namespace orv::credentials {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

// The credentials in use. An empty handle means that nothing is installed; key, certificate and
// caCertificate are set together by SetClientKeyAndCert, while trusted can be filled without them,
// so that the masthead's signers are known even when the agent has no usable certificate.
struct State {
  AutoEVP_PKEY key;
  AutoX509 certificate;
  AutoX509 caCertificate;
  AutoX509_STORE trusted;
  // Raised by a reset and by an installation, and lowered only by ConfigurationChanged(true).
  bool configurationChanged = false;
  bool clientUsingAuth = false;
  ClientAuthenticationOptions options;
  // Null means the retrying move in Move().
  ClientAuthentication::FileMover mover = nullptr;
};

State& S() {
  static State state;
  return state;
}

FileLocation In(const FileLocation& folder, const char* name) {
  return folder.Child(
      EncodingCast<UStringRef<UTF8>>(ConstData(name, std::char_traits<char>::length(name))));
}

FileLocation Pending(const FileLocation& folder, const char* name) {
  return In(folder, (std::string(name) + cRESERVED_FILE_EXTENSION_NOTATION_TEMP).c_str());
}

// Where a stored file waits while its replacement is put in place.
FileLocation Previous(const FileLocation& folder, const char* name) {
  return In(folder, (std::string(name) + ".old").c_str());
}

// The one way Replacement moves files, so a mover set through SetFileMover sees each step of a
// swap and of its roll-back, and can make a chosen one fail.
void Move(const FileLocation& from, const FileLocation& to) {
  if (S().mover)
    S().mover(from, to);
  else
    ForceMoveFileWithRetry(from, to, ClientFileRetryLog::The());
}

// The number after "ComputerID:" in the certificate's subject; 0 when there is none.
std::uint64_t ComputerIdOf(const X509* certificate) {
  return ConstDataToUint64(FirstNameWithHead(certificate, ConstData("ComputerID:")));
}

// Takes the id when the agent has none; false when the certificate names none or another.
bool ComputerIdMatches(std::uint64_t& computerId, const X509* certificate) {
  // With computerId 0 and a subject "ComputerID:1234" the id becomes 1234 and the answer is true;
  // with computerId 7 the same subject gives false. A certificate without an id is refused even
  // when computerId is 0. The id taken here stays with the caller if a later check throws.
  std::uint64_t named = ComputerIdOf(certificate);
  if (computerId == 0 && named != 0) {
    computerId = named;
    return true;
  }
  return named != 0 && named == computerId;
}

AutoX509_STORE NewTrustedStore() {
  AutoX509_STORE store = NewX509_STORE();
  // The callback is set on the store because OpenSSL verification contexts initialised from a
  // store take it over.
  X509_STORE_set_verify_cb(store, IgnoreTimeErrorsWhenVerifying);
  return store;
}

// The root, registrar and owner certificates of the masthead's authorized signers, each
// once; only the signers whose root passes the filter when one is given.
template <class Filter>
AutoX509_STORE TrustedCertsFromMasthead(const FileLocation& masthead, Filter accepts) {
  AutoX509_STORE store = NewTrustedStore();
  GuardReceiverBase guard;
  MastheadHeaderSetMaker maker(guard);
  MastheadHeaderSet headers;
  MastheadSignaturePolicy policy;
  SignatureSet signatures;
  // The masthead's content goes to a receiver that ignores it; what counts here is the signature
  // set. A masthead that cannot be read throws, whereas one whose signers are all filtered out
  // gives an empty store.
  ReadMasthead(masthead, maker(headers, 2), MessageReceiver::Ignore(), signatures,
               policy(headers, MastheadTypeSet(7u)));
  for (unsigned i = 0; i < signatures.AuthorizedSignerCount(); ++i) {
    STACK_OF(X509)* chain = signatures.AuthorizedSigner(i);
    X509* root = RootCertificate(chain);
    // The filter also sees a null root, when the chain has none, and must cope with it. If it
    // accepts, the loop below skips the null but still adds the registrar and owner certificates.
    if (!accepts(root))
      continue;
    for (X509* certificate : {root, RegistrarCertificate(chain), OwnerCertificate(chain)})
      if (certificate)
        AddToX509_STOREIfNecessary(store, certificate);
  }
  return store;
}

AutoX509Stack StackOf(X509* certificate) {
  AutoX509Stack stack = CreateX509Stack();
  PushX509(stack, certificate);
  return stack;
}

// One checked set of credential files.
struct CheckedCredentials {
  AutoEVP_PKEY key;
  AutoX509 certificate;
  AutoX509 caCertificate;
  AutoX509_STORE trusted;
};

// The checks of stored credentials, over any three files: the certificate names the agent's
// computer id, belongs to the key, and chains through the CA certificate to the roots of the
// masthead's signers.
CheckedCredentials CheckCredentialFiles(std::uint64_t& computerId, const FileLocation& masthead,
                                        const FileLocation& certificateFile,
                                        const FileLocation& keyFile, const FileLocation& caFile) {
  // The order decides which error a caller sees: a wrong computer id is reported before the key
  // file is even opened, and a key that does not match before the CA file is read. Nothing is
  // installed here; the result holds the objects for the caller to use.
  CheckedCredentials c;
  c.certificate = ReadX509File(certificateFile);
  if (!ComputerIdMatches(computerId, c.certificate))
    throw IncorrectComputerId();
  c.key = ClientAuthentication::ReadClientPrivateKey(keyFile);
  if (!CertificateMatchesPrivateKey(c.certificate, c.key))
    throw IncorrectPrivateKey();
  c.caCertificate = ReadX509File(caFile);
  // The CA certificate comes from the same folder as the certificate it vouches for, so it is
  // passed as untrusted: it may link the chain but cannot end it. The end has to come from the
  // masthead's store.
  AutoX509Stack untrusted = StackOf(c.caCertificate);
  c.trusted = ClientAuthentication::MakeTrustedCertsFromMasthead(masthead);
  BuildVerifiedChain(c.trusted, c.certificate, untrusted, X509_PURPOSE_ANY);
  return c;
}

// The three helpers below keep "nothing installed" as an empty handle, so that the duplicating
// functions are not called with null.
AutoX509_STORE DuplicateStoreOrEmpty(X509_STORE* store) {
  return store ? DuplicateX509_STORE(store) : AutoX509_STORE();
}
AutoX509 DuplicateOrEmpty(X509* certificate) {
  return certificate ? DuplicateX509(certificate) : AutoX509();
}
AutoEVP_PKEY DuplicateOrEmpty(EVP_PKEY* key) {
  return key ? DuplicatePrivateKey(key) : AutoEVP_PKEY();
}

// An option whose function was not supplied counts as off.
bool Option(bool (*option)()) {
  return option && option();
}

}  // namespace

// Mode 0600: only the owner may read or write. Callers create the file first and write the bytes
// afterwards, so a key does not lie in a more widely readable file in between.
void CreatePrivateFile(const FileLocation& location) {
  CreateFileWithRetry(location, FileCreatingInfo(0600), FileRetryLog());
}

// Mode 0700: only the owner may list, enter or change the folder.
void CreatePrivateDirectory(const FileLocation& folder) {
  ForceDirectoryExistenceWithInfoWithRetry(folder, DirectoryCreatingInfo(0700), FileRetryLog());
}

// ClientCertificateRequest

void ClientCertificateRequest::CreateKey() {
  // Has to come before CreateRequest, WriteKey and both forms of WriteRequest: the request carries
  // the public half of this key and is signed with it.
  key_ = CreatePrivateKey(2048);
}

void ClientCertificateRequest::CreateRequest(std::uint64_t computerId) {
  request_ = CreateX509_REQ();
  // In a PKCS#10 request the value 0 stands for version 1.
  SetVersion(request_, 0);
  AutoX509_NAME subject = CreateX509_NAME();
  // The same "ComputerID:" prefix that ComputerIdOf looks for in the issued certificate. Id 1234
  // gives the name "ComputerID:1234"; changing one side alone would make the certificates that
  // come back fail the id check.
  std::string value = "ComputerID:" + std::to_string(computerId);
  AddEntry(subject, NID_name,
           EncodingCast<UStringRef<USAscii>>(ConstData(value.data(), value.size())), 0);
  SetSubjectName(request_, subject);
  SetPublicKey(request_, key_);
  // Signing comes last because the signature covers the version, subject and public key set above.
  Sign(request_, key_, EVP_sha256());
}

void ClientCertificateRequest::WriteKey(const FileLocation& location) const {
  AutoBIO memory = NewBIO(BIO_s_mem());
  WritePrivateKey(memory, key_, nullptr, U8(""));
  CreatePrivateFile(location);
  char* bytes = nullptr;
  // bytes points into the memory BIO, which keeps ownership; memory must live until the write
  // below is done.
  long size = BIO_get_mem_data(memory.Get(), &bytes);
  if (!bytes || size < 0)
    throw PrivateKeyWriteError();
  WriteConstDataToFile(ConstData(bytes, bytes + size), location);
}

void ClientCertificateRequest::WriteRequest(std::string& text) const {
  text = PEMWriteX509_REQString(request_);
}

void ClientCertificateRequest::WriteRequest(const FileLocation& location) const {
  std::string text = PEMWriteX509_REQString(request_);
  WriteConstDataToFile(ConstData(text.data(), text.size()), location);
}

// ClientAuthenticationCredentials

ClientAuthenticationCredentials::ClientAuthenticationCredentials(
    const ClientAuthenticationCredentials& other)
    : privateKey(DuplicateOrEmpty(other.privateKey.Get())),
      certificate(DuplicateOrEmpty(other.certificate.Get())),
      caCertificate(DuplicateOrEmpty(other.caCertificate.Get())),
      trustedStore(DuplicateStoreOrEmpty(other.trustedStore.Get())),
      useTls(other.useTls),
      requireVerifiedRelay(other.requireVerifiedRelay),
      verifyRelay(other.verifyRelay),
      relayVerified(other.relayVerified),
      serverIsPeerAgent(other.serverIsPeerAgent) {}

ClientAuthenticationCredentials& ClientAuthenticationCredentials::operator=(
    const ClientAuthenticationCredentials& other) {
  // The copy is completed before this object is touched, so a duplication that throws leaves the
  // old credentials whole. The assignment from std::move(copy) needs the class's move assignment;
  // without one it would call this operator again.
  if (this != &other) {
    ClientAuthenticationCredentials copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// ClientAuthentication: installed state

void ClientAuthentication::SetOptions(const ClientAuthenticationOptions& options) {
  // The seam counts as installed only when both functions are given. A partial set is stored all
  // the same, and Option() reads the missing function as false.
  base::seams::MarkInstalled(base::seams::Seam::ClientAuthenticationOptions,
                             options.authenticationRequired != nullptr &&
                                 options.forceHttpsOnRelayCommunication != nullptr);
  S().options = options;
}

FileLocation ClientAuthentication::KeyStorageLocation() {
  return StoragePath::GetStorageLocation().Child(U8(cRESERVED_CLIENT_KEYSTORAGE_DIR));
}

// Lends the store, which the state goes on owning: do not free it, and do not keep the pointer
// across a call that resets or replaces the trusted store.
X509_STORE* ClientAuthentication::TrustedCertificates() {
  return S().trusted.Get();
}

AutoEVP_PKEY ClientAuthentication::ReadClientPrivateKey(const FileLocation& location) {
  // A key that others could have replaced is not this agent's.
  const std::string path(reinterpret_cast<const char*>(location.PathRef().begin()),
                         location.PathRef().SizeInUnits());
  // An empty reason means that the path is accepted. The test stands before the read, so a refused
  // file is never parsed.
  if (std::string why = UntrustedPathReason(path); !why.empty())
    throw ExceptionPL("Refusing the client key: " + why);
  std::string bytes = ReadFileIntoRawString(location);
  AutoBIO in = NewBIO(ConstData(bytes.data(), bytes.size()));
  return ReadPrivateKey(in, U8(""));
}

// Memory is emptied first, then the files are removed one by one. The result has one log line for
// each file that could not be removed, and is empty when all are gone. Only FileIOError is turned
// into a line; another exception leaves the function, with memory already emptied.
std::vector<AutoUString<UTF8>> ClientAuthentication::ResetClientAuthentication(
    const FileLocation& keyStorage) {
  RequireMainThread();
  State& s = S();
  s.key.Reset();
  s.certificate.Reset();
  s.caCertificate.Reset();
  s.trusted.Reset();
  s.configurationChanged = true;
  std::vector<AutoUString<UTF8>> stayed;
  for (const char* name :
       {cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE,
        cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE,
        cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY,
        cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE_LEGACY, cRESERVED_CLIENT_KEYSTORAGE_KEY}) {
    const FileLocation file = In(keyStorage, name);
    try {
      ForceNonexistenceWithRetry(file, ClientFileRetryLog::The());
    } catch (const FileIOError& error) {
      // The keys are dropped from memory already; a file that stays is told, not raised, so
      // that a client reset goes on.
      RemovalLeftovers left;
      left.Refused(std::string(reinterpret_cast<const char*>(file.BinaryPathRef().begin()),
                               file.BinaryPathRef().SizeInUnits()),
                   error.GetCode());
      stayed.push_back(left.LogLine(file));
    }
  }
  return stayed;
}

ClientAuthenticationCredentials ClientAuthentication::GetClientAuthenticationCredentials() {
  RequireMainThread();
  State& s = S();
  ClientAuthenticationCredentials c;
  // Duplicates let the caller go on with a connection while a reset or a new certificate changes
  // the state.
  c.privateKey = DuplicateOrEmpty(s.key.Get());
  c.certificate = DuplicateOrEmpty(s.certificate.Get());
  c.caCertificate = DuplicateOrEmpty(s.caCertificate.Get());
  c.trustedStore = DuplicateStoreOrEmpty(s.trusted.Get());
  bool required = Option(s.options.authenticationRequired);
  bool forced = Option(s.options.forceHttpsOnRelayCommunication);
  // Required authentication sets all three flags. Forced HTTPS alone sets useTls and verifyRelay
  // but leaves requireVerifiedRelay false: the relay is verified, yet a verified relay is not
  // demanded. With neither, all three are false.
  c.useTls = required || forced;
  c.requireVerifiedRelay = required;
  c.verifyRelay = required || forced;
  c.relayVerified = false;
  return c;
}

bool ClientAuthentication::HaveAuthenticationCertificate() {
  RequireMainThread();
  // Both halves are needed, as a certificate without its key cannot authenticate the agent.
  return !S().key.IsEmpty() && !S().certificate.IsEmpty();
}

AutoX509 ClientAuthentication::GetAuthenticationCertificate() {
  // Without an installed certificate the caller gets a newly created one, not an empty handle, so
  // testing the result for emptiness does not tell whether one is installed;
  // HaveAuthenticationCertificate does.
  if (S().certificate.IsEmpty())
    return CreateX509();
  return DuplicateX509(S().certificate);
}

// Zero means either that no certificate is installed or that its dates could not be read.
TimeInterval ClientAuthentication::ClientCertValidityPeriod() {
  if (S().certificate.IsEmpty())
    return TimeInterval::Zero();
  try {
    return CertificateValidityInterval(S().certificate);
  } catch (...) {
    return TimeInterval::Zero();
  }
}

Instant ClientAuthentication::ClientCertNotAfter() {
  // The two fallbacks point in opposite directions: no certificate means nothing can run out, so
  // the end is the latest instant, while an unreadable end counts as long past.
  if (S().certificate.IsEmpty())
    return Instant(INT64_MAX);
  try {
    return NotAfter(S().certificate);
  } catch (...) {
    // An end that cannot be read is no reason to keep the certificate for ever.
    return Instant::Jan_1_1970_GMT();
  }
}

bool ClientAuthentication::ConfigurationChanged(bool clear) {
  // Returns the value from before the clearing, so a change is reported once to the caller that
  // passes true. Passing false looks without consuming it for the others.
  bool changed = S().configurationChanged;
  if (changed && clear)
    S().configurationChanged = false;
  return changed;
}

// Null only reads. Otherwise the new value is stored first and is also what comes back.
bool ClientAuthentication::GetSetClientUsingAuthentication(const bool* newValue) {
  if (newValue)
    S().clientUsingAuth = *newValue;
  return S().clientUsingAuth;
}

// ClientAuthentication: trusted certificates and stored credentials

AutoX509_STORE ClientAuthentication::MakeTrustedCertsFromMasthead(const FileLocation& masthead) {
  RequireMainThread();
  return TrustedCertsFromMasthead(masthead, [](X509*) { return true; });
}

AutoX509_STORE ClientAuthentication::Prepare4096RootedTrustedCerts(const FileLocation& masthead) {
  AutoX509 productRoot = Velkor4096Certificate();
  AutoX509 testRoot;
  if (TestCertificatesEnabled())
    testRoot = TestRootSha256Certificate();
  // X509_cmp compares whole certificates, so a root that merely shares a name does not pass. The
  // test root counts only while test certificates are enabled; otherwise testRoot stays empty and
  // its comparison is skipped.
  return TrustedCertsFromMasthead(masthead, [&](X509* root) {
    return root && (X509_cmp(root, productRoot) == 0 ||
                    (!testRoot.IsEmpty() && X509_cmp(root, testRoot) == 0));
  });
}

bool ClientAuthentication::PrepareTrustedCerts(const FileLocation& masthead) {
  RequireMainThread();
  // The old store goes before the new one is read, so after a failure there is no trusted store at
  // all, not one from an earlier masthead.
  S().trusted.Reset();
  try {
    AutoX509_STORE store = MakeTrustedCertsFromMasthead(masthead);
    S().trusted = DuplicateX509_STORE(store);
    return true;
  } catch (...) {
    return false;
  }
}

void ClientAuthentication::TestAndSetClientAuthentication(std::uint64_t& computerId,
                                                          const FileLocation& masthead,
                                                          const FileLocation& keyStorage,
                                                          Installer installer) {
  RequireMainThread();
  // A null installer makes this a pure check: the installed state stays as it was, though
  // computerId may have been taken from the certificate. With an installer, key and certificates
  // go in first and the store of the same check follows.
  CheckedCredentials c = CheckCredentialFiles(
      computerId, masthead, In(keyStorage, cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE),
      In(keyStorage, cRESERVED_CLIENT_KEYSTORAGE_KEY),
      In(keyStorage, cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE));
  if (installer) {
    installer(c.key, c.certificate, c.caCertificate);
    AutoX509_STORE installed = DuplicateX509_STORE(c.trusted);
    S().trusted = installed;
  }
}

void ClientAuthentication::SetClientKeyAndCert(EVP_PKEY* key, X509* certificate,
                                               X509* caCertificate) {
  // All duplicates are made before the state is touched; if one throws, the old key and
  // certificates stay together as a matching set.
  AutoEVP_PKEY newKey = DuplicatePrivateKey(key);
  AutoX509 newCertificate = DuplicateX509(certificate);
  AutoX509 newCA = DuplicateX509(caCertificate);
  State& s = S();
  s.key = newKey;
  s.certificate = newCertificate;
  s.caCertificate = newCA;
  s.configurationChanged = true;
}

void ClientAuthentication::SetupForClientAuthentication(std::uint64_t& computerId,
                                                        const FileLocation& masthead,
                                                        const FileLocation& keyStorage) {
  try {
    TestAndSetClientAuthentication(computerId, masthead, keyStorage, &SetClientKeyAndCert);
  } catch (...) {
    // Without usable credentials the agent still needs the masthead's certificates, so the trusted
    // store is rebuilt alone. PrepareTrustedCerts swallows its own failures, so the throw below
    // passes on the error of the credentials.
    PrepareTrustedCerts(masthead);
    throw;
  }
}

// Folds every failure into false; call TestAndSetClientAuthentication where the reason matters.
bool ClientAuthentication::TestClientAuthentication(std::uint64_t& computerId,
                                                    const FileLocation& masthead,
                                                    const FileLocation& keyStorage) {
  try {
    TestAndSetClientAuthentication(computerId, masthead, keyStorage, nullptr);
    return true;
  } catch (...) {
    return false;
  }
}

// True only when a certificate is installed, the masthead has an accepted root, and the
// certificate does not chain to it. No certificate, an unreadable CA file or masthead, or no
// accepted root gives false, since a renewal could not be verified either.
bool ClientAuthentication::ReadyForShaNextClientCert() {
  if (S().certificate.IsEmpty())
    return false;
  try {
    AutoX509 ca =
        ReadX509File(In(KeyStorageLocation(), cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE));
    AutoX509Stack untrusted = StackOf(ca);
    AutoX509_STORE store = Prepare4096RootedTrustedCerts(settings::UnixPlatform::ActionMasthead());
    if (sk_X509_OBJECT_num(X509_STORE_get0_objects(store)) <= 0)
      return false;
    try {
      // The sense is reversed here: a chain that fails to build is the answer "ready", and one
      // that builds means the certificate already has the new root. The inner try keeps this
      // failure apart from the outer ones, which mean false.
      BuildVerifiedChain(store, S().certificate, untrusted, X509_PURPOSE_ANY);
    } catch (...) {
      return true;
    }
    return false;
  } catch (...) {
    return false;
  }
}

// ClientAuthentication: certificate answers

void ClientAuthentication::SetFileMover(FileMover mover) {
  // Null brings the default move back.
  S().mover = mover;
}

namespace {

// The next complete certificate block of the answer at or after from; false when there is
// none. The block runs from the begin marker to the end of the next end marker.
bool NextCertificateBlock(const std::string& answer, std::size_t from, std::size_t& begin,
                          std::size_t& end) {
  begin = answer.find(beginCertMarker, from);
  if (begin == std::string::npos)
    return false;
  std::size_t endMarker = answer.find(endCertMarker, begin);
  if (endMarker == std::string::npos)
    return false;
  // end is one past the marker, so end - begin is the block's length. With begin 40, the end
  // marker found at 900 and 25 characters long, end is 925 and the block has 885 characters. The
  // next search can start at end.
  end = endMarker + std::char_traits<char>::length(endCertMarker);
  return true;
}

void WritePendingFile(const FileLocation& location, const std::string& bytes) {
  // A pending file left by an earlier answer that failed would refuse the new one.
  ForceNonexistenceWithRetry(location, ClientFileRetryLog::The());
  CreatePrivateFile(location);
  WriteConstDataToFile(ConstData(bytes.data(), bytes.size()), location);
}

// Stored files replaced by pending ones, all or none.
class Replacement {
 public:
  explicit Replacement(const FileLocation& folder) : folder_(folder) {}
  // Leaving the scope without Commit, by an exception too, puts the old files back.
  ~Replacement() {
    if (!committed_)
      RollBack();
  }

  // Keeps the pointer, not a copy: name must outlive this object, as the file name constants do.
  void Add(const char* name) { names_.push_back(name); }

  // Every stored file aside, then every pending file into place.
  void Run() {
    // Clears ".old" files of an earlier run, so that one found after this loop comes from this
    // swap.
    for (const char* name : names_)
      ForceNonexistenceWithRetry(Previous(folder_, name), ClientFileRetryLog::The());
    for (const char* name : names_) {
      FileLocation stored = In(folder_, name);
      if (Exists(stored)) {
        Move(stored, Previous(folder_, name));
        // Noted only after the move succeeded, and only for files that existed, so that RollBack
        // touches just what was really moved. On a first certificate there may be nothing to set
        // aside.
        asideNames_.push_back(name);
      }
    }
    for (const char* name : names_) {
      Move(Pending(folder_, name), In(folder_, name));
      placedNames_.push_back(name);
    }
  }

  // The new files stay; the previous ones become the legacy pair or go.
  void Commit(bool keepLegacy) {
    // Set before the clean-up: from here on the new files stay, whatever happens to the old ones.
    committed_ = true;
    for (const char* name : asideNames_) {
      try {
        FileLocation previous = Previous(folder_, name);
        const char* legacy = LegacyName(name);
        // The key has no legacy name, so its previous file is removed even when keepLegacy is
        // true.
        if (keepLegacy && legacy)
          Move(previous, In(folder_, legacy));
        else
          ForceNonexistenceWithRetry(previous, ClientFileRetryLog::The());
      } catch (...) {
        // The new credentials are in place; a previous file left over harms nothing.
      }
    }
  }

 private:
  static const char* LegacyName(const char* name) {
    if (std::string(name) == cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE)
      return cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY;
    if (std::string(name) == cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE)
      return cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE_LEGACY;
    return nullptr;
  }

  void RollBack() noexcept {
    // New files leave first, to free the stored names for the old ones. If the third of three
    // placements failed, two files go back to their pending names here, and then every file set
    // aside returns. Each move has its own try, as one failure must not strand the rest.
    for (const char* name : placedNames_) {
      try {
        Move(In(folder_, name), Pending(folder_, name));
      } catch (...) {
        // Best effort: the roll-back goes on with the other names.
      }
    }
    for (const char* name : asideNames_) {
      try {
        Move(Previous(folder_, name), In(folder_, name));
      } catch (...) {
        // Best effort: the roll-back goes on with the other names.
      }
    }
  }

  FileLocation folder_;
  std::vector<const char*> names_;
  std::vector<const char*> asideNames_;
  std::vector<const char*> placedNames_;
  bool committed_ = false;
};

}  // namespace

bool ClientAuthentication::ExtractAndVerifyCertificates(
    std::uint64_t& computerId, const FileLocation& keyStorage, const FileLocation& masthead,
    AutoUString<UTF8>& errorText, bool keyExchange, bool keepCertificateOnFailure) {
  RequireMainThread();
  const FileLocation pendingCertificate =
      Pending(keyStorage, cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE);
  const FileLocation pendingCA =
      Pending(keyStorage, cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE);
  try {
    std::string answer = ReadFileIntoRawString(In(keyStorage, cClientCertificateResponseFile));
    std::size_t b1, e1, b2, e2;
    // The order of the blocks is fixed: the first is the client's certificate, the second,
    // searched from e1 on, the CA certificate. Text around them and further blocks are ignored.
    if (!NextCertificateBlock(answer, 0, b1, e1))
      throw CertVerifyError();
    WritePendingFile(pendingCertificate, answer.substr(b1, e1 - b1));
    if (!NextCertificateBlock(answer, e1, b2, e2))
      throw CertVerifyError();
    WritePendingFile(pendingCA, answer.substr(b2, e2 - b2));

    // Read back from the pending file, so the checks run on what was stored and not on the text in
    // memory.
    AutoX509 certificate = ReadX509File(pendingCertificate);
    if (!ComputerIdMatches(computerId, certificate))
      throw CertVerifyError();
    AutoX509 ca = ReadX509File(pendingCA);
    AutoX509Stack untrusted = StackOf(ca);
    if (keyExchange) {
      // A key exchange is checked against the trusted store already installed, so that store has
      // to be set up beforehand. Otherwise the answer must chain to one of the roots that
      // Prepare4096RootedTrustedCerts accepts.
      BuildVerifiedChain(S().trusted, certificate, untrusted, X509_PURPOSE_ANY);
    } else {
      AutoX509_STORE rooted =
          Prepare4096RootedTrustedCerts(settings::UnixPlatform::ActionMasthead());
      BuildVerifiedChain(rooted, certificate, untrusted, X509_PURPOSE_ANY);
    }

    // The set as it will be stored passes the start-up checks before anything is replaced.
    FileLocation keyFile = keyExchange ? Pending(keyStorage, cRESERVED_CLIENT_KEYSTORAGE_KEY)
                                       : In(keyStorage, cRESERVED_CLIENT_KEYSTORAGE_KEY);
    CheckCredentialFiles(computerId, masthead, pendingCertificate, keyFile, pendingCA);

    // Declared inside the try block, so a failure rolls the files back before the handler below
    // starts.
    Replacement replacement(keyStorage);
    if (keyExchange)
      replacement.Add(cRESERVED_CLIENT_KEYSTORAGE_KEY);
    replacement.Add(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE);
    replacement.Add(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE);
    replacement.Run();
    // Reads the set again under its final names and installs it in memory. It must come before
    // Commit: if it throws, the previous files can still be put back.
    SetupForClientAuthentication(computerId, masthead, keyStorage);
    // A renewal keeps the previous certificates as the legacy pair, since the key they belong to
    // stays. A key exchange replaces that key, so they are removed, along with any older legacy
    // pair below.
    replacement.Commit(!keyExchange);
    if (keyExchange) {
      // The new credentials are installed: a legacy file that stays harms nothing.
      try {
        for (const char* legacy : {cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY,
                                   cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE_LEGACY})
          ForceNonexistenceWithRetry(In(keyStorage, legacy), ClientFileRetryLog::The());
      } catch (...) {
        // A legacy file that stays harms nothing (see above).
      }
    }
    return true;
  } catch (...) {
    try {
      // Rethrown only to sort the exception by type. A text that the caller had already put into
      // errorText is kept.
      throw;
    } catch (const DebuggableException& e) {
      if (errorText.SizeInUnits() == 0)
        errorText = MakeUString(e.uwhat());
    } catch (const std::exception& e) {
      if (errorText.SizeInUnits() == 0) {
        const char* text = e.what();
        errorText = MakeUString(
            EncodingCast<UStringRef<UTF8>>(ConstData(text, std::char_traits<char>::length(text))));
      }
    } catch (...) {
      // Neither kind of exception carries a text; the error text stays as it is.
    }
    if (!keepCertificateOnFailure) {
      try {
        // Runs after the roll-back, so it removes the stored certificate that was just put back,
        // if there was one. The stored key and CA certificate stay, and so does the certificate
        // held in memory.
        ForceNonexistenceWithRetry(In(keyStorage, cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE),
                                   ClientFileRetryLog::The());
      } catch (...) {
        // Best-effort removal; the failure is answered below.
      }
    }
    return false;
  }
}

}  // namespace orv::credentials
