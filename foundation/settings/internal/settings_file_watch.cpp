#include "foundation/settings/internal/settings_file_watch.h"

#include <errno.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace orv::settings {

namespace {

std::atomic<bool> noticesOn{true};

// A file's own notices: its content and attributes, and its end.
constexpr uint32_t kFileMask =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;
// A folder's notices about its entries, and its own end.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                 IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// Notices after which a path may lead elsewhere: the watches are made again.
constexpr uint32_t kStructural = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                 IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// The local file systems whose every change, made by any process of this machine, gives a
// notice here.
bool LocalKind(const std::string& folder) {
  struct statfs about;
  if (::statfs(folder.c_str(), &about) != 0)
    return false;
  switch (static_cast<unsigned long>(about.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Every file at least once a second, for what gives no notice.
constexpr int64_t kFullEveryNs = 1000000000;

}  // namespace

SettingsFileWatch::SettingsFileWatch() = default;

SettingsFileWatch::~SettingsFileWatch() {
  Forget();
}

void SettingsFileWatch::UseNotices(bool on) {
  noticesOn.store(on, std::memory_order_relaxed);
}

void SettingsFileWatch::Forget() {
  // A forked child closes only its own copy: the parent's queue is left as it is.
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  owner_ = 0;
  paths_.clear();
  covered_.clear();
  interests_.clear();
}

bool SettingsFileWatch::Watch(const std::string& path, uint32_t mask, std::size_t file,
                              const std::string& name) {
  const int wd = ::inotify_add_watch(fd_, path.c_str(), mask | IN_MASK_ADD);
  if (wd < 0)
    return false;
  interests_[wd].push_back({file, name});
  return true;
}

// Watches every folder of the path from the root down to the last that exists, and the file
// when it exists; false when the notices cannot cover it.
bool SettingsFileWatch::ArmPath(std::size_t file, const std::string& path) {
  if (path.empty() || path[0] != '/')
    return false;
  std::string folder = "/";
  std::size_t at = 1;
  for (;;) {
    const std::size_t slash = path.find('/', at);
    const std::string name = path.substr(at, slash == std::string::npos ? slash : slash - at);
    if (name.empty() || name == "." || name == "..")
      return false;
    struct stat status;
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
      return false;
    if (!Watch(folder, kFolderMask, file, name))
      return false;
    const std::string next = folder + (folder.size() > 1 ? "/" : "") + name;
    if (::lstat(next.c_str(), &status) != 0) {
      // Not there (yet): its folder tells when it comes.
      return errno == ENOENT && LocalKind(folder);
    }
    if (S_ISLNK(status.st_mode))
      return false;
    if (slash == std::string::npos) {
      return S_ISREG(status.st_mode) && LocalKind(folder) && Watch(next, kFileMask, file, "");
    }
    folder = next;
    at = slash + 1;
  }
}

void SettingsFileWatch::Arm(const std::vector<std::string>& paths) {
  Forget();
  paths_ = paths;
  covered_.assign(paths.size(), false);
  if (!noticesOn.load(std::memory_order_relaxed))
    return;
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0)
    return;
  owner_ = ::getpid();
  for (std::size_t i = 0; i < paths.size(); ++i)
    covered_[i] = ArmPath(i, paths[i]);
}

bool SettingsFileWatch::Drain(std::vector<bool>& noticed) {
  alignas(inotify_event) char buffer[16384];
  bool keep = true;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return keep && (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK);
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event)) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        noticed.assign(noticed.size(), true);
        keep = false;
        continue;
      }
      const auto found = interests_.find(event->wd);
      if (found == interests_.end())
        continue;
      const std::string name = event->len > 0 ? std::string(event->name) : std::string();
      const bool self = event->len == 0;
      for (const Interest& interest : found->second) {
        if (!interest.name.empty() && !self && interest.name != name)
          continue;
        noticed[interest.file] = true;
        if (event->mask & kStructural)
          keep = false;
      }
    }
  }
}

std::vector<bool> SettingsFileWatch::Collect(const std::vector<std::string>& paths) {
  std::vector<bool> maybe(paths.size(), true);
  const int64_t now = MonotonicNs();
  const bool full = now - lastFullNs_ >= kFullEveryNs || now < lastFullNs_;
  if (fd_ < 0 || paths != paths_ || owner_ != ::getpid()) {
    // Made afresh: whatever happened before the watches is not known.
    Arm(paths);
    lastFullNs_ = now;
    return maybe;
  }
  std::vector<bool> noticed(paths.size(), false);
  const bool keep = Drain(noticed);
  for (std::size_t i = 0; i < paths.size(); ++i)
    maybe[i] = full || !covered_[i] || noticed[i];
  if (full)
    lastFullNs_ = now;
  if (!keep) {
    // Made again now, before the files are examined: what changes after is noticed.
    Arm(paths);
    maybe.assign(paths.size(), true);
  }
  return maybe;
}

}  // namespace orv::settings
