#pragma once

// Download plug-ins: outside programs that fetch the files whose URL scheme the agent's own
// transfer does not handle.
//
//   BaseDownloadPluginManager         what a job holds: HasPluginFor and Download
//   ClientDownloadPluginManager       the registry, keyed by URL scheme (byte for byte,
//                                     case-sensitive; "*" serves every scheme without its
//                                     own plug-in), filled once at start-up from the
//                                     "plugin_*" descriptor files of the "__Plugins" folder
//   ClientDownloadPluginDescriptor    one descriptor file, read and checked
//   ClientDownloadPluginProcess       one run of a plug-in for one file, with its argument
//                                     file and result file (plugin_process.h runs it)
//
// Who may name a plug-in. A plug-in runs as the agent, so only an administrator may name
// one: a descriptor file is read only when it is a regular file (not a link) that others
// cannot change (files::UntrustedPathReason: it and every folder above it owned by root or
// the agent's user, writable by nobody else), checked again on the opened file; the
// programs it names must be absolute paths of regular files passing the same check. Any
// other file is refused with the log line
//   Failed to process plugin_* file: {reason}
// and the walk goes on with the next file.
//
// Descriptor file (JSON object; other keys ignored):
//   "managed_scheme"     string, required
//   "check_type"         "none", "relay" or "command"
//   "check_cmd"          string, only with "command"; "check_cmd_pars" string or null,
//                        present with "command"
//   "download_cmd"       string, required; "download_cmd_pars" string or null, present
//
// One download (Download). The agent writes the argument file
//   {"name":..,"url":..,"hash":..,"size":..,"relay_url":..,"target_path":..,"result_path":..}
// into the job folder, runs
//   {download_cmd} {download_cmd_pars split at blanks} --download={argument file}
// and waits at most the registry's wait limit (WaitLimitSeconds) for it. The plug-in leaves
// the file at "target_path" and writes {"success":true} (or "success" false with
// "retryable_failure" or "failure" texts) to "result_path". A pause or cancel of the job
// (status 1 or 2) is sent to the plug-in's standard input as "PauseAndExit" or
// "CancelAndExit"; one that overruns the wait limit is told "CancelAndExit" too. Either way
// it gets GraceSeconds to exit before it is killed. The argument and result files are
// removed when Download returns, however it returns.
//
// Outcomes: normal return when the plug-in reported success; DownloadPluginCanceled after a
// pause or cancel; DownloadPluginRetryableFailure for a missing or unreadable result, a
// reported retryable failure, or an overrun of the wait limit; DownloadPluginFailure for a
// reported failure, an inconsistent result or a program that could not be started;
// DownloadPluginException when no plug-in serves the URL; the JSON errors (NoSuchJSONValue,
// JSONTypeMismatch) for a result of the wrong shape.
//
// Threads: Initialize on the main thread at start-up, before any job thread; afterwards the
// registry is only read, by job threads, without a lock. Download runs on the job's thread.
//
// Example:
//   ClientDownloadPluginManager plugins;
//   plugins.Initialize(pluginFolder, [](const UStringRef<UTF8>& line) { Log(line); });
//   if (plugins.HasPluginFor(file.URL()))
//     plugins.Download(file, relayUrl, jobFolder, FileName(file.GetDownloadWorkName()),
//                      status, log, DownloadPluginTransferLimits(), false);

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>

#include "actions/commands/download_file_info.h"
#include "actions/downloads/plugin_process.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/numbers/null_or.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"

namespace orv::downloads {

// How a plug-in's files are checked for availability: kept with the descriptor, not used
// by the download path.
enum class DownloadAvailabilityChecking : uint32_t { None = 0, Relay = 1, Command = 2 };

class ClientDownloadPluginDescriptorException : public base::ExceptionPL {
 public:
  using base::ExceptionPL::ExceptionPL;
};
class DownloadPluginException : public base::ExceptionPL {
 public:
  using base::ExceptionPL::ExceptionPL;
};
class DownloadPluginCanceled : public base::ExceptionPL {
 public:
  DownloadPluginCanceled() : base::ExceptionPL(base::U8("DownloadPluginCanceled")) {}
};
class DownloadPluginRetryableFailure : public base::ExceptionPL {
 public:
  using base::ExceptionPL::ExceptionPL;
};
class DownloadPluginFailure : public base::ExceptionPL {
 public:
  using base::ExceptionPL::ExceptionPL;
};

using DownloadPluginLog = std::function<void(const base::UStringRef<base::UTF8>&)>;

// The job's transfer limits, handed through to the plug-in run; not written to the
// argument file.
struct DownloadPluginTransferLimits {
  uint32_t throttleLimit = 0;  // bytes per second
  base::CopiedUString<base::UTF8> throttleGroup;
  bool dynamicThrottling = false;
  uint32_t dynamicMaximum = 0;
  uint32_t dynamicMinimum = 0;
  uint32_t dynamicPercentage = 0;
  bool enforceDiskLimits = false;
  uint64_t downloadAllowance = 0;
  uint64_t minimumFreeDisk = 0;
};

class ClientDownloadPluginDescriptor {
 public:
  // Reads and checks the descriptor file; raises ClientDownloadPluginDescriptorException
  // (bad check type, missing or untrusted command, untrusted descriptor file), the JSON
  // errors (NoSuchJSONValue, JSONTypeMismatch, InvalidJSON) or the file errors.
  explicit ClientDownloadPluginDescriptor(const files::FileLocation& descriptorFile);

  static DownloadAvailabilityChecking AsCheckType(const base::UStringRef<base::UTF8>& text);
  // An absolute path of an existing regular file that others cannot change.
  static void VerifyCommandExists(const files::FileLocation& command);
  // The same test for a file already opened (a descriptor file), its path and its status.
  static void VerifyTrustedFile(int descriptor, const files::FileLocation& location);

  const base::CopiedUString<base::UTF8>& Scheme() const { return scheme_; }
  DownloadAvailabilityChecking CheckType() const { return checkType_; }
  const files::FileLocation& CheckCommand() const { return checkCommand_; }
  const base::CopiedUString<base::UTF8>& CheckParameters() const { return checkParameters_; }
  const files::FileLocation& DownloadCommand() const { return downloadCommand_; }
  const base::CopiedUString<base::UTF8>& DownloadParameters() const { return downloadParameters_; }

 private:
  base::CopiedUString<base::UTF8> scheme_;
  DownloadAvailabilityChecking checkType_ = DownloadAvailabilityChecking::None;
  files::FileLocation checkCommand_;
  base::CopiedUString<base::UTF8> checkParameters_;
  files::FileLocation downloadCommand_;
  base::CopiedUString<base::UTF8> downloadParameters_;
};

class BaseDownloadPluginManager {
 public:
  virtual ~BaseDownloadPluginManager() = default;
  virtual bool HasPluginFor(const orv::files::URL& url) const = 0;
  // Returns when the file is at jobFolder/workName; raises the exceptions above otherwise.
  virtual void Download(const commands::DownloadFileInfo& file, const orv::files::URL& relayUrl,
                        const files::FileLocation& jobFolder, const files::FileName& workName,
                        std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus>& status,
                        const DownloadPluginLog& log, const DownloadPluginTransferLimits& limits,
                        bool final) const = 0;
};

class ClientDownloadPluginManager : public BaseDownloadPluginManager {
 public:
  // The longest a plug-in may take over one file before it is told to cancel.
  static constexpr unsigned DefaultWaitLimitSeconds = 4 * 3600;
  // How long a plug-in told to pause or cancel has to exit before it is killed.
  static constexpr unsigned DefaultGraceSeconds = 10;

  // Rebuilds the registry from the "plugin_*" files of folder (ascending names; of two for
  // one scheme the later wins). Logs "Processing Download plugins", then per file
  // "Processing plugin file: {path}" and "Plugin file successfully processed" or
  // "Failed to process plugin_* file: {reason}". A missing folder gives an empty registry.
  void Initialize(const files::FileLocation& folder, const DownloadPluginLog& log);

  bool HasPluginFor(const orv::files::URL& url) const override;
  base::NullOr<ClientDownloadPluginDescriptor> PluginFor(const orv::files::URL& url) const;
  void Download(const commands::DownloadFileInfo& file, const orv::files::URL& relayUrl,
                const files::FileLocation& jobFolder, const files::FileName& workName,
                std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus>& status,
                const DownloadPluginLog& log, const DownloadPluginTransferLimits& limits,
                bool final) const override;

  void SetWaitLimitSeconds(unsigned seconds) { waitLimitSeconds_ = seconds; }
  unsigned WaitLimitSeconds() const { return waitLimitSeconds_; }
  void SetGraceSeconds(unsigned seconds) { graceSeconds_ = seconds; }
  size_t Count() const { return plugins_.size(); }

 private:
  struct ByBytes {
    bool operator()(const base::CopiedUString<base::UTF8>& a,
                    const base::CopiedUString<base::UTF8>& b) const;
  };
  std::map<base::CopiedUString<base::UTF8>, ClientDownloadPluginDescriptor, ByBytes> plugins_;
  unsigned waitLimitSeconds_ = DefaultWaitLimitSeconds;
  unsigned graceSeconds_ = DefaultGraceSeconds;
};

// One plug-in run: the argument file is the first run file, the result file the second.
class ClientDownloadPluginProcess : public DownloadPluginBaseProcess {
 public:
  // Makes both files ("velkor" and six characters) in the job folder, writes the argument
  // file, logs "DownloadPluginProcess: About to download file ..." and starts the command.
  // The work name must be a plain file name (IsPlainDownloadFileName), else
  // DownloadPluginFailure.
  static ClientDownloadPluginProcess StartProcess(
      const files::FileLocation& command, const base::UStringRef<base::UTF8>& parameters,
      const commands::DownloadFileInfo& file, const orv::files::URL& relayUrl,
      const files::FileLocation& jobFolder, const files::FileName& workName,
      const DownloadPluginLog& log, const DownloadPluginTransferLimits& limits, bool final);
  // Reads the result file after the plug-in exited; returns on success.
  void CheckResponse() const;
  // The largest result file read; a longer one is a retryable failure.
  static constexpr uint64_t MaxResultBytes = 64 * 1024;
};

// Writes the launch failure into the result file (in the agent, after the exec failed).
class UnixClientDownloadPluginProcessFailureHandler
    : public UnixDownloadPluginBaseProcessFailureHandler {
 public:
  explicit UnixClientDownloadPluginProcessFailureHandler(const files::FileLocation& resultFile)
      : resultFile_(resultFile) {}
  void operator()(const base::UStringRef<base::UTF8>& errorText) const override;

 private:
  files::FileLocation resultFile_;
};

}  // namespace orv::downloads
