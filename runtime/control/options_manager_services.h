#pragma once

// What the options manager (runtime/control/options_manager.h) needs from its neighbours, in
// one replaceable object: where its log lines go, the control manager's accelerate flag and
// the global options store. The default services use the agent's own client log,
// diagnostic log, control manager and UnixPlatform::ORVGlobalOptionStore(); tests install
// their own to record the lines or to make the store fail.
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
//
// ResetOptionsManagerState puts every process-wide variable of the options manager back to
// its state at process start (the cached id, port, locations, log flags and control
// groups), so that tests with a new settings root start afresh; the agent never calls it.
//
// Threads: main thread only, like the options manager.
//
// Example:
//   class Recorder : public OptionsManagerServices {
//    public:
//     void ClientLogLine(const UStringRef<UTF8>& text) override { lines.push_back(...); }
//   };
//   Recorder recorder;
//   SetOptionsManagerServices(&recorder);
//   ...
//   SetOptionsManagerServices(nullptr);          // back to the default services

#include "foundation/base/text/ustring.h"

namespace orv::settings {
class SubsectionStore;
}  // namespace orv::settings

namespace orv::control {

class OptionsManagerServices {
 public:
  virtual ~OptionsManagerServices();
  virtual void ClientLogLine(const base::UStringRef<base::UTF8>& text);
  virtual void DiagnosticDebugLine(const base::UStringRef<base::UTF8>& title,
                                   const base::UStringRef<base::UTF8>& text);
  virtual void UpdateAccelerateForPendingMessage();
  virtual settings::SubsectionStore& GlobalOptions();
  virtual bool GlobalOptionsKeptForLackOfSpace();
  virtual bool WriteKeptGlobalOptions();
  virtual unsigned GlobalOptionsWrittenAgain();
};

// Borrowed; it must outlive its use. Null puts the default services back.
void SetOptionsManagerServices(OptionsManagerServices* services);
OptionsManagerServices& GetOptionsManagerServices();

void ResetOptionsManagerState();

}  // namespace orv::control
