#include "programs/query/query_tool_startup.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <netdb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_startup.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/unique_names.h"
#include "inspectors/files/storage_folders.h"
#include "inspectors/network/operating_system.h"
#include "net/fileserver/peer_admission.h"
#include "net/http/host_address_resolver.h"
#include "net/http/threaded_tls.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/relevance_lexer.h"
#include "trust/secrets/text_obfuscator.h"
#include "foundation/settings/system_root.h"
#include "programs/query/query_tool_dmi.h"
#include "trust/registry/site_adding_services.h"
#include "trust/registry/site_services.h"
#include "trust/signatures/inspector_certificate_data.h"
#include "trust/crypto/startup.h"

using namespace orv::network;
using namespace orv::file_inspectors;
using namespace orv::http;

namespace orv::vantel {

using namespace orv::signatures;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;
using namespace orv::charsets;
using namespace orv::fileserver;
using namespace orv::secrets;

namespace {

const FileLocation* ToolGlobalDataLocation() {
  return &StoragePath::GetGlobalLocation();
}

// The host database's canonical name of this computer, as the agent reads it.
bool ToolDnsName(std::string& name) {
  char host[1024];
  if (gethostname(host, sizeof host - 1) != 0)
    return false;
  host[sizeof host - 1] = 0;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_flags = AI_CANONNAME;
  hints.ai_family = AF_UNSPEC;
  NameLookup& lookup = SystemNameLookup();
  addrinfo* found = nullptr;
  if (lookup.Lookup(host, nullptr, &hints, &found) != 0 || found == nullptr)
    return false;
  const bool named = found->ai_canonname != nullptr;
  if (named)
    name = found->ai_canonname;
  lookup.Free(found);
  return named;
}

// A "%XX" run of a relevance string is text in the content encoding, as the agent reads it
// (a tool converts with the process encodings; it configures no agent transcoding). A
// conversion that fails may have stopped inside a multi-byte character: the lexer then tries
// once more with the byte after the run and reports the run as improper when that fails too.
PercentRunResult ToolContentPercentRun(ConstData bytes, std::string& utf8) {
  CharacterSet content(GetZQFEncodingName(), CharacterSet::StopOnInvalidCharacter, true);
  if (content.IsUTF8())
    return DecodeUTF8PercentRun(bytes, utf8);
  AutoUString<UTF8> out;
  if (!content.ConvertToUTF8(UStringRef<Local8Bit>(bytes.begin(), bytes.end()), out).IsSuccess())
    return PercentRunResult::truncated;
  utf8.append(reinterpret_cast<const char*>(out.Ref().begin()), out.SizeInUnits());
  return PercentRunResult::decoded;
}

}  // namespace

void InstallQueryToolSources() {
  SetGlobalDataLocationSource(&ToolGlobalDataLocation);
  SetDnsNameSource(&ToolDnsName);
  InstallInspectorCertificateData();
  // No transcoding services: the tools never configure the agent's transcoder (their
  // encodings come from the masthead at start-up) and tell of a line they cannot convert
  // in their own answers, so nothing of theirs has a line for its logs.
  // After the encodings are fixed (InitializeEncoding).
  SetPercentRunDecoder(&ToolContentPercentRun);
  // The HTTP clients the inspectors use judge a deployment's certificate as the agent's do.
  SetComputerRevocationCheck(&IsComputerIndirectlyRevoked);
  // A protected setting read through the option cache opens as in the agent (the tools
  // never write settings, so nothing is re-encrypted or recorded).
  InstallSecretTextProtection();
}

void InstallQueryToolComposition() {
  // Most runs make no TLS connection: the TLS library is opened by the first inspector that
  // makes one, not by the crypto start-up.
  crypto::StartTlsLibraryAtFirstUse();
  InstallQueryToolDmiSources();
  InstallQueryToolSources();
  InstallGuardExpressionEngine();
  // The sites the tools read are the registry's alone: no CPU budget, client log, message
  // index, user interface, report manager or evaluation pass to tell.
  static registry::RegistrySiteServices sites;
  registry::SiteServices::Install(&sites);
  static registry::RegistrySiteAddingServices siteAdding;
  registry::SiteAddingServices::Install(&siteAdding);
}

void handle_sigchld(int) {
  int saved = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

void initSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handle_sigchld;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGCHLD, &action, nullptr);
}

FileLocation QueryToolProgramLocation(int argc, char** argv, const char* fallbackName) {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) {
    path[n] = 0;
    return FileLocation(path);
  }
  return FileLocation(argc > 0 ? argv[0] : fallbackName);
}

void ApplySystemRoot() {
  if (const char* root = std::getenv("ORVClientSystemRoot"); root != nullptr && root[0] != 0) {
    SettingsSystemRoot::Set(FileLocation(root));
    // As in the agent: the temporary folder moves with the root.
    orv::files::UnixPlatform::SetTemporaryFileDirLocation(SettingsSystemRoot::Under("/var/tmp"));
  }
}

}  // namespace orv::vantel
