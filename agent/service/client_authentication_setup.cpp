#include "agent/service/client_authentication_setup.h"

#include <cstring>
#include <exception>

#include "runtime/control/client_log.h"
#include "agent/service/action_site_masthead.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "trust/crypto/certificate_files.h"
#include "trust/crypto/verify_error.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "exchange/relay/client_certificate_exchange.h"
#include "exchange/relay/relay_host_lists.h"
#include "exchange/relay/relay_registration_attempts.h"
#include "exchange/relay/relay_selector.h"
#include "foundation/settings/platform_defaults.h"
#include "trust/masthead/masthead.h"
#include "trust/registry/site_adding.h"
#include "trust/credentials/client_authentication.h"
#include "trust/signatures/allowable_hash_algorithms.h"

using namespace orv::relay;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::service {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::registry;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

UStringRef<UTF8> Utf8(const char* text) {
  const auto* p = reinterpret_cast<const UTF8::Unit*>(text);
  return UStringRef<UTF8>(p, p + std::strlen(text));
}

// The prefix and the text of the exception being handled, as one client-log entry.
void LogCurrentException(const char* prefix) {
  AutoUString<UTF8> line = MakeUString(Utf8(prefix));
  try {
    throw;
  } catch (const DebuggableException& e) {
    line += e.uwhat();
  } catch (const std::exception& e) {
    line += Utf8(e.what());
  } catch (...) {
    // Not an exception with a text of its own: the line is the prefix alone.
  }
  Log::MakeEntry(line.Ref());
}

// Renews an expired certificate through this machine or the selected relay: Ready when the
// renewal took, else ExpiredNotRenewed. The refresh proves who asks with the expired certificate
// and its key, so the stored pair is installed as it is (the time check is what failed) for the
// request.
ClientAuthenticationSetupResult RenewExpiredCertificate(OptionsManager& options,
                                                        std::uint64_t& computerId,
                                                        const FileLocation& keyStorage) {
  try {
    ClientAuthentication::SetClientKeyAndCert(
        ClientAuthentication::ReadClientPrivateKey(
            keyStorage.Child(U8(cRESERVED_CLIENT_KEYSTORAGE_KEY))),
        ReadX509File(keyStorage.Child(U8(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE))),
        ReadX509File(keyStorage.Child(U8(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE))));
    AutoUString<UTF8> relayName = RelayLogicalName(SelectedHostSelectorEntry());
    const bool local = ShouldUpdateCertificateThroughLocalhost();
    options.SetConfiguration(local, relayName.Ref());
    URL base;
    options.GetBaseRelayUrl(base);
    AuthenticationHandler handler =
        BuildAuthenticationHandlerForExpiredertificateUpdate(local, URLPath(base.Text()), options);
    AutoUString<UTF8> error;
    if (ClientCertificateExchange::UpdateAuthenticationCertificate(
            computerId, settings::UnixPlatform::ActionMasthead(), keyStorage, handler, false, base,
            error))
      return ClientAuthenticationSetupResult::Ready;
    if (error.SizeInUnits() != 0) {
      AutoUString<UTF8> line = MakeUString(U8("Client certificate renewal failed: "));
      line += error.Ref();
      Log::MakeEntry(line.Ref());
    }
  } catch (...) {
    LogCurrentException("Client certificate renewal failed: ");
  }
  return ClientAuthenticationSetupResult::ExpiredNotRenewed;
}

// Loads the keys with the backup masthead: Ready when that works; otherwise the keys and the
// backup are gone and the result is NoKeys. The hash-algorithm lists of the current masthead
// are applied again in every case.
ClientAuthenticationSetupResult SetupWithBackupMasthead(std::uint64_t& computerId,
                                                        const FileLocation& keyStorage) {
  const FileLocation& backup = settings::UnixPlatform::ActionMastheadBackup();
  ClientAuthenticationSetupResult result = ClientAuthenticationSetupResult::NoKeys;
  Log::MakeEntry(U8("Trying backup masthead."));
  try {
    HashAlgorithms none, defaults;
    AllowableHashAlgorithms::PushDefaultAllowed(defaults);
    AllowableHashAlgorithms::The().SetAlgorithms(none, defaults);
    Masthead masthead;
    if (ParseMasthead(backup, masthead, true))
      AllowableHashAlgorithms::The().SetAlgorithms(none, masthead.signatureHashAlgorithms());
    ClientAuthentication::SetupForClientAuthentication(computerId, backup, keyStorage);
    result = ClientAuthenticationSetupResult::Ready;
    Log::MakeEntry(U8("Backup client authentication setup succeeded."));
  } catch (...) {
    LogCurrentException("Backup authentication setup failed: ");
    DropClientKeys(keyStorage);
    ForceNonexistenceWithRetry(backup);
  }
  UpdateAllowedHashAlgorithms();
  return result;
}

}  // namespace

void DropClientKeys(const FileLocation& keyStorage) {
  for (const AutoUString<UTF8>& line : ClientAuthentication::ResetClientAuthentication(keyStorage))
    Log::MakeEntry(line.Ref());
}

ClientAuthenticationSetupResult SetupClientAuthentication(OptionsManager& options) {
  const FileLocation keyStorage = options.KeyStorageLocation();
  // An exchange a stop cut short may have left its working files, half written.
  ClientCertificateExchange::RemoveWorkingFiles(keyStorage);
  if (!Exists(keyStorage.Child(U8(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE))))
    return ClientAuthenticationSetupResult::NoKeys;
  std::uint64_t computerId = options.ComputerId();
  if (computerId == 0) {
    DropClientKeys(keyStorage);
    return ClientAuthenticationSetupResult::NoKeys;
  }
  try {
    ClientAuthentication::SetupForClientAuthentication(
        computerId, settings::UnixPlatform::ActionMasthead(), keyStorage);
    return ClientAuthenticationSetupResult::Ready;
  } catch (const X509VerifyError<10>&) {
    return RenewExpiredCertificate(options, computerId, keyStorage);
  } catch (...) {
    LogCurrentException("Client authentication setup failed: ");
  }
  if (Exists(settings::UnixPlatform::ActionMastheadBackup()))
    return SetupWithBackupMasthead(computerId, keyStorage);
  DropClientKeys(keyStorage);
  return ClientAuthenticationSetupResult::NoKeys;
}

bool ShouldUpdateCertificateThroughLocalhost() {
  bool mainGather = false, relay = false;
  HaveLocalServices(mainGather, relay);
  return mainGather || relay;
}

AuthenticationHandler BuildAuthenticationHandlerForExpiredertificateUpdate(
    bool local, const URLPath& path, OptionsManager& options) {
  if (local)
    return AuthenticationHandler({.requireTls12 = options.GetRequireTLS12(),
                                  .addressOrdering = options.GetIPFamilyPreferred()});
  InitializeProxyList(path);
  const RelayProxyList& list = RelaySelectionProxyList();
  CopiedUString<UTF8> host;
  std::uint16_t port = 0;
  if (!list.proxies.empty()) {
    const auto& first = list.proxies.front();
    const UStringRef<UTF8> text = first.first.Ref();
    if (text.SizeInUnits() == 0 || *text.begin() != ':') {
      host = text;
      port = first.second;
    }
  }
  return AuthenticationHandler({.proxyUser = options.GetProxyUser(),
                                .proxyPassword = options.GetProxyPass(),
                                .proxyDomain = options.GetProxyDomain(),
                                .proxyHost = host.Ref(),
                                .proxyPort = port,
                                .encryptedProxyCredInUse = options.GetEncryptedProxyCredInUse(),
                                .requireTls12 = options.GetRequireTLS12(),
                                .addressOrdering = options.GetIPFamilyPreferred()});
}

}  // namespace orv::service
