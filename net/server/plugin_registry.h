#pragma once
// Plug-ins of the embedded HTTP server: handlers for chosen URL paths instead of files.
//
// HTTPPlugInRegistry owns its plug-ins and finds the one for a request path: the registered
// path equal to it or its longest leading run of whole segments, without regard to case
// (percent escapes decoded first), else the default plug-in (none unless set). Paths are
// registered without a leading "/": "docs" serves /docs, /docs/, /DOCS/x/y, not /docsx.
// The last registration of a path wins.
//
// Filled before the server is built, read only on the serving thread while it runs; it
// must outlive the server.
//
// Example:
//   HTTPPlugInRegistry registry;
//   registry.Register(std::make_unique<MyPlugIn>());   // Paths() {"docs"}
//   registry.Lookup("/Docs/a");                         // that plug-in

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orv::server {

struct HTTPServerConfiguration;
class ThreadGroup;
class WritingHTTPConnectionPool;
struct HTTPRequestParameters;

class HTTPPlugIn {
 public:
  virtual ~HTTPPlugIn() = default;
  // The URL paths this plug-in serves, in its own order.
  virtual std::vector<std::string> Paths() const = 0;
  // Answers the request through the pool; may run work on the group's threads (sharing the
  // request), polling stopping, which the server's thread sets while they run.
  virtual void HandleRequest(const std::shared_ptr<HTTPRequestParameters>& request,
                             WritingHTTPConnectionPool& pool, const std::atomic<bool>& stopping,
                             const HTTPServerConfiguration& configuration,
                             ThreadGroup& threads) = 0;
};

class HTTPPlugInRegistry {
 public:
  void Register(std::unique_ptr<HTTPPlugIn> plugIn);
  void RegisterDefault(std::unique_ptr<HTTPPlugIn> plugIn);
  HTTPPlugIn* Lookup(const std::string& urlPath) const;
  std::vector<std::string> GetPaths() const;

 private:
  std::map<std::string, HTTPPlugIn*> paths_;
  HTTPPlugIn* default_ = nullptr;
  std::vector<std::unique_ptr<HTTPPlugIn>> plugIns_;
};

}  // namespace orv::server
