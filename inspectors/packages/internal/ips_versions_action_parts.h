#pragma once
// What the tests of the dependency and summary parts share: the JSON text of such a part
// for one publisher, made from entries of package name, version and action texts.

#include <cstddef>
#include <string>
#include <vector>

namespace orv::packages {

// A JSON string of s (quotes and backslashes escaped).
inline std::string JsonQuoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

struct IpsActionEntry {
  std::string name;
  std::string version;
  std::vector<std::string> actions;
};

// {"_SIGNATURE": ..., "pubA": {name: [{"version": v, "actions": [...]}]}}, one entry per
// (name, version).
inline std::string IpsActionPart(const std::vector<IpsActionEntry>& entries) {
  std::string json = "{\"_SIGNATURE\": {\"sha-1\": \"x\"}, \"pubA\": {";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    json += (i ? ", " : "") + JsonQuoted(entries[i].name) +
            ": [{\"version\": " + JsonQuoted(entries[i].version) + ", \"actions\": [";
    for (std::size_t j = 0; j < entries[i].actions.size(); ++j)
      json += (j ? ", " : "") + JsonQuoted(entries[i].actions[j]);
    json += "]}]";
  }
  return json + "}}";
}

}  // namespace orv::packages
