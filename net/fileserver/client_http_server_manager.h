#pragma once
// ClientHttpServerManager: the background worker that runs the agent's file server for its
// peer download cache. One server at a time, built, run and torn down inside one DoWork on
// the worker's thread.
//
// The agent supplies, at construction and at every reconfiguration (only while the worker
// is paused), the listen port, the served folder (the peer cache) and the key storage
// folder; the settings ("_ORVClient_HTTPServer_..." and "_ORVClient_Kestrin_...") are read by
// LoadClientHttpServerConfiguration. SetMastheadLocation names the action-site masthead.
//
// DoWork:
//   1. no run while the server is disabled, local server components are present, or the
//      certificate, client CA or key file is missing (each missing file a debug line);
//   2. reads the agent's certificate, key and client CA certificate (a failure: a critical
//      line, and a new attempt after the delay);
//   3. writes the chain file (certificate then CA certificate, PEM) when its content differs;
//   4. builds the server over PeerTrust::FromMasthead, binds (a busy port is retried every
//      30 s), installs a TLS context from the chain file and the key, and runs until a
//      pause or shutdown sets the stop event.
// A stop while the port is still busy ends the run in order. Any other failure (an
// unreadable masthead, a TLS context that cannot be made) is logged as critical and tried
// again after kFailureDelayMs, never by ending the worker: the server comes back once the
// cause is gone, without a restart.
//
// Delays: 100 ms, or 1000 ms while the power-save query (SetPowerSaveQuery) says so.
//
// Threads: constructor, reconfiguration, Pause, Resume and the destructor on the controlling
// thread; DoWork and the server on the worker thread. They meet only in the stop event and
// the worker's flags. The destructor shuts the worker down and waits until the thread has
// ended before it frees anything.
//
// Example:
//   ClientHttpServerManager manager(false, true, {port, cacheFolder, keyStorage});
//   manager.Launch();
//   manager.SetMastheadLocation(masthead);
//   manager.RefreshHttpServerConfiguration({port, cacheFolder, keyStorage});
//   if (manager.ShouldStartHttpServer()) manager.Resume(30);

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/base/seams/seams.h"
#include "foundation/base/threads/background_worker.h"
#include "foundation/base/threads/event.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/keys.h"
#include "net/server/server_configuration.h"

namespace orv::fileserver {

struct ClientHttpServerSources {
  std::uint16_t port = 0;
  std::string documentRoot;
  std::string keyStorageFolder;
};

// The settings-driven fields of the configuration, from the option cache.
void LoadClientHttpServerConfiguration(server::HTTPServerConfiguration& configuration);

class ClientHttpServerManager : public base::BackgroundWorker {
 public:
  static constexpr std::uint32_t kFailureDelayMs = 30000;

  ClientHttpServerManager(bool localServicesPresent, bool startPaused,
                          const ClientHttpServerSources& sources);
  ~ClientHttpServerManager() override;

  void RefreshHttpServerConfiguration(const ClientHttpServerSources& sources);
  void SetMastheadLocation(const std::string& masthead) { masthead_ = masthead; }
  // Whether the agent is in a power-save mode (the seam "ClientHttpServerManager::
  // PowerSaveQuery"); set before Launch. Unset: never.
  void SetPowerSaveQuery(std::function<bool()> query) {
    base::seams::MarkInstalled(base::seams::Seam::FileServerPowerSaveQuery,
                               static_cast<bool>(query));
    powerSave_ = std::move(query);
  }

  bool ShouldStartHttpServer() const;
  bool TryReadClientCredentials(crypto::AutoX509& certificate, crypto::AutoEVP_PKEY& key,
                                crypto::AutoX509& ca) const;
  bool ShouldOverrideCertificateChain(const std::string& chain) const;
  void WriteCertificateChainIfNeeded(X509* certificate, X509* ca) const;

  const server::HTTPServerConfiguration& Configuration() const { return configuration_; }
  // The port of the server now running, 0 when none runs.
  std::uint16_t RunningPort() const { return runningPort_.load(); }
  // Completed runs of a server (for observers).
  std::uint32_t Runs() const { return runs_.load(); }

 protected:
  std::uint32_t DoWork() override;
  void NotifyShutdownRequested() override;
  void NotifyPauseRequested() override;
  void SetPausedFlag(bool paused) override;

 private:
  std::uint32_t SleepLogic() const;

  const bool localServicesPresent_;
  server::HTTPServerConfiguration configuration_;
  std::string clientCAFile_;
  std::string certificateChainFile_;
  std::string masthead_;
  std::function<bool()> powerSave_;
  base::EventMaster stop_;
  std::atomic<std::uint16_t> runningPort_{0};
  std::atomic<std::uint32_t> runs_{0};
};

}  // namespace orv::fileserver
