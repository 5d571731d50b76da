#pragma once
// For the tests of the host selector (net/relay/host_selector.h): its log lines captured as
// strings, and every candidate a selector still returns.

#include <string>
#include <vector>

#include "net/relay/host_selector.h"

struct SelectorLogCapture {
  std::vector<std::string> lines;

  EMsgHostSelectorReceiver::LineConsumer Consumer() {
    return [this](const UStringRef<UTF8>& s) {
      lines.emplace_back(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
    };
  }
  bool Contains(const std::string& text) const {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos)
        return true;
    return false;
  }
  std::string All() const {
    std::string out;
    for (const std::string& line : lines)
      out += line + "\n";
    return out;
  }
};

// SelectHost until NoMoreHosts.
inline std::vector<HostSelectorEntry> SelectEveryHost(HostSelector& selector) {
  std::vector<HostSelectorEntry> out;
  try {
    for (;;)
      out.push_back(selector.SelectHost());
  } catch (const NoMoreHosts&) {
  }
  return out;
}
