#include "actions/downloads/download_plugins.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "actions/downloads/internal/plain_files.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/json_serialize.h"
#include "foundation/files/json_value.h"
#include "foundation/files/json_writer.h"
#include "foundation/files/trusted_path.h"
#include "foundation/files/unique_names.h"

using namespace orv::commands;
using namespace orv::base;
using namespace orv::files;

namespace orv::downloads {

namespace {

// The largest descriptor file read: a few hundred bytes are expected.
constexpr size_t kMaxDescriptorBytes = 64 * 1024;

using download_files::Ref;
using download_files::Str;

std::string PathOf(const FileLocation& location) {
  return Str(location.PathRef());
}

std::string TextOf(const std::exception& error) {
  if (const auto* debuggable = dynamic_cast<const DebuggableException*>(&error))
    return Str(debuggable->uwhat());
  return error.what();
}

// Closes the descriptor it holds.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes the whole text over the content of an existing file.
void WriteWhole(const FileLocation& location, const std::string& text) {
  if (!download_files::WriteWholeFile(location, text, false, false))
    throw ExceptionPL(Ref("Cannot write " + PathOf(location) + ": " +
                          Str(MakeErrorString(static_cast<unsigned>(errno)))));
}

std::string MakeJSONObjectText(const std::function<void(JSONWriter&)>& body) {
  AutoUString<UTF8> text;
  UStringReceiver<AutoUString<UTF8>> out(text);
  JSONWriter writer(out);
  writer.BeginDocument().BeginObject();
  body(writer);
  writer.EndObject().EndDocument();
  return Str(text);
}

// Quotes that are part of a path stay in the one argument the runner makes of it.
std::string QuoteMarked(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"')
      out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

bool ClientDownloadPluginManager::ByBytes::operator()(const CopiedUString<UTF8>& a,
                                                      const CopiedUString<UTF8>& b) const {
  return std::lexicographical_compare(a.begin(), a.begin() + a.SizeInUnits(), b.begin(),
                                      b.begin() + b.SizeInUnits());
}

// ---------------------------------------------------------------------------------------
// Descriptors

DownloadAvailabilityChecking ClientDownloadPluginDescriptor::AsCheckType(
    const UStringRef<UTF8>& text) {
  if (text == U8("none"))
    return DownloadAvailabilityChecking::None;
  if (text == U8("relay"))
    return DownloadAvailabilityChecking::Relay;
  if (text == U8("command"))
    return DownloadAvailabilityChecking::Command;
  throw ClientDownloadPluginDescriptorException(Ref("Invalid download check type: " + Str(text)));
}

void ClientDownloadPluginDescriptor::VerifyCommandExists(const FileLocation& command) {
  std::string path = PathOf(command);
  struct stat st;
  AutoUString<Local8Bit> native = command.LibPath();
  if (path.empty() || path[0] != '/' ||
      ::stat(reinterpret_cast<const char*>(native.begin()), &st) != 0 || !S_ISREG(st.st_mode))
    throw ClientDownloadPluginDescriptorException(Ref("Executable command not existing: " + path));
  if (std::string why = UntrustedPathReason(path); !why.empty())
    throw ClientDownloadPluginDescriptorException(
        Ref("Executable command not owned by root or writable by others: " + path + ": " + why));
}

void ClientDownloadPluginDescriptor::VerifyTrustedFile(int descriptor,
                                                       const FileLocation& location) {
  struct stat st;
  const std::string path = PathOf(location);
  std::string why = UntrustedPathReason(path);
  if (why.empty() && (::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)))
    why = path + " is not a regular file";
  if (why.empty())
    why = UntrustedEntryReason(path, st);
  if (!why.empty())
    throw ClientDownloadPluginDescriptorException(
        Ref("Plugin file not owned by root or writable by others: " + path + ": " + why));
}

ClientDownloadPluginDescriptor::ClientDownloadPluginDescriptor(const FileLocation& descriptorFile) {
  AutoUString<Local8Bit> native = descriptorFile.LibPath();
  // Not through a link: the owner and mode checked are those of the file read.
  Descriptor fd(::open(reinterpret_cast<const char*>(native.begin()),
                       O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0)
    throw ClientDownloadPluginDescriptorException(
        Ref("Cannot open " + PathOf(descriptorFile) + ": " +
            Str(MakeErrorString(static_cast<unsigned>(errno)))));
  VerifyTrustedFile(fd.get(), descriptorFile);
  std::string text;
  if (!download_files::ReadOpened(fd.get(), kMaxDescriptorBytes, text))
    throw ClientDownloadPluginDescriptorException(Ref("Cannot read " + PathOf(descriptorFile)));

  SharingPtr<JSONValue> root = ParseJSONToTree(Ref(text));
  Get<JSONObject>(*root);
  JSONSerialize(root, "managed_scheme", scheme_);
  CopiedUString<UTF8> checkType;
  JSONSerialize(root, "check_type", checkType);
  checkType_ = AsCheckType(checkType);
  // A command key and its parameters key, which must be present even when null.
  auto readCommand = [&](const char* commandKey, const char* parametersKey, FileLocation& command,
                         CopiedUString<UTF8>& parameters) {
    CopiedUString<UTF8> path;
    JSONSerialize(root, commandKey, path);
    command = FileLocation(path);
    VerifyCommandExists(command);
    NullOr<CopiedUString<UTF8>> text;
    JSONSerialize(root, parametersKey, text);
    if (!text.IsNull())
      parameters = *text;
  };
  if (checkType_ == DownloadAvailabilityChecking::Command)
    readCommand("check_cmd", "check_cmd_pars", checkCommand_, checkParameters_);
  readCommand("download_cmd", "download_cmd_pars", downloadCommand_, downloadParameters_);
}

// ---------------------------------------------------------------------------------------
// The registry

void ClientDownloadPluginManager::Initialize(const FileLocation& folder,
                                             const DownloadPluginLog& log) {
  plugins_.clear();
  log(U8("Processing Download plugins"));
  AutoUString<Local8Bit> native = folder.LibPath();
  struct dirent** entries = nullptr;
  int count =
      ::scandir(reinterpret_cast<const char*>(native.begin()), &entries, nullptr, ::alphasort);
  if (count < 0)
    return;
  for (int i = 0; i < count; ++i) {
    std::string name = entries[i]->d_name;
    std::free(entries[i]);
    if (name.compare(0, 7, "plugin_") != 0)
      continue;
    FileLocation file = folder.Child(Ref(name));
    struct stat st;
    AutoUString<Local8Bit> filePath = file.LibPath();
    if (::lstat(reinterpret_cast<const char*>(filePath.begin()), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    log(Ref("Processing plugin file: " + PathOf(file)));
    try {
      ClientDownloadPluginDescriptor descriptor(file);
      CopiedUString<UTF8> scheme = descriptor.Scheme();
      plugins_.insert_or_assign(scheme, descriptor);
      log(U8("Plugin file successfully processed"));
    } catch (const std::exception& error) {
      log(Ref("Failed to process plugin_* file: " + TextOf(error)));
    }
  }
  std::free(entries);
}

NullOr<ClientDownloadPluginDescriptor> ClientDownloadPluginManager::PluginFor(
    const orv::files::URL& url) const {
  try {
    URLInfo info(url);
    if (info.HasScheme()) {
      auto found = plugins_.find(CopiedUString<UTF8>(info.Scheme()));
      if (found != plugins_.end())
        return NullOr<ClientDownloadPluginDescriptor>(found->second);
    }
  } catch (...) {
    // A URL that cannot be parsed has no scheme of its own: only the fallback serves it.
  }
  auto fallback = plugins_.find(CopiedUString<UTF8>(U8("*")));
  if (fallback != plugins_.end())
    return NullOr<ClientDownloadPluginDescriptor>(fallback->second);
  return NullOr<ClientDownloadPluginDescriptor>();
}

bool ClientDownloadPluginManager::HasPluginFor(const orv::files::URL& url) const {
  return !PluginFor(url).IsNull();
}

void ClientDownloadPluginManager::Download(
    const DownloadFileInfo& file, const orv::files::URL& relayUrl, const FileLocation& jobFolder,
    const FileName& workName,
    std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus>& status,
    const DownloadPluginLog& log, const DownloadPluginTransferLimits& limits, bool final) const {
  NullOr<ClientDownloadPluginDescriptor> plugin = PluginFor(file.URL());
  if (plugin.IsNull())
    throw DownloadPluginException(U8("No suitable plugin found"));
  ClientDownloadPluginProcess process = ClientDownloadPluginProcess::StartProcess(
      plugin->DownloadCommand(), plugin->DownloadParameters(), file, relayUrl, jobFolder, workName,
      log, limits, final);
  if (process.Wait(status, waitLimitSeconds_)) {
    process.CheckResponse();
    log(U8("The plugin successfully completed the file download"));
    return;
  }
  // Paused, cancelled, or over its time: told to stop, given its grace, then killed.
  const int asked = status;
  const bool overran = asked == 0;
  if (asked == 2 || overran) {
    log(U8("Notifying to the plug-in that it must cancel processing"));
    process.Notify(U8("CancelAndExit"));
  } else {
    log(U8("Notifying to the plug-in that it must pause processing"));
    process.Notify(U8("PauseAndExit"));
  }
  std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus> keepWaiting{0};
  if (!process.Wait(keepWaiting, graceSeconds_)) {
    log(U8("The plugin didn't exit as requested. Killing it"));
    process.Kill();
  }
  if (overran)
    throw DownloadPluginRetryableFailure(
        Ref("The plugin did not finish within " + std::to_string(waitLimitSeconds_) + " seconds"));
  throw DownloadPluginCanceled();
}

// ---------------------------------------------------------------------------------------
// One run

ClientDownloadPluginProcess ClientDownloadPluginProcess::StartProcess(
    const FileLocation& command, const UStringRef<UTF8>& parameters, const DownloadFileInfo& file,
    const orv::files::URL& relayUrl, const FileLocation& jobFolder, const FileName& workName,
    const DownloadPluginLog& log, const DownloadPluginTransferLimits& /*limits*/, bool /*final*/) {
  UStringRef<UTF8> work = workName.NameURef();
  if (!IsPlainDownloadFileName(work))
    throw DownloadPluginFailure(Ref("Invalid download work name: " + Str(work)));
  ClientDownloadPluginProcess process;
  FileLocation argumentFile =
      files::UnixPlatform::CreateUniqueFileLocation(jobFolder, U8("velkor"));
  process.SetRunFiles(argumentFile, FileLocation());
  FileLocation resultFile = files::UnixPlatform::CreateUniqueFileLocation(jobFolder, U8("velkor"));
  process.SetRunFiles(argumentFile, resultFile);

  const std::string target = PathOf(jobFolder.Child(work));
  WriteWhole(argumentFile, MakeJSONObjectText([&](JSONWriter& w) {
               w.AddKey(U8("name")).WriteString(file.GetName());
               w.AddKey(U8("url")).WriteString(file.URL().Text());
               w.AddKey(U8("hash")).WriteString(file.HashValue());
               w.AddKey(U8("size")).WriteString(file.SizeText());
               w.AddKey(U8("relay_url")).WriteString(relayUrl.Text());
               w.AddKey(U8("target_path")).WriteString(Ref(target));
               w.AddKey(U8("result_path")).WriteString(resultFile.PathRef());
             }));

  std::string parameterText =
      Str(parameters) + " --download=\"" + QuoteMarked(PathOf(argumentFile)) + "\"";
  log(Ref("DownloadPluginProcess: About to download file \"" + Str(file.GetName()) +
          "\" running plugin " + PathOf(command) + " with argument " + parameterText));
  UnixClientDownloadPluginProcessFailureHandler onFailure(resultFile);
  process.DownloadPluginBaseProcess::StartProcess(command, Ref(parameterText), onFailure, true);
  return process;
}

void ClientDownloadPluginProcess::CheckResponse() const {
  SharingPtr<JSONValue> root;
  try {
    std::string text;
    if (!download_files::ReadRegularFile(SecondRunFile(), MaxResultBytes, text))
      throw ExceptionPL(MakeErrorString(static_cast<unsigned>(errno)));
    root = ParseJSONToTree(Ref(text));
  } catch (const std::exception& error) {
    throw DownloadPluginRetryableFailure(Ref(
        "The plugin failed to write the response file or wrote an invalid one: " + TextOf(error)));
  }
  bool success = false;
  JSONSerialize(root, "success", success);
  if (success)
    return;
  NullOr<CopiedUString<UTF8>> retryable;
  JSONSerialize(root, "retryable_failure", retryable);
  if (!retryable.IsNull())
    throw DownloadPluginRetryableFailure(*retryable);
  NullOr<CopiedUString<UTF8>> failure;
  JSONSerialize(root, "failure", failure);
  if (!failure.IsNull())
    throw DownloadPluginFailure(*failure);
  throw DownloadPluginFailure(U8("Insconsistent result file content"));
}

void UnixClientDownloadPluginProcessFailureHandler::operator()(
    const UStringRef<UTF8>& errorText) const {
  std::string failure = "Failed to launch download plugin";
  if (errorText.SizeInUnits() != 0)
    failure += ": " + Str(errorText);
  try {
    WriteWhole(resultFile_, MakeJSONObjectText([&](JSONWriter& w) {
                 w.AddKey(U8("success")).WriteBool(false);
                 w.AddKey(U8("retryable_failure")).WriteNull();
                 w.AddKey(U8("failure")).WriteString(Ref(failure));
               }));
  } catch (...) {
    // No result file: the run ends as a retryable failure instead.
  }
}

}  // namespace orv::downloads
