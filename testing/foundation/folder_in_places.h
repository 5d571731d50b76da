#pragma once
// A folder of the test's own in place of fixed folders, for one program the test starts:
// the places a program writes to whatever TMPDIR says (the X server's compiled keymap in
// /var/lib/xkb or /tmp, xvantel's question files in /tmp). Made before fork; Apply() in the
// child, before exec, puts the program in a mount namespace of its own (and a user namespace
// when not root, where the machine allows one) where each place shows the folder. Where no
// namespace can be made, the program runs as it is; a place that does not exist stays so.
// Each path kept in view (the folder itself, the working folder and whatever the test
// names: the program, its data) that lies below a place stays at its path: the folder of
// that place that holds it is shown in the folder at its name, so a program built in a
// clone under /tmp still finds itself and the test's files, wherever TMPDIR points.
//
// A program that trusts a file only when every folder on its way from / is root's or its
// user's (the settings, the site database) is given that way too. A user namespace shows
// root's folders as nobody's, so for a plain user the program then runs in a root of its
// own: a tmpfs of its user's where each folder on that way is a folder of its user's, and
// every other name is bound from the machine as the namespace shows it. As root it is not
// needed: the machine's folders stay as they are.
//
//   FolderInPlaces own(folder.File("tmp"), {"/tmp"}, {program, data}, folder.Path());
//   pid_t pid = fork();
//   if (pid == 0) { own.Apply(); execve(...); }

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class FolderInPlaces {
 public:
  // Makes the folder; kept names the paths besides the folder and the working folder that
  // the program must find at their paths.
  FolderInPlaces(std::string folder, std::vector<std::string> places,
                 std::vector<std::string> kept = {}, std::string way = "")
      : folder_(std::move(folder)),
        places_(std::move(places)),
        uidMap_(std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1"),
        gidMap_(std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1") {
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error(folder_ + ": " + std::strerror(errno));
    folder_ = Canonical(folder_);
    char here[4096];
    cwd_ = ::getcwd(here, sizeof here) != nullptr ? here : "/";
    kept.push_back(folder_);
    kept.push_back(cwd_);
    for (const std::string& path : kept)
      Keep(Canonical(path));
    if (!way.empty() && geteuid() != 0)
      PlanOwnRoot(way);
  }

  // In the child between fork and exec, system calls alone: whether every place that
  // exists shows the folder.
  bool Apply() const {
    const bool root = geteuid() == 0;
    if (::unshare(CLONE_NEWNS | (root ? 0 : CLONE_NEWUSER)) != 0)
      return false;
    if (!root &&
        !(Write("/proc/self/setgroups", "deny") && Write("/proc/self/uid_map", uidMap_.c_str()) &&
          Write("/proc/self/gid_map", gidMap_.c_str())))
      return false;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return false;
    for (const Kept& k : kept_)
      if (::mount(k.source.c_str(), k.mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    bool shown = true;
    for (const std::string& place : places_)
      if (::mount(folder_.c_str(), place.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        shown = shown && errno == ENOENT;
    return root || steps_.empty() ? shown : EnterOwnRoot() && shown;
  }

  const std::string& Folder() const { return folder_; }

 private:
  // The folder below a place that holds the test's folder, bound into the folder at its name.
  struct Kept {
    std::string source, mountPoint;
  };

  // One step of making the root of the program's own, its name relative to that root.
  struct Step {
    enum Kind { kFolder, kFile, kLink, kBind } kind;
    std::string source, name;
  };

  // A path below a place: the folder of the place that holds it, bound into the folder
  // at its name (once).
  void Keep(const std::string& path) {
    for (const std::string& place : places_) {
      const std::string canonical = Canonical(place);
      if (path.empty() || canonical.empty() || path.rfind(canonical + "/", 0) != 0)
        continue;
      const std::string below = path.substr(canonical.size() + 1);
      const std::string top = below.substr(0, below.find('/'));
      const Kept k{canonical + "/" + top, folder_ + "/" + top};
      bool known = false;
      for (const Kept& other : kept_)
        known = known || other.mountPoint == k.mountPoint;
      if (known)
        continue;
      if (::mkdir(k.mountPoint.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(k.mountPoint + ": " + std::strerror(errno));
      kept_.push_back(k);
    }
  }

  void PlanOwnRoot(const std::string& way) {
    way_ = Canonical(way);
    if (way_.empty())
      throw std::runtime_error(way + ": " + std::strerror(errno));
    stage_ = folder_ + ".root";
    if (::mkdir(stage_.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error(stage_ + ": " + std::strerror(errno));
    Plan("/");
  }

  // The names of the folder (as the namespace will show it), each folder on the way that is
  // not the user's made again, anything else bound.
  void Plan(const std::string& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
      throw std::runtime_error(folder + ": " + std::strerror(errno));
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..")
        continue;
      const std::string host = folder == "/" ? "/" + name : folder + "/" + name;
      const std::string relative = host.substr(1);
      struct stat status;
      if (::lstat(host.c_str(), &status) != 0)
        continue;
      if (S_ISLNK(status.st_mode)) {
        std::vector<char> target(static_cast<std::size_t>(status.st_size) + 4096);
        const ssize_t n = ::readlink(host.c_str(), target.data(), target.size());
        if (n > 0 && static_cast<std::size_t>(n) < target.size())
          steps_.push_back(
              {Step::kLink, std::string(target.data(), static_cast<std::size_t>(n)), relative});
        continue;
      }
      if (!S_ISDIR(status.st_mode)) {
        steps_.push_back({Step::kFile, std::string(), relative});
        steps_.push_back({Step::kBind, host, relative});
        continue;
      }
      steps_.push_back({Step::kFolder, std::string(), relative});
      const bool onTheWay = way_.rfind(host + "/", 0) == 0;
      if (onTheWay && status.st_uid != geteuid() && !IsPlace(host))
        Plan(host);
      else
        steps_.push_back({Step::kBind, host, relative});
    }
    ::closedir(listing);
  }

  bool IsPlace(const std::string& path) const {
    for (const std::string& place : places_)
      if (Canonical(place) == path)
        return true;
    return false;
  }

  // In the child, in its user and mount namespaces: the planned root made and entered, the
  // working folder kept.
  bool EnterOwnRoot() const {
    if (::mount("tmpfs", stage_.c_str(), "tmpfs", 0, "mode=0755") != 0 ||
        ::chdir(stage_.c_str()) != 0)
      return false;
    bool made = true;
    for (const Step& step : steps_) {
      switch (step.kind) {
        case Step::kFolder:
          made = ::mkdir(step.name.c_str(), 0755) == 0 && made;
          break;
        case Step::kFile: {
          const int fd = ::open(step.name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
          made = fd >= 0 && made;
          if (fd >= 0)
            ::close(fd);
          break;
        }
        case Step::kLink:
          made = ::symlink(step.source.c_str(), step.name.c_str()) == 0 && made;
          break;
        case Step::kBind:
          made = ::mount(step.source.c_str(), step.name.c_str(), nullptr, MS_BIND | MS_REC,
                         nullptr) == 0 &&
                 made;
          break;
      }
    }
    if (::chroot(".") != 0)
      return false;
    if (::chdir(cwd_.c_str()) != 0 && ::chdir("/") != 0)
      return false;
    return made;
  }

  static std::string Canonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
      return std::string();
    std::string text(resolved);
    std::free(resolved);
    return text;
  }

  static bool Write(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
      return false;
    const ssize_t length = static_cast<ssize_t>(std::strlen(text));
    const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    ::close(fd);
    return written;
  }

  std::string folder_;
  std::vector<std::string> places_;
  std::vector<Kept> kept_;
  std::string uidMap_, gidMap_;
  // The root of the program's own, planned before fork: the way whose folders are shown as
  // the user's, the folder that root is made in, the working folder kept.
  std::string way_, stage_, cwd_;
  std::vector<Step> steps_;
};
