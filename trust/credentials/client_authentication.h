#pragma once

// Client authentication: the agent's client key and certificate, which it presents to its
// relay, the certificate of the authority that issued it (the client CA certificate), the
// store of certificates trusted for the relay's side, and the key storage folder that keeps
// them between runs.
//
// Key storage folder ("KeyStorage" in the storage folder, KeyStorageLocation()), made with
// mode 0700:
//   "__ClientKey.pvk"              the private key, unencrypted PKCS#8 PEM, mode 0600
//   "__ClientCertRequest.req"      the last key-exchange request
//   "__ClientCertificate.crt"      the client certificate (one PEM block)
//   "__ClientCACertificate.crt"    the client CA certificate (one PEM block)
//   "__ClientCertLegacy.crt", "__ClientCACertLegacy.crt"
//                                  the previous pair, kept after a refresh
//   "__certResponse.tmp"           the relay's last answer
//   "<stored name>.tmp"            the pending key, certificate and CA certificate
// Every file that holds key or certificate material is created new with mode 0600
// (CreatePrivateFile: O_CREAT|O_EXCL|O_NOFOLLOW) before anything is written to it; stored
// files change only by renaming such files over them.
//
// ClientCertificateRequest: a new RSA key of 2048 bits and a PKCS#10 request whose subject
// is the one entry name (2.5.4.41) = "ComputerID:<decimal id>", signed with SHA-256.
//
// ClientAuthenticationCredentials: the value every relay transfer carries; copying
// duplicates every crypto-library object. Flags with A = authentication required and F =
// HTTPS forced on relay communication (the options the agent's control installs with
// SetOptions; both false until then): useTls = A or F, requireVerifiedRelay = A,
// verifyRelay = A or F, relayVerified = false.
//
// ClientAuthentication (static; the state belongs to the main thread):
//   installed state      ResetClientAuthentication, GetClientAuthenticationCredentials,
//                        HaveAuthenticationCertificate, GetAuthenticationCertificate,
//                        ClientCertValidityPeriod, ClientCertNotAfter, ConfigurationChanged,
//                        GetSetClientUsingAuthentication
//   trusted store        MakeTrustedCertsFromMasthead: the root, registrar and owner
//                        certificates of every authorized signer of a verified masthead
//                        (enterprise and action kinds), each once, in a store that ignores
//                        time errors; Prepare4096RootedTrustedCerts: the same from the
//                        signers under the 4096-bit product root only; PrepareTrustedCerts
//                        installs the first (empty after a failure)
//   stored credentials   TestAndSetClientAuthentication checks the stored certificate's
//                        computer id ("ComputerID:" subject entry; an id of 0 is taken from
//                        it), that it belongs to the stored key, and that it chains through
//                        the stored CA certificate to the masthead's roots; then installs
//                        them through the installer. SetupForClientAuthentication installs
//                        (and rebuilds the trusted store before a failure passes on);
//                        TestClientAuthentication only answers
//   certificate answer   ExtractAndVerifyCertificates: the relay's answer of a key exchange
//                        (keyExchange: a new key waits in the pending key file) or of a
//                        refresh; see below
//
// Installing an answer. The key and the two certificates are replaced together: the new
// certificates are written to their pending files, the whole new set (pending key or stored
// key, pending certificates) is checked as SetupForClientAuthentication checks stored files
// (computer id, key match, chain to the masthead's roots) and against the trusted store of
// the kind of answer (the installed store for a key exchange, the 4096-rooted store for a
// refresh) before any stored file changes; then each stored file is renamed aside and its
// pending file renamed into place. When a step fails, what was renamed is renamed back, so
// the previous key and certificates stay in place and usable, and the answer is false with
// errorText set (when it was empty) to the failure's text. A refresh keeps the previous pair
// as the legacy files; a key exchange removes them. Unless keepCertificateOnFailure, a
// failure then removes the stored client certificate, as the caller asked.
//
// Failures: IncorrectComputerId, IncorrectPrivateKey, CertVerifyError (an answer without two
// complete certificate blocks, or naming the wrong computer id), PrivateKeyWriteError; the
// file, key, certificate and verification errors of the layers below pass through.
//
// ClientCertNotAfter: the largest instant when no certificate is installed; the start of
// 1970 when the certificate's end date cannot be read, so that a refresh is due at once.
//
// Threads: main thread only (RequireMainThread where noted); other threads get copies of the
// credentials.
//
// Example:
//   ClientAuthentication::SetupForClientAuthentication(id, UnixPlatform::ActionMasthead(),
//                                                      ClientAuthentication::KeyStorageLocation());
//   ClientAuthenticationCredentials c = ClientAuthentication::GetClientAuthenticationCredentials();

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/x509_store.h"
#include "foundation/files/file_location.h"
#include "foundation/files/storage_path.h"  // the reserved names of the key storage folder
#include "trust/signatures/certificate_request.h"

namespace orv::credentials {

class IncorrectComputerId : public base::DebuggableException {};
class IncorrectPrivateKey : public base::DebuggableException {};
class CertVerifyError : public base::DebuggableException {};
class PrivateKeyWriteError : public base::DebuggableException {};

// The validity constants of client certificates are those of the masthead header set
// (trust/masthead/header_set.h), which reads the two client-certificate fields.
inline constexpr char cCertificateUpdateComputerIdParameter[] = "computer-id";
inline constexpr char cCertificateRefreshCapabilityParameter[] = "CertificateRefreshCapable";
inline constexpr char utf8_c_certsSeparator[] = "\n";
inline constexpr char beginCertMarker[] = "-----BEGIN CERTIFICATE-----";
inline constexpr char endCertMarker[] = "-----END CERTIFICATE-----";
inline constexpr char beginIdentifierMarker[] = "-----BEGIN IDENTIFIER-----";
inline constexpr char endIdentifierMarker[] = "-----END IDENTIFIER-----";
inline constexpr char lineBreak[] = "\r\n";
// The relay's answer in the key storage folder.
inline constexpr char cClientCertificateResponseFile[] = "__certResponse.tmp";

// Creates the file new (it must not exist, and a link is not followed) with mode 0600.
void CreatePrivateFile(const files::FileLocation& location);
// Makes the folder (and missing parents) with mode 0700 unless it exists.
void CreatePrivateDirectory(const files::FileLocation& folder);

class ClientCertificateRequest {
 public:
  ClientCertificateRequest() = default;
  ClientCertificateRequest(const ClientCertificateRequest&) = delete;
  ClientCertificateRequest& operator=(const ClientCertificateRequest&) = delete;

  void CreateKey();
  void CreateRequest(std::uint64_t computerId);
  // The key as unencrypted PKCS#8 PEM in a new private file.
  void WriteKey(const files::FileLocation& location) const;
  void WriteRequest(std::string& text) const;
  void WriteRequest(const files::FileLocation& location) const;

  X509_REQ* Request() const { return request_.Get(); }
  EVP_PKEY* Key() const { return key_.Get(); }

 private:
  signatures::AutoX509_REQ request_;
  crypto::AutoEVP_PKEY key_;
};

struct ClientAuthenticationCredentials {
  ClientAuthenticationCredentials() = default;
  ClientAuthenticationCredentials(const ClientAuthenticationCredentials& other);
  ClientAuthenticationCredentials& operator=(const ClientAuthenticationCredentials& other);
  ClientAuthenticationCredentials(ClientAuthenticationCredentials&&) = default;
  ClientAuthenticationCredentials& operator=(ClientAuthenticationCredentials&&) = default;

  crypto::AutoEVP_PKEY privateKey;
  crypto::AutoX509 certificate;
  crypto::AutoX509 caCertificate;
  crypto::AutoX509_STORE trustedStore;
  bool useTls = false;
  bool requireVerifiedRelay = false;
  bool verifyRelay = false;
  bool relayVerified = false;
  // The server is a peer agent's file server: it proves itself with its own agent client
  // certificate under the trusted store, not with a relay's certificate.
  bool serverIsPeerAgent = false;
};

// The two relay options of the agent's control.
struct ClientAuthenticationOptions {
  bool (*authenticationRequired)() = nullptr;
  bool (*forceHttpsOnRelayCommunication)() = nullptr;
};

class ClientAuthentication {
 public:
  using Installer = void (*)(EVP_PKEY* key, X509* certificate, X509* caCertificate);

  // Installed once by the agent's control; unset options answer false.
  static void SetOptions(const ClientAuthenticationOptions& options);
  // "KeyStorage" in the storage folder (foundation/files/storage_path.h).
  static files::FileLocation KeyStorageLocation();

  // Raises ExceptionPL "Refusing the client key: <why>" when others could have changed the
  // key file or a folder above it (files::UntrustedPathReason), so that the agent goes on
  // as with no usable key.
  static crypto::AutoEVP_PKEY ReadClientPrivateKey(const files::FileLocation& location);
  // Empties the installed key, certificates and trusted store, then removes the stored key
  // and certificates. A file the system refuses to remove (an immutable mark, EPERM; a mount
  // point, EBUSY) stays and ends nothing: the client-log line of each such file is returned
  // (files::RemovalLeftovers::LogLine), for the caller to write, and the removals go on. The
  // key that stayed is never installed again by this process; it cannot be replaced either,
  // so a key exchange fails, is logged and is tried again as any failed exchange is.
  static std::vector<base::AutoUString<base::UTF8>> ResetClientAuthentication(
      const files::FileLocation& keyStorage);
  static ClientAuthenticationCredentials GetClientAuthenticationCredentials();
  static bool HaveAuthenticationCertificate();
  static crypto::AutoX509 GetAuthenticationCertificate();
  static base::TimeInterval ClientCertValidityPeriod();
  static base::Instant ClientCertNotAfter();
  static bool ConfigurationChanged(bool clear);
  static bool GetSetClientUsingAuthentication(const bool* newValue);

  static crypto::AutoX509_STORE MakeTrustedCertsFromMasthead(const files::FileLocation& masthead);
  static crypto::AutoX509_STORE Prepare4096RootedTrustedCerts(const files::FileLocation& masthead);
  static bool PrepareTrustedCerts(const files::FileLocation& masthead);
  static void TestAndSetClientAuthentication(std::uint64_t& computerId,
                                             const files::FileLocation& masthead,
                                             const files::FileLocation& keyStorage,
                                             Installer installer);
  static void SetClientKeyAndCert(EVP_PKEY* key, X509* certificate, X509* caCertificate);
  static void SetupForClientAuthentication(std::uint64_t& computerId,
                                           const files::FileLocation& masthead,
                                           const files::FileLocation& keyStorage);
  static bool TestClientAuthentication(std::uint64_t& computerId,
                                       const files::FileLocation& masthead,
                                       const files::FileLocation& keyStorage);
  static bool ReadyForShaNextClientCert();

  static bool ExtractAndVerifyCertificates(std::uint64_t& computerId,
                                           const files::FileLocation& keyStorage,
                                           const files::FileLocation& masthead,
                                           base::AutoUString<base::UTF8>& errorText,
                                           bool keyExchange, bool keepCertificateOnFailure);

  // The rename of the key storage folder's files (ForceMoveFileWithRetry with the client's
  // retry log unless replaced); tests replace it to fail at a chosen step. Null restores it.
  using FileMover = void (*)(const files::FileLocation& from, const files::FileLocation& to);
  static void SetFileMover(FileMover mover);

  // The installed trusted store (null when none), for the agent's own checks.
  static X509_STORE* TrustedCertificates();
};

}  // namespace orv::credentials
