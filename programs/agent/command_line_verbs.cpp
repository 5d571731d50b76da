#include "programs/agent/command_line_verbs.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "programs/agent/internal/byte_text.h"
#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/retry_timer.h"
#include "runtime/control/service_control.h"
#include "runtime/control/startup_checks.h"
#include "programs/agent/console_helpers.h"
#include "programs/agent/internal/settings_file_apply.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/base/threads/main_thread.h"
#include "trust/crypto/openssl_error.h"
#include "trust/crypto/verify_error.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/url.h"
#include "net/http/tls_cipher_list.h"
#include "exchange/relay/client_certificate_exchange.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/setting_store.h"
#include "trust/masthead/masthead.h"
#include "trust/transcoding/client_transcode.h"
#include "trust/credentials/client_authentication.h"
#include "trust/credentials/fips_refresh.h"
#include "trust/secrets/masthead_derived_key.h"

using namespace orv::service;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::http;

namespace orv::orvclient {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::secrets;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

ServiceControl* g_control = nullptr;

ServiceControl& Control() {
  return g_control ? *g_control : ServiceControl::The();
}

using verbs_internal::Ref;
using verbs_internal::Std;

// One message line of a verb.
void Say(const std::string& text) {
  CommandLineLogCallback(text.c_str());
}

// A message that carries its own line breaks, written as it stands.
void SayRaw(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The text in the local encoding, or the stand-in when it cannot be represented there.
std::string Representable(const UStringRef<UTF8>& text, const char* standIn) {
  try {
    AutoUString<Local8Bit> local = base::UnixPlatform::ToLocal8Bit(text);
    return std::string(reinterpret_cast<const char*>(local.begin()), local.SizeInUnits());
  } catch (const DebuggableException&) {
    return standIn;
  }
}

std::string ErrorText() {
  try {
    return Representable(MakeDiagnosticMessage().Ref(), "(unrepresentable error)");
  } catch (...) {
    return "(unrepresentable error)";
  }
}

AutoUString<UTF8> OperandOf(const char* word) {
  const auto* p = reinterpret_cast<const unsigned char*>(word);
  const UStringRef<Local8Bit> local(p, p + std::strlen(word));
  try {
    return base::UnixPlatform::ToUTF8(local);
  } catch (const DebuggableException&) {
    return MakeUString(UStringRef<UTF8>(p, p + std::strlen(word)));
  }
}

void SetLocaleFromEnvironment() {
  std::setlocale(LC_ALL, "");
}

// The two certificate verbs differ only in these texts and calls.
struct CertificateVerb {
  bool refresh;
  const char* noPassword;
  const char* cannotStop;
  const char* banner;
  const char* announce;
};

const CertificateVerb kRegister = {
    false, "Aborting key exchange because password was not supplied.\n",
    "Aborting key exchange because ORVClient can't be stopped.", "\nInitializing for key exchange.",
    "Sending key exchange request to "};
const CertificateVerb kRefresh = {
    true, "Aborting certificate update because password was not supplied.\n",
    "Aborting client certificate refresh because ORVClient can't be stopped.",
    "\nInitializing for client certificate refresh.", "Sending certificate update request to "};

std::vector<ExchangeProxy> ConfiguredProxies() {
  OptionsManager& options = OptionsManager::The();
  const std::string server = Std(options.GetProxyServer());
  if (server.empty())
    return {};
  return {ExchangeProxy{server, options.GetProxyPort()}};
}

bool RunCertificateVerb(const CertificateVerb& verb, const UStringRef<UTF8>& password,
                        const UStringRef<UTF8>& relay, int& exitCode) {
  if (!CommandRunFromCorrectUser()) {
    Say("Aborting key exchange because you are not root.");
    return false;
  }
  bool running = false;
  if (!Control().ClientIsRunning(running)) {
    Say("Can't tell if ORVClient is running. Assumed not running.");
    running = false;
  }
  if (running && !Control().StopClient()) {
    Say(verb.cannotStop);
    return false;
  }
  Say(verb.banner);
  (void)MinimalInitialization();

  AutoUString<UTF8> url;
  if (!BuildRelayUrl(relay, url))
    return false;

  OptionsManager& options = OptionsManager::The();
  std::uint64_t computerId = options.ComputerId();
  if (!verb.refresh && ExistsValidCredentials(computerId, false)) {
    Say("Aborting key exchange because valid credentials already exist.");
    Control().StartClient();
    Say("Could not restart ORVClient.");
    return true;
  }
  if (verb.refresh && !ExistsValidCredentials(computerId, true)) {
    Say("Aborting client certificate refresh because credentials are not in place.");
    if (running) {
      Control().StartClient();
      Say("Could not restart ORVClient.");
    }
    return false;
  }
  if (verb.refresh) {
    // The refresh presents the stored certificate, and this process has not installed it
    // yet. One that no longer sets up (expired) goes without: the relay decides.
    try {
      std::uint64_t id = computerId;
      ClientAuthentication::SetupForClientAuthentication(
          id, settings::UnixPlatform::ActionMasthead(), options.KeyStorageLocation());
    } catch (...) {
      // See above: the refresh goes without the certificate.
    }
  }

  Say(verb.announce + Representable(url.Ref(), "(unrepresentable URL)"));
  AutoUString<UTF8> serverMessage;
  const std::vector<ExchangeProxy> proxies = ConfiguredProxies();
  const URL relayUrl(url.Ref());
  const bool obtained =
      verb.refresh
          ? ClientCertificateExchange::UpdateAuthenticationCertificate(
                computerId, settings::UnixPlatform::ActionMasthead(), options.KeyStorageLocation(),
                relayUrl, U8("agent"), password, proxies, serverMessage)
          : ClientCertificateExchange::GetAuthenticationCertificate(
                computerId, settings::UnixPlatform::ActionMasthead(), options.KeyStorageLocation(),
                relayUrl, U8("agent"), password, proxies, serverMessage);
  if (!obtained) {
    std::string line =
        verb.refresh ? "Error updating client certificate" : "Error collecting client certificate";
    if (serverMessage.SizeInUnits() != 0)
      line += (verb.refresh ? ": " : " with server message: ") +
              Representable(serverMessage.Ref(), "(unrepresentable message)");
    Say(line);
    return false;
  }
  if (!verb.refresh) {
    if (options.ComputerId() == 0)
      options.SetComputerId(computerId);
    Say("Successfully collected client certificate.");
  } else {
    Say("Successfully updated client certificate.");
  }
  Control().StartClient();
  Say("Could not restart ORVClient.");
  (void)exitCode;  // stays -1: a start that returns has failed
  return true;
}

void CertificateVerbOperands(const CertificateVerb& verb, const std::vector<AutoUString<UTF8>>& ops,
                             int& exitCode) {
  SetLocaleFromEnvironment();
  exitCode = -1;
  if (ops.empty()) {
    SayRaw(verb.noPassword);
    return;
  }
  AutoUString<UTF8> password;
  UStringRef<UTF8> relay;
  if (ops.size() >= 2) {
    PrintErrLn(
        U8("Warning: a password given on the command line can be seen by every user in "
           "the process list; give the relay alone to be asked for it."));
    password = MakeUString(ops[0].Ref());
    relay = ops[1].Ref();
  } else {
    relay = ops[0].Ref();
    password = GetPassword(U8("Enter the password"));
  }
  if (verb.refresh)
    RefreshClientCertificate(password.Ref(), relay, exitCode);
  else
    ClientRegister(password.Ref(), relay, exitCode);
}

void Restart(int& exitCode) {
  exitCode = -1;
  bool running = false;
  if (!Control().ClientIsRunning(running) || !running)
    return;
  if (!Control().StopClient()) {
    exitCode = -2;
    return;
  }
  Control().StartClient();
  exitCode = -3;
}

void SetSettings(const std::vector<AutoUString<UTF8>>& ops, int& exitCode) {
  exitCode = -1;
  bool running = true;
  if (!Control().ClientIsRunning(running) || running) {
    SayRaw("Aborting because the process is already running. Please stop it and try again.\n");
    return;
  }
  SetLocaleFromEnvironment();
  if (ops.empty()) {
    exitCode = -2;
    SayRaw("Aborting because JSON file was not supplied.\n");
    return;
  }
  ClientSettingDataEntries entries;
  const std::string path = Std(ops[0].Ref());
  if (!path.empty()) {
    const FileLocation file(ops[0].Ref());
    if (!Exists(file)) {
      exitCode = -4;
      SayRaw("Cannot find the specified JSON file \"" + path + "\" \n");
      return;
    }
    try {
      ParseJSONFile(file, entries);
    } catch (...) {
      exitCode = -3;
      SayRaw("Cannot parse the specified JSON file \"" + path + "\" \n");
      return;
    }
  }
  const SettingsApplyResult result = ApplySettingsFile(entries);
  exitCode = result.exitCode;
  if (!result.message.empty())
    SayRaw(result.message);
}

void Encrypt(const std::vector<AutoUString<UTF8>>& ops, int& exitCode) {
  SetLocaleFromEnvironment();
  DoNotChangeConfigFile();
  exitCode = -1;
  AutoUString<UTF8> text;
  if (!ops.empty()) {
    text = MakeUString(ops[0].Ref());
  } else {
    text = GetPassword(U8("Enter the text to encrypt"));
    if (text.SizeInUnits() == 0) {
      SayRaw("Aborting encryption because the text to encrypt was not supplied.\n");
      return;
    }
  }
  const std::string output = ops.size() >= 2 ? Std(ops[1].Ref()) : std::string();
  try {
    OptionsManager::The();
    PlatformStoragePathSetup();
    if (!RefreshFipsModeFromConfiguration(settings::UnixPlatform::ActionMasthead(),
                                          &CommandLineLogCallback, 2))
      return;
    const auto keys = MastheadDerivedKeysEncryptor::The(settings::UnixPlatform::ActionMasthead());
    const AutoUString<UTF8> sealed = keys->EncryptUString(text.Ref());
    const std::string bytes = Std(sealed.Ref());
    if (output.empty()) {
      SayRaw(bytes + "\n");
    } else {
      std::FILE* file = std::fopen(output.c_str(), "wb");
      const bool written =
          file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
      const bool closed = file != nullptr && std::fclose(file) == 0;
      if (!written || !closed) {
        SayRaw("Error during encryption: cannot write the file " + output + "\n");
        return;
      }
      SayRaw("Encrypted string in file " + output + "\n");
    }
    exitCode = 0;
  } catch (...) {
    Say("Error during encryption: " + ErrorText());
  }
}

constexpr const char* kVerbs[] = {"-update-certificate", "-register", "-restart", "-setSettings",
                                  "-encrypt"};
static_assert(std::size(kVerbs) == std::size_t(ClientVerb::Encrypt) + 1, "one word per verb");

}  // namespace

ClientVerbWords FindClientVerb(int argc, char** argv) {
  ClientVerbWords words;
  if (argc < 2 || argv == nullptr)
    return words;
  int at = 0;
  for (int i = 1; i < argc && argv[i] != nullptr && words.verb == ClientVerb::None; ++i)
    for (int v = 0; v < int(std::size(kVerbs)); ++v)
      if (std::strcmp(argv[i], kVerbs[v]) == 0) {
        words.verb = static_cast<ClientVerb>(v);
        at = i;
        break;
      }
  if (words.verb == ClientVerb::None)
    return words;
  for (int i = at + 1; i < argc && i <= at + 2 && argv[i] != nullptr; ++i)
    words.operands.push_back(OperandOf(argv[i]));
  return words;
}

bool ProcessClientCommands(int argc, char** argv, int& exitCode) {
  exitCode = 0;
  ClientVerbWords words = FindClientVerb(argc, argv);
  if (words.verb == ClientVerb::None)
    return false;
  std::vector<AutoUString<UTF8>> operands;
  for (CopiedUString<UTF8>& operand : words.operands)
    operands.push_back(MakeUString(operand.Ref()));
  try {
    switch (words.verb) {
      case ClientVerb::UpdateCertificate:
        CertificateVerbOperands(kRefresh, operands, exitCode);
        break;
      case ClientVerb::Register:
        CertificateVerbOperands(kRegister, operands, exitCode);
        break;
      case ClientVerb::Restart:
        Restart(exitCode);
        break;
      case ClientVerb::SetSettings:
        SetSettings(operands, exitCode);
        break;
      default:
        Encrypt(operands, exitCode);
        break;
    }
  } catch (...) {
    // A service that throws instead of reporting: its text, and the verb's current code.
    Say(ErrorText());
  }
  return true;
}

void SetVerbServiceControl(ServiceControl* control) {
  g_control = control;
}

bool CommandRunFromCorrectUser() {
  return ::getuid() == 0;
}

bool MinimalInitialization() {
  RequireMainThread();
  OptionsManager& options = OptionsManager::The();
  PlatformStoragePathSetup();
  if (!RefreshFipsModeFromConfiguration(settings::UnixPlatform::ActionMasthead(),
                                        &CommandLineLogCallback, 2))
    return false;
  options.LoadAutoProxyServerAndPort();
  options.RefreshCommunicationControls(false);
  return true;
}

bool BuildRelayUrl(const UStringRef<UTF8>& relay, AutoUString<UTF8>& url) {
  std::string text = Std(relay);
  if (text.empty()) {
    const FileLocation& file = settings::UnixPlatform::ActionMasthead();
    try {
      OptionsManager& options = OptionsManager::The();
      Masthead masthead;
      try {
        GuardReceiverBase everything;
        masthead.Load(file, file, everything);
      } catch (...) {
        Say("Error loading masthead 1 from: " +
            Representable(file.GetDisplayPath().Ref(), "(unrepresentable location)") +
            " Error: " + ErrorText());
        return false;
      }
      options.SetRequireTLS12(masthead.requireTLS12());
      // The verbs run before the file server's hooks are there: the list is set here.
      const UStringRef<UTF8> ciphers = masthead.tlsCiphers().Ref();
      TLSCipherList::The().SetCipherList(
          std::string_view(reinterpret_cast<const char*>(ciphers.begin()), ciphers.SizeInUnits()));
      const URLInfo gather(masthead.GatherUrl());
      text = gather.HasScheme() ? Std(gather.Scheme()) : std::string("http");
      text += "://";
      if (gather.HasAuthority())
        text += Std(gather.Authority().Text());
    } catch (...) {
      Say("Error loading masthead 2: " + ErrorText());
      return false;
    }
  }
  if (text.empty() || text.back() != '/')
    text += "/";
  url = MakeUString(Ref(text));
  return true;
}

bool ExistsValidCredentials(std::uint64_t computerId, bool expiredCounts) {
  if (computerId == 0)
    return false;
  const FileLocation keyStorage = OptionsManager::The().KeyStorageLocation();
  if (!Exists(keyStorage.Child(U8(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE))))
    return false;
  try {
    std::uint64_t id = computerId;
    ClientAuthentication::TestAndSetClientAuthentication(
        id, settings::UnixPlatform::ActionMasthead(), keyStorage, nullptr);
    return true;
  } catch (const X509VerifyGenericError& e) {
    return e.code == 10 ? expiredCounts : false;
  } catch (...) {
    return false;
  }
}

bool ClientRegister(const UStringRef<UTF8>& password, const UStringRef<UTF8>& relay,
                    int& exitCode) {
  return RunCertificateVerb(kRegister, password, relay, exitCode);
}

bool RefreshClientCertificate(const UStringRef<UTF8>& password, const UStringRef<UTF8>& relay,
                              int& exitCode) {
  return RunCertificateVerb(kRefresh, password, relay, exitCode);
}

bool ClientRestart() {
  Log::MakeEntry(U8("Starting self imposed client restart."));
  settings::UnixPlatform::ORVSettingStore().Flush();
  return Require(NeighbourServices::The().actions.clientRestart, false);
}

void CommandLineLogCallback(const char* text) {
  if (text != nullptr)
    std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace orv::orvclient
