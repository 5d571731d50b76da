#pragma once
// The windows of an X client as the server lists them, for tests that drive a program on a
// display of their own (Xvfb) with xdotool: where each child window lies on the screen.
//
//   ChildWindows(display, id)      the children of the window, in the server's stacking
//                                  order (for the widgets of one parent: creation order)
//   FirstChildWindow(display, id)  the id of the first child ("" when none)
//
// Example:
//   std::vector<WindowBox> boxes = ChildWindows(":7", FirstChildWindow(":7", shell));
//   RunCommand("DISPLAY=:7 xdotool mousemove " + boxes[0].Centre() + " click 1");

#include <regex>
#include <string>
#include <vector>

#include "testing/base/test_support.h"

struct WindowBox {
  int x, y, width, height;  // on the screen
  std::string Centre() const {
    return std::to_string(x + width / 2) + " " + std::to_string(y + height / 2);
  }
};

inline std::vector<WindowBox> ChildWindows(const std::string& display, const std::string& window) {
  std::string listing = CommandOutput("DISPLAY=" + display + " xwininfo -children -id " + window);
  std::vector<WindowBox> boxes;
  std::regex line(R"(\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))");
  for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it)
    boxes.push_back(
        {std::stoi((*it)[3]), std::stoi((*it)[4]), std::stoi((*it)[1]), std::stoi((*it)[2])});
  return boxes;
}

inline std::string FirstChildWindow(const std::string& display, const std::string& window) {
  std::string listing = CommandOutput("DISPLAY=" + display + " xwininfo -children -id " + window);
  std::smatch child;
  if (!std::regex_search(listing, child, std::regex(R"(\n\s+(0x[0-9a-f]+) )")))
    return "";
  return child[1];
}
