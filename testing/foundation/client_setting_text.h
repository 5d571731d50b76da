#pragma once
// The text of one agent client setting as the agent's settings file holds it, to write or
// append to that file in a temporary system root.
//
//   WriteFile(root + "/var/opt/ORVClient/orvclient.config", ClientSettingText("Colour", "blue"));

#include <string>

inline std::string ClientSettingText(const std::string& name, const std::string& value) {
  return "\n[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\" + name + "]\n" +
         "value                          = " + value + "\n";
}
