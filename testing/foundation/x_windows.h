#pragma once
// The windows of an X client as the server lists them, for tests that drive a program on a
// display of their own (Xvfb) with xdotool: where each child window lies on the screen.
//
//   ChildWindows(display, id)      the children of the window, in the server's stacking
//                                  order (for the widgets of one parent: creation order)
//   FirstChildWindow(display, id)  the id of the first child ("" when none)
//   DisplayFromFd(fd)              ":N" from the line Xvfb writes with -displayfd once it
//                                  accepts clients ("" when it ended first); closes fd
//   XvfbDisplay                    a display of the test's own: Start(log, "WxHxD") runs
//                                  Xvfb on a free display number without TCP and waits
//                                  until it accepts clients; Name() is ":N"; Stop() (also
//                                  when destroyed) ends it with SIGTERM, Kill() at once.
//                                  It listens on the abstract socket alone, which clients
//                                  try first: nothing of it is left in /tmp (.X11-unix).
//                                  Its compiled keymap, which the server writes to
//                                  /var/lib/xkb where it may, else to /tmp, goes to the
//                                  folder "xkb" beside the log (FolderInPlaces)
//
// Example:
//   XvfbDisplay display;
//   ASSERT_TRUE(display.Start(folder.File("xvfb.log"), "800x600x24"));
//   std::vector<WindowBox> boxes = ChildWindows(":7", FirstChildWindow(":7", shell));
//   RunCommand("DISPLAY=:7 xdotool mousemove " + boxes[0].Centre() + " click 1");

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <regex>
#include <string>
#include <vector>

#include "testing/foundation/folder_in_places.h"
#include "testing/foundation/test_support.h"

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

inline std::string DisplayFromFd(int fd) {
  std::string number;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n')
    number += c;
  close(fd);
  return number.empty() ? "" : ":" + number;
}

class XvfbDisplay {
 public:
  XvfbDisplay() = default;
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;
  ~XvfbDisplay() { Stop(); }

  // Xvfb with one screen of the geometry given, its output in logFile. Without auto-repeat
  // ("-r"): an xdotool held up between a key's press and release on a busy machine would
  // otherwise type that key again. False (Name() "") when it ended before accepting clients.
  bool Start(const std::string& logFile, const std::string& screen) {
    std::string path = CheckedOutput("command -v Xvfb");
    path = path.substr(0, path.find('\n'));
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      return false;
    std::string displayFd = std::to_string(fds[1]);
    const std::string::size_type slash = logFile.rfind('/');
    const FolderInPlaces keymaps(
        (slash == std::string::npos ? std::string(".") : logFile.substr(0, slash)) + "/xkb",
        {"/var/lib/xkb", "/tmp"}, {path});
    pid_ = fork();
    if (pid_ == 0) {
      fcntl(fds[1], F_SETFD, 0);
      int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      keymaps.Apply();
      execl(path.c_str(), path.c_str(), "-displayfd", displayFd.c_str(), "-nolisten", "tcp",
            "-nolisten", "unix", "-screen", "0", screen.c_str(), "-r", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return false;
    }
    name_ = DisplayFromFd(fds[0]);
    return !name_.empty();
  }

  const std::string& Name() const { return name_; }

  void Stop() { End(SIGTERM); }
  // The server going away at once.
  void Kill() { End(SIGKILL); }

 private:
  void End(int signal) {
    if (pid_ <= 0)
      return;
    kill(pid_, signal);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::string name_;
};
