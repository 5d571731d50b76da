#pragma once

// What the options manager (runtime/control/options_manager.h) needs from its neighbours, in
// one object whose members are all pure: where its log lines go, the control manager's
// accelerate flag and the global options store. ProcessOptionsManagerServices answers with
// the process's own client log, diagnostic log, control manager and
// UnixPlatform::ORVGlobalOptionStore(): the program installs it in its composition root. Until
// then (the start-up reads options before it composes itself) and after null the options
// manager runs on those same answers; the seam "OptionsManagerServices" names the programs
// that must install them. Tests install the shared recorder, RecordingOptionsServices
// (testing/agent/options_test_support.h), to record the lines or to make the store fail.
//
//   ClientLogLine(text)                one entry of the client log
//   DiagnosticDebugLine(title, text)   one debug event of the diagnostic log
//   UpdateAccelerateForPendingMessage  ControlManager::UpdateAccelerateForPendingMessage
//   GlobalOptions()                    the global options store
//   GlobalOptionsKeptForLackOfSpace()  whether the store's last failed write on this thread
//                                      failed for lack of space alone, its value kept in
//                                      memory until a rewrite succeeds
//   WriteKeptGlobalOptions()           tries that rewrite; true when nothing is left kept
//   GlobalOptionsWrittenAgain()        how many times the settings file was written again
//                                      after a full disk had kept changes in memory
//   KeptGlobalOptionsError()           while failed rewrites keep changes in memory, the
//                                      errno of the last (0: none given); else none
//
// ResetOptionsManagerState puts every process-wide variable of the options manager back to
// its state at process start (the cached id, port, locations, log flags and control
// groups), so that tests with a new settings root start afresh; the agent never calls it.
//
// Threads: main thread only, like the options manager.
//
// Example:
//   static ProcessOptionsManagerServices options;   // in the composition root
//   SetOptionsManagerServices(&options);

#include <optional>

#include "foundation/base/text/ustring.h"

namespace orv::settings {
class SubsectionStore;
}  // namespace orv::settings

namespace orv::control {

class OptionsManagerServices {
 public:
  virtual ~OptionsManagerServices();
  virtual void ClientLogLine(const base::UStringRef<base::UTF8>& text) = 0;
  // An empty title: the text alone.
  virtual void DiagnosticDebugLine(const base::UStringRef<base::UTF8>& title,
                                   const base::UStringRef<base::UTF8>& text) = 0;
  virtual void UpdateAccelerateForPendingMessage() = 0;
  virtual settings::SubsectionStore& GlobalOptions() = 0;
  virtual bool GlobalOptionsKeptForLackOfSpace() = 0;
  virtual bool WriteKeptGlobalOptions() = 0;
  virtual unsigned GlobalOptionsWrittenAgain() = 0;
  virtual std::optional<int> KeptGlobalOptionsError() = 0;
};

class ProcessOptionsManagerServices : public OptionsManagerServices {
 public:
  void ClientLogLine(const base::UStringRef<base::UTF8>& text) override;
  void DiagnosticDebugLine(const base::UStringRef<base::UTF8>& title,
                           const base::UStringRef<base::UTF8>& text) override;
  void UpdateAccelerateForPendingMessage() override;
  settings::SubsectionStore& GlobalOptions() override;
  bool GlobalOptionsKeptForLackOfSpace() override;
  bool WriteKeptGlobalOptions() override;
  unsigned GlobalOptionsWrittenAgain() override;
  std::optional<int> KeptGlobalOptionsError() override;
};

// Borrowed; it must outlive its use. Null puts ProcessOptionsManagerServices back.
void SetOptionsManagerServices(OptionsManagerServices* services);
OptionsManagerServices& GetOptionsManagerServices();

void ResetOptionsManagerState();

}  // namespace orv::control
