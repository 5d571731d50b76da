#include "programs/agent/file_server_startup.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "actions/downloads/client_download_manager.h"
#include "runtime/control/client_log.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "agent/service/neighbour_services.h"
#include "net/fileserver/client_http_server_manager.h"
#include "net/http/tls_cipher_list.h"
#include "net/server/server_logger.h"
#include "exchange/relay/relay_selector.h"
#include "ui/agent/io_man.h"
#include "ui/agent/ui_interface.h"
#include "foundation/base/threads/checked_locks.h"

using namespace orv::downloads;
using namespace orv::service;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::fileserver;
using namespace orv::server;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;
using namespace orv::agent_ui;

namespace orv::orvclient {

namespace {

// Texts of the server's threads, handed to the main thread.
class QueuedServerLogger : public HTTPServerLogger {
 public:
  void Critical(const std::string& t) override { Add(true, t); }
  void Debug(const std::string& t) override { Add(false, t); }
  void AuditSSL(const std::string& t) override { Add(true, t); }

  void Flush() {
    std::vector<std::pair<bool, std::string>> lines;
    {
      base::CheckedHold lock(mutex_);
      lines.swap(lines_);
    }
    for (const auto& [entry, text] : lines) {
      const auto* b = reinterpret_cast<const unsigned char*>(text.data());
      const UStringRef<UTF8> t(b, b + text.size());
      if (entry)
        Log::MakeEntry(t);
      else
        EMsg::DebugMessage(t);
    }
  }

 private:
  void Add(bool entry, const std::string& text) {
    base::CheckedHold lock(mutex_);
    // A server that logs without end while nobody flushes must not fill the memory.
    if (lines_.size() < 10000)
      lines_.emplace_back(entry, text);
  }
  base::CheckedMutex mutex_;
  std::vector<std::pair<bool, std::string>> lines_ ORV_GUARDED_BY(mutex_);
};

QueuedServerLogger& Logger() {
  static QueuedServerLogger* logger = new QueuedServerLogger();  // lives until exit
  return *logger;
}

std::unique_ptr<ClientHttpServerManager>& Manager() {
  static std::unique_ptr<ClientHttpServerManager> manager;
  return manager;
}

std::string Path(const FileLocation& location) {
  const CopiedUString<UTF8> p = location.PathRef();
  return std::string(reinterpret_cast<const char*>(p.Ref().begin()), p.Ref().SizeInUnits());
}

ClientHttpServerSources Sources() {
  OptionsManager& options = OptionsManager::The();
  return {options.ListenPort(), Path(ClientDownloadManager::The().KestrinCacheFolder()),
          Path(options.KeyStorageLocation())};
}

}  // namespace

server::HTTPServerLogger& FileServerLogger() {
  return Logger();
}

void FlushFileServerLog() {
  Logger().Flush();
}

void InstallFileServerServices() {
  bool mainGather = false, relay = false, hexport = false;
  HaveLocalServices(mainGather, relay, hexport);
  Manager() =
      std::make_unique<ClientHttpServerManager>(mainGather || relay || hexport, true, Sources());
  // In a light or deep power-save mode the server looks for work less often.
  Manager()->SetPowerSaveQuery([] {
    const std::shared_ptr<IOMan> io = GetIOManPtr();
    return io && io->GetPowerState() != kPowerStateNormal;
  });
  Manager()->Launch();
  FileServerServices& f = NeighbourServices::The().fileServer;
  f.worker = []() -> BackgroundWorker* {
    FlushFileServerLog();
    return Manager().get();
  };
  f.setMastheadLocation = [](UStringRef<UTF8> masthead) {
    if (Manager())
      Manager()->SetMastheadLocation(
          std::string(reinterpret_cast<const char*>(masthead.begin()), masthead.SizeInUnits()));
  };
  f.refreshConfiguration = [] {
    if (Manager())
      Manager()->RefreshHttpServerConfiguration(Sources());
  };
  f.shouldStart = [] {
    const bool start = Manager() && Manager()->ShouldStartHttpServer();
    FlushFileServerLog();
    return start;
  };
  f.setCipherList = [](UStringRef<UTF8> list) {
    TLSCipherList::The().SetCipherList(
        std::string_view(reinterpret_cast<const char*>(list.begin()), list.SizeInUnits()));
  };
  f.destroy = [] {
    Manager().reset();
    FlushFileServerLog();
  };
}

}  // namespace orv::orvclient
