// The download commands of a running action: "download", "download as", "download now as"
// and "prefetch".
//
// Files of "download", "download as" and "prefetch" lines were collected before the action
// started (mirror_download_action_parser.h) and moved into the action's download folder by
// the engine, so those lines only confirm that the pre-pass marked them and that the file
// is there. A download "now" fetches its URL at once on a thread of its own; the executor
// polls the thread and calls DownloadCommandCleanup when it has ended.
//
// Every name a file is stored under, given or taken from the URL, must be a plain name
// (IsPlainDownloadFileName): nothing a script or a server says may leave the download
// folder.

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "actions/commands/action_shell_command.h"
#include "actions/commands/download_file_info.h"
#include "actions/commands/download_list.h"
#include "actions/commands/relevance_substitution.h"
#include "foundation/base/threads/thread.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/local_file_url.h"
#include "foundation/files/retry.h"
#include "foundation/files/url.h"
#include "foundation/files/url_path.h"
#include "net/http/authentication_handler.h"
#include "net/http/header_handler.h"
#include "net/http/transport_status.h"
#include "net/http/url_transfer.h"

using namespace orv::script;
using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::commands {

// What a download-now line and its thread share. The thread writes status, bytes and
// cannotRemove; the main thread reads them only once the thread has completed.
struct DownloadNowState {
  CopiedUString<UTF8> line;
  FileLocation target;
  URL url;
  TransportStatus status;
  uint64_t bytes = 0;
  bool cannotRemove = false;
  AuthenticationHandler authentication;
};

namespace {

using Text = UStringRef<UTF8>;

Text Ref(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return Text(p, p + s.size());
}
std::string Str(const Text& t) {
  return std::string(t.begin(), t.begin() + t.SizeInUnits());
}

struct DownloadThreadArgument {
  std::shared_ptr<DownloadNowState> state;
  uint32_t limitBytesPerSecond = 0;
  CopiedUString<UTF8> throttleGroup;
  bool dynamicThrottle = false;
  uint32_t dynamicMax = 0;
  uint32_t dynamicMin = 0;
  uint32_t dynamicPercentage = 0;
  EvaluationContext::StopFunction stop = nullptr;
};

// Size of a regular file; false when there is none.
bool RegularFileSize(const FileLocation& location, uint64_t& size) {
  struct stat st;
  AutoUString<Local8Bit> path = location.LibPath();
  if (::stat(reinterpret_cast<const char*>(path.begin()), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

// The name a "download" line stores its file under: the URL's last path component,
// decoded; without one, the text after the URL's last "/", "\" or ":" (its final character
// not counting). Empty when that is no plain file name.
CopiedUString<UTF8> NameFromUrl(const URL& url) {
  CopiedUString<UTF8> name;
  try {
    URLInfo info(url);
    if (info.HasPath())
      name = LastComponent(info.Path()).Name().DecodedUText();
  } catch (...) {
    name = Text();
  }
  if (name.SizeInUnits() == 0) {
    Text text = url.Text();
    const unsigned char* begin = text.begin();
    const unsigned char* end = begin + text.SizeInUnits();
    const unsigned char* from = begin;
    for (const unsigned char* p = begin; p + 1 < end; ++p)
      if (*p == '/' || *p == '\\' || *p == ':')
        from = p + 1;
    name = Text(from, end);
  }
  if (!IsPlainDownloadFileName(name.Ref()))
    return CopiedUString<UTF8>();
  return name;
}

bool IsFileScheme(const URL& url) {
  try {
    return IsLocalFile(URLInfo(url));
  } catch (...) {
    return false;
  }
}

void DownloadFunction(void* raw) {
  std::unique_ptr<DownloadThreadArgument> argument(static_cast<DownloadThreadArgument*>(raw));
  DownloadNowState& state = *argument->state;
  state.bytes = 0;
  try {
    if (Exists(state.target))
      DeleteFileWithRetry(state.target);
  } catch (...) {
    state.cannotRemove = true;
    return;
  }
  try {
    HeaderHandler headers(U8("Velkor ORVClient"));
    headers.downloadAction = true;
    headers.downloadBytesPerSecond = argument->limitBytesPerSecond;
    headers.throttleGroup = argument->throttleGroup;
    headers.dynamicBandwidthEnabled = argument->dynamicThrottle;
    headers.dynamicMaxBytesPerSecond = argument->dynamicMax;
    headers.dynamicMinBytesPerSecond = argument->dynamicMin;
    headers.dynamicPercentage = argument->dynamicPercentage;
    HttpProgressCallback progress = [](const Text&) { return true; };
    uint64_t ignored = 0;
    state.status = Transport::GetURL(state.url, state.target, ignored, headers,
                                     state.authentication, progress, argument->stop);
    if (state.status.GetSuccess()) {
      uint64_t size = 0;
      if (!RegularFileSize(state.target, size)) {
        state.status = TransportStatus::UserCanceled();
        return;
      }
      state.bytes = size;
      if (!headers.noContentLength && headers.contentLength != 0 && headers.contentLength != size)
        state.status = TransportStatus::FileNotComplete(state.target);
    }
  } catch (...) {
    state.status = TransportStatus::UserCanceled();
  }
}

}  // namespace

bool ActionShellCommand::DownloadCommand(PortableThread*& thread, int type) {
  const CopiedUString<UTF8> line(ArgumentText());
  ArgParser args;
  CopiedUString<UTF8> name;
  CopiedUString<UTF8> urlText;
  bool now = type == 2;
  if (type != 0) {
    name = args.GetFirstArg(line.Ref(), false);
    if (name.SizeInUnits() == 0) {
      LogEchoFailure(U8("No name for download"), line.Ref());
      return false;
    }
    urlText = TrimAsciiWhitespace(args.Rest());
  } else {
    Text word = args.GetFirstArg(line.Ref(), false);
    bool options = false;
    while (word == U8("save") || word == U8("open") || word == U8("now")) {
      options = true;
      now = now || word == U8("now");
      ArgParser before = args;
      word = args.GetNextArg(false);
      if (!(word == U8("save") || word == U8("open") || word == U8("now"))) {
        urlText = TrimAsciiWhitespace(before.Rest());
        break;
      }
    }
    if (!options)
      urlText = word;
  }
  if (urlText.SizeInUnits() == 0) {
    LogEchoFailure(U8("No URL to download"), line.Ref());
    return false;
  }

  URL url;
  if (now) {
    AutoUString<UTF8> substituted;
    if (!RelevanceSubstitution::SubstituteStrings(
            urlText.Ref(), substituted, context_.GetInspectorContext(),
            context_.GetSetupTimerFunction(), context_.GetUpdateProcessTableFlagFunction())) {
      LogEchoSubstitutionFailure(line.Ref());
      return false;
    }
    ArgParser first;
    url = first.GetFirstArg(substituted.Ref(), false);
  } else {
    url = urlText.Ref();
    if (downloads_ == nullptr || !downloads_->WasOridinalInTrueBlock(StaticDownloadCount() + 1)) {
      LogEchoFailure(
          Ref("File was not marked for prefetch in download pre-pass '" + Str(url.Text()) + "'"),
          line.Ref());
      return false;
    }
  }

  if (type == 0) {
    name = NameFromUrl(url);
    if (name.SizeInUnits() == 0) {
      LogEchoFailure(Ref("download now can't make a proper filename from '" + Str(url.Text()) +
                         "'', use 'download now as' instead"),
                     line.Ref());
      return false;
    }
  } else if (!IsPlainDownloadFileName(name.Ref())) {
    LogEchoFailure(Ref("Invalid download file name '" + Str(name.Ref()) + "'"), line.Ref());
    return false;
  }
  if (IsFileScheme(url)) {
    LogEchoFailure(Ref("Can't download local file '" + Str(url.Text()) + "'"), line.Ref());
    return false;
  }

  auto state = std::make_shared<DownloadNowState>();
  state->line = line;
  state->url = url;
  try {
    if (DownloadFolder().IsEmpty())
      throw IllegalFileName();
    state->target = DownloadFolder().Child(name.Ref());
  } catch (...) {
    LogEchoFailure(Ref("Can't download '" + Str(url.Text()) + "'. Can't find a place to put it."),
                   line.Ref());
    return false;
  }

  if (!now) {
    // The engine moved the collected file into place before the action started; a file
    // that is not there now was never delivered, and a later line must not run without it.
    uint64_t size = 0;
    if (!RegularFileSize(state->target, size)) {
      LogEchoFailure(Ref("Download manager collected file is missing '" +
                         Str(state->target.GetDisplayPath().Ref()) + "'"),
                     line.Ref());
      return false;
    }
    state->status = TransportStatus::Success();
    state->bytes = size;
    LogEchoSuccess(U8("Using download manager collected file"), line.Ref());
    return true;
  }

  if (!DownloadUrlPortIsValid(url)) {
    LogEchoFailure(Ref("Can't download '" + Str(url.Text()) + "'. The port is not valid."),
                   line.Ref());
    return false;
  }

  state->authentication.Set({.proxyUser = context_.GetProxyUser(),
                             .proxyPassword = context_.GetProxyPass(),
                             .proxyDomain = context_.GetProxyDomain(),
                             .proxyHost = context_.GetProxyServer(),
                             .proxyPort = context_.GetProxyPort(),
                             .encryptedProxyCredInUse = context_.GetEncryptedProxyCredInUse(),
                             .requireTls12 = false,
                             .addressOrdering = context_.GetIPFamilyPreferred()});
  auto argument = std::make_unique<DownloadThreadArgument>();
  argument->state = state;
  argument->limitBytesPerSecond = context_.GetDownloadLimitBytesPerSecond();
  argument->throttleGroup = context_.GetThrottleGroup();
  argument->dynamicThrottle = context_.GetDynamicThrottleEnabled();
  argument->dynamicMax = context_.GetDynamicThrottleMaxBytesPerSecond();
  argument->dynamicMin = context_.GetDynamicThrottleMinBytesPerSecond();
  argument->dynamicPercentage = context_.GetDynamicThrottlePercentage();
  argument->stop = context_.GetStopFunction();
  downloadNow_ = state;
  thread = PortableThread::CreatePortableThread(&DownloadFunction, argument.get());
  if (thread == nullptr) {
    downloadNow_.reset();
    LogEchoFailure(U8("Thread creation failed"), line.Ref());
    return false;
  }
  argument.release();  // the thread owns it now
  LogEchoStarted(line.Ref());
  return true;
}

bool ActionShellCommand::DownloadCommandCleanup() {
  std::shared_ptr<DownloadNowState> state = std::move(downloadNow_);
  if (!state)
    return false;
  context_.DebugMessage(U8("checkpoint 2 (DownloadCommandCleanup)"));
  if (state->cannotRemove) {
    LogEchoFailure(
        Ref("Can't remove local file '" + Str(state->target.GetDisplayPath().Ref()) + "'"),
        state->line.Ref());
    return false;
  }
  context_.DebugMessage(U8("checkpoint 3 (DownloadCommandCleanup)"));
  context_.DebugMessage(U8("checkpoint 4 (DownloadCommandCleanup)"));
  CopiedUString<UTF8> statusText(state->status.TransportStatusCodeAsText());
  context_.DebugMessage(Ref("DownloadCommandCleanup: " + Str(statusText.Ref()) +
                            " bytes: " + std::to_string(state->bytes)));
  if (!state->status.GetSuccess()) {
    context_.DownloadError(statusText.Ref(), state->url);
    try {
      DeleteFileWithRetry(state->target, context_.GetFileRetryLog());
    } catch (...) {
      context_.DebugMessage(U8("checkpoint 8 (DownloadCommandCleanup)"));
    }
    if (state->status.GetUserCanceled()) {
      context_.DebugMessage(U8("checkpoint 9 (DownloadCommandCleanup)"));
      LogEchoFailure(U8("Canceled"), state->line.Ref());
    } else {
      context_.DebugMessage(U8("checkpoint 10 (DownloadCommandCleanup)"));
      LogEchoFailure(Ref("Can't download file '" + Str(statusText.Ref()) + "'"), state->line.Ref());
    }
    context_.DebugMessage(U8("checkpoint 11 (DownloadCommandCleanup)"));
    return false;
  }
  context_.DownloadSuccess(statusText.Ref(), state->url);
  context_.DebugMessage(U8("checkpoint 7 (DownloadCommandCleanup)"));
  LogEchoSuccess(state->line.Ref());
  return true;
}

bool ActionShellCommand::PrefetchCommand() {
  const CopiedUString<UTF8> line(ArgumentText());
  // The grammar the pre-pass read: name, an optional sha1, size, URL, further digests.
  ArgParser args;
  Text name = args.GetFirstArg(line.Ref(), false);
  Text second = args.GetNextArg(false);
  Text hash;
  Text size = second;
  if (StartsWithIgnoringCase(second, U8("sha1:"))) {
    hash = second;
    size = args.GetNextArg(false);
  }
  Text urlText = args.GetNextArg(false);
  while (hash.SizeInUnits() == 0 && !args.AtEnd())
    hash = args.GetNextArg(false);
  if (name.SizeInUnits() == 0 || hash.SizeInUnits() == 0 || size.SizeInUnits() == 0 ||
      urlText.SizeInUnits() == 0) {
    LogEchoFailure(U8("Missing <name> <hashalgorithm>:<value> size:<value> <url> for prefetch"),
                   line.Ref());
    return false;
  }
  URL url(urlText);
  if (downloads_ == nullptr || !downloads_->WasOridinalInTrueBlock(StaticDownloadCount() + 1)) {
    LogEchoFailure(
        Ref("File was not marked for prefetch in download pre-pass '" + Str(url.Text()) + "'"),
        line.Ref());
    return false;
  }
  if (IsFileScheme(url)) {
    LogEchoFailure(Ref("Can't download local file '" + Str(url.Text()) + "'"), line.Ref());
    return false;
  }
  LogEchoSuccess(U8("Prefetch download manager collected file"), line.Ref());
  return true;
}

}  // namespace orv::commands
