#include "net/server/plugin_registry.h"

#include "foundation/files/percent_coding.h"

namespace orv::server {

using namespace orv::base;
using namespace orv::files;

namespace {
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return s;
}

}  // namespace

void HTTPPlugInRegistry::Register(std::unique_ptr<HTTPPlugIn> plugIn) {
  for (const auto& p : plugIn->Paths())
    paths_[Lower(p)] = plugIn.get();
  plugIns_.push_back(std::move(plugIn));
}

void HTTPPlugInRegistry::RegisterDefault(std::unique_ptr<HTTPPlugIn> plugIn) {
  HTTPPlugIn* p = plugIn.get();
  Register(std::move(plugIn));
  default_ = p;
}

HTTPPlugIn* HTTPPlugInRegistry::Lookup(const std::string& urlPath) const {
  std::string key = urlPath.empty() || urlPath[0] != '/' ? urlPath : urlPath.substr(1);
  key = Lower(PercentDecode(ConstData(key.data(), key.data() + key.size())));
  if (auto it = paths_.find(key); it != paths_.end())
    return it->second;
  while (true) {
    const std::size_t slash = key.rfind('/');
    if (slash == std::string::npos)
      return default_;
    key.resize(slash);
    if (auto it = paths_.find(key); it != paths_.end())
      return it->second;
  }
}

std::vector<std::string> HTTPPlugInRegistry::GetPaths() const {
  std::vector<std::string> keys;
  for (const auto& [k, v] : paths_)
    keys.push_back(k);
  return keys;
}

}  // namespace orv::server
