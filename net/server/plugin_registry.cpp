#include "net/server/plugin_registry.h"

namespace {
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes decoded; a broken escape stays as written.
std::string Decode(const std::string& in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && Hex(in[i + 1]) >= 0 && Hex(in[i + 2]) >= 0) {
      out.push_back(static_cast<char>(Hex(in[i + 1]) * 16 + Hex(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}
}  // namespace

void HTTPPlugInRegistry::Register(std::unique_ptr<HTTPPlugIn> plugIn) {
  for (const auto& p : plugIn->Paths()) paths_[Lower(p)] = plugIn.get();
  plugIns_.push_back(std::move(plugIn));
}

void HTTPPlugInRegistry::RegisterDefault(std::unique_ptr<HTTPPlugIn> plugIn) {
  HTTPPlugIn* p = plugIn.get();
  Register(std::move(plugIn));
  default_ = p;
}

HTTPPlugIn* HTTPPlugInRegistry::Lookup(const std::string& urlPath) const {
  std::string key = urlPath.empty() || urlPath[0] != '/' ? urlPath : urlPath.substr(1);
  key = Lower(Decode(key));
  if (auto it = paths_.find(key); it != paths_.end()) return it->second;
  while (true) {
    const std::size_t slash = key.rfind('/');
    if (slash == std::string::npos) return default_;
    key.resize(slash);
    if (auto it = paths_.find(key); it != paths_.end()) return it->second;
  }
}

std::vector<std::string> HTTPPlugInRegistry::GetPaths() const {
  std::vector<std::string> keys;
  for (const auto& [k, v] : paths_) keys.push_back(k);
  return keys;
}
