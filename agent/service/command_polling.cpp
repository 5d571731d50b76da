#include "agent/service/command_polling.h"

#include "agent/service/command_query_lines.h"
#include "agent/service/gather_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "runtime/control/client_log.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/options_manager_services.h"
#include "foundation/base/bytes/checksum.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base_services/temporary_files.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/url.h"
#include "net/http/authentication_handler.h"
#include "net/http/url_transfer.h"
#include "exchange/relay/registration_exchange.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/subsection_store.h"
#include "trust/registry/site.h"
#include "trust/credentials/client_authentication.h"

using namespace orv::relay;
using namespace orv::control;
using namespace orv::http;

namespace orv::service {

using namespace orv::credentials;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;
using namespace orv::settings;

namespace {

// A body this long or longer is not read (the answer is read whole into memory).
constexpr std::uint64_t kLargestBody = 1048574;

UStringRef<UTF8> RegisterKey() {
  return U8("CommandPollRegisterSequence");
}
UStringRef<UTF8> ForceRefreshKey() {
  return U8("CommandPollForceRefreshSequence");
}
UStringRef<UTF8> ResendKey() {
  return U8("CommandPollResendSequence");
}

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string Text(UStringRef<UTF8> text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

void Entry(const std::string& line) {
  Log::MakeEntry(View(line));
}

// The poll lends the agent's own credentials to the caller's handler for the transfer.
class CredentialsLent {
 public:
  explicit CredentialsLent(AuthenticationHandler& handler)
      : handler_(handler), saved_(handler.credentials) {
    handler_.credentials = ClientAuthentication::GetClientAuthenticationCredentials();
  }
  CredentialsLent(const CredentialsLent&) = delete;
  CredentialsLent& operator=(const CredentialsLent&) = delete;
  ~CredentialsLent() { handler_.credentials = saved_; }

 private:
  AuthenticationHandler& handler_;
  ClientAuthenticationCredentials saved_;
};

// The whole downloaded body, or nothing when it is too long to be read.
std::optional<std::string> ReadBody(const FileLocation& file) {
  const AutoUString<Local8Bit> path = file.LibPath();
  const int fd = ::open(reinterpret_cast<const char*>(path.Ref().begin()), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error("the command poll's answer file is missing");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    throw std::runtime_error("the command poll's answer file cannot be read");
  if (static_cast<std::uint64_t>(info.st_size) > kLargestBody)
    return std::nullopt;
  std::string body(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < body.size()) {
    const ssize_t n = ::read(fd, body.data() + done, body.size() - done);
    if (n < 0)
      throw std::runtime_error("the command poll's answer file cannot be read");
    if (n == 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  body.resize(done);
  return body;
}

const Site* FindSiteIgnoringCase(const UStringRef<UTF8>& url) {
  for (const Site* site = Site::First(); site != nullptr; site = site->Next())
    if (CompareIgnoreCase(site->SiteLocator().Text(), url) == 0)
      return site;
  return nullptr;
}

}  // namespace

URL CommandPollUrl(const URL& registrationUrl, std::uint64_t computerId) {
  std::string text = Text(registrationUrl.Text());
  text += text.find('?') == std::string::npos ? "?" : "&";
  text +=
      "RequestType=FetchCommands&ComputerID=" + std::to_string(computerId) + "&CanHandleMVPings=1";
  return URL(View(text));
}

CommandPollingManager& CommandPollingManager::The() {
  static CommandPollingManager manager;
  return manager;
}

CommandPollingManager::CommandPollingManager(SubsectionStore* store) : store_(store) {}

SubsectionStore& CommandPollingManager::Store() {
  return store_ != nullptr ? *store_ : GetOptionsManagerServices().GlobalOptions();
}

void CommandPollingManager::LoadSequences() {
  if (loaded_)
    return;
  loaded_ = true;
  SubsectionStore& store = Store();
  m_registerSequence = store.GetUInt32WithDefault(RegisterKey(), 0);
  m_forceRefreshSequence = store.GetUInt32WithDefault(ForceRefreshKey(), 0);
  m_resendSequence = store.GetUInt32WithDefault(ResendKey(), 0);
}

void CommandPollingManager::SaveSequences() {
  // A lost write only means that a command the relay still lists is carried out again; a
  // failed one is kept in memory until a rewrite succeeds.
  settings::KeptSettingsWrites kept;
  SubsectionStore& store = Store();
  store.SetUInt32(RegisterKey(), m_registerSequence);
  store.SetUInt32(ForceRefreshKey(), m_forceRefreshSequence);
  store.SetUInt32(ResendKey(), m_resendSequence);
  store.Flush();
}

void CommandPollingManager::PollForCommands(AuthenticationHandler& authentication,
                                            bool allowForceRefresh) {
  LoadSequences();
  OptionsManager& options = OptionsManager::The();
  URL registration;
  options.GetLastAttemptedRegistrationUrl(registration);
  const URL url = CommandPollUrl(registration, options.ComputerId());

  const FileLocation file = TemporaryClientDataFileLocation(U8("itc"));
  FileRemover remover(file);
  DEVuvaziHeaderHandler handler;
  handler.watched[0] = U8("x-velkor-devuvazi-status:");
  handler.maxBodyBytes = kUnkeptAnswerLimit;
  CredentialsLent lent(authentication);

  Entry("PollForCommands: Requesting commands");
  std::uint64_t bytes = 0;
  const TransportStatus status = Transport::GetURL(url, file, bytes, handler, authentication,
                                                   HttpProgressCallback(), &GetStop);
  if (!status.GetSuccess()) {
    if (handler.answerTooLong)
      Entry("PollForCommands: " + AnswerTooLongText(handler.maxBodyBytes));
    Entry("PollForCommands: GetURL failed");
    return;
  }
  try {
    std::optional<std::string> body = ReadBody(file);
    if (!body) {
      Entry("PollForCommands: commands to process: 0");
      return;
    }
    ReadAnswer(View(*body), allowForceRefresh);
  } catch (...) {
    Entry("PollForCommands: Error parsing response");
  }
}

void CommandPollingManager::ReadAnswer(const UStringRef<UTF8>& text, bool allowForceRefresh) {
  std::vector<GatherCommand> polled;
  CommandPollHeaderHandler reader(&polled);
  reader.ProcessResponseHeader(text);
  std::uint32_t counted = 0;
  bool changed = false;

  if (std::optional<std::uint32_t> sequence = ReadCommandNumber(Text(reader.RegisterCommand()));
      sequence && *sequence != m_registerSequence) {
    m_registerSequence = *sequence;
    m_registerPending = true;
    changed = true;
  }

  const std::string forceRefresh = Text(reader.ForceRefreshCommand());
  if (!forceRefresh.empty()) {
    const std::size_t space = forceRefresh.find(' ');
    std::optional<std::uint32_t> sequence = ReadCommandNumber(forceRefresh.substr(0, space));
    std::uint32_t argument = 0;
    if (space != std::string::npos)
      argument = ReadCommandNumber(forceRefresh.substr(space + 1)).value_or(0);
    if (sequence) {
      ++counted;
      if (*sequence != m_forceRefreshSequence && allowForceRefresh) {
        m_forceRefreshSequence = *sequence;
        m_forceRefreshArgument = argument;
        m_forceRefreshPending = true;
        m_forceRefreshMV = reader.HasMultiVersion();
        changed = true;
      }
    }
  }

  // "{seq} {argument1} {argument2}": a malformed, zero or repeated value is this line's
  // loss alone; the site lines after it still count.
  const std::string resend = Text(reader.ResendCommand());
  if (!resend.empty()) {
    const std::size_t first = resend.find(' ');
    const std::size_t second =
        first == std::string::npos ? std::string::npos : resend.find(' ', first + 1);
    if (second != std::string::npos) {
      std::optional<std::uint32_t> sequence = ReadCommandNumber(resend.substr(0, first));
      std::optional<std::uint32_t> argument1 =
          ReadCommandNumber(resend.substr(first + 1, second - first - 1));
      std::optional<std::uint32_t> argument2 =
          ReadCommandNumber(resend.substr(second + 1, resend.find(' ', second + 1) - second - 1));
      if (sequence && *sequence != 0 && *sequence != m_resendSequence && argument1 && argument2) {
        m_resendSequence = *sequence;
        m_resendArgument1 = *argument1;
        m_resendArgument2 = *argument2;
        m_resendPending = true;
        changed = true;
        ++counted;
      }
    }
  }

  for (const ControlCommand& query : ReadCommandQueryLines(Text(text))) {
    m_queryCommands.push_back(query);
    ++counted;
  }

  for (const GatherCommand& command : polled)
    AddGatherCommand(command, counted);
  if (changed)
    SaveSequences();
  Entry("PollForCommands: commands to process: " + std::to_string(counted));
}

void CommandPollingManager::AddGatherCommand(const GatherCommand& command, std::uint32_t& counted) {
  for (GatherCommand& held : m_gatherCommands) {
    if (held.m_siteURL.Ref() == command.m_siteURL.Ref()) {
      held.m_version = command.m_version;
      held.m_isMV = command.m_isMV;
      return;
    }
  }
  const Site* site = FindSiteIgnoringCase(command.m_siteURL.Ref());
  if (site == nullptr)
    return;
  const std::uint32_t current =
      command.m_isMV ? ManyVersionChecksum(*site) : site->CurrentVersion();
  if (current == command.m_version)
    return;
  m_gatherCommands.push_back(command);
  ++counted;
}

bool CommandPollingManager::TimedPoll(AuthenticationHandler& authentication, Instant now) {
  OptionsManager& options = OptionsManager::The();
  if (!options.GetCommandPollEnable())
    return false;
  const std::int64_t interval =
      static_cast<std::int64_t>(options.GetCommandPollIntervalSeconds()) * 1000000;
  if (!(now < lastTimedPoll_) && now.Microseconds() - lastTimedPoll_.Microseconds() <= interval)
    return false;
  lastTimedPoll_ = now;
  PollForCommands(authentication, true);
  return true;
}

ControlCommand CommandPollingManager::GetPendingCommand() {
  if (m_registerPending) {
    m_registerPending = false;
    return ControlCommand(ClientCommandID::Register, 0, 0);
  }
  if (m_forceRefreshPending) {
    m_forceRefreshPending = false;
    return ControlCommand(
        m_forceRefreshMV ? ClientCommandID::ForceRefreshMV : ClientCommandID::ForceRefresh,
        m_forceRefreshArgument, 0);
  }
  if (m_resendPending) {
    m_resendPending = false;
    return ControlCommand(ClientCommandID::ResendReport, m_resendArgument1, m_resendArgument2);
  }
  if (!m_queryCommands.empty()) {
    const ControlCommand query = m_queryCommands.front();
    m_queryCommands.pop_front();
    return query;
  }
  if (!m_gatherCommands.empty()) {
    const GatherCommand command = m_gatherCommands.front();
    m_gatherCommands.pop_front();
    if (const Site* site = FindSiteIgnoringCase(command.m_siteURL.Ref()))
      return ControlCommand(
          command.m_isMV ? ClientCommandID::GatherHashMV : ClientCommandID::GatherHash,
          command.m_version, SiteUrlChecksum(*site));
  }
  return ControlCommand();
}

void CommandPollingManager::NewMessageArrived(ClientCommandID command, std::uint32_t sequence,
                                              std::uint32_t argument1, std::uint32_t argument2) {
  LoadSequences();
  switch (command) {
    case ClientCommandID::Register:
      m_registerSequence = sequence;
      m_registerPending = false;
      break;
    case ClientCommandID::ForceRefresh:
    case ClientCommandID::ForceRefreshMV:
      m_forceRefreshMV = command == ClientCommandID::ForceRefreshMV;
      m_forceRefreshSequence = sequence;
      m_forceRefreshArgument = argument1;
      m_forceRefreshPending = false;
      break;
    case ClientCommandID::ResendReport:
      m_resendSequence = sequence;
      m_resendArgument1 = argument1;
      m_resendArgument2 = argument2;
      m_resendPending = false;
      break;
    default:
      return;
  }
  SaveSequences();
}

}  // namespace orv::service
